#!/usr/bin/env bash
# The DOS edition's pc.h on DOSBox: runs PCTEST.EXE in a fresh folder and
# checks its report, its standard output and its exit status.
#   pctest_dosbox.sh PCTEST.EXE
# Exit 77 (skipped) when DOSBox is not installed or cannot start.
set -euo pipefail
pctest=$1
if ! command -v dosbox >/dev/null; then
  echo "DOSBox is not installed (scripts/install-deps.sh dos): skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/c"
cp "$pctest" "$work/c/PCTEST.EXE"
printf '@ECHO OFF\r\nPCTEST > PCOUT.TXT\r\nIF ERRORLEVEL 4 GOTO OTHER\r\nIF ERRORLEVEL 3 GOTO THREE\r\n:OTHER\r\nECHO other > RC.TXT\r\nGOTO END\r\n:THREE\r\nECHO 3 > RC.TXT\r\n:END\r\n' \
  >"$work/c/RUN.BAT"
cat >"$work/dosbox.conf" <<CONF
[dosbox]
memsize=16
[cpu]
core=auto
cycles=fixed 30000
[sblaster]
sbtype=sb16
sbbase=220
irq=5
dma=1
[mixer]
nosound=true
[speaker]
pcspeaker=false
[autoexec]
mount c "$work/c"
c:
CALL RUN.BAT
exit
CONF
# No window is needed: SDL's dummy video driver runs DOSBox without a display.
if ! SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy HOME="$work" timeout 120 \
  dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1; then
  if [ ! -f "$work/c/RC.TXT" ]; then
    echo "DOSBox did not start or run: skipped"
    cat "$work/dosbox.log"
    exit 77
  fi
fi
status=0
if [ ! -f "$work/c/PCTEST.TXT" ]; then
  echo "PCTEST wrote no report"
  cat "$work/dosbox.log"
  exit 1
fi
cat "$work/c/PCTEST.TXT"
if grep -q '^FAIL' "$work/c/PCTEST.TXT" || ! grep -q '^done' "$work/c/PCTEST.TXT"; then
  echo "PCTEST: checks failed"
  status=1
fi
expected=$(printf -- '-42|  2.2|ab |0a\n\r')
if [ "$(cat "$work/c/PCOUT.TXT")" != "$expected" ]; then
  echo "standard output: $(od -c "$work/c/PCOUT.TXT")"
  status=1
fi
if [ "$(tr -d ' \r\n' <"$work/c/RC.TXT")" != 3 ]; then
  echo "exit status: not 3 ($(cat "$work/c/RC.TXT"))"
  status=1
fi
exit $status
