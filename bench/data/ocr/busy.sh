#!/usr/bin/env bash
# Runs a command while the tree's test suite keeps the machine as busy as the tests make it:
# `scripts/test-session` (ctest -j<cores> in its own X server, keyring and sound server) over
# and over until the command ends. Prints the load average seen every 10 s (min, median, max).
#   busy.sh TEST_BUILD_DIR COMMAND...
# e.g. bench/data/ocr/busy.sh build build/bench/bench_ocr --benchmark_filter=SideBySide
# TEST_BUILD_DIR is a build of this tree with its tests built (ctest runs there).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../.." && pwd)
tests=$(cd "$1" && pwd)
shift
loads=$(mktemp /tmp/ocr-busy.XXXXXX)
# The tests run in a process group of their own, so that all of it can be ended at once.
# shellcheck disable=SC2016 # the inner shell expands its own arguments
setsid bash -c 'while :; do VISTREL_BUILD_DIR="$1" dbus-run-session -- "$2/scripts/test-session" \
  >/dev/null 2>&1; done' busy "$(realpath --relative-to="$top" "$tests")" "$top" </dev/null &
group=$!
(while :; do cut -d' ' -f1 /proc/loadavg >>"$loads"; sleep 10; done) &
sampler=$!
sleep 30 # the first tests are running
"$@"
status=$?
kill -- -"$group" 2>/dev/null
kill "$sampler" 2>/dev/null
wait 2>/dev/null
sort -n "$loads" | awk '{v[NR] = $1} END {printf "load while busy: min %s, median %s, max %s (%d samples)\n", v[1], v[int((NR + 1) / 2)], v[NR], NR}' >&2
rm -f "$loads"
exit $status
