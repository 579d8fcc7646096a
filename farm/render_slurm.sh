#!/bin/bash
# Renders an animation on a Slurm cluster: a job array whose every task
# renders one range of frames, then a job that assembles the frames into a
# video once every task has ended well.
#
#   farm/render_slurm.sh [OPTIONS] SCRIPT FRAME_COUNT OUTPUT [-- FFMPEG_OPTION...]
#
#   -n N            frames per task (default 10)
#   -r WxH          picture size
#   --seed N        the seed of every task (default: one drawn here)
#   --fps N         frames per second of the video (default 24)
#   --vorn PATH     the vorn program on the nodes (default: vorn on the PATH)
#   --frames-dir D  a folder all nodes share (default: OUTPUT.frames)
#   --sbatch "ARGS" more sbatch options for both jobs (partition, time, ...)
#
# The task itself is this same script, run by Slurm with VORN_TASK set.
set -euo pipefail

if [ -n "${VORN_TASK:-}" ]; then
    # One array task: frames first..last of the range numbered by the task.
    first=$((SLURM_ARRAY_TASK_ID * VORN_PER_TASK))
    last=$((first + VORN_PER_TASK - 1))
    ((last < VORN_COUNT)) || last=$((VORN_COUNT - 1))
    size_args=()
    [ -n "$VORN_SIZE" ] && size_args=(-r "$VORN_SIZE")
    exec "$VORN_PROGRAM" --seed="$VORN_SEED" --frames="$first-$last" "${size_args[@]}" \
        -t "$VORN_FRAMES_DIR/f%06d.png" "$VORN_SCRIPT"
fi

here=$(cd "$(dirname "$0")" && pwd)
per_task=10 size="" seed="" fps=24 vorn=vorn frames_dir="" sbatch_args=""
while [ $# -gt 0 ]; do
    case $1 in
    -n) per_task=$2; shift 2 ;;
    -r) size=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --fps) fps=$2; shift 2 ;;
    --vorn) vorn=$2; shift 2 ;;
    --frames-dir) frames_dir=$2; shift 2 ;;
    --sbatch) sbatch_args=$2; shift 2 ;;
    -*) echo "$0: unknown option $1" >&2; exit 2 ;;
    *) break ;;
    esac
done
if [ $# -lt 3 ]; then
    echo "usage: $0 [OPTIONS] SCRIPT FRAME_COUNT OUTPUT [-- FFMPEG_OPTION...]" >&2
    exit 2
fi
script=$(realpath "$1") count=$2 output=$(realpath -m "$3")
shift 3
[ "${1:-}" = "--" ] && shift
frames_dir=$(realpath -m "${frames_dir:-$output.frames}")
seed=${seed:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
tasks=$(((count + per_task - 1) / per_task))
mkdir -p "$frames_dir"

# shellcheck disable=SC2086
array=$(sbatch --parsable $sbatch_args --array=0-$((tasks - 1)) --job-name=vorn-frames \
    --output="$frames_dir/task-%a.log" \
    --export=ALL,VORN_TASK=1,VORN_PER_TASK=$per_task,VORN_COUNT=$count,VORN_SIZE=$size,VORN_SEED=$seed,VORN_PROGRAM=$vorn,VORN_FRAMES_DIR=$frames_dir,VORN_SCRIPT=$script \
    "$0")
assemble=$(printf '%q ' "$here/assemble.sh" "$frames_dir" "$fps" "$output" "$@")
# shellcheck disable=SC2086
sbatch --parsable $sbatch_args --dependency=afterok:"${array%%;*}" --job-name=vorn-assemble \
    --output="$frames_dir/assemble.log" --wrap="$assemble"
echo "submitted $tasks tasks of $per_task frames (job $array), seed $seed; the video goes to $output"
