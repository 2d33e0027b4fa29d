#!/usr/bin/env bash
# Builds quillo and the desktop benchmark (Release), starts a private Xvfb and PulseAudio
# (scripts/desktop-env.sh) and measures
#   - hotkey press to the first captured sample, and
#   - hotkey release to the text in the focused window for an 11-second utterance with a
#     tiny-sized scripted model already loaded (engine time and the rest apart), on X11 and on a
#     headless Sway.
#
#   bench/desktop/run.sh [--repeat 10] [--preset tiny] [--seconds 11]
#
# Results (JSON) go to standard output and to $QUILLO_BENCH_DIR/desktop-<commit>.json
# (default build-bench-desktop/results/).
set -euo pipefail
cd "$(dirname "$0")/../.."

repeat=10
preset=tiny
seconds=11
while [[ $# -gt 0 ]]; do
  case "$1" in
    --repeat) repeat="$2"; shift 2 ;;
    --preset) preset="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

build=${QUILLO_BENCH_BUILD_DIR:-build-bench-desktop}
work=${QUILLO_BENCH_DIR:-$build/results}
mkdir -p "$work"
scripts/setup.sh --test
cmake -S . -B "$build" -G Ninja -DQUILLO_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Release > "$work/cmake.log"
cmake --build "$build" --target quillo-bench-desktop -j"$(nproc)" > "$work/build.log"

source scripts/desktop-env.sh >/dev/null
export QUILLO_BINARY_DIR=$PWD/$build
bench=$build/bench/desktop/quillo-bench-desktop
commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)

"$bench" press --repeat "$repeat" --json "$work/press.json" > "$work/press.log" 2>&1
"$bench" release --repeat "$repeat" --preset "$preset" --seconds "$seconds" --json "$work/release.json" \
  > "$work/release.log" 2>&1
# The same release figure on a headless Sway (data-control, virtual keyboard), push-to-talk through
# the real xdg-desktop-portal with our test desktop behind it.
QUILLO_SOURCE_DIR=$PWD "$bench" release-wayland --repeat "$repeat" --preset "$preset" --seconds "$seconds" \
  --json "$work/release-wayland.json" > "$work/release-wayland.log" 2>&1

out="$work/desktop-$commit.json"
/usr/bin/python3 - "$commit" "$work/press.json" "$work/release.json" "$work/release-wayland.json" > "$out" <<'PY'
import json, sys
result = {"benchmark": "desktop", "commit": sys.argv[1]}
for path in sys.argv[2:4]:
    result.update(json.load(open(path)))
result["wayland"] = json.load(open(sys.argv[4]))
print(json.dumps(result, indent=1))
PY
cat "$out"
