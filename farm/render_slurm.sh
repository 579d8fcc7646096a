#!/bin/bash
# Renders an animation on a Slurm cluster: a job array whose every task
# renders one range of frames, then a job that assembles the frames into a
# video once every task has ended, whatever their status.
#
#   farm/render_slurm.sh [OPTIONS] SCRIPT [FRAME_COUNT] OUTPUT [-- FFMPEG_OPTION...]
#
#   -n, --per-task N      frames per task (default 10)
#   -c, --cpus-per-task N CPUs of each task, and vorn's threads (default 1)
#   -r WxH                picture size
#   --seed N              the seed of every task (default: one drawn here)
#   --normals fast|full   vorn's normals in every task: fast, coarser and
#                         faster, for drafts; full, the default estimate
#   --fps N               frames per second of the video (default: the script's)
#   --vorn PATH           the vorn program (default: vorn on the PATH, else
#                         build/vorn beside this folder); the nodes run it at
#                         the same absolute path
#   --frames-dir DIR      where the PNG frames and the logs go (default:
#                         OUTPUT.frames); it must be empty or new
#   --sbatch OPTION       one more sbatch option for both jobs, one per use
#                         (--sbatch --partition=render --sbatch --time=30)
#   --resume              finish the run in the frames folder: render only
#                         the frames that are missing, with the run's seed,
#                         size and normals, then assemble
#   FFMPEG_OPTION         options for the video (default: by the output's extension, see assemble.sh)
#
#   farm/render_slurm.sh --tiles N [OPTIONS] SCRIPT OUTPUT.png
#
#   --tiles N             a still picture: a job array of N tasks each renders
#                         one band of whole rows (vorn --region), then a job
#                         joins them row by row with vorn --stitch into
#                         OUTPUT.png, the bytes a single run writes; the bands
#                         go to OUTPUT.png.tiles (or --frames-dir), and
#                         --resume renders the missing ones, each going on
#                         from the tiles it had finished
#
# A check run of the script counts its frames and reads its frame rate;
# FRAME_COUNT, when given, must agree with it. The frames folder, the
# script, the program and this farm folder must be on a file system that
# every node shares, and ffmpeg on the node that assembles.
#
# The jobs run this same script with --task or --assemble and the frames
# folder, which holds the run's settings (farm-run) and the frame ranges of
# the tasks (farm-ranges).
set -euo pipefail

# ---- The jobs of a still picture split into tiles (--tiles N) ----
if [ "${1:-}" = --tile-task ] || [ "${1:-}" = --stitch-tiles ]; then
    mode=$1 tiles_dir=$2
    run_normals=""
    # shellcheck source=/dev/null
    source "$tiles_dir/farm-run"
    # shellcheck source=farm_lib.sh
    source "$run_farm/farm_lib.sh"
    # shellcheck source=farm_tiles.sh
    source "$run_farm/farm_tiles.sh"
    farm_name=render_slurm.sh
    if [ "$mode" = --tile-task ]; then
        task=${SLURM_ARRAY_TASK_ID:?}
        number=$(sed -n "$((task + 1))p" "$tiles_dir/farm-todo")
        tiles_band_args "$tiles_dir" "$number"
        echo "task $task on $(hostname): tile $((10#$number)) of $run_script (${band_args[6]}), $run_threads threads${run_normals:+, normals $run_normals}"
        farm_run_task "$task" "tile $((10#$number)) is not rendered" "tile $((10#$number)) rendered" \
            "$run_vorn" "${band_args[@]}"
    fi
    # The stitch: every band must be there.
    array_job=${3:-}
    log_of() {
        local task
        task=$(grep -n -x "$1" "$tiles_dir/farm-todo" | cut -d: -f1)
        echo "$tiles_dir/tile-${array_job}_$((${task:-1} - 1)).log"
    }
    tiles_stitch "$tiles_dir" "$run_output" || exit 1
    echo "stitched $run_output: ${run_width}x$run_height from $run_tiles tiles"
    exit 0
fi

