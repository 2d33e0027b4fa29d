#!/usr/bin/env bash
# Renders every window and panel state offscreen into docs/screenshots/: NAME.png at 100 % and
# NAME@2x.png at 200 % scale.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --test
build_dir=${QUILLO_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build_dir" --target quillo-ui-screenshots -j"${QUILLO_JOBS:-$(nproc)}"
tool=$build_dir/tests/ui/quillo-ui-screenshots
out=docs/screenshots
mkdir -p "$out"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 "$tool" "$out"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 "$tool" "$out" "@2x"

# The settings window: each tab, the hotkey recorder while recording, the dictionary sheet, the
# model list while downloading and the delete confirmation.
cmake --build "$build_dir" --target quillo-settings-screenshots -j"${QUILLO_JOBS:-$(nproc)}"
settings_tool=$build_dir/tests/ui/quillo-settings-screenshots
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 "$settings_tool" "$out"
QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=2 "$settings_tool" "$out" "@2x"
