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
if [ $# -lt 3 ]; then
    echo "usage: $0 FRAMES FPS OUTPUT [FFMPEG_OPTION...]" >&2
    exit 2
fi
frames=$1 fps=$2 output=$3
shift 3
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
[ -d "$frames" ] && frames=${frames%/}/f%06d.png
dir=$(dirname -- "$frames") name=$(basename -- "$frames")
# One %0Nd (or %d) in the file name, no other '%'.
if ! [[ $name =~ ^([^%]*)%(0?[0-9]*)d([^%]*)$ ]]; then
    echo "$0: '$frames' is neither a folder nor a name with one frame number such as f%04d.png" >&2
    exit 2
fi
prefix=${BASH_REMATCH[1]} width=${BASH_REMATCH[2]} suffix=${BASH_REMATCH[3]}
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
exec ffmpeg -v error -y -framerate "$fps" -start_number "$first" -i "$frames" "$@" "$output"
