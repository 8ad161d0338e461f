#!/usr/bin/env bash
# SETUP.EXE on DOSBox, typed at through xdotool under a private X server:
# each case starts from a CONFIG.TVK (or none), types its keys, and checks
# the exit status and the file against tvk-setup's for the same settings.
#   setup_dosbox.sh SETUP.EXE TVK-SETUP
# Exit 77 (skipped) when DOSBox, Xvfb or xdotool is missing or cannot start.
set -euo pipefail
setup_exe=$1
tvk_setup=$2
for tool in dosbox Xvfb xdotool; do
  if ! command -v $tool >/dev/null; then
    echo "$tool is not installed (scripts/install-deps.sh dos): skipped"
    exit 77
  fi
done
work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  if [ -s "$work/display" ]; then break; fi
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb did not start: skipped"
  exit 77
fi
export DISPLAY=":$(head -1 "$work/display")"

# run_setup START KEYS...: START is "none" or tvk-setup's options for the
# CONFIG.TVK that SETUP finds; the keys are xdotool key names.
run_setup() {
  local start=$1
  shift
  rm -rf "$work/c"
  mkdir "$work/c"
  cp "$setup_exe" "$work/c/SETUP.EXE"
  if [ "$start" != none ]; then
    # shellcheck disable=SC2086
    "$tvk_setup" --out "$work/c/CONFIG.TVK" $start >/dev/null
    cp "$work/c/CONFIG.TVK" "$work/before.tvk"
  fi
  printf '@ECHO OFF\r\nECHO ready > READY.TXT\r\nSETUP\r\nIF ERRORLEVEL 4 GOTO OTHER\r\nIF ERRORLEVEL 3 GOTO THREE\r\nIF ERRORLEVEL 1 GOTO ONE\r\nECHO 0 > RC.TXT\r\nGOTO END\r\n:THREE\r\nECHO 3 > RC.TXT\r\nGOTO END\r\n:ONE\r\nECHO 1 > RC.TXT\r\nGOTO END\r\n:OTHER\r\nECHO other > RC.TXT\r\n:END\r\n' \
    >"$work/c/RUN.BAT"
  cat >"$work/dosbox.conf" <<CONF
[dosbox]
memsize=16
[cpu]
cycles=fixed 30000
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
  SDL_AUDIODRIVER=dummy HOME="$work" timeout 60 dosbox -conf "$work/dosbox.conf" -noconsole \
    >"$work/dosbox.log" 2>&1 &
  local dosbox_pid=$!
  local window
  window=$(timeout 20 xdotool search --sync --class dosbox 2>/dev/null | head -1) || true
  if [ -z "$window" ]; then
    echo "DOSBox's window did not appear: skipped"
    kill "$dosbox_pid" 2>/dev/null || true
    exit 77
  fi
  # SETUP starts right after the batch file says it is ready; keys typed
  # from then on wait in the keyboard BIOS's buffer until it reads them.
  for _ in $(seq 200); do
    if [ -f "$work/c/READY.TXT" ]; then break; fi
    sleep 0.1
  done
  sleep 0.5
  for key in "$@"; do
    xdotool key --window "$window" "$key" 2>/dev/null || xdotool key "$key"
    sleep 0.15
  done
  wait "$dosbox_pid" || true
}

failures=0
# expect NAME STATUS RESULT: RESULT is tvk-setup's options for the file
# SETUP must have written, "none" for no file, "unchanged" for the first.
expect() {
  local name=$1 status=$2 result=$3
  local got_status
  got_status=$(tr -d ' \r\n' <"$work/c/RC.TXT" 2>/dev/null || echo missing)
  local problem=
  if [ "$got_status" != "$status" ]; then problem="exit status $got_status, not $status"; fi
  case $result in
    none) if [ -e "$work/c/CONFIG.TVK" ]; then problem="$problem; CONFIG.TVK written"; fi ;;
    unchanged)
      if ! cmp -s "$work/before.tvk" "$work/c/CONFIG.TVK"; then
        problem="$problem; CONFIG.TVK changed"
      fi ;;
    *)
      # A fresh file: tvk-setup keeps the values of one it replaces.
      rm -f "$work/expected.tvk"
      # shellcheck disable=SC2086
      "$tvk_setup" --out "$work/expected.tvk" $result >/dev/null
      if ! cmp -s "$work/expected.tvk" "$work/c/CONFIG.TVK"; then
        problem="$problem; CONFIG.TVK is not tvk-setup's for $result"
      fi ;;
  esac
  if [ -n "$problem" ]; then
    echo "FAIL $name: $problem"
    failures=$((failures + 1))
  else
    echo "ok $name"
  fi
}

run_setup none Return Return Return Return Return
expect "Enter everywhere without CONFIG.TVK writes the defaults" 0 "--port 220"

run_setup "--port 240 --irq 7 --dma 3 --rate 11025 --lang it" Return Return Return Return Return
expect "Enter everywhere keeps the present CONFIG.TVK" 0 unchanged

run_setup none 2 0 d Return 2 4 0 Return \
  2 Return 9 Return 3 Return \
  4 Return 0 Return \
  7 9 9 9 Return 4 5 4 5 5 Return 4 4 1 0 0 Return \
  x Return i Return
expect "refused answers are asked again; the rate goes to the nearest" 0 \
  "--port 240 --irq 3 --dma 0 --rate 44100 --lang it"

run_setup "--irq 7" Escape
expect "Esc leaves and writes nothing" 3 unchanged

run_setup none Return Return Escape
expect "Esc later leaves no file behind" 3 none

if [ $failures -ne 0 ]; then exit 1; fi
