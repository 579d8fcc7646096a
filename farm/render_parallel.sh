#!/bin/bash
# Renders an animation in frame ranges with GNU parallel, on this machine's
# job slots or on remote hosts, then assembles the frames into a video.
#
#   farm/render_parallel.sh [OPTIONS] SCRIPT [FRAME_COUNT] OUTPUT [-- FFMPEG_OPTION...]
#
#   -j SLOTS            jobs at once on each host (default: one per processor
#                       this process may use, as nproc counts them; remote
#                       hosts: GNU parallel's count of their processors)
#   --threads N         vorn's threads in each job (default: this machine's
#                       processors shared among the job slots, at least 1)
#   -S, --sshlogin L    remote hosts in GNU parallel's form ("4/user@host,:"),
#                       ":" is this machine; the script is copied to them
#                       and the frames come back
#   -n, --per-job N     frames per job (default: an even share per job slot)
#   -r WxH              picture size
#   --seed N            the seed of every job (default: one drawn here), so
#                       every machine renders the same frames byte for byte
#   --normals fast|full vorn's normals in every job: fast, coarser and
#                       faster, for drafts; full, the default estimate
#   --fps N             frames per second of the video (default: the script's)
#   --vorn PATH         the vorn program (default: vorn on the PATH, else
#                       build/vorn beside this folder); remote hosts run it
#                       at the same path, or by name on their PATH when
#                       PATH is a bare name such as vorn
#   --frames-dir DIR    where the PNG frames and the job logs go (default:
#                       OUTPUT.frames); it must be empty or new
#   --resume            finish the run in the frames folder: render only
#                       the frames that are missing, with the run's seed,
#                       size and normals, then assemble
#   FFMPEG_OPTION       options for the video (default: by the output's extension, see assemble.sh)
#
#   farm/render_parallel.sh --tiles N [OPTIONS] SCRIPT OUTPUT.png
#
#   --tiles N           a still picture: N jobs each render one band of
#                       whole rows (vorn --region), and vorn --stitch joins
#                       them row by row into OUTPUT.png, the bytes a single
#                       run writes; the bands go to OUTPUT.png.tiles (or
#                       --frames-dir), and --resume renders the missing
#                       ones, each going on from the tiles it had finished
#
# A check run of the script counts its frames and reads its frame rate;
# FRAME_COUNT, when given, must agree with it.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=farm_lib.sh
source "$here/farm_lib.sh"
farm_name=render_parallel.sh

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}
number() {
    [[ $2 =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || { farm_error "$1 wants a whole number above 0, not '$2'"; exit 2; }
}

tiles="" slots="" threads="" sshlogin="" per_job="" size="" seed="" normals="" fps="" vorn_named="" frames_dir="" resume=0
positional=()
while [ $# -gt 0 ]; do
    case $1 in
    -j) number "$1" "${2:-}"; slots=$2; shift 2 ;;
    --threads) number "$1" "${2:-}"; threads=$2; shift 2 ;;
    -S | --sshlogin) sshlogin=${2:?--sshlogin wants hosts}; shift 2 ;;
    -n | --per-job) number "$1" "${2:-}"; per_job=$2; shift 2 ;;
    -r) size=${2:?-r wants WxH}; shift 2 ;;
    --seed) [[ ${2:-} =~ ^[0-9]+$ ]] || { farm_error "--seed wants a number"; exit 2; }; seed=$2; shift 2 ;;
    --normals) farm_check_normals "${2:-}"; normals=$2; shift 2 ;;
    --normals=*) normals=${1#--normals=}; farm_check_normals "$normals"; shift ;;
    --fps) [[ ${2:-} =~ ^[0-9]*\.?[0-9]+$ ]] || { farm_error "--fps wants a number"; exit 2; }; fps=$2; shift 2 ;;
    --vorn) vorn_named=${2:?--vorn wants a path}; shift 2 ;;
    --frames-dir) frames_dir=${2:?--frames-dir wants a folder}; shift 2 ;;
    --resume) resume=1; shift ;;
    --tiles) number "$1" "${2:-}"; tiles=$2; shift 2 ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) farm_error "unknown option $1"; exit 2 ;;
    *) positional+=("$1"); shift ;;
    esac
done
ffmpeg_args=("$@")

