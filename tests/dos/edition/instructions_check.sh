#!/usr/bin/env bash
# The DOS edition runs on a 386 with a 387: no object of it may hold an
# instruction that came later (486: bswap, cmpxchg, xadd, invlpg; Pentium:
# cpuid, rdtsc, cmpxchg8b; Pentium Pro: cmov, fcmov, fcomi, fucomi; SSE3:
# fisttp), nor any SSE register.
#   instructions_check.sh OBJECT...
set -euo pipefail
if ! command -v objdump >/dev/null; then
  echo "objdump is not installed: skipped"
  exit 77
fi
later='^(bswap|cmpxchg|cmpxchg8b|xadd|invlpg|cpuid|rdtsc|cmov[a-z]+|fcmov[a-z]+|fcomip?|fucomip?|fisttp[a-z]*)$'
found=0
for object in "$@"; do
  while read -r mnemonic; do
    if [[ $mnemonic =~ $later ]]; then
      echo "$(basename "$object"): $mnemonic"
      found=1
    fi
  done < <(objdump -d -M i8086 --no-show-raw-insn "$object" |
    awk -F'\t' 'NF >= 2 { split($2, w, " "); print w[1] }')
  if objdump -d -M i8086 "$object" | grep -q '%xmm'; then
    echo "$(basename "$object"): an SSE register"
    found=1
  fi
done
if [ $found -ne 0 ]; then exit 1; fi
echo "$# objects: 386 and 387 instructions only"
