#!/bin/sh
# Configures and builds the project into build/ (or $PELORIN_BUILD_DIR).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PELORIN_BUILD_DIR:-$ROOT/build}"
sh "$ROOT/scripts/setup-debian.sh"
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $PELORIN_CMAKE_ARGS >/dev/null
cmake --build "$BUILD" -j"$(nproc)"
