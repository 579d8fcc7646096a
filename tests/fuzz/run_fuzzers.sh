#!/usr/bin/env bash
# Runs each fuzz target for SECONDS seconds over its corpus:
#   tests/fuzz/run_fuzzers.sh BUILD_DIR SECONDS [TARGET...]
# The seeds (the examples, every sample of the samples library and the
# scripts of tests/cases) and the dictionary are made afresh in
# BUILD_DIR/fuzz; each target's corpus (BUILD_DIR/fuzz/corpus-TARGET) grows
# from run to run. A crash, a leak or a timeout (an input running longer
# than 120 seconds; a few seconds of a release build take a minute in this
# instrumented one) leaves its input as BUILD_DIR/fuzz/TARGET-crash-* (or
# -leak-, -timeout-) and fails the run. With FUZZ_KEEP_GOING=1 (for long
# runs) the target runs in a child process that is restarted after a
# timeout or a run out of memory, so one slow input does not end the run;
# crashes still end it.
# The mutations follow FUZZ_SEED (default 1; libFuzzer's choices also depend
# on timing, so machines differ all the same); FUZZ_SEED=0 lets libFuzzer
# pick a seed of its own (for long runs).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(check render)

work=$build/fuzz
tools=$build/tests/fuzz/vorn_fuzz_tools
rm -rf "$work/seeds"
mkdir -p "$work/seeds"
"$tools" dictionary > "$work/vorn.dict"
"$tools" samples samples/vorn.samples "$work/seeds" > /dev/null
for f in examples/*.ifs; do cp "$f" "$work/seeds/example-$(basename "$f")"; done
for f in tests/cases/*/*.ifs; do
  cp "$f" "$work/seeds/case-$(basename "$(dirname "$f")")-$(basename "$f")"
done

status=0
for target in "${targets[@]}"; do
  corpus=$work/corpus-$target
  mkdir -p "$corpus"
  # Both folders are fed to the target: the seeds made above and the inputs
  # that earlier runs kept.
  echo "fuzz_$target: $seconds s, $(ls "$work/seeds" | wc -l) seeds and $(ls "$corpus" | wc -l) inputs kept from earlier runs"
  # The program's own output is closed (-close_fd_mask=3); libFuzzer's
  # report stays on standard error, and its last lines are kept in the log.
  keepGoing=()
  [ "${FUZZ_KEEP_GOING:-0}" = 1 ] && keepGoing=(-fork=1 -ignore_timeouts=1 -ignore_ooms=1)
  if ! "$build/tests/fuzz/fuzz_$target" ${keepGoing[@]+"${keepGoing[@]}"} \
      -max_total_time="$seconds" -timeout=120 -seed="${FUZZ_SEED:-1}" \
      -rss_limit_mb=2560 -max_len=8192 -close_fd_mask=3 -print_final_stats=1 \
      -dict="$work/vorn.dict" -artifact_prefix="$work/$target-" \
      "$corpus" "$work/seeds" > "$work/$target.log" 2>&1; then
    status=1
    echo "fuzz_$target found a fault:"
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE|^stat::|ERROR|SUMMARY|Test unit written" "$work/$target.log" || true
done
exit $status
