#!/usr/bin/env bash
# Checks the line between baseline code and the per-instruction-set kernels in built objects:
#   check-kernel-isolation.sh "<baseline objects;...>" "<kernel objects;...>"
# - baseline objects (the engine library and the portable kernels) hold no AVX/AVX-512
#   instruction (x86-64: no VEX or EVEX mnemonic, no ymm/zmm/mask register);
# - kernel objects define no weak symbol: an inline function compiled with wider extensions could
#   otherwise be the copy the linker keeps for the whole program (the exception tables' reference
#   to the personality routine, DW.ref.*, is data and harmless).
set -u
IFS=';' read -r -a baseline <<< "$1"
IFS=';' read -r -a kernels <<< "$2"
status=0
arch=$(uname -m)
for object in "${baseline[@]}" "${kernels[@]}"; do
  if [[ ! -f "$object" ]]; then echo "no object $object"; status=1; continue; fi
  case "$(basename "$object")" in KernelsPortable*) ;; Kernels*) continue ;; esac
  [[ "$arch" == x86_64 ]] || continue
  found=$(objdump -d --no-show-raw-insn "$object" | grep -E $'\t''v[a-z0-9]+ |%[yz]mm|%k[0-7]' | head -3)
  if [[ -n "$found" ]]; then
    echo "baseline object $(basename "$object") uses instructions beyond the baseline:"
    echo "$found"
    status=1
  fi
done
for object in "${kernels[@]}"; do
  weak=$(nm -C --defined-only "$object" | awk '$2 ~ /^[WVu]$/ && $3 !~ /^DW\.ref\./' | head -5)
  if [[ -n "$weak" ]]; then
    echo "kernel object $(basename "$object") defines weak symbols:"
    echo "$weak"
    status=1
  fi
done
checked=$(( ${#baseline[@]} + ${#kernels[@]} ))
if [[ $status -eq 0 ]]; then echo "$checked objects checked: the kernels stay in their files"; fi
exit $status
