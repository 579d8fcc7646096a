# shellcheck shell=bash disable=SC2034
# One still picture split over the farm: --tiles N cuts it into N bands of
# whole rows, each rendered by one job with vorn --region, and vorn --stitch
# joins them row by row into the PNG a single run would write. Sourced by
# render_parallel.sh and render_slurm.sh after farm_lib.sh.
#
# The tiles folder holds the run's settings (farm-run), the bands' rows
# (farm-bands: "NUMBER Y0 Y1" a line), the bands (band-NNNNNN.png), each
# band's journal while it renders, and the logs.

# Runs the script once without drawing, with the seed and size of the
# render, and sets still_width and still_height from its last line:
#   checked: would save bitmap "NAME": WxHx24
# The check asks for one pixel, as each job asks for its band: a picture
# too large for a single run can still be made in tiles.
tiles_check_still() {
    local script=$1 seed=$2 size=$3 line
    local size_args=(--region=0,0,1,1)
    [ -n "$size" ] && size_args+=(-r "$size")
    farm_check_run "$script" "$seed" "${size_args[@]}" || return 1
    line=$checked_line
    if [[ $line =~ :\ ([0-9]+)x([0-9]+)x24$ ]]; then
        still_width=${BASH_REMATCH[1]} still_height=${BASH_REMATCH[2]}
        return 0
    fi
    if [[ $line == "checked: would save animation"* ]]; then
        farm_error "'$script' saves frames: --tiles splits a still picture; leave --tiles out for an animation"
    else
        farm_error "the check run of '$script' did not report its picture: ${line:-no 'checked:' line}"
    fi
    return 1
}

# The bands of a picture height rows high cut into count: "NUMBER Y0 Y1" a
# line, rows Y0 <= y < Y1 from the top, as even as whole rows allow.
tiles_bands() {
    local height=$1 count=$2 i
    for ((i = 0; i < count; i++)); do
        printf '%06d %d %d\n' "$i" $((i * height / count)) $(((i + 1) * height / count))
    done
}

# The band numbers (as in farm-bands) whose picture is not in the folder.
tiles_missing() {
    local dir=$1 number y0 y1
    while read -r number y0 y1; do
        [ -f "$dir/band-$number.png" ] || echo "$number"
    done <"$dir/farm-bands"
}

# The band numbers written as a list without their zeros: "1, 3".
tiles_list() {
    awk '{ printf "%s%d", (NR > 1 ? ", " : ""), $1 } END { print "" }'
}

# Settles a tiled run like farm_settle_run does a run of frames: a resumed
# run takes the seed, size, normals and tile count from its farm-run file,
# and any of them given must agree. Sets seed, size, normals, tiles,
# still_width and still_height; exits on a mismatch.
tiles_settle_run() {
    local script=$1 dir=$2 resume=$3
    if [ "$resume" = 1 ]; then
        run_normals="" run_tiles=""
        # shellcheck source=/dev/null
        source "$dir/farm-run"
        if [ -z "$run_tiles" ]; then
            farm_error "--resume: '$dir' holds a run of frames, not of tiles: leave --tiles out"
            exit 1
        fi
        farm_check_resumed_run "$dir" "$script" tiles
        if [ "$tiles" != "$run_tiles" ]; then
            farm_error "--resume: the run to finish has --tiles $run_tiles, not $tiles"
            exit 1
        fi
        seed=$run_seed size=$run_size normals=$run_normals
    fi
    seed=${seed:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
    tiles_check_still "$script" "$seed" "$size" || exit 1
    if [ "$tiles" -gt "$still_height" ]; then
        farm_error "--tiles $tiles: the picture has only $still_height rows, and each tile takes at least one"
        exit 1
    fi
}

# The output of a tiled run is one PNG file.
tiles_check_output() {
    local output=$1
    shopt -s nocasematch
    if [[ $output != *.png ]]; then
        shopt -u nocasematch
        farm_error "--tiles writes a PNG picture: name the output '${output%.*}.png', not '$output'"
        exit 1
    fi
    shopt -u nocasematch
}

# The arguments of vorn for band NUMBER (as in farm-bands) of the run in
# the folder, without the program, from the run_ settings of its farm-run
# file: every band resumes from its journal, so a band whose job was ended
# part of the way keeps its finished tiles.
tiles_band_args() {
    local dir=$1 number=$2 y0 y1
    read -r _ y0 y1 < <(awk -v n="$number" '$1 == n' "$dir/farm-bands")
    band_args=(-j "$run_threads" --seed="$run_seed" --resume -r "${run_width}x$run_height"
        --region="0,$y0,$run_width,$y1")
    [ -n "$run_normals" ] && band_args+=(--normals="$run_normals")
    band_args+=(-t "$dir/band-$number.png" "$run_script")
}

# Joins the bands into the output once every band is there; otherwise names
# the missing bands and where their logs are (log_of NUMBER prints a log's
# name) and fails.
tiles_stitch() {
    local dir=$1 output=$2 missing number bands=()
    missing=$(tiles_missing "$dir")
    if [ -n "$missing" ]; then
        local count
        count=$(wc -l <"$dir/farm-bands")
        farm_error "tiles missing: $(printf '%s\n' "$missing" | tiles_list) (of 0-$((count - 1)))"
        for number in $missing; do
            farm_error "read the log of the job that rendered tile $((10#$number)): $(log_of "$number")"
        done
        farm_error "to render just the missing tiles, run the same command again with --resume"
        return 1
    fi
    while read -r number _; do
        bands+=("$dir/band-$number.png")
    done <"$dir/farm-bands"
    "$run_vorn" --stitch "$output" "${bands[@]}"
}
