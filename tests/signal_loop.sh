#!/usr/bin/env bash
# Ends 50 animations over older files with random signals at random times
# (SIGINT, SIGTERM, SIGHUP or SIGQUIT, after 0 to 1.5 seconds), half of them
# over an earlier AVI of the same name, and reads every file left behind
# whole with ffprobe: the output, a partial file beside an earlier one, and
# the earlier one, which must be as it was. No hidden file may stay.
#
#   tests/signal_loop.sh [VORN] [RUNS]     (default: build/vorn, 50)
#
# Exit status 0 when every file read whole, 1 otherwise.
set -uo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
vorn=$(realpath "${1:-$source_dir/build/vorn}")
runs=${2:-50}
command -v ffprobe >/dev/null || { echo "signal_loop: ffprobe is not installed"; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ulimit -c 0
cp "$source_dir/examples/turning_sponge.ifs" anim.ifs
# An earlier animation of 3 frames, kept aside to compare with.
"$vorn" -r 48x36 --frames=0-2 -t earlier.avi anim.ifs > /dev/null || exit 1

frames() {
    ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>&1
}
signals=(INT TERM HUP QUIT)
failures=0
for ((run = 1; run <= runs; run++)); do
    rm -f anim.avi anim.partial*.avi
    over=$((RANDOM % 2))
    [ "$over" = 1 ] && cp earlier.avi anim.avi
    signal=${signals[RANDOM % 4]}
    delay=$(printf '0.%03d' $((RANDOM % 1000)))
    [ $((RANDOM % 2)) = 1 ] && delay=1.$((RANDOM % 5))
    set -m
    "$vorn" -j 2 -r 96x72 -t anim.avi anim.ifs > run.out 2> run.err &
    pid=$!
    set +m
    sleep "$delay"
    kill -"$signal" "$pid" 2>/dev/null
    wait "$pid"
    status=$?
    problem=""
    for file in anim.avi anim.partial*.avi; do
        [ -e "$file" ] || continue
        count=$(frames "$file")
        [[ $count =~ ^[0-9]+$ ]] || problem+=" $file: $count;"
    done
    if [ "$over" = 1 ]; then
        # A run that ended before it finished keeps the earlier file as it was.
        if [ "$status" != 0 ] && ! cmp -s anim.avi earlier.avi; then problem+=" the earlier anim.avi changed;"; fi
    fi
    hidden=$(ls -A | grep '^\.vorn-' || true)
    [ -z "$hidden" ] || problem+=" hidden files left: $hidden;"
    if [ -n "$problem" ]; then
        echo "run $run: SIG$signal after ${delay}s, status $status:$problem"
        cat run.err
        failures=$((failures + 1))
    else
        echo "run $run: SIG$signal after ${delay}s, status $status, every file whole"
    fi
done
echo "signal_loop: $failures of $runs runs left a file that is not whole"
[ "$failures" = 0 ]
