#!/usr/bin/env bash
# End to end: the analyser captures a tone live through a private PulseAudio
# server, the server dies during the run and comes back. The analyser must
# keep running, say once that the device is gone and once that it is back,
# hear the tone again, and end with status 0 and its banner.
#   live_capture_e2e.sh TARVEK_BINARY RUN_DIR
set -uo pipefail
tarvek=$1
run_dir=$2
work=$(mktemp -d /tmp/tarvek-capture-e2e.XXXXXX)
server=""
player=""
cleanup() {
  [ -n "$player" ] && kill -9 "$player" 2>/dev/null
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null
  [ -n "${run:-}" ] && kill -9 "$run" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log "$work"/err; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native SDL_AUDIODRIVER=pulseaudio
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
# libpulse keeps a few hundred bytes of a dead connection until exit; that is
# the library's, not the analyser's (it only matters to a sanitizer build).
printf 'leak:libpulse.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

. "$(dirname "$0")/sound_server.sh"
start_server() {
  start_sound_server
  paplay --latency-msec=20 "$work/tone.wav" >>"$work/paplay.log" 2>&1 &
  player=$!
  disown "$player"
  # A null sink that nobody asked for less renders two seconds ahead, and
  # its monitor delivers nothing new until that has played: suspended and
  # resumed once the tone plays, it starts again at the player's latency.
  for _ in $(seq 100); do
    [ -n "$(pactl list short sink-inputs 2>/dev/null)" ] && break
    sleep 0.05
  done
  pactl suspend-sink tvk 1 >/dev/null 2>&1
  pactl suspend-sink tvk 0 >/dev/null 2>&1
}

# Waits up to 30 s for a line matching $1 in the analyser's standard error.
wait_for_line() {
  for _ in $(seq 300); do
    grep -q "$1" "$work/err" && return 0
    kill -0 "$run" 2>/dev/null || fail "the analyser stopped while waiting for '$1'"
    sleep 0.1
  done
  return 1
}

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 20 sine 1000 vol 0.5 || fail "sox"
cp "$run_dir"/CONFIG.TVK "$run_dir"/hlp_eng.dat "$work"/
start_server

# Real time, as fast as frames go, for as long as it takes: how fast frames
# go depends on the machine, the build and the load, so the run is not
# ended by a frame count but by SIGTERM, a few seconds after the analyser
# has said that the device is back (a run ended so closes its trace whole
# and ends with 143).
"$tarvek" --headless --clock real --dir "$work" --line capture --mic silence --cd silence \
  --keys "P" --frames 100000000 --trace-text "$work/text" >"$work/out" 2>"$work/err" &
run=$!
sleep 2
kill -0 "$run" 2>/dev/null || fail "the analyser stopped before the server died"
kill -9 "$player" "$server" 2>/dev/null; server=""; player=""
wait_for_line "unavailable" || fail "the loss was not reported within 30 s"
sleep 1
kill -0 "$run" 2>/dev/null || fail "the analyser stopped when the server died"
start_server
wait_for_line "is back" || fail "the return was not reported within 30 s"
sleep 2
kill -TERM "$run"
wait "$run"; status=$?; run=""

[ "$status" -eq 143 ] || fail "exit status $status after SIGTERM"
gone=$(grep -c "unavailable" "$work/err")
back=$(grep -c "is back" "$work/err")
[ "$gone" -eq 1 ] || fail "the loss was reported $gone times"
[ "$back" -eq 1 ] || fail "the return was reported $back times"
# The peak readout (row 35) after the return shows the tone: 998 Hz or 1020 Hz
# at the analyser's 21.7 Hz bins.
# The trace has a line per cell and frame (frame, column, row, attribute,
# character in hex): awk reads its hundreds of thousands of lines in a blink
# where a shell loop took seconds.
escapes=$(awk '$3 == 35 && $2 >= 1 && $2 <= 8 { cell[$2] = $5 }
  END { for (c = 1; c <= 8; c++) if (c in cell) printf "\\x%s", cell[c] }' "$work/text")
peak=$(printf "%b" "$escapes")
echo "peak readout at the end: '$peak'"
echo "$peak" | grep -qE '(998|1020)Hz' || fail "no 1 kHz peak after the return: '$peak'"
echo "PASS"
