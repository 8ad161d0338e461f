#!/usr/bin/env bash
# The window's CPU use, side by side with a peer analyser.
#
# On a private X server (Xvfb) and a private PulseAudio server that plays a
# 1 kHz tone into a null sink, two analysers capture that sink's monitor, one
# after the other, for the same time each:
#   1. tarvek in its window at its default pace (60 frames a second),
#   2. cava (Debian's) drawing with its ncurses output in an xterm on the same
#      X server, at 60 frames a second from a configuration of our own.
# Each runs under /usr/bin/time; the script prints both CPU times (user +
# system), their shares of one core and the ratio tarvek/cava. The X server's
# and the terminal's CPU time in each run are shown beside them: they draw
# what the analysers send but are not the analysers' own cost.
#
#   scripts/bench_window.sh
# Environment:
#   BENCH_SECONDS  seconds each analyser runs (default 20)
#   BENCH_SHOTS    a folder: a screenshot of the X screen halfway through each
#                  run goes there (tarvek.png, cava.png)
#   BENCH_BUILD    the build folder (default build-bench-window, a release build)
#   BENCH_TARVEK_ARGS  more options for tarvek, split at blanks (say "--scale 1")
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${BENCH_SECONDS:-20}
fps=60
build=${BENCH_BUILD:-$root/build-bench-window}
shots=${BENCH_SHOTS:-}
read -r -a tarvek_args <<<"${BENCH_TARVEK_ARGS:-}"
tone_hz=1000

case $seconds in '' | *[!0-9]* | 0) echo "BENCH_SECONDS must be a whole number of seconds above 0" >&2; exit 64 ;; esac

# ------------------------------------------------------------------ cleanup
work=$(mktemp -d /tmp/tarvek-bench-window.XXXXXX)
pids=()      # the servers and the tone, for the whole run
measured=""  # the analyser being measured, while it runs

