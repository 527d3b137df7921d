#!/bin/sh
# Fuzzes one target for a number of minutes: sh scripts/fuzz.sh TARGET MINUTES
# TARGET is one of tests/fuzz/fuzz_<TARGET>.cpp (identify, nvme, machine,
# profile ...). Builds the libFuzzer programs with clang into build-fuzz/ (or
# $PELORIN_FUZZ_BUILD_DIR), starts from the corpus in the tree and keeps what
# it finds in build-fuzz/corpus/TARGET; crashes land in build-fuzz/findings/.
# PELORIN_FUZZ_JOBS parallel jobs (default 1).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
TARGET="$1"
MINUTES="${2:-10}"
if [ -z "$TARGET" ] || [ ! -f "$ROOT/tests/fuzz/fuzz_$TARGET.cpp" ]; then
  echo "usage: $0 TARGET MINUTES   (TARGET: $(cd "$ROOT/tests/fuzz" && ls fuzz_*.cpp | sed 's/^fuzz_//; s/\.cpp$//' | tr '\n' ' '))" >&2
  exit 2
fi
BUILD="${PELORIN_FUZZ_BUILD_DIR:-$ROOT/build-fuzz}"
JOBS="${PELORIN_FUZZ_JOBS:-1}"
sh "$ROOT/scripts/setup-debian.sh"
CC=clang CXX=clang++ cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELORIN_FUZZ=ON >/dev/null
cmake --build "$BUILD" -j"${PELORIN_BUILD_JOBS:-8}" --target "fuzz_$TARGET"

CORPUS="$BUILD/corpus/$TARGET"
FINDINGS="$BUILD/findings/$TARGET"
mkdir -p "$CORPUS" "$FINDINGS"
# A temporary folder in memory where there is one: every scan writes a log.
if [ -z "$TMPDIR" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  TMPDIR=/dev/shm
  export TMPDIR
fi
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:${UBSAN_OPTIONS:-}"
DICT=""
if [ -f "$ROOT/tests/fuzz/$TARGET.dict" ]; then
  DICT="-dict=$ROOT/tests/fuzz/$TARGET.dict"
fi
cd "$FINDINGS"
exec "$BUILD/tests/fuzz/fuzz_$TARGET" $DICT -max_total_time=$((MINUTES * 60)) -timeout=20 -rss_limit_mb=4096 \
  -max_len=65536 -jobs="$JOBS" -workers="$JOBS" -print_final_stats=1 \
  -artifact_prefix="$FINDINGS/" "$CORPUS" "$ROOT/tests/fuzz/corpus/$TARGET"
