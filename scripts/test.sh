#!/usr/bin/env bash
# Sets up, builds and runs every test: the whole suite against a private Xvfb and PulseAudio, then
# the engine's tests again under AddressSanitizer and UndefinedBehaviorSanitizer and once more
# cross-built for ARM64 under qemu-aarch64, the thread pool and transcription service tests under
# ThreadSanitizer, and finally builds, installs and starts the Debian package.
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
  # The engine for ARM64, cross-built with Debian's toolchain; its tests run under qemu-aarch64,
  # emulating a processor with every extension, so the dot-product path runs them all and the
  # other ARM64 paths the reference comparison (see tests/whisper/CMakeLists.txt).
  if [[ $(uname -m) == x86_64 ]]; then
    if scripts/setup.sh --arm64 && QUILLO_BUILD_DIR=build-arm64 scripts/build.sh \
      -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DQUILLO_ENGINE_ONLY=ON -DQUILLO_BUILD_BENCH=OFF; then
      (cd build-arm64 && ctest --output-on-failure -j"$(nproc)" -L engine -LE slow) || status=$?
    else
      status=1
    fi
  fi
  # The thread pool and the transcription service's requests under ThreadSanitizer: only their
  # tests are built (scripts/tsan.supp says what is left out and why).
  QUILLO_BUILD_DIR=build-tsan QUILLO_TARGETS="whisper_kernel_test test_transcription_request" \
    scripts/build.sh -DQUILLO_TSAN=ON -DQUILLO_BUILD_BENCH=OFF
  (export OPENBLAS_NUM_THREADS=1 TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" &&
    cd build-tsan && ctest --output-on-failure -R '(^(ThreadPool|MelSpectrogram)[.]|Transcription(Request|CleanUp)Test)') || status=$?
  # The Debian package, installed and started as a user would.
  scripts/package-check.sh || status=$?
fi
exit $status
