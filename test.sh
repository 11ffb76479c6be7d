#!/usr/bin/env bash
# Builds and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
BUILD_DIR=${KIRVA_BUILD_DIR:-build}
# Configure again when the last configure failed (no stamp) or asked for other
# arguments than KIRVA_CMAKE_ARGS now does.
stamp="$BUILD_DIR/.kirva-configured"
args=${KIRVA_CMAKE_ARGS:-}
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$args" ] || [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  # Other arguments start from a fresh cache, so options left out fall back
  # to their defaults instead of keeping what an earlier run set.
  [ -f "$stamp" ] && rm -f "$BUILD_DIR/CMakeCache.txt"
  rm -f "$stamp"
  # shellcheck disable=SC2086 # the arguments are a list of words
  cmake -S . -B "$BUILD_DIR" $args
  printf '%s' "$args" > "$stamp"
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300 "$@"
