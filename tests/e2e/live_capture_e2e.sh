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

start_server() {
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
    --disable-shm=yes -L "module-null-sink sink_name=tvk" \
    -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
    >>"$work/pulseaudio.log" 2>&1 &
  server=$!
  disown "$server"
  for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && { pactl set-default-source tvk.monitor >/dev/null 2>&1; break; }
    sleep 0.1
  done
  pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start"
  paplay "$work/tone.wav" >>"$work/paplay.log" 2>&1 &
  player=$!
  disown "$player"
}

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 1000 vol 0.5 || fail "sox"
cp "$run_dir"/CONFIG.TVK "$run_dir"/hlp_eng.dat "$work"/
start_server

# Real time, as fast as frames go. How long a frame takes depends on the
# machine and the build (a sanitizer build is several times slower), so a
# short silent run first tells how many frames make about 20 seconds: the
# server dies at 5 s and is back from about 10 s, and the analyser must have
# found it again and heard the tone before the run ends.
t0=$(date +%s%N)
"$tarvek" --headless --clock real --dir "$work" --line silence --mic silence --cd silence \
  --frames 5000 >/dev/null 2>&1 || fail "the timing run failed"
t1=$(date +%s%N)
frames=$((20000000000 * 5000 / (t1 - t0 + 1)))
[ "$frames" -ge 20000 ] || frames=20000
"$tarvek" --headless --clock real --dir "$work" --line capture --mic silence --cd silence \
  --keys "P" --frames "$frames" --trace-text "$work/text" >"$work/out" 2>"$work/err" &
run=$!
sleep 5
kill -9 "$player" "$server" 2>/dev/null; server=""; player=""
sleep 4
kill -0 "$run" 2>/dev/null || fail "the analyser stopped when the server died"
start_server
wait "$run"; status=$?; run=""

[ "$status" -eq 0 ] || fail "exit status $status"
head -1 "$work/out" | grep -q '^Tarvek V1.22' || fail "no banner"
gone=$(grep -c "unavailable" "$work/err")
back=$(grep -c "is back" "$work/err")
[ "$gone" -eq 1 ] || fail "the loss was reported $gone times"
[ "$back" -eq 1 ] || fail "the return was reported $back times"
# The peak readout (row 35) after the return shows the tone: 998 Hz or 1020 Hz
# at the analyser's 21.7 Hz bins.
declare -A cell=()
while read -r frame col row attr ch; do
  if [ "$row" = 35 ] && [ "$col" -ge 1 ] && [ "$col" -le 8 ]; then cell[$col]=$ch; fi
done <"$work/text"
peak=""
for c in 1 2 3 4 5 6 7 8; do
  [ -n "${cell[$c]:-}" ] && peak+=$(printf "\\x${cell[$c]}")
done
peak=$(printf "%b" "$peak")
echo "peak readout at the end: '$peak'"
echo "$peak" | grep -qE '(998|1020)Hz' || fail "no 1 kHz peak after the return: '$peak'"
echo "PASS"