if [ "${1:-}" = --task ] || [ "${1:-}" = --assemble ]; then
    mode=$1 frames_dir=$2
    # A run submitted before the normals were stored has the default.
    run_normals=""
    # shellcheck source=/dev/null
    source "$frames_dir/farm-run"
    # shellcheck source=farm_lib.sh
    source "$run_farm/farm_lib.sh"
    farm_name=render_slurm.sh
    if [ "$mode" = --task ]; then
        task=${SLURM_ARRAY_TASK_ID:?}
        read -r first last < <(sed -n "$((task + 1))p" "$frames_dir/farm-ranges")
        echo "task $task on $(hostname): frames $first to $last of $run_script, $run_threads thread$([ "$run_threads" = 1 ] || echo s)${run_normals:+, normals $run_normals}"
        size_args=()
        [ -n "$run_size" ] && size_args=(-r "$run_size")
        # Without a choice vorn gets no option, and its default.
        normals_args=()
        [ -n "$run_normals" ] && normals_args=(--normals="$run_normals")
        farm_run_task "$task" "frames $first to $last are not all rendered" "frames $first to $last rendered" \
            "$run_vorn" -j "$run_threads" --seed="$run_seed" --frames="$first-$last" "${normals_args[@]}" \
            "${size_args[@]}" -t "$frames_dir/f%06d.png" "$run_script"
    fi
    # The assembly: every frame must be there.
    array_job=${3:-}
    # A run submitted before the frame size was stored takes the first
    # frame's.
    farm_scan_frames "$frames_dir" "$run_count" "${run_frame_size:-}"
    missing=$frames_todo
    if [ -n "$missing" ]; then
        farm_report_broken "${run_frame_size:-}"
        farm_error "frames missing: $(printf '%s\n' "$missing" | farm_list) (of 0-$((run_count - 1)))"
        task=0
        while read -r first last; do
            if printf '%s\n' "$missing" | awk -v a="$first" -v b="$last" '$1 >= a && $1 <= b { found = 1 } END { exit !found }'; then
                farm_error "read the log of the task that rendered $first-$last: $frames_dir/task-${array_job}_$task.log"
            fi
            task=$((task + 1))
        done <"$frames_dir/farm-ranges"
        farm_error "to render just the missing frames, run the same command again with --resume"
        exit 1
    fi
    # assemble.sh says how many frames the video holds.
    "$run_farm/assemble.sh" "$frames_dir" "$run_fps" "$run_output" "${run_ffmpeg[@]}"
    exit 0
fi

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=farm_lib.sh
source "$here/farm_lib.sh"
farm_name=render_slurm.sh

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//' >&2
    exit 2
}
number() {
    [[ $2 =~ ^[0-9]+$ ]] && [ "$2" -gt 0 ] || { farm_error "$1 wants a whole number above 0, not '$2'"; exit 2; }
}

tiles="" per_task=10 cpus=1 size="" seed="" normals="" fps="" vorn_named="" frames_dir="" resume=0
sbatch_args=() positional=()
while [ $# -gt 0 ]; do
    case $1 in
    -n | --per-task) number "$1" "${2:-}"; per_task=$2; shift 2 ;;
    -c | --cpus-per-task) number "$1" "${2:-}"; cpus=$2; shift 2 ;;
    -r) size=${2:?-r wants WxH}; shift 2 ;;
    --seed) [[ ${2:-} =~ ^[0-9]+$ ]] || { farm_error "--seed wants a number"; exit 2; }; seed=$2; shift 2 ;;
    --normals) farm_check_normals "${2:-}"; normals=$2; shift 2 ;;
    --normals=*) normals=${1#--normals=}; farm_check_normals "$normals"; shift ;;
    --fps) [[ ${2:-} =~ ^[0-9]*\.?[0-9]+$ ]] || { farm_error "--fps wants a number"; exit 2; }; fps=$2; shift 2 ;;
    --vorn) vorn_named=${2:?--vorn wants a path}; shift 2 ;;
    --frames-dir) frames_dir=${2:?--frames-dir wants a folder}; shift 2 ;;
    --sbatch) sbatch_args+=("${2:?--sbatch wants an option}"); shift 2 ;;
    --resume) resume=1; shift ;;
    --tiles) number "$1" "${2:-}"; tiles=$2; shift 2 ;;
    -h | --help) usage ;;
    --) shift; break ;;
    -*) farm_error "unknown option $1"; exit 2 ;;
    *) positional+=("$1"); shift ;;
    esac
