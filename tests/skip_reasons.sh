#!/bin/sh
# Prints why each skipped test was skipped, from the log of the last ctest
# run (CTest itself only names them): one line per test, its name and the
# reason the test gave with GTEST_SKIP().
# Usage: tests/skip_reasons.sh BUILD_DIR
log="$1/Testing/Temporary/LastTest.log"
[ -r "$log" ] || exit 0
awk '
/^\[ RUN      \] / { test = $4; reason = ""; collecting = 0; next }
/: Skipped$/ { collecting = 1; next }
/^\[  SKIPPED \] / {
    if (collecting) {
        sub(/^skipped: /, "", reason)
        count++
        lines[count] = "  " test ": " (reason == "" ? "(no reason given)" : reason)
    }
    collecting = 0
    next
}
collecting { reason = reason == "" ? $0 : reason " " $0 }
END {
    if (count == 0) exit
    print "skipped tests and why:"
    for (i = 1; i <= count; i++) print lines[i]
}' "$log"
