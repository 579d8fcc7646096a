# shellcheck shell=bash disable=SC2034
# What the farm scripts share; sourced by render_parallel.sh and
# render_slurm.sh (bash). Every function prints its errors itself, prefixed
# with the calling script's name ($farm_name).

farm_error() {
    echo "$farm_name: $*" >&2
}

# Sets vorn to the absolute path of a program that runs: the one named
# (a path, or a name looked up on the PATH), else vorn on the PATH, else
# build/vorn beside the farm folder. Says which one it uses.
farm_find_vorn() {
    local named=$1 farm_dir=$2 found=""
    if [ -n "$named" ]; then
        if [[ $named == */* ]]; then
            found=$named
        else
            found=$(command -v -- "$named" || true)
        fi
        if [ -z "$found" ] || [ ! -f "$found" ] || [ ! -x "$found" ]; then
            farm_error "the program '$named' is not found or not executable (--vorn)"
            return 1
        fi
    else
        found=$(command -v vorn || true)
        if [ -z "$found" ] && [ -x "$farm_dir/../build/vorn" ]; then
            found=$farm_dir/../build/vorn
        fi
        if [ -z "$found" ]; then
            farm_error "no vorn on the PATH nor in $(realpath -m "$farm_dir/../build")/: build it with 'make run', or name it with --vorn PATH"
            return 1
        fi
    fi
    vorn=$(realpath -- "$found")
    if ! "$vorn" -V >/dev/null 2>&1; then
        farm_error "the program '$vorn' does not run"
        return 1
    fi
    echo "using vorn: $vorn"
}

# Runs vorn --check on the script with the seed and the further options
# given, and sets checked_line to the last "checked: " line it printed; on a
# failed check, shows what it printed and fails.
farm_check_run() {
    local script=$1 seed=$2 out status
    shift 2
    set +e
    out=$("$vorn" --check --seed="$seed" "$@" "$script" 2>&1)
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        printf '%s\n' "$out" >&2
        farm_error "the check run of '$script' failed (status $status)"
        return 1
    fi
    checked_line=$(printf '%s\n' "$out" | grep '^checked: ' | tail -n 1)
}

# Runs the script once without drawing (with the seed and size of the
# render, as frames may hang on them) and sets frame_size (WxH),
# frame_count and script_fps from its last line:
#   checked: would save animation "NAME": WxH, N frames, F fps
farm_check_script() {
    local script=$1 seed=$2 size=$3 line
    local size_args=()
    [ -n "$size" ] && size_args=(-r "$size")
    if [ ! -f "$script" ] || [ ! -r "$script" ]; then
        farm_error "the script '$script' is not a readable file"
        return 1
    fi
    farm_check_run "$script" "$seed" "${size_args[@]}" || return 1
    line=$checked_line
    if [[ $line =~ :\ ([0-9]+x[0-9]+),\ ([0-9]+)\ frames,\ ([0-9.]+)\ fps$ ]]; then
        frame_size=${BASH_REMATCH[1]}
        frame_count=${BASH_REMATCH[2]}
        script_fps=${BASH_REMATCH[3]}
        return 0
    fi
    if [[ $line == "checked: would save bitmap"* ]]; then
        farm_error "'$script' saves no frame: it is a picture, not an animation"
    else
        farm_error "the check run of '$script' did not report its frames: ${line:-no 'checked:' line}"
    fi
    return 1
}

# The frame numbers from 0 to count-1 that have no picture in the folder,
# one a line.
farm_missing_frames() {
    local dir=$1 count=$2 n
    for ((n = 0; n < count; n++)); do
        [ -f "$(printf '%s/f%06d.png' "$dir" "$n")" ] || echo "$n"
    done
}

# The size (WxH) a PNG file's header gives, when the file starts with the
# PNG signature and ends with the IEND chunk; fails otherwise.
farm_png_size() {
    local head tail
    head=$(od -An -tu1 -N24 -- "$1" 2>/dev/null | tr -s ' \n' ' ') || return 1
    tail=$(tail -c 12 -- "$1" 2>/dev/null | od -An -tx1 | tr -d ' \n') || return 1
    [ "$tail" = 0000000049454e44ae426082 ] || return 1
    # shellcheck disable=SC2086
    set -- $head
    [ $# -eq 24 ] && [ "$1 $2 $3 $4 $5 $6 $7 $8" = "137 80 78 71 13 10 26 10" ] || return 1
    local width=$(( ${17} * 16777216 + ${18} * 65536 + ${19} * 256 + ${20} ))
    local height=$(( ${21} * 16777216 + ${22} * 65536 + ${23} * 256 + ${24} ))
    echo "${width}x$height"
}

# The numbers from first to last of the frames named by pattern (one
# printf number, as f%06d.png) that exist but are no whole PNG picture of
# size WxH (of the first good frame's size when size is empty): a header,
# an end or a size that is wrong, or pixels that ffmpeg cannot decode. One
# a line.
farm_broken_frames() {
    local pattern=$1 first=$2 last=$3 size=$4 n file found has_ok=0
    local -a suspects=()
    for ((n = first; n <= last; n++)); do
        # shellcheck disable=SC2059
        file=$(printf "$pattern" "$n")
        [ -f "$file" ] || continue
        found=$(farm_png_size "$file") || { echo "$n"; continue; }
        size=${size:-$found}
        [ "$found" = "$size" ] || { echo "$n"; continue; }
        suspects+=("$n")
    done
    [ ${#suspects[@]} -gt 0 ] || return 0
    # One decode of every frame when all are whole; frame by frame to find
    # the ones that are not.
    if [ ${#suspects[@]} -eq $((last - first + 1)) ] &&
        ffmpeg -nostdin -v error -xerror -framerate 1 -start_number "$first" -i "$pattern" -f null - >/dev/null 2>&1; then
        return 0
    fi
    for n in "${suspects[@]}"; do
        # shellcheck disable=SC2059
        file=$(printf "$pattern" "$n")
        ffmpeg -nostdin -v error -xerror -i "$file" -f null - >/dev/null 2>&1 || echo "$n"
    done
}

# Sets frames_missing, frames_broken and frames_todo (numbers one a line,
# rising; frames_todo both) for the frames 0 to count-1 of the folder:
# frames that are not there, and frames there that are not whole pictures
# of size WxH.
farm_scan_frames() {
    local dir=$1 count=$2 size=$3
    frames_missing=$(farm_missing_frames "$dir" "$count")
    frames_broken=""
    if ((count > 0)); then
        frames_broken=$(farm_broken_frames "$dir/f%06d.png" 0 $((count - 1)) "$size")
    fi
    frames_todo=$(printf '%s\n%s\n' "$frames_missing" "$frames_broken" | grep . | sort -n || true)
}

# Names the broken frames of a scan of frames of size WxH.
farm_report_broken() {
    [ -n "$frames_broken" ] || return 0
    farm_error "frames broken (not a whole PNG of ${1:-one size}): $(printf '%s\n' "$frames_broken" | farm_list)"
}

# ffmpeg and ffprobe must be there before anything is rendered or
# submitted, and so must the video encoder the ffmpeg options name (-c:v,
# -codec:v, -vcodec; libx264 without options, as assemble.sh uses).
farm_require_ffmpeg() {
    local program encoder="" previous=""
    for program in ffmpeg ffprobe; do
        if ! command -v "$program" >/dev/null; then
            farm_error "$program is not installed: the video is made with it (apt-get install ffmpeg); nothing was rendered"
            return 1
        fi
    done
    if [ $# -eq 0 ]; then
        encoder=libx264
    else
        for program in "$@"; do
            case $previous in -c:v | -codec:v | -vcodec | -c | -codec) encoder=$program ;; esac
            previous=$program
        done
    fi
    [ -n "$encoder" ] && [ "$encoder" != copy ] || return 0
    if ! ffmpeg -nostdin -hide_banner -v error -encoders 2>/dev/null | awk -v e="$encoder" '$2 == e { found = 1 } END { exit !found }'; then
        farm_error "this ffmpeg has no encoder '$encoder': install one that has, or choose another with -c:v; nothing was rendered"
        return 1
    fi
}

# The video must not be written over a file the run reads: the script, or
# a file of the frames folder. A fourth argument "beside" lets the video go
# into the frames folder (assemble.sh reads only the frames it names there).
farm_check_output() {
    local output=$1 script=$2 frames_dir=$3 beside=${4:-}
    if [ -e "$output" ] && [ "$output" -ef "$script" ]; then
        farm_error "the output '$output' is the script: give the video another name"
        return 1
    fi
    if [ -d "$output" ]; then
        farm_error "the output '$output' is a folder: give the video a file name"
        return 1
    fi
    local folder
    folder=$(realpath -m -- "$(dirname -- "$output")")
    if [ "$beside" != beside ] && [ "$folder" = "$(realpath -m -- "$frames_dir")" ]; then
        farm_error "the output '$output' is in the frames folder '$frames_dir': give the video a name outside it"
        return 1
    fi
}

# Claims the frames folder for this run, for as long as the calling script
# runs: a lock (flock) on its farm-lock file, taken before the folder is
# looked at, so that of two runs into one folder only one goes on, the
# other being refused. A new run then wants the folder empty (but for the
# lock), a resumed one wants the run's farm-run file. Creates the folder
# when it is new.
farm_claim_frames_dir() {
    local dir=$1 resume=$2
    mkdir -p -- "$dir" || { farm_error "can't make the frames folder '$dir'"; return 1; }
    exec {farm_lock_fd}>>"$dir/farm-lock"
    if ! flock -n "$farm_lock_fd"; then
        farm_error "the frames folder '$dir' is in use by another run that is still going: wait for it to end, or choose another OUTPUT or --frames-dir"
        return 1
    fi
    if [ "$resume" = 1 ]; then
        [ -f "$dir/farm-run" ] && return 0
        farm_error "--resume: '$dir' holds no run to resume (no farm-run file)"
        return 1
    fi
    if [ -n "$(ls -A -- "$dir" | grep -v -x farm-lock | head -n 1)" ]; then
        farm_error "the frames folder '$dir' is not empty: it holds another run. Give --resume to finish that run, or choose another OUTPUT or --frames-dir"
        return 1
    fi
}

# Groups frame numbers (one a line on standard input, rising) into ranges
# of consecutive frames of at most per frames: "first last" a line.
farm_ranges() {
    local per=$1
    awk -v per="$per" '
        NF == 0 { next }
        start == "" { start = $1; last = $1; next }
        $1 == last + 1 && $1 - start < per { last = $1; next }
        { print start, last; start = $1; last = $1 }
        END { if (start != "") print start, last }'
}

# The frame numbers written as short ranges: "3-5, 9".
farm_list() {
    farm_ranges 1000000000 | awk '{ printf "%s%s", (NR > 1 ? ", " : ""), ($1 == $2 ? $1 : $1 "-" $2) } END { print "" }'
}

# The frames folder must hold no frames of another run, unless the run is
# resumed; its path must not hold a '%', which vorn reads as the frame
# number.
farm_check_frames_dir() {
    local dir=$1 resume=$2
    if [[ $dir == *%* ]]; then
        farm_error "the frames folder '$dir' has a '%' in its path: choose another with --frames-dir"
        return 1
    fi
    if [ "$resume" = 1 ]; then
        if [ ! -f "$dir/farm-run" ]; then
            farm_error "--resume: '$dir' holds no run to resume (no farm-run file)"
            return 1
        fi
        return 0
    fi
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null | grep -v -x farm-lock | head -n 1)" ]; then
        farm_error "the frames folder '$dir' is not empty: it holds another run. Give --resume to finish that run, or choose another OUTPUT or --frames-dir"
        return 1
    fi
}

# Reads the positional arguments SCRIPT [FRAME_COUNT] OUTPUT into script,
# count (empty when not given) and output, and checks that the script is a
# readable file; shows the caller's usage for any other number of them.
farm_read_positionals() {
    count=""
    case $# in
    2) script=$1 output=$2 ;;
    3) script=$1 count=$2 output=$3
       [[ $count =~ ^[0-9]+$ ]] || { farm_error "FRAME_COUNT must be a number, not '$count'"; exit 2; } ;;
    *) usage ;;
    esac
    farm_not_an_option script "$script"
    farm_not_an_option output "$output"
}

# A path that begins with '-' gets "./" in front, so that no program it is
# given to (mkdir, find, vorn, ffmpeg) takes it for an option.
farm_not_an_option() {
    local -n path_var=$1
    [[ $2 == -* ]] && path_var=./$2
    return 0
}

# The value of --normals must be fast or full; anything else ends the
# script with status 2, as a bad option does.
farm_check_normals() {
    [[ $1 == fast || $1 == full ]] || { farm_error "--normals wants fast or full, not '$1'"; exit 2; }
}

farm_require_script() {
    if [ ! -f "$1" ] || [ ! -r "$1" ]; then
        farm_error "the script '$1' is not a readable file"
        exit 1
    fi
}

# A Slurm task's vorn run, its progress lines (ended by carriage returns)
# kept out of the log. Ends the task: with vorn's status and what is not
# rendered (failed) on a failure, else with what was rendered (done).
farm_run_task() {
    local task=$1 failed=$2 done=$3 status
    shift 3
    set +e
    "$@" | tr '\r' '\n' | grep -v -e '^done ' -e '^[[:space:]]*$'
    status=${PIPESTATUS[0]}
    set -e
    if [ "$status" -ne 0 ]; then
        echo "task $task: vorn failed with status $status; $failed"
        exit "$status"
    fi
    echo "task $task: $done"
    exit 0
}

# The run that --resume finishes, read from its farm-run: its script must
# be script, and the seed, size and normals given, if any, must be the run's.
# what names the run's files in the message (frames, tiles); exits on a
# mismatch.
farm_check_resumed_run() {
    local dir=$1 script=$2 what=$3
    if [ "$run_script" != "$(realpath -- "$script")" ]; then
        farm_error "--resume: '$dir' holds $what of $run_script, not of $script"
        exit 1
    fi
    if [ -n "$seed" ] && [ "$seed" != "$run_seed" ]; then
        farm_error "--resume: the run to finish has seed $run_seed, not $seed"
        exit 1
    fi
    if [ -n "$size" ] && [ "$size" != "$run_size" ]; then
        farm_error "--resume: the run to finish has the size '${run_size:-default}', not $size"
        exit 1
    fi
    # No choice and "full" give the same normals.
    if [ -n "$normals" ] && [ "$normals" != "${run_normals:-full}" ]; then
        farm_error "--resume: the run to finish has --normals=${run_normals:-full}, not --normals=$normals"
        exit 1
    fi
}

# Settles the seed, the size and the normals of the run, then checks the
# script with the seed and size. A resumed run takes all three from the
# farm-run file of its frames folder, and any of them given must agree
# with it; a new run without a seed gets a random one. The frame count
# given, if any, must be the script's. Reads and sets the globals seed,
# size, normals, frame_count and script_fps; exits on a mismatch.
farm_settle_run() {
    local script=$1 frames_dir=$2 resume=$3 count=$4
    if [ "$resume" = 1 ]; then
        # A run started before the normals were stored had the default.
        run_normals=""
        # shellcheck source=/dev/null
        source "$frames_dir/farm-run"
        farm_check_resumed_run "$frames_dir" "$script" frames
        seed=$run_seed size=$run_size normals=$run_normals
    fi
    seed=${seed:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
    farm_check_script "$script" "$seed" "$size" || exit 1
    if [ -n "$count" ] && [ "$count" != "$frame_count" ]; then
        farm_error "the script saves $frame_count frames, not $count: leave FRAME_COUNT out, or mend it"
        exit 1
    fi
}

# The first frame of the folder (in frame order) whose record names another
# script (by its SHA-256), seed or size (WxH, when given) than the run's,
# with the reason; nothing when every frame agrees. Frames that carry no
# record pass.
farm_foreign_frame() {
    local dir=$1 sha=$2 seed=$3 size=$4 frame record value
    for frame in "$dir"/f[0-9][0-9][0-9][0-9][0-9][0-9].png; do
        [ -f "$frame" ] || continue
        record=$("$vorn" --info "$frame" 2>/dev/null) || continue
        value=$(sed -n 's/^vorn\.script-sha256: //p' <<<"$record")
        if [ -n "$value" ] && [ "$value" != "$sha" ]; then
            echo "'$frame' was made from another script"
            return
        fi
        value=$(sed -n 's/^vorn\.seed: //p' <<<"$record")
        if [ -n "$value" ] && [ "$value" != "$seed" ]; then
            echo "'$frame' was made with seed $value, not $seed"
            return
        fi
        value=$(sed -n 's/^vorn\.resolution: //p' <<<"$record")
        if [ -n "$size" ] && [ -n "$value" ] && [ "$value" != "$size" ]; then
            echo "'$frame' is $value, not $size"
            return
        fi
    done
}

# A resumed run finishes only frames of its own: the first frame of the
# folder whose record names another script, seed or size (WxH, or the
# size as -r takes it; empty for the script's own) than the run's ends the
# calling script, naming the frame. Frames that carry no record pass.
farm_refuse_foreign_frames() {
    local dir=$1 script=$2 seed=$3 size=$4 foreign
    foreign=$(farm_foreign_frame "$dir" "$(sha256sum <"$script" | cut -c1-64)" "$seed" \
        "$(sed 's/^\([0-9]*\)[^0-9]\([0-9]*\).*/\1x\2/' <<<"$size")")
    if [ -n "$foreign" ]; then
        farm_error "--resume: $foreign: it is not a frame of this run"
        exit 1
    fi
}