# ---- One still picture split into tiles (--tiles N) ----
render_tiles() {
    # shellcheck source=farm_tiles.sh
    source "$here/farm_tiles.sh"
    [ $# -eq 2 ] || usage
    script=$1 output=$2
    [ ${#ffmpeg_args[@]} -eq 0 ] || { farm_error "--tiles makes a picture: it takes no ffmpeg options"; exit 2; }
    command -v parallel >/dev/null || { farm_error "GNU parallel is not installed"; exit 1; }
    farm_require_script "$script"
    tiles_check_output "$output"
    frames_dir=${frames_dir:-$output.tiles}
    farm_check_frames_dir "$frames_dir" "$resume" || exit 1
    farm_find_vorn "$vorn_named" "$here" || exit 1
    tiles_settle_run "$script" "$frames_dir" "$resume"
    processors=$(nproc)
    threads=${threads:-$((processors / ${slots:-$processors}))}
    ((threads >= 1)) || threads=1

    mkdir -p "$frames_dir"
    printf 'run_%s=%q\n' script "$(realpath -- "$script")" seed "$seed" size "$size" normals "$normals" \
        tiles "$tiles" >"$frames_dir/farm-run"
    [ "$resume" = 1 ] || tiles_bands "$still_height" "$tiles" >"$frames_dir/farm-bands"
    local todo
    todo=$(tiles_missing "$frames_dir")

    local job_script job_dir job_vorn
    if [ -n "$sshlogin" ]; then
        job_script=$script job_dir=$frames_dir job_vorn=$vorn
        [[ $vorn_named == */* || -z $vorn_named ]] || job_vorn=$vorn_named
    else
        job_script=$(realpath -- "$script") job_dir=$(realpath -- "$frames_dir") job_vorn=$vorn
    fi
    local args=(--colsep ' ')
    if [ -n "$slots" ]; then
        args+=(-j "$slots")
    elif [ -z "$sshlogin" ]; then
        args+=(-j "$processors")
    fi
    [ -n "$sshlogin" ] && args+=(--sshlogin "$sshlogin" --basefile "$job_script"
        --return "$job_dir/band-{1}.png" --return "$job_dir/band-{1}.log" --cleanup)
    local q_dir band job normals_arg=""
    q_dir=$(printf %q "$job_dir")
    band="$q_dir/band-{1}"
    [ -n "$normals" ] && normals_arg=" --normals=$(printf %q "$normals")"
    # Each band goes on from its own journal; the log keeps vorn's lines
    # without the progress ones, and the job ends with vorn's status.
    job="mkdir -p $q_dir && { $(printf %q "$job_vorn") -j $threads --seed=$seed --resume"
    job+=" -r ${still_width}x$still_height --region=0,{2},$still_width,{3}$normals_arg"
    job+=" -t $band.png $(printf %q "$job_script") > $band.raw 2>&1; s=\$?;"
    job+=" tr '\\r' '\\n' < $band.raw | grep -v -e '^done ' -e '^ *\$' > $band.log;"
    job+=" rm -f $band.raw; exit \$s; }"
    if [ -n "$todo" ]; then
        echo "rendering $(printf '%s\n' "$todo" | grep -c .) of $tiles tiles of $script (${still_width}x$still_height), $threads threads each, seed $seed${normals:+, normals $normals}"
        # Every job runs to its end; the missing tiles are named afterwards.
        printf '%s\n' "$todo" | while read -r n; do awk -v n="$n" '$1 == n' "$frames_dir/farm-bands"; done |
            parallel "${args[@]}" "$job" || true
    fi
    run_vorn=$vorn
    log_of() { echo "$frames_dir/band-$1.log"; }
    tiles_stitch "$frames_dir" "$output" || exit 1
    echo "stitched $output: ${still_width}x$still_height from $tiles tiles"
}
if [ -n "$tiles" ]; then
    render_tiles "${positional[@]}"
    exit 0
fi

farm_read_positionals "${positional[@]}"

command -v parallel >/dev/null || { farm_error "GNU parallel is not installed"; exit 1; }
farm_require_ffmpeg "${ffmpeg_args[@]}" || exit 1
farm_require_script "$script"
frames_dir=${frames_dir:-$output.frames}
farm_not_an_option frames_dir "$frames_dir"
farm_check_frames_dir "$frames_dir" "$resume" || exit 1
farm_check_output "$output" "$script" "$frames_dir" || exit 1
farm_find_vorn "$vorn_named" "$here" || exit 1
# A resumed run takes its seed, size and normals from the frames already
# there.
farm_settle_run "$script" "$frames_dir" "$resume" "$count"
fps=${fps:-$script_fps}
processors=$(nproc)
threads=${threads:-$((processors / ${slots:-$processors}))}
((threads >= 1)) || threads=1

# The folder is this run's from here on; a resumed run renders again the
# frames that are missing or broken.
farm_claim_frames_dir "$frames_dir" "$resume" || exit 1
if [ "$resume" = 1 ]; then
    # Frames of another run (another script, seed or size) are not this run's to finish.
    farm_refuse_foreign_frames "$frames_dir" "$script" "$seed" "$size"
    farm_scan_frames "$frames_dir" "$frame_count" "$frame_size"
    farm_report_broken "$frame_size"
    todo=$frames_todo
else
    todo=$(seq 0 $((frame_count - 1)))
fi
todo_count=$(printf '%s\n' "$todo" | grep -c . || true)
if [ -z "$per_job" ]; then
    jobs=${slots:-$processors}
    per_job=$(((todo_count + jobs - 1) / jobs))
    ((per_job >= 1)) || per_job=1
fi
ranges=$(printf '%s\n' "$todo" | farm_ranges "$per_job")

{
    printf 'run_%s=%q\n' script "$(realpath -- "$script")" count "$frame_count" seed "$seed" size "$size" \
        normals "$normals"
} >"$frames_dir/farm-run"

# Remote hosts get the paths as written (relative ones are taken from their
# home folder, where the script is copied); this machine alone gets
# absolute ones.
if [ -n "$sshlogin" ]; then
    job_script=$script job_dir=$frames_dir job_vorn=$vorn
    [[ $vorn_named == */* || -z $vorn_named ]] || job_vorn=$vorn_named
else
    job_script=$(realpath -- "$script") job_dir=$(realpath -- "$frames_dir") job_vorn=$vorn
fi
parallel_args=(--colsep ' ')
# Remote hosts without a count of their own take GNU parallel's default.
if [ -n "$slots" ]; then
    parallel_args+=(-j "$slots")
elif [ -z "$sshlogin" ]; then
    parallel_args+=(-j "$processors")
fi
if [ -n "$sshlogin" ]; then
    # Each job's frames and log come back in a folder of their own and the
    # remote copies are removed.
    parallel_args+=(--sshlogin "$sshlogin" --basefile "$job_script" --return "$job_dir/r{1}" --cleanup)
fi
size_args=""
[ -n "$size" ] && size_args="-r $(printf %q "$size")"
# Without --normals the jobs get no option, and vorn its default.
normals_arg=""
[ -n "$normals" ] && normals_arg=" --normals=$(printf %q "$normals")"
q_dir=$(printf %q "$job_dir")
# The log keeps vorn's lines without the progress (carriage-return) ones;
# the job ends with vorn's status.
job="mkdir -p -- $q_dir/r{1} && { $(printf %q "$job_vorn") -j $threads --seed=$seed --frames={1}-{2}$normals_arg $size_args"
job+=" -t $q_dir/r{1}/f%06d.png $(printf %q "$job_script") > $q_dir/r{1}/raw.log 2>&1; s=\$?;"
job+=" tr '\\r' '\\n' < $q_dir/r{1}/raw.log | grep -v -e '^done ' -e '^ *\$' > $q_dir/r{1}/job.log;"
job+=" rm -f $q_dir/r{1}/raw.log; exit \$s; }"

if [ -n "$ranges" ]; then
    echo "rendering $todo_count of $frame_count frames of $script in jobs of $per_job frames, $threads thread$([ "$threads" = 1 ] || echo s) each, seed $seed${normals:+, normals $normals}"
    # Every job runs to its end; the missing frames are named afterwards.
    printf '%s\n' "$ranges" | parallel "${parallel_args[@]}" "$job" || true
fi

# The frames carry their animation numbers: gather them in one folder.
for part in "$frames_dir"/r*/; do
    [ -d "$part" ] || continue
    first=$(basename "$part")
    find "$part" -maxdepth 1 -name 'f*.png' -exec mv -t "$frames_dir" {} +
    [ -f "$part/job.log" ] && mv "$part/job.log" "$frames_dir/$first.log"
    rm -rf "$part"
done
farm_scan_frames "$frames_dir" "$frame_count" "$frame_size"
missing=$frames_todo
if [ -n "$missing" ]; then
    farm_report_broken "$frame_size"
    farm_error "frames missing: $(printf '%s\n' "$missing" | farm_list) (of 0-$((frame_count - 1)))"
    while read -r first last; do
        if printf '%s\n' "$missing" | awk -v a="$first" -v b="$last" '$1 >= a && $1 <= b { found = 1 } END { exit !found }'; then
            farm_error "read the log of the job that rendered $first-$last: $frames_dir/r$first.log"
        fi
    done <<<"$ranges"
    farm_error "to render just the missing frames, run the same command again with --resume"
    exit 1
fi
# assemble.sh says how many frames the video holds.
"$here/assemble.sh" "$frames_dir" "$fps" "$output" "${ffmpeg_args[@]}"
