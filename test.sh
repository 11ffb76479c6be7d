#!/usr/bin/env bash
# Builds and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")"
BUILD_DIR=${KIRVA_BUILD_DIR:-build}
[ -f "$BUILD_DIR/CMakeCache.txt" ] || cmake -S . -B "$BUILD_DIR" ${KIRVA_CMAKE_ARGS:-}
cmake --build "$BUILD_DIR" -j"$(nproc)"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j"$(nproc)" --timeout 300 "$@"
