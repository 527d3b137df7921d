#!/bin/sh
# Builds the program and runs every test; ends with ctest's summary.
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PELORIN_BUILD_DIR:-$ROOT/build}"
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
sh "$ROOT/scripts/build.sh"
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 600
