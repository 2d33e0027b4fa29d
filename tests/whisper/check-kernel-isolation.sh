#!/usr/bin/env bash
# Checks the line between baseline code and the per-instruction-set kernels in built objects:
#   check-kernel-isolation.sh PROCESSOR OBJDUMP NM "<baseline objects;...>" "<kernel objects;...>"
# (PROCESSOR is the target's, x86_64 or aarch64; OBJDUMP and NM are the target's tools.)
# - baseline objects (the engine library, the portable kernels and on ARM64 the plain NEON ones)
#   hold no instruction of the optional extensions: on x86-64 no VEX or EVEX mnemonic and no
#   ymm/zmm/mask register, on ARM64 no dot product and no half-precision arithmetic;
# - kernel objects define no weak symbol: an inline function compiled with wider extensions could
#   otherwise be the copy the linker keeps for the whole program (the exception tables' reference
#   to the personality routine, DW.ref.*, is data and harmless).
set -u
processor=$1 objdump=$2 nm=$3
IFS=';' read -r -a baseline <<< "$4"
IFS=';' read -r -a kernels <<< "$5"
case "$processor" in
  x86_64 | AMD64 | amd64) beyond=$'\t''v[a-z0-9]+ |%[yz]mm|%k[0-7]'; baseline_kernels='^KernelsPortable' ;;
  aarch64 | arm64)
    beyond=$'\t''(s|u|us)dot[[:space:]]|'$'\t''f[a-z0-9]+[[:space:]]+(h[0-9]+,|v[0-9]+\.[48]h)'
    baseline_kernels='^Kernels(Portable|Neon[.])' ;;
  *) beyond='' baseline_kernels='^KernelsPortable' ;;
esac
status=0
for object in "${baseline[@]}" "${kernels[@]}"; do
  if [[ ! -f "$object" ]]; then echo "no object $object"; status=1; continue; fi
  name=$(basename "$object")
  [[ "$name" =~ $baseline_kernels || "$name" != Kernels* ]] || continue
  [[ -n "$beyond" ]] || continue
  if ! listing=$("$objdump" -d --no-show-raw-insn "$object" 2>&1); then
    echo "$objdump cannot read $name: $listing" | head -3
    status=1
    continue
  fi
  found=$(grep -E "$beyond" <<< "$listing" | grep -v -E $'\t''fcvt' | head -3)
  if [[ -n "$found" ]]; then
    echo "baseline object $name uses instructions beyond the baseline:"
    echo "$found"
    status=1
  fi
done
for object in "${kernels[@]}"; do
  weak=$("$nm" -C --defined-only "$object" | awk '$2 ~ /^[WVu]$/ && $3 !~ /^DW\.ref\./' | head -5)
  if [[ -n "$weak" ]]; then
    echo "kernel object $(basename "$object") defines weak symbols:"
    echo "$weak"
    status=1
  fi
done
checked=$(( ${#baseline[@]} + ${#kernels[@]} ))
if [[ $status -eq 0 ]]; then echo "$checked objects checked: the kernels stay in their files"; fi
exit $status
