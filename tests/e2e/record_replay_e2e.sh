#!/usr/bin/env bash
# End to end: a live session in the window, recorded and replayed exactly.
# A private PulseAudio server plays a tone, then noise; the analyser captures
# it live in a window on a private X server for about 10 s, keys typed by
# xdotool, with --record, --trace-text, --trace-ports and --dump-screen, and a
# typed Esc ends it. Ctrl+F6 pressed twice meanwhile leaves a WAV of what the
# card heard in the music folder that user-dirs.dirs names. Then a headless
# --replay of the recording with the same outputs: the text and port traces
# are those of the window's run line for line, the screen dumps byte for
# byte.
#   record_replay_e2e.sh TARVEK_BINARY RUN_DIR
# Exit 77 (skipped) when a tool it needs is missing.
set -uo pipefail
export LC_ALL=C.UTF-8
tarvek=$1
run_dir=$2
setup=$(dirname "$tarvek")/tvk-setup
for tool in Xvfb openbox xdotool wmctrl pulseaudio pactl paplay sox soxi; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d /tmp/tarvek-replay-e2e.XXXXXX)
xvfb="" wm="" server="" player="" run=""
cleanup() {
  [ -n "$run" ] && kill -9 "$run" 2>/dev/null
  [ -n "$player" ] && kill -9 "$player" 2>/dev/null
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/err* "$work"/*.log; do [ -s "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native SDL_AUDIODRIVER=pulseaudio SDL_VIDEODRIVER=x11
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarvek-test-bus
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
printf 'leak:libpulse.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
mkdir -p "$work/config"
printf 'XDG_MUSIC_DIR="$HOME/Tunes"\n' >"$work/config/user-dirs.dirs"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

. "$(dirname "$0")/sound_server.sh"
start_sound_server

# A card at 22,222 Hz, and the signal: 6 s of a 1 kHz tone, then noise.
"$setup" --dir "$work" --port 220 --irq 5 --dma 1 --rate 22222 --lang en >"$work/setup.log" 2>&1 ||
  fail "tvk-setup"
cp "$run_dir"/hlp_eng.dat "$work"/
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 6 sine 1000 vol 0.5 || fail "sox"
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth 30 whitenoise vol 0.4 || fail "sox"
sox "$work/tone.wav" "$work/noise.wav" "$work/signal.wav" || fail "sox"
paplay "$work/signal.wav" >>"$work/paplay.log" 2>&1 &
player=$!

"$tarvek" --dir "$work" --line capture --mic silence --record "$work/session.wav" \
  --trace-text "$work/a.text" --trace-ports "$work/a.ports" --dump-screen "$work/a.dump" \
  >"$work/out" 2>"$work/err" &
run=$!
started=$(date +%s)
win=""
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --classname tarvek 2>/dev/null | head -1)
  [ -n "$win" ] && break
  kill -0 "$run" 2>/dev/null || fail "tarvek ended before its window showed"
  sleep 0.05
done
[ -n "$win" ] || fail "no window within 15 s"

press() {
  xdotool key --window "$win" "$@"
  sleep 0.4
}
sleep 1
press F2
press x x x x x
press p
press ctrl+F6
for _ in $(seq 20); do
  xprop -id "$win" _NET_WM_NAME 2>/dev/null | grep recording >/dev/null && break
  sleep 0.1
done
xprop -id "$win" _NET_WM_NAME | grep recording >/dev/null || fail "the title does not say it records"
press Up Up
press Right Right Right
sleep 2
press alt+x
press ctrl+F6
press F3 e
while [ $(($(date +%s) - started)) -lt 10 ]; do sleep 0.2; done
press Escape
status=0
for _ in $(seq 100); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
wait "$run" || status=$?
run=""
[ "$status" -eq 0 ] || fail "the window's run ended with $status"

# Ctrl+F6: a WAV in the music folder at the card's rate, one channel, named
# on standard error.
saved=$(ls "$work"/Tunes/tarvek-*.wav 2>/dev/null | head -1)
[ -n "$saved" ] || fail "Ctrl+F6: no recording in the music folder"
grep -qx "tarvek: recording saved as $saved" "$work/err" || fail "Ctrl+F6: not named on standard error"
[ "$(soxi -r "$saved")" = 22222 ] || fail "Ctrl+F6's WAV is at $(soxi -r "$saved") Hz"
[ "$(soxi -c "$saved")" = 1 ] || fail "Ctrl+F6's WAV has $(soxi -c "$saved") channels"
[ "$(soxi -s "$saved")" -gt 22222 ] || fail "Ctrl+F6's WAV holds only $(soxi -s "$saved") samples"

# --record: what the card heard, tone and noise, and a file other tools read.
[ "$(soxi -r "$work/session.wav")" = 22222 ] || fail "the recording is not at the card's rate"
[ "$(soxi -c "$work/session.wav")" = 1 ] || fail "the recording is not one channel"
rms=$(sox "$work/session.wav" -n stat 2>&1 | awk '/RMS +amplitude/ { print $3 }')
awk -v r="$rms" 'BEGIN { exit !(r > 0.05) }' || fail "the recording is near silence (RMS $rms)"

"$tarvek" --headless --dir "$work" --replay "$work/session.wav" --trace-text "$work/b.text" \
  --trace-ports "$work/b.ports" --dump-screen "$work/b.dump" --trace-spectrum "$work/b.json" \
  >"$work/out.replay" 2>"$work/err.replay"
status=$?
[ "$status" -eq 0 ] || fail "the replay ended with $status"
[ -s "$work/err.replay" ] && fail "the replay said: $(cat "$work/err.replay")"
cmp -s "$work/a.ports" "$work/b.ports" || fail "the port traces differ: $(diff "$work/a.ports" "$work/b.ports" | head -3)"
cmp -s "$work/a.text" "$work/b.text" || fail "the text traces differ: $(diff "$work/a.text" "$work/b.text" | head -3)"
cmp -s "$work/a.dump" "$work/b.dump" || fail "the screen dumps differ"
cmp -s "$work/out" "$work/out.replay" || fail "the banners differ"
# The keys reached the program: 256 bars, then the peak readout on the tone,
# then 128 bars.
grep -q '"mode":1,.*"peak":\(99[0-9]\|10[0-9][0-9]\)' "$work/b.json" ||
  fail "no frame of 256 bars with the peak readout on the tone"
grep -q '"mode":2,' "$work/b.json" || fail "no frame of 128 bars"
echo "PASS: $(wc -l <"$work/a.ports") port lines, $(wc -l <"$work/a.text") text lines, $(soxi -s "$work/session.wav") samples replayed, $(grep -c . "$work/b.json") frames, the recording $(stat -c %s "$work/session.wav") bytes"
