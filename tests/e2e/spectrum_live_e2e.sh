#!/usr/bin/env bash
# End to end: the spectrum trace of a live input read as it is written. A
# private PulseAudio server plays a 1 kHz tone; tarvek runs headless on it
# with no --frames (so until something ends it) and writes --trace-spectrum
# to a pipe. A reader that takes 5 lines and leaves ends the run with 74
# within a second, its lines whole; a reader that takes 150 (more than a
# headless run's default frames) sees them at the window's pace, the peak
# readout on the tone.
#   spectrum_live_e2e.sh TARVEK_BINARY RUN_DIR
set -uo pipefail
tarvek=$1
run_dir=$2
work=$(mktemp -d /tmp/tarvek-spectrum-e2e.XXXXXX)
server=""
player=""
cleanup() {
  [ -n "$player" ] && kill -9 "$player" 2>/dev/null
  [ -n "$server" ] && kill -9 "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.log "$work"/err*; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done; exit 1; }

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native SDL_AUDIODRIVER=pulseaudio
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
printf 'leak:libpulse.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 60 sine 1000 vol 0.5 || fail "sox"
cp "$run_dir"/CONFIG.TVK "$run_dir"/hlp_eng.dat "$work"/
. "$(dirname "$0")/sound_server.sh"
start_sound_server
paplay "$work/tone.wav" >>"$work/paplay.log" 2>&1 &
player=$!
disown "$player"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# One run read by a reader of n lines: the lines, tarvek's status, and how
# long it went on after the reader left.
read_run() {
  local n=$1 tag=$2
  {
    "$tarvek" --headless --dir "$work" --line capture --mic silence --cd silence --keys P \
      --trace-spectrum - 2>"$work/err-$tag"
    echo $? >"$work/status-$tag"
    now_ms >"$work/ended-$tag"
  } | {
    head -n "$n" >"$work/lines-$tag"
    now_ms >"$work/left-$tag"
  }
  status=$(cat "$work/status-$tag")
  after=$(($(cat "$work/ended-$tag") - $(cat "$work/left-$tag")))
  [ "$status" -eq 74 ] || fail "$tag: status $status, not 74"
  [ "$after" -lt 1000 ] || fail "$tag: went on $after ms after its reader left"
  [ "$(wc -l <"$work/lines-$tag")" -eq "$n" ] || fail "$tag: $(wc -l <"$work/lines-$tag") lines"
  jq -e . "$work/lines-$tag" >/dev/null || fail "$tag: a line that is not JSON"
  # Whole and in order: one line a frame, none missing.
  jq -s -e '[.[].frame] as $f | $f == [range($f[0]; $f[0] + length)]' "$work/lines-$tag" \
    >/dev/null || fail "$tag: frames missing or out of order"
  grep -q "cannot write /dev/stdout" "$work/err-$tag" || fail "$tag: the failed write was not said"
  echo "ok: $tag: 74, $after ms after the reader left"
}

read_run 5 "five lines"

start=$(now_ms)
read_run 150 "150 lines"
took=$(($(now_ms) - start))
# At 60 frames a second 150 frames take 2.5 s; unpaced they would take a
# few hundredths.
[ "$took" -ge 2000 ] || fail "150 lines in $took ms: not at the window's pace"
peak=$(tail -1 "$work/lines-150 lines" | jq .peak)
input=$(tail -1 "$work/lines-150 lines" | jq -r .input)
[ "$input" = line ] || fail "input $input"
# 998 Hz or 1020 Hz: the bins nearest 1 kHz at 21.7 Hz a bin.
case "$peak" in 998 | 1020) ;; *) fail "peak $peak, not the 1 kHz tone's" ;; esac
echo "ok: 150 lines in $took ms, peak $peak Hz"
echo "PASS"
