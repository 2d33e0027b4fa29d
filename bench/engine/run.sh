#!/usr/bin/env bash
# Builds the engine benchmark, writes synthetic models of the published tiny, base and small
# dimensions, speaks an 11-second clip with espeak-ng, and runs quillo-bench-engine on them.
#
#   bench/engine/run.sh [--models "tiny base small"] [--types "f16 q8_0"] [--threads 1,2] [--repeat 5] [--busy]
#
# --types names the tensor types to write each model in (f16, f32, q8_0, q5_0, q5_1); all of them
# are measured in one run of the benchmark, so that their ratios share the machine's conditions.
# --busy runs the benchmark a second time (2 threads) while another process keeps one core busy.
# Results (JSON) go to standard output and to $QUILLO_BENCH_DIR/engine-<commit>-<types>.json
# (default build-bench/results/).
set -euo pipefail
cd "$(dirname "$0")/../.."

models="tiny base small"
types="f16 q8_0"
threads="1,2"
repeat=5
busy=0
while [[ $# -gt 0 ]]; do
  case "$1" in
    --models) models="$2"; shift 2 ;;
    --types|--type) types="$2"; shift 2 ;;
    --threads) threads="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --busy) busy=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

build=${QUILLO_BENCH_BUILD_DIR:-build-bench}
work=${QUILLO_BENCH_DIR:-$build/results}
mkdir -p "$work"
cmake -S . -B "$build" -G Ninja -DQUILLO_ENGINE_ONLY=ON -DQUILLO_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=Release > "$work/cmake.log"
cmake --build "$build" --target quillo-bench-engine quillo-model-writer -j"$(nproc)" > "$work/build.log"

# A scripted phrase longer than the decode limit, so every transcription samples exactly 30 tokens.
phrase="one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen"
phrase+=" sixteen seventeen eighteen nineteen twenty alpha bravo charlie delta echo foxtrot golf"
phrase+=" hotel india juliett kilo lima mike november oscar papa"
files=()
for m in $models; do
  for type in $types; do
    file="$work/synthetic-$m-$type.bin"
    if [[ ! -f "$file" ]]; then
      "$build/tools/quillo-model-writer/quillo-model-writer" --preset "$m" --type "$type" --seed 1 \
        --script "$phrase" --script-end 10.0 "$file" > /dev/null
    fi
    files+=("$file")
  done
done

clip="$work/clip-11s.wav"
if [[ ! -f "$clip" ]]; then
  espeak-ng -s 150 -w "$work/speech.wav" \
    "And so my fellow citizens, ask not what your country can do for you, ask what you can do for your country. We choose to go to the moon in this decade and do the other things."
  sox -V1 "$work/speech.wav" -r 16000 -c 1 -b 16 "$clip" pad 0 11 trim 0 11
fi

commit=$(git rev-parse --short HEAD 2>/dev/null || echo unknown)
if ! git diff --quiet HEAD -- src/whisper 2>/dev/null; then commit="$commit+local-changes"; fi
bench="$build/bench/engine/quillo-bench-engine"
out="$work/engine-${commit}-${types// /-}.json"
"$bench" --audio "$clip" --threads "$threads" --repeat "$repeat" --commit "$commit" "${files[@]}" | tee "$out"

if [[ $busy -eq 1 ]]; then
  # One busy process beside the benchmark: the workers must not spin while they wait.
  sh -c 'while :; do :; done' &
  spinner=$!
  trap 'kill $spinner 2>/dev/null || true' EXIT
  "$bench" --audio "$clip" --threads 2 --repeat "$repeat" --commit "$commit" "${files[@]}" | tee "$work/engine-${commit}-${types// /-}-busy.json"
  kill $spinner
fi
