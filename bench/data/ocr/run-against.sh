#!/usr/bin/env bash
# Runs this folder's recognition benchmark (ocr.cpp beside the crops, or bench/ocr.cpp of the
# tree this script sits in) with the recognizer of any Vistrel build, beside the tesseract
# command, and prints the table of every crop at the end.
#   run-against.sh BUILD_DIR [benchmark arguments...]
# e.g. run-against.sh /work/wt-ocr/build --benchmark_filter='warm/'
# The build's own bench_ocr target is built first (for its libraries and flags); ocr.cpp is
# then compiled and linked with that target's own commands. VISTREL_OCR_RUNS=N: medians of N.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
shift
source=$here/ocr.cpp
[ -f "$source" ] || source=$here/../../ocr.cpp
crops=$here/crops
[ -d "$crops" ] || crops=$here
out=$(mktemp -d /tmp/ocr-bench.XXXXXX)
trap 'rm -rf "$out"' EXIT

cmake --build "$build" --target bench_ocr >/dev/null
commands=$(ninja -C "$build" -t commands bench/bench_ocr)
compile=$(grep -E -- ' -c [^ ]*bench/ocr\.cpp' <<<"$commands" | tail -1)
link=$(tail -1 <<<"$commands")
tree=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")
compile=$(sed -E "s# -o [^ ]*ocr\.cpp\.o# -I$tree/bench -o $out/ocr.o#; s# -c [^ ]*bench/ocr\.cpp# -c $source#; s# -MF [^ ]*# -MF $out/ocr.d#" <<<"$compile")
link=$(sed -E "s# [^ ]*bench_ocr\.dir/bench/ocr\.cpp\.o# $out/ocr.o#; s# -o bench/bench_ocr# -o $out/bench_ocr#" <<<"$link")
(cd "$build" && eval "$compile" && eval "$link")
echo "recognizer of $build ($(git -C "$build/.." log --oneline -1 2>/dev/null || echo '?')); load $(cut -d' ' -f1-3 /proc/loadavg)" >&2
VISTREL_OCR_CROPS=$crops "$out/bench_ocr" "${@:---benchmark_filter=SideBySide}"
echo "load at the end $(cut -d' ' -f1-3 /proc/loadavg)" >&2