done
ffmpeg_args=("$@")

# ---- A still picture split into tiles (--tiles N): its submission ----
submit_tiles() {
    # shellcheck source=farm_tiles.sh
    source "$here/farm_tiles.sh"
    [ $# -eq 2 ] || usage
    script=$1 output=$2
    [ ${#ffmpeg_args[@]} -eq 0 ] || { farm_error "--tiles makes a picture: it takes no ffmpeg options"; exit 2; }
    command -v sbatch >/dev/null || { farm_error "sbatch is not on the PATH: run this on a Slurm login node"; exit 1; }
    farm_require_script "$script"
    tiles_check_output "$output"
    script=$(realpath -- "$script")
    output=$(realpath -m -- "$output")
    local dir created=0 todo tasks array="" stitch
    dir=$(realpath -m -- "${frames_dir:-$output.tiles}")
    farm_check_frames_dir "$dir" "$resume" || exit 1
    farm_find_vorn "$vorn_named" "$here" || exit 1
    tiles_settle_run "$script" "$dir" "$resume"

    [ -d "$dir" ] || created=1
    mkdir -p "$dir"
    printf 'run_%s=%q\n' farm "$here" vorn "$vorn" script "$script" seed "$seed" size "$size" normals "$normals" \
        threads "$cpus" tiles "$tiles" width "$still_width" height "$still_height" output "$output" \
        >"$dir/farm-run.new"
    mv "$dir/farm-run.new" "$dir/farm-run"
    [ "$resume" = 1 ] || tiles_bands "$still_height" "$tiles" >"$dir/farm-bands"
    todo=$(tiles_missing "$dir")
    printf '%s\n' "$todo" >"$dir/farm-todo"
    tasks=$(printf '%s\n' "$todo" | grep -c . || true)

    tiles_submit_failed() {
        farm_error "sbatch refused the $1 job"
        if [ -n "$array" ]; then scancel "$array" 2>/dev/null || true; fi
        if [ "$resume" = 0 ]; then
            rm -f "$dir/farm-run" "$dir/farm-bands" "$dir/farm-todo"
            if [ "$created" = 1 ]; then rmdir "$dir" 2>/dev/null || true; fi
        fi
        exit 1
    }
    local dependency=()
    if [ "$tasks" -gt 0 ]; then
        array=$(sbatch --parsable "${sbatch_args[@]}" --array="0-$((tasks - 1))" --cpus-per-task="$cpus" \
            --job-name=vorn-tiles --output="$dir/tile-%A_%a.log" \
            "$here/render_slurm.sh" --tile-task "$dir") || tiles_submit_failed tiles
        array=${array%%;*}
        dependency=(--dependency="afterany:$array")
    fi
    stitch=$(sbatch --parsable "${sbatch_args[@]}" "${dependency[@]}" --job-name=vorn-stitch \
        --output="$dir/stitch.log" "$here/render_slurm.sh" --stitch-tiles "$dir" "$array") ||
        tiles_submit_failed stitch
    stitch=${stitch%%;*}
    if [ "$tasks" -gt 0 ]; then
        echo "tiles job: $array, $tasks of $tiles tiles of ${still_width}x$still_height, $cpus CPUs each, seed $seed${normals:+, normals $normals}"
        echo "stitch job: $stitch, runs when every task has ended, whatever its status"
        echo "logs: $dir/tile-${array}_N.log for task N, $dir/stitch.log for the picture"
        echo "watch: squeue -j $array,$stitch; once the stitch has ended, its log says whether every tile came back"
    else
        echo "every tile is there: stitch job $stitch, log $dir/stitch.log"
    fi
    echo "the picture goes to $output"
}
if [ -n "$tiles" ]; then
    submit_tiles "${positional[@]}"
    exit 0
fi

farm_read_positionals "${positional[@]}"

command -v sbatch >/dev/null || { farm_error "sbatch is not on the PATH: run this on a Slurm login node"; exit 1; }
# The assembling node needs ffmpeg too; the nodes are taken to have the
# software of this one.
farm_require_ffmpeg "${ffmpeg_args[@]}" || exit 1
farm_require_script "$script"
script=$(realpath -- "$script")
output=$(realpath -m -- "$output")
frames_dir=$(realpath -m -- "${frames_dir:-$output.frames}")
farm_check_frames_dir "$frames_dir" "$resume" || exit 1
farm_check_output "$output" "$script" "$frames_dir" || exit 1
farm_find_vorn "$vorn_named" "$here" || exit 1

# A resumed run takes its seed, size and normals from the frames already
# there.
farm_settle_run "$script" "$frames_dir" "$resume" "$count"
fps=${fps:-$script_fps}

created=0
[ -d "$frames_dir" ] || created=1
# The folder is this run's while it is submitted; the farm-run file then
# keeps other new runs out. A resumed run renders again the frames that
# are missing or broken.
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
ranges=$(printf '%s\n' "$todo" | farm_ranges "$per_task")
tasks=0
[ -n "$ranges" ] && tasks=$(printf '%s\n' "$ranges" | wc -l)

# The settings travel in a file of the frames folder, so that paths of any
# kind (commas, spaces, quotes) reach the jobs intact.
{
    printf 'run_%s=%q\n' farm "$here" vorn "$vorn" script "$script" count "$frame_count" \
        seed "$seed" size "$size" normals "$normals" threads "$cpus" fps "$fps" output "$output" \
        frame_size "$frame_size"
    printf 'run_ffmpeg=('
    [ ${#ffmpeg_args[@]} -gt 0 ] && printf '%q ' "${ffmpeg_args[@]}"
    printf ')\n'
} >"$frames_dir/farm-run.new"
mv "$frames_dir/farm-run.new" "$frames_dir/farm-run"
printf '%s\n' "$ranges" >"$frames_dir/farm-ranges"

# Undoes the submission when sbatch refuses a job: the array is cancelled,
# and a fresh run leaves no settings behind to block the next try.
submit_failed() {
    farm_error "sbatch refused the $1 job"
    if [ -n "${array:-}" ]; then scancel "$array" 2>/dev/null || true; fi
    if [ "$resume" = 0 ]; then
        rm -f "$frames_dir/farm-run" "$frames_dir/farm-ranges" "$frames_dir/farm-lock"
        if [ "$created" = 1 ]; then rmdir "$frames_dir" 2>/dev/null || true; fi
    fi
    exit 1
}

dependency=()
if [ "$tasks" -gt 0 ]; then
    array=$(sbatch --parsable "${sbatch_args[@]}" --array="0-$((tasks - 1))" --cpus-per-task="$cpus" \
        --job-name=vorn-frames --output="$frames_dir/task-%A_%a.log" \
        "$here/render_slurm.sh" --task "$frames_dir") || submit_failed frames
    array=${array%%;*}
    dependency=(--dependency="afterany:$array")
fi
assemble=$(sbatch --parsable "${sbatch_args[@]}" "${dependency[@]}" --job-name=vorn-assemble \
    --output="$frames_dir/assemble.log" "$here/render_slurm.sh" --assemble "$frames_dir" "${array:-}") ||
    submit_failed assembly
assemble=${assemble%%;*}

if [ "$tasks" -gt 0 ]; then
    echo "frames job: $array, $(printf '%s\n' "$todo" | grep -c .) frames in $tasks tasks of up to $per_task, $cpus CPUs each, seed $seed${normals:+, normals $normals}"
    echo "assembly job: $assemble, runs when every task has ended, whatever its status"
    echo "logs: $frames_dir/task-${array}_N.log for task N, $frames_dir/assemble.log for the video"
    echo "watch: squeue -j $array,$assemble; once the assembly has ended, its log says whether every frame came back"
else
    echo "every frame is there: assembly job $assemble, log $frames_dir/assemble.log"
fi
echo "the video goes to $output at $fps fps"
