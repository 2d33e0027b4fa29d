#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite against a private Xvfb and PulseAudio, then
# the engine's tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and finally builds,
# installs and starts the Debian package.
# Pass ctest arguments to run a slice, e.g. scripts/test.sh -L unit
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
QUILLO_BUILD_DIR=build scripts/build.sh

source scripts/desktop-env.sh
status=0
(cd build && ctest --output-on-failure --timeout 900 "$@") || status=$?

if [[ $# -eq 0 ]]; then
  QUILLO_BUILD_DIR=build-asan scripts/build.sh -DQUILLO_ENGINE_ONLY=ON -DQUILLO_SANITIZE=ON \
    -DQUILLO_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
  # Each kernel path is checked here by the kernel test, which runs every path the processor can.
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -L engine -LE slow -E '[.]kernels-') || status=$?
  # The Debian package, installed and started as a user would.
  scripts/package-check.sh || status=$?
fi
exit $status
