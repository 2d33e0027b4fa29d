#!/usr/bin/env bash
# Configures and builds Quillo into build/ (or $QUILLO_BUILD_DIR). Extra arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QUILLO_BUILD_DIR:-build}
launcher=()
# A compiler cache, when installed, makes rebuilds of other checkouts and build folders cheap.
if command -v ccache >/dev/null; then launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} "${launcher[@]}" "$@" >/dev/null
# QUILLO_TARGETS: build only these targets (a space-separated list), not everything.
targets=()
for target in ${QUILLO_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build_dir" -j"${QUILLO_JOBS:-$(nproc)}" "${targets[@]}"
