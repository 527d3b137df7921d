#!/bin/sh
# Builds the program and starts it on the compiled-in demo machine (or on
# the machine folder named by PELORIN_MACHINE).
set -e
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
BUILD="${PELORIN_BUILD_DIR:-$ROOT/build}"
sh "$ROOT/scripts/build.sh"
exec "$BUILD/bin/KavroPelorin" "$@"
