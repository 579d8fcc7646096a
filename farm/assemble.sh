#!/bin/sh
# Assembles numbered PNG frames into one video with ffmpeg.
#
#   farm/assemble.sh FRAMES_DIR FPS OUTPUT [FFMPEG_OPTION...]
#
# The frames are FRAMES_DIR/f000000.png, f000001.png, ... as the farm scripts
# write them. Without ffmpeg options the video is H.264 (yuv420p, crf 18);
# give for example "-c:v png" (into .mkv) or "-c:v ffv1" for a lossless one.
set -eu
if [ $# -lt 3 ]; then
    echo "usage: $0 FRAMES_DIR FPS OUTPUT [FFMPEG_OPTION...]" >&2
    exit 2
fi
frames=$1 fps=$2 output=$3
shift 3
if [ $# -eq 0 ]; then
    set -- -c:v libx264 -pix_fmt yuv420p -crf 18
fi
first=$(ls "$frames" | sed -n 's/^f\([0-9]\{6\}\)\.png$/\1/p' | sort | head -n 1)
if [ -z "$first" ]; then
    echo "$0: no frames f######.png in $frames" >&2
    exit 1
fi
exec ffmpeg -v error -y -framerate "$fps" -start_number "$(expr "$first" + 0)" \
    -i "$frames/f%06d.png" "$@" "$output"
