#!/bin/bash
# Renders an animation in frame ranges with GNU parallel, on this machine's
# job slots or on remote hosts, then assembles the frames into a video.
#
#   farm/render_parallel.sh [OPTIONS] SCRIPT FRAME_COUNT OUTPUT [-- FFMPEG_OPTION...]
#
#   -j SLOTS            jobs at once on each host (default: one per processor)
#   -S, --sshlogin L    remote hosts in GNU parallel's form ("4/user@host,:"),
#                       each with vorn on its PATH; ":" is this machine
#   -n, --per-job N     frames per job (default: an even share per job slot)
#   -r WxH              picture size
#   --seed N            the seed of every job (default: one drawn here), so
#                       every machine renders the same frames byte for byte
#   --fps N             frames per second of the video (default 24)
#   --vorn PATH         the vorn program (default: vorn on the PATH)
#   --frames-dir DIR    where the PNG frames go (default: OUTPUT.frames)
#   FFMPEG_OPTION       options for the video (default: H.264, see assemble.sh)
#
# FRAME_COUNT is the number of save_frame calls of the script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
slots="" sshlogin="" per_job="" size="" seed="" fps=24 vorn=vorn frames_dir=""
while [ $# -gt 0 ]; do
    case $1 in
    -j) slots=$2; shift 2 ;;
    -S | --sshlogin) sshlogin=$2; shift 2 ;;
    -n | --per-job) per_job=$2; shift 2 ;;
    -r) size=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    --vorn) vorn=$2; shift 2 ;;
    --frames-dir) frames_dir=$2; shift 2 ;;
    --) shift; break ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
if [ $# -lt 3 ]; then
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
fi
script=$1 count=$2 output=$3
shift 3
[ "${1:-}" = "--" ] && shift
frames_dir=${frames_dir:-$output.frames}
seed=${seed:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}

if [ -z "$per_job" ]; then
    jobs=${slots:-$(nproc)}
    per_job=$(((count + jobs - 1) / jobs))
fi

# One line per job: its first and last frame.
ranges=$(for ((a = 0; a < count; a += per_job)); do
    b=$((a + per_job - 1))
    ((b < count)) || b=$((count - 1))
    echo "$a $b"
done)

mkdir -p "$frames_dir"
parallel_args=(--halt now,fail=1 --colsep ' ')
[ -n "$slots" ] && parallel_args+=(-j "$slots")
if [ -n "$sshlogin" ]; then
    # The script goes to every host; each job's frames come back in a folder
    # of their own and the remote copies are removed.
    parallel_args+=(--sshlogin "$sshlogin" --basefile "$script" --return "$frames_dir/r{1}" --cleanup)
fi
size_args=()
[ -n "$size" ] && size_args=(-r "$size")

echo "rendering $count frames of $script in jobs of $per_job frames, seed $seed"
q_dir=$(printf %q "$frames_dir")
job="mkdir -p $q_dir/r{1} && $(printf %q "$vorn") --seed=$seed --frames={1}-{2} ${size_args[*]}"
job+=" -t $q_dir/r{1}/f%06d.png $(printf %q "$script") > $q_dir/r{1}.log"
printf '%s\n' "$ranges" | parallel "${parallel_args[@]}" "$job"

# The frames carry their animation numbers: gather them in one folder.
for part in "$frames_dir"/r*/; do
    mv "$part"f*.png "$frames_dir"/
    rmdir "$part"
done
"$here/assemble.sh" "$frames_dir" "$fps" "$output" "$@"
echo "assembled $output"
