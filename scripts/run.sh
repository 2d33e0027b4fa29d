#!/usr/bin/env bash
# Sets up, builds and starts Quillo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
QUILLO_BUILD_DIR=build scripts/build.sh -DQUILLO_BUILD_TESTS=OFF -DQUILLO_BUILD_BENCH=OFF
exec build/src/app/quillo "$@"
