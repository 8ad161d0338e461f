#!/usr/bin/env bash
# End to end: a run that is ended from outside keeps its files whole.
#  - SIGINT, SIGTERM and SIGHUP end a headless run within a second with 130,
#    143 and 129, with a live capture input (a private PulseAudio server) and
#    without one; the traces hold whole lines and the end screenshot and dump
#    are written.
#  - With the sound server stopped, SIGINT ends the run within 0.3 s and
#    says once that the server does not answer.
#  - A reader of standard output that goes away loses no trace line.
#  - The X server killed under a window, or the window destroyed by another
#    client, ends the run with 69, files whole.
#   run_ends_e2e.sh TARVEK_BINARY RUN_DIR
set -uo pipefail
# The window's title is UTF-8: xprop and xwininfo show it as such only in a
# UTF-8 locale (in the C locale they print escapes or a conversion failure).
export LC_ALL=C.UTF-8
tarvek=$1
run_dir=$2
work=$(mktemp -d /tmp/tarvek-ends-e2e.XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.log "$work"/*/err; do [ -f "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work
mkdir -p "$work/folder"
cp "$run_dir"/CONFIG.TVK "$run_dir"/hlp_eng.dat "$work/folder/"
# libpulse keeps a few hundred bytes of each connection until exit; that is
# the library's, not the analyser's (it only matters to a sanitizer build).
printf 'leak:libpulse.so\n' >"$work/lsan.supp"
export LSAN_OPTIONS="suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

port_line='^[0-9]+ (in|out) [0-9a-f]{4} [0-9a-f]{2}$'
text_line='^[0-9]+ [0-9]+ [0-9]+ [0-9a-f]{2} [0-9a-f]{2}$'

# A trace that exists, ends with a line end, and holds nothing but whole lines.
whole_trace() {
  local file=$1 pattern=$2 what=$3
  [ -s "$file" ] || fail "$what: $(basename "$file") is missing or empty"
  [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" = '\n' ] ||
    fail "$what: $(basename "$file") ends inside a line"
  local bad
  bad=$(grep -cvE "$pattern" "$file")
  [ "$bad" -eq 0 ] || fail "$what: $bad broken lines in $(basename "$file")"
}

# The end files of a run in folder d: the screenshot, the dump, no temporary.
end_files() {
  local d=$1 what=$2
  [ "$(head -c 8 "$d/end.png" 2>/dev/null | od -An -tx1 | tr -d ' ')" = 89504e470d0a1a0a ] ||
    fail "$what: no end screenshot"
  [ "$(stat -c %s "$d/end.bin" 2>/dev/null)" = 154385 ] || fail "$what: no whole end dump"
  ls -A "$d" | grep -q '^\.tarvek-' && fail "$what: a temporary file was left behind"
  return 0
}

# One headless run ended by a signal: its status, how soon it stopped, its files.
signal_run() {
  local sig=$1 expected=$2 line=$3 tag=$4
  local d=$work/$tag-$sig what="$tag, SIG$sig"
  mkdir -p "$d"
  # A shell starts background jobs with SIGINT ignored; the run gets the
  # default handling, as from a terminal.
  env --default-signal=INT,TERM,HUP "$tarvek" --headless --clock real --dir "$work/folder" \
    --line "$line" --mic silence --cd demo --frames 1000000000 --keys "P" \
    --trace-ports "$d/ports" --trace-text "$d/text" --screenshot "$d/end.png" \
    --dump-screen "$d/end.bin" >"$d/out" 2>"$d/err" &
  local pid=$!
  pids+=("$pid")
  sleep 1.5
  kill -0 "$pid" 2>/dev/null || fail "$what: the run ended before the signal"
  local start end status
  start=$(date +%s%N)
  kill -"$sig" "$pid"
  # Waits at most 5 s, then the run is killed and the test fails.
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null
  wait "$pid"
  status=$?
  end=$(date +%s%N)
  local ms=$(((end - start) / 1000000))
  [ "$status" -eq "$expected" ] || fail "$what: status $status, not $expected"
  [ "$ms" -lt 1000 ] || fail "$what: took $ms ms to stop"
  whole_trace "$d/ports" "$port_line" "$what"
  whole_trace "$d/text" "$text_line" "$what"
  end_files "$d" "$what"
  head -1 "$d/out" | grep -q '^Tarvek V1.22' && fail "$what: a banner in graphics mode"
  if [ "$line" = capture ] && grep -q unavailable "$d/err"; then
    fail "$what: the capture device did not open"
  fi
  echo "ok: $what: $status in $ms ms"
}

for case in "INT 130" "TERM 143" "HUP 129"; do
  set -- $case
  SDL_AUDIODRIVER=dummy signal_run "$1" "$2" silence "no capture"
done

# The same with a live capture input through a private sound server.
export PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native
printf 'autospawn = no\n' >"$work/client.conf"
export PULSE_CLIENTCONFIG=$work/client.conf
. "$(dirname "$0")/sound_server.sh"
start_sound_server
pids+=("$server")
for case in "INT 130" "TERM 143" "HUP 129"; do
  set -- $case
  SDL_AUDIODRIVER=pulseaudio signal_run "$1" "$2" capture "capture"
done

# A sound server that does not answer (stopped before the run): SIGINT still
# ends the run within 0.3 s, and standard error says once why it did not wait.
kill -STOP "$server"
d=$work/hung
mkdir -p "$d"
env --default-signal=INT SDL_AUDIODRIVER=pulseaudio "$tarvek" --headless --clock real \
  --dir "$work/folder" --line capture --mic silence --cd demo --frames 1000000000 \
  --trace-ports "$d/ports" >"$d/out" 2>"$d/err" &
pid=$!
pids+=("$pid")
sleep 1
start=$(date +%s%N)
kill -INT "$pid"
for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.01; done
kill -9 "$pid" 2>/dev/null
wait "$pid"
status=$?
ms=$((($(date +%s%N) - start) / 1000000))
kill -CONT "$server"
[ "$status" -eq 130 ] || fail "hung server, SIGINT: status $status"
[ "$ms" -lt 300 ] || fail "hung server, SIGINT: took $ms ms to stop"
[ "$(grep -c 'tarvek: the sound server does not answer' "$d/err")" -eq 1 ] ||
  fail "hung server, SIGINT: not said once that the server does not answer"
whole_trace "$d/ports" "$port_line" "hung server, SIGINT"
echo "ok: hung server, SIGINT: $status in $ms ms"

# A reader that leaves: the banner's write fails (SIGPIPE's status, or 0
# when the reader was still there), the traces are whole either way.
d=$work/pipe
mkdir -p "$d"
SDL_AUDIODRIVER=dummy "$tarvek" --headless --dir "$work/folder" --line silence --mic silence \
  --frames 300 --trace-ports "$d/ports" --trace-text "$d/text" 2>"$d/err" | true
status=${PIPESTATUS[0]}
[ "$status" -eq 141 ] || [ "$status" -eq 0 ] || fail "| true: status $status"
whole_trace "$d/ports" "$port_line" "| true"
whole_trace "$d/text" "$text_line" "| true"
grep -q '^300 ' "$d/ports" || fail "| true: the port trace stops before the last frame"
echo "ok: | true: $status, traces whole"

# A window that loses its display: 69, a message of ours, the files whole.
#   how: server (the X server ends) or window (another client destroys the
#   window, as a window manager's kill does)
lost_display_run() {
  local how=$1 what="display lost ($1)"
  local d=$work/window-$how
  mkdir -p "$d"
  # Xvfb picks a free display number itself and writes it once it accepts
  # clients; it never resets, as the window tests explain.
  Xvfb -displayfd 3 -screen 0 1400x1100x24 -nolisten tcp -noreset 3>"$d/display" >"$d/xvfb.log" 2>&1 &
  local xvfb=$!
  pids+=("$xvfb")
  disown "$xvfb"
  for _ in $(seq 50); do [ -s "$d/display" ] && break; sleep 0.1; done
  [ -s "$d/display" ] || fail "$what: Xvfb gave no display"
  local display
  display=:$(head -1 "$d/display")
  DISPLAY=$display SDL_AUDIODRIVER=dummy "$tarvek" --dir "$work/folder" --line silence \
    --mic silence --cd demo --frames 1000000 --trace-ports "$d/ports" --trace-text "$d/text" \
    --screenshot "$d/end.png" --dump-screen "$d/end.bin" >"$d/out" 2>"$d/err" &
  local run=$!
  pids+=("$run")
  sleep 2
  kill -0 "$run" 2>/dev/null || fail "$what: the window run ended before the display went"
  if [ "$how" = server ]; then
    # The server goes away at once (and removes its own socket and lock).
    kill -TERM "$xvfb"
  else
    local window
    window=$(DISPLAY=$display xwininfo -root -tree | grep '"Tarvek' | head -1 | awk '{print $1}')
    [ -n "$window" ] || fail "$what: no window of ours on the display"
    DISPLAY=$display xdotool windowclose "$window"
  fi
  for _ in $(seq 50); do kill -0 "$run" 2>/dev/null || break; sleep 0.1; done
  kill -9 "$run" 2>/dev/null
  wait "$run"
  local status=$?
  kill -TERM "$xvfb" 2>/dev/null
  [ "$status" -eq 69 ] || fail "$what: status $status, not 69"
  grep -q '^tarvek: the display was lost' "$d/err" || fail "$what: no message of ours"
  whole_trace "$d/ports" "$port_line" "$what"
  whole_trace "$d/text" "$text_line" "$what"
  end_files "$d" "$what"
  echo "ok: $what: 69, files whole"
}

if command -v Xvfb >/dev/null; then
  lost_display_run server
  if command -v xdotool >/dev/null && command -v xwininfo >/dev/null; then
    lost_display_run window
  else
    echo "skipped: no xdotool or xwininfo for a window destroyed by another client"
  fi
else
  echo "skipped: no Xvfb for the lost display"
fi
echo "PASS"
