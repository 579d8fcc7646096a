#!/bin/bash
# Assembles numbered PNG frames into one video with ffmpeg.
#
#   farm/assemble.sh FRAMES FPS OUTPUT [FFMPEG_OPTION...]
#
# FRAMES is a folder of frames f000000.png, f000001.png, ... as the farm
# scripts write them, or the frames' names with one zero-padded number in
# printf style, as vorn -t writes them: frames/f%04d.png, shot_%03d.png.
# The numbers must follow each other from the first to the last; a gap is
# an error that names the missing frames, and so is a frame whose record
# (vorn --info; vorn from $VORN, the PATH or ../build) names another
# script, seed or size than the first frame's. Without ffmpeg options the video
# gets the settings that vorn itself uses for its extension (video_settings.txt
# beside this script: .mp4 H.264, .webm VP9, .mkv FFV1; H.264 for any other);
# give for example "-c:v png" (into .mkv) for other ones.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=farm_lib.sh
source "$here/farm_lib.sh"
farm_name=assemble.sh
if [ $# -lt 3 ]; then
    echo "usage: $0 FRAMES FPS OUTPUT [FFMPEG_OPTION...]" >&2
    exit 2
fi
frames=$1 fps=$2 output=$3
shift 3
farm_not_an_option output "$output"
farm_require_ffmpeg "$@" || exit 1
if [ $# -eq 0 ]; then
    # The line of the output's extension, else the first: the extension, the
    # encoder, then the options (read -a splits without expanding * or ?).
    extension=$(printf '%s' "${output##*.}" | tr '[:upper:]' '[:lower:]')
    settings=$(dirname -- "${BASH_SOURCE[0]}")/video_settings.txt
    line=$(awk -v e="$extension" '$1 !~ /^#/ && NF > 2 { if (!first) first = $0; if ($1 == e) { print; found = 1; exit } }
                                  END { if (!found) print first }' "$settings")
    read -ra words <<< "$line"
    set -- "${words[@]:2}"
fi
frames_dir=$frames
[ -d "$frames" ] || frames_dir=$(dirname -- "$frames")
# A farm's frames folder names its script: the video must not replace it.
run_script=""
if [ -f "$frames_dir/farm-run" ]; then
    # shellcheck source=/dev/null
    run_script=$(source "$frames_dir/farm-run" && echo "${run_script:-}")
fi
# A farm's frames folder is the run's own; frames of one's own may have
# their video beside them.
beside=beside
[ -f "$frames_dir/farm-run" ] && beside=""
farm_check_output "$output" "${run_script:-/nonexistent}" "$frames_dir" "$beside" || exit 1
[ -d "$frames" ] && frames=${frames%/}/f%06d.png
dir=$(dirname -- "$frames") name=$(basename -- "$frames")
# One %0Nd (or %d) in the file name, no other '%'.
if ! [[ $name =~ ^([^%]*)%(0?[0-9]*)d([^%]*)$ ]]; then
    echo "$0: '$frames' is neither a folder nor a name with one frame number such as f%04d.png" >&2
    exit 2
fi
prefix=${BASH_REMATCH[1]} width=${BASH_REMATCH[2]} suffix=${BASH_REMATCH[3]}

# Every frame must be a whole PNG picture, all of one size.
assemble_check_frames() {
    local broken
    broken=$(farm_broken_frames "$1" "$2" "$3" "")
    [ -z "$broken" ] && return 0
    farm_error "frames broken (not a whole PNG of the first frame's size): $(printf '%s\n' "$broken" | farm_list)"
    return 1
}

# Says how many frames the video holds, as ffprobe counts them; a count
# other than the frames given fails.
assemble_report() {
    local video=$1 expected=$2 rate=$3 counted
    if [ ! -f "$video" ]; then
        echo "assembled $video: $expected frames at $rate fps"
        return 0
    fi
    counted=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
        -of csv=p=0 -- "$video" 2>/dev/null | head -n 1)
    if [ "$counted" != "$expected" ]; then
        farm_error "the video '$video' holds ${counted:-no} frames, not $expected"
        return 1
    fi
    echo "assembled $video: $counted frames at $rate fps"
}
width=$((10#${width:-0}))
# The frame numbers present, rising.
numbers=$(ls -- "$dir" 2>/dev/null | while IFS= read -r file; do
    [[ $file == "$prefix"*"$suffix" ]] || continue
    digits=${file#"$prefix"}
    digits=${digits%"$suffix"}
    [[ $digits =~ ^[0-9]+$ ]] || continue
    # Only the names the pattern writes: f0012.png for f%04d.png, not f012.png.
    [ "$(printf "%0${width}d" $((10#$digits)))" = "$digits" ] || continue
    echo $((10#$digits))
done | sort -n)
if [ -z "$numbers" ]; then
    echo "$0: no frames $name in $dir" >&2
    exit 1
fi
first=$(printf '%s\n' "$numbers" | head -n 1)
last=$(printf '%s\n' "$numbers" | tail -n 1)
missing=$(printf '%s\n' "$numbers" | awk -v first="$first" '
    { for (n = (NR == 1 ? first : previous + 1); n < $1; n++) printf "%s%d", (found++ ? ", " : ""), n; previous = $1 }
    END { if (found) print "" }')
if [ -n "$missing" ]; then
    echo "$0: frames missing between $first and $last: $missing" >&2
    exit 1
fi
# Every frame must come from the run of the first: the records that vorn
# writes into its pictures (vorn --info) name the same script, seed and size.
vorn=${VORN:-$(command -v vorn || true)}
[ -n "$vorn" ] || vorn=$(dirname -- "${BASH_SOURCE[0]}")/../build/vorn
if [ -x "$vorn" ]; then
    key() { sed -n "s/^vorn\\.$1: //p" <<<"$2"; }
    reference="" reference_frame=""
    for n in $numbers; do
        frame=$dir/$prefix$(printf "%0${width}d" "$n")$suffix
        record=$("$vorn" --info "$frame" 2>/dev/null) || continue
        if [ -z "$reference" ]; then
            reference=$record reference_frame=$frame
            continue
        fi
        for field in script-sha256 seed resolution; do
            if [ "$(key "$field" "$record")" != "$(key "$field" "$reference")" ]; then
                echo "$0: '$frame' is not of the run of '$reference_frame': its record names another ${field%-sha256} ($(key "$field" "$record"), not $(key "$field" "$reference"))" >&2
                exit 1
            fi
        done
    done
fi
assemble_check_frames "$frames" "$first" "$last" || exit 1
ffmpeg -nostdin -v error -y -framerate "$fps" -start_number "$first" -i "$frames" "$@" "$output"
assemble_report "$output" "$((last - first + 1))" "$fps"
