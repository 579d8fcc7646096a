#!/usr/bin/env bash
# Renders a few scenes on 4 threads with a ThreadSanitizer build of vorn:
# random choice, stereo, a section, reflections, a Moebius scene and an
# animation. Any data race report ends the run with a failure.
set -euo pipefail
vorn=$(realpath "$1")
source=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
cd "$work"
status=0
for scene in tree stereo section mirror inversion_sphere_ring turning_sponge; do
  cp "$source/examples/$scene.ifs" .
  if "$vorn" -j 4 -r 96x72 "$scene.ifs" > "$scene.out" 2> "$scene.err"; then
    echo "tsan: $scene rendered on 4 threads, no report"
  else
    echo "tsan: $scene FAILED"; cat "$scene.err"; status=1
  fi
done
exit $status