# A process and everything it started, by PID, children first.
tree_of() {
  local child
  for child in $(pgrep -P "$1" 2>/dev/null || true); do tree_of "$child"; done
  echo "$1"
}
# SIGTERM first, so that Xvfb removes its lock and socket and the sound
# server its socket; SIGKILL for whatever still runs after two seconds.
cleanup() {
  local status=$? i p tree roots=() all=()
  [ -n "$measured" ] && roots+=("$measured")
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do roots+=("${pids[i]}"); done
  for p in "${roots[@]}"; do
    mapfile -t tree < <(tree_of "$p")
    all+=("${tree[@]}")
  done
  if [ ${#all[@]} -gt 0 ]; then
    kill -TERM "${all[@]}" 2>/dev/null || true
    for _ in $(seq 20); do
      kill -0 "${all[@]}" 2>/dev/null || break
      sleep 0.1
    done
    for p in "${all[@]}"; do kill -KILL "$p" 2>/dev/null || true; done
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# fail MESSAGE [LOG...]: says what went wrong, with the end of each log of
# the work folder named.
fail() {
  echo "bench_window: $1" >&2
  shift
  local f
  for f in "$@"; do
    [ -s "$work/$f" ] && { echo "--- $f" >&2; tail -15 "$work/$f" >&2; }
  done
  exit 1
}

# ------------------------------------------------------- packages and build
bash "$root/scripts/install-deps.sh" bench
for tool in Xvfb xterm cava pulseaudio pactl paplay sox /usr/bin/time; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
if [ -n "$shots" ]; then
  command -v import >/dev/null || fail "import (imagemagick) is missing for BENCH_SHOTS"
  mkdir -p "$shots"
  shots=$(cd "$shots" && pwd)
fi

echo "building tarvek in $build"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF >"$work/build.log" 2>&1 ||
  fail "cmake configure failed" build.log
cmake --build "$build" -j"$(nproc)" --target tarvek run_folder >>"$work/build.log" 2>&1 ||
  fail "the build failed" build.log
tarvek=$build/tarvek
run_dir=$build/run

# ---------------------------------------------------------------- X server
# Xvfb picks a free display itself and writes its number once it accepts
# clients. -noreset keeps it from resetting between the two runs.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
disown "$xvfb"
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || fail "Xvfb did not start" xvfb.log
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb gave no display" xvfb.log
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

# ---------------------------------------------------------- sound server
export HOME=$work XDG_RUNTIME_DIR=$work
export PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native PULSE_CLIENTCONFIG=$work/client.conf
export SDL_AUDIODRIVER=pulseaudio SDL_VIDEODRIVER=x11
printf 'autospawn = no\n' >"$work/client.conf"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L "module-null-sink sink_name=tvk" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
disown $!
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start" pulseaudio.log
# SDL names capture devices by their descriptions; the default source is the
# one name both analysers share.
pactl set-default-sink tvk >/dev/null
pactl set-default-source tvk.monitor >/dev/null

sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth $((2 * seconds + 30)) sine "$tone_hz" vol 0.5 ||
  fail "sox could not make the tone"
paplay --device=tvk "$work/tone.wav" >"$work/paplay.log" 2>&1 &
pids+=($!)
disown $!
sleep 0.5

# ------------------------------------------------------------------ helpers
clock_ticks=$(getconf CLK_TCK)
# CPU seconds (user + system, all threads) a running process has used so far.
cpu_seconds_of() {
  awk -v hz="$clock_ticks" '{ sub(/^.*\) /, ""); printf "%.2f\n", ($12 + $13) / hz }' "/proc/$1/stat"
}
now() { date +%s.%N; }
# Sleeps until OFFSET seconds after START (a time from now()).
sleep_until() {
  local left
  left=$(awk -v s="$1" -v o="$2" -v n="$(now)" 'BEGIN { d = s + o - n; printf "%.2f", (d > 0 ? d : 0) }')
  sleep "$left"
}
# The last line of a /usr/bin/time -f "%e %U %S %P" file: elapsed user system share.
read_time() {
  [ -s "$1" ] || fail "no time record in $(basename "$1")"
  tail -1 "$1"
}
# While the analyser NAME runs under ROOT (started at START): its CPU share
# from 2 s after the start to 2 s before the end, which leaves out start-up
# (the window, the card, the sound server, planning transforms) and
# shut-down; and the screenshot halfway. Sets steady to that share in %.
watch_run() {
  local name=$1 root=$2 start=$3 pid="" p a b t0 t1
  steady="-"
  [ "$seconds" -ge 6 ] || return 0
  sleep_until "$start" 2
  for p in $(tree_of "$root"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = "$name" ] && pid=$p
  done
  # Gone already: the caller reports how it ended.
  [ -n "$pid" ] || return 0
  a=$(cpu_seconds_of "$pid")
  t0=$(now)
  if [ -n "$shots" ]; then
    sleep_until "$start" $((seconds / 2))
    import -window root "$shots/$name.png" 2>>"$work/import.log" ||
      echo "bench_window: no screenshot $name.png" >&2
  fi
  sleep_until "$start" $((seconds - 2))
  b=$(cpu_seconds_of "$pid" 2>/dev/null) || return 0
  t1=$(now)
  steady=$(awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.1f", 100 * (b - a) / (t1 - t0) }')
}
x_server_since() {
  awk -v a="$1" -v b="$(cpu_seconds_of "$xvfb")" 'BEGIN { printf "%.2f", b - a }'
}

# ------------------------------------------------------------- run: tarvek
# --frames types Esc after that many frames, so the window runs its own
# course at its default pace; the timeout only guards against a hang.
frames=$((seconds * fps))
echo "tarvek: window, default pace, capturing tvk.monitor, $frames frames ${tarvek_args[*]}"
x_before=$(cpu_seconds_of "$xvfb")
start=$(now)
/usr/bin/time -f "%e %U %S %P" -o "$work/tarvek.time" \
  timeout -s KILL $((seconds + 30)) \
  "$tarvek" --dir "$run_dir" --line capture --frames "$frames" "${tarvek_args[@]}" \
  >"$work/tarvek.log" 2>"$work/tarvek-err.log" &
measured=$!
watch_run tarvek "$measured" "$start"
t_steady=$steady
status=0
wait "$measured" || status=$?
measured=""
x_tarvek=$(x_server_since "$x_before")
[ "$status" -eq 0 ] || fail "tarvek ended with status $status" tarvek-err.log tarvek.log
if grep -q "unavailable" "$work/tarvek-err.log"; then
  fail "tarvek could not capture" tarvek-err.log pulseaudio.log
fi
read -r t_elapsed t_user t_sys _ <<<"$(read_time "$work/tarvek.time")"

# --------------------------------------------------------------- run: cava
printf '[general]\nframerate = %d\n\n[input]\nmethod = pulse\nsource = tvk.monitor\n\n[output]\nmethod = ncurses\n' \
  "$fps" >"$work/cava.conf"
# The terminal covers about as much of the screen as tarvek's window and cava
# fills it with bars: block characters that the X server's core fonts lack,
# hence a scalable font. timeout --foreground leaves cava in the terminal's
# foreground, where it may use the terminal, and ends it with SIGINT, on
# which cava restores the terminal and exits.
echo "cava: ncurses in xterm (160x64, Monospace 9), framerate $fps, pulse source tvk.monitor, $seconds s"
x_before=$(cpu_seconds_of "$xvfb")
start=$(now)
/usr/bin/time -f "%e %U %S %P" -o "$work/xterm.time" \
  xterm -fa Monospace -fs 9 -geometry 160x64+0+0 -bg black -fg white -e \
  /usr/bin/time -f "%e %U %S %P" -o "$work/cava.time" \
  timeout --foreground -s INT "$seconds" cava -p "$work/cava.conf" \
  >"$work/xterm.log" 2>&1 &
measured=$!
watch_run cava "$measured" "$start"
c_steady=$steady
status=0
wait "$measured" || status=$?
measured=""
x_cava=$(x_server_since "$x_before")
[ "$status" -eq 0 ] || fail "xterm ended with status $status" xterm.log
read -r c_elapsed c_user c_sys _ <<<"$(read_time "$work/cava.time")"
read -r _ term_user term_sys _ <<<"$(read_time "$work/xterm.time")"
if awk -v e="$c_elapsed" -v s="$seconds" 'BEGIN { exit !(e < s - 1) }'; then
  fail "cava ended after $c_elapsed s" cava.time xterm.log
fi

# ----------------------------------------------------------------- summary
# share = (user + sys) / elapsed over the whole process, /usr/bin/time's %P
# with a decimal more; steady = the share without start-up and shut-down.
echo
awk -v te="$t_elapsed" -v tu="$t_user" -v ts="$t_sys" -v tst="$t_steady" -v tx="$x_tarvek" \
  -v ce="$c_elapsed" -v cu="$c_user" -v cs="$c_sys" -v cst="$c_steady" -v cx="$x_cava" \
  -v xu="$term_user" -v xs="$term_sys" -v frames="$frames" 'BEGIN {
  tc = tu + ts; cc = cu + cs
  printf "%-7s %8s %7s %7s %7s %7s %7s %9s\n", "", "elapsed", "user", "sys", "cpu", "share", "steady", "X server"
  printf "%-7s %7.2fs %6.2fs %6.2fs %6.2fs %6.1f%% %6s%% %8.2fs  (%d frames)\n",
    "tarvek", te, tu, ts, tc, 100 * tc / te, tst, tx, frames
  printf "%-7s %7.2fs %6.2fs %6.2fs %6.2fs %6.1f%% %6s%% %8.2fs  (xterm %.2fs)\n",
    "cava", ce, cu, cs, cc, 100 * cc / ce, cst, cx, xu + xs
  if (cc > 0) printf "ratio tarvek/cava, CPU seconds per second of run: %.2f", (tc / te) / (cc / ce)
  else printf "ratio tarvek/cava: cava used no measurable CPU time"
  if (tst != "-" && cst + 0 > 0) printf " (steady: %.2f)", tst / cst
  printf "\n"
}'
