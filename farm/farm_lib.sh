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

# Runs the script once without drawing (with the seed and size of the
# render, as frames may hang on them) and sets frame_count and script_fps
# from its last line:
#   checked: would save animation "NAME": WxH, N frames, F fps
farm_check_script() {
    local script=$1 seed=$2 size=$3 out status line
    local size_args=()
    [ -n "$size" ] && size_args=(-r "$size")
    if [ ! -f "$script" ] || [ ! -r "$script" ]; then
        farm_error "the script '$script' is not a readable file"
        return 1
    fi
    set +e
    out=$("$vorn" --check --seed="$seed" "${size_args[@]}" "$script" 2>&1)
    status=$?
    set -e
    if [ $status -ne 0 ]; then
        printf '%s\n' "$out" >&2
        farm_error "the check run of '$script' failed (status $status)"
        return 1
    fi
    line=$(printf '%s\n' "$out" | grep '^checked: ' | tail -n 1)
    if [[ $line =~ ,\ ([0-9]+)\ frames,\ ([0-9.]+)\ fps$ ]]; then
        frame_count=${BASH_REMATCH[1]}
        script_fps=${BASH_REMATCH[2]}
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
    if [ -e "$dir" ] && [ -n "$(ls -A "$dir" 2>/dev/null | head -n 1)" ]; then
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
        if [ "$run_script" != "$(realpath -- "$script")" ]; then
            farm_error "--resume: '$frames_dir' holds frames of $run_script, not of $script"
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
