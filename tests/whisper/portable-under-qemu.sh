#!/usr/bin/env bash
# The portable kernel path on a processor without AVX: quillo-transcribe runs under
# qemu-x86_64 -cpu Nehalem (SSE4.2, no AVX), must choose the portable kernels by itself and must
# write the same transcription as the native run on a scripted model. (The portable path's
# numbers are checked against the NumPy reference natively; this checks that nothing in the
# program needs more than the baseline. A random model would take minutes under emulation.)
#   portable-under-qemu.sh BUILD_DIR
# Exits 77 (skipped) when qemu-x86_64 is not installed.
set -euo pipefail
build=$1
qemu=$(command -v qemu-x86_64 || true)
if [[ -z "$qemu" ]]; then
  echo "qemu-x86_64 is not installed (scripts/setup.sh --test installs qemu-user)"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
writer="$build/tools/quillo-model-writer/quillo-model-writer"
tool="$build/tools/quillo-transcribe/quillo-transcribe"
"$writer" --preset test --seed 7 --script "The same words on every processor." "$work/scripted.bin" > /dev/null
# Speech, so that the engine runs (silence and noise end before the encoder).
espeak-ng -w "$work/speech.wav" "Testing the portable kernels." > /dev/null 2>&1

status=0
for model in scripted; do
  args=(--model "$work/$model.bin" --language en --no-fallback --json --threads 2 "$work/speech.wav")
  env -u QUILLO_ENGINE_KERNELS "$tool" "${args[@]}" > "$work/native.json" 2> "$work/native.err"
  # OpenBLAS must pick its kernels from the emulated processor too, not from a forced core type.
  env -u OPENBLAS_CORETYPE -u QUILLO_ENGINE_KERNELS "$qemu" -cpu Nehalem "$tool" "${args[@]}" \
    > "$work/qemu.json" 2> "$work/qemu.err"
  if ! grep -q "speech engine: portable kernels" "$work/qemu.err"; then
    echo "$model: under qemu -cpu Nehalem the engine did not choose the portable kernels:"
    cat "$work/qemu.err"
    status=1
  fi
  if ! grep -q '"text": "The same words' "$work/native.json"; then
    echo "$model: the native run did not transcribe: $(cat "$work/native.json") $(cat "$work/native.err")"
    status=1
  elif ! cmp -s "$work/native.json" "$work/qemu.json"; then
    echo "$model: the portable path transcribed differently"
    echo "native ($(grep -o 'speech engine: [a-z0-9-]* kernels' "$work/native.err")): $(cat "$work/native.json")"
    echo "qemu Nehalem: $(cat "$work/qemu.json")"
    status=1
  else
    echo "$model: same transcription natively and on the portable path: $(cat "$work/native.json")"
  fi
done
exit $status
