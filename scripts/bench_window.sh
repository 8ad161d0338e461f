#!/usr/bin/env bash
# The window's cost, side by side with a peer analyser, both counted the same
# way on one private X server (Xvfb, software rendering, no window manager)
# and one private PulseAudio server whose null sink `tvk` plays the signal:
#
#   1. CPU in steady state (from 4 s after the start to 1 s before the end),
#      on a steady 1 kHz tone and on white noise, at scales 1, 2 and 3:
#      tarvek in its window plus the X server's share while it runs, against
#      cava (Debian's, ncurses) plus the xterm it draws in plus the X
#      server's share while it runs, the xterm as large as tarvek's window.
#      Each pair runs once a round, side by side in time (which of the two
#      goes first alternates); the summary gives the medians over the rounds.
#   2. Resident memory of the window run (VmRSS in steady state).
#   3. First picture: from the start to the first pixel on screen, tarvek at
#      scale 1 against a minimal SDL program (bench/minimal_window.cpp) of the
#      same size; the median of 5 starts each.
#   4. Sound to screen: from a 1 kHz tone's onset on the sink to the first
#      change in the bars, median of 8 onsets (bench/window_probe.cpp).
#
#   scripts/bench_window.sh
# Environment:
#   BENCH_SECONDS  seconds each CPU run lasts (default 12, at least 8)
#   BENCH_ROUNDS   rounds of CPU runs (default 3)
#   BENCH_SCALES   the scales to measure (default "1 2 3")
#   BENCH_SIGNALS  the signals (default "tone noise")
#   BENCH_BUILD    the build folder (default build-bench-window)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${BENCH_SECONDS:-12}
rounds=${BENCH_ROUNDS:-3}
scales=${BENCH_SCALES:-1 2 3}
signals=${BENCH_SIGNALS:-tone noise}
fps=60
build=${BENCH_BUILD:-$root/build-bench-window}
tone_hz=1000

case $seconds in '' | *[!0-9]* | [0-7]) echo "BENCH_SECONDS must be a whole number of seconds, 8 or more" >&2; exit 64 ;; esac
case $rounds in '' | *[!0-9]* | 0) echo "BENCH_ROUNDS must be a whole number, 1 or more" >&2; exit 64 ;; esac

# ------------------------------------------------------------------ cleanup
work=$(mktemp -d /tmp/tarvek-bench-window.XXXXXX)
pids=()      # the servers and the signal, for the whole run
measured=""  # the program being measured, while it runs
player=""    # the signal playing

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
  [ -n "$player" ] && roots+=("$player")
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
for tool in Xvfb xterm cava pulseaudio pactl paplay sox g++ pkg-config; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done

echo "building tarvek in $build"
# The build type the README's start command makes, as users run it.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEK_TESTS=OFF >"$work/build.log" 2>&1 ||
  fail "cmake configure failed" build.log
cmake --build "$build" -j"$(($(nproc) < 6 ? $(nproc) : 6))" --target tarvek run_folder >>"$work/build.log" 2>&1 ||
  fail "the build failed" build.log
tarvek=$build/tarvek
run_dir=$build/run
g++ -O2 -std=c++20 -o "$work/window_probe" "$root/bench/window_probe.cpp" \
  $(pkg-config --cflags --libs libpulse-simple x11) >>"$work/build.log" 2>&1 ||
  fail "window_probe did not build" build.log
g++ -O2 -std=c++20 -o "$work/minimal_window" "$root/bench/minimal_window.cpp" \
  $(pkg-config --cflags --libs sdl2) >>"$work/build.log" 2>&1 ||
  fail "minimal_window did not build" build.log

# ---------------------------------------------------------------- X server
# Xvfb picks a free display itself and writes its number once it accepts
# clients. -noreset keeps it from resetting between the two runs.
Xvfb -displayfd 3 -screen 0 2100x1600x24 -br -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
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

length=$((2 * seconds * 3 + 20))
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth "$length" sine "$tone_hz" vol 0.5 ||
  fail "sox could not make the tone"
sox -n -r 44100 -c 2 -b 16 "$work/noise.wav" synth "$length" whitenoise vol 0.5 ||
  fail "sox could not make the noise"

# ------------------------------------------------------------------ helpers
# CPU seconds (user + system) a running process's threads have used so far,
# from the scheduler's own count in nanoseconds (the clock ticks of
# /proc/PID/stat are too coarse for a share of about 1 %).
cpu_seconds_of() {
  [ -d "/proc/$1/task" ] || return 1
  cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{ ns += $1 } END { printf "%.6f\n", ns / 1e9 }'
}
now() { date +%s.%N; }
# Sleeps until OFFSET seconds after START (a time from now()).
sleep_until() {
  local left
  left=$(awk -v s="$1" -v o="$2" -v n="$(now)" 'BEGIN { d = s + o - n; printf "%.2f", (d > 0 ? d : 0) }')
  sleep "$left"
}
# The processes named NAMES (comm) under ROOT.
find_named() {
  local root=$1 p c
  shift
  for p in $(tree_of "$root"); do
    c=$(cat "/proc/$p/comm" 2>/dev/null) || continue
    for n in "$@"; do [ "$c" = "$n" ] && echo "$p"; done
  done
}
# The CPU seconds of the processes given, summed.
cpu_of() {
  local total=0 p
  for p in "$@"; do total=$(awk -v t="$total" -v c="$(cpu_seconds_of "$p" 2>/dev/null || echo 0)" 'BEGIN { print t + c }'); done
  echo "$total"
}
# steady ROOT START NAMES...: the share of a core the named processes under
# ROOT and the X server use from 4 s after START to 1 s before the run ends.
# Sets own, xshare (in %) and rss (KiB of the first named process).
steady() {
  local root=$1 start=$2 a x0 t0 b x1 t1
  shift 2
  sleep_until "$start" 4
  mapfile -t procs < <(find_named "$root" "$@")
  [ ${#procs[@]} -gt 0 ] || fail "$* did not start" tarvek-err.log xterm.log
  a=$(cpu_of "${procs[@]}")
  x0=$(cpu_seconds_of "$xvfb")
  t0=$(now)
  sleep_until "$start" $((seconds - 1))
  b=$(cpu_of "${procs[@]}")
  x1=$(cpu_seconds_of "$xvfb")
  t1=$(now)
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/${procs[0]}/status" 2>/dev/null || echo 0)
  own=$(awk -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.2f", 100 * (b - a) / (t1 - t0) }')
  xshare=$(awk -v a="$x0" -v b="$x1" -v t0="$t0" -v t1="$t1" 'BEGIN { printf "%.2f", 100 * (b - a) / (t1 - t0) }')
}
play() {
  [ -n "$player" ] && { kill "$player" 2>/dev/null || true; wait "$player" 2>/dev/null || true; }
  player=""
  [ "$1" = none ] && return 0
  paplay --device=tvk "$work/$1.wav" >"$work/paplay.log" 2>&1 &
  player=$!
  sleep 0.5
}

# ---------------------------------------------------------------- CPU runs
results=$work/results
: >"$results"
# tarvek_run SIGNAL SCALE and cava_run SIGNAL SCALE: one steady-state count
# each; set t_own t_x t_rss and c_own c_x.
tarvek_run() {
  echo "tarvek: $1, scale $2, $seconds s" >&2
  start=$(now)
  timeout -s KILL $((seconds + 30)) "$tarvek" --dir "$run_dir" --line capture --scale "$2" \
    --frames $((seconds * fps)) >"$work/tarvek.log" 2>"$work/tarvek-err.log" &
  measured=$!
  steady "$measured" "$start" tarvek
  t_own=$own t_x=$xshare t_rss=$rss
  wait "$measured" || fail "tarvek ended with status $?" tarvek-err.log
  measured=""
  if grep -q "unavailable" "$work/tarvek-err.log"; then fail "tarvek could not capture" tarvek-err.log; fi
}
cava_run() {
  local cols=$((84 * $2)) rows=$((34 * $2))
  printf '[general]\nframerate = %d\n\n[input]\nmethod = pulse\nsource = tvk.monitor\n\n[output]\nmethod = ncurses\n' \
    "$fps" >"$work/cava.conf"
  echo "cava: $1, xterm ${cols}x$rows (Monospace 9), $seconds s" >&2
  start=$(now)
  xterm -fa Monospace -fs 9 -geometry "${cols}x$rows+0+0" -bg black -fg white -e \
    timeout --foreground -s INT "$seconds" cava -p "$work/cava.conf" >"$work/xterm.log" 2>&1 &
  measured=$!
  steady "$measured" "$start" xterm cava
  c_own=$own c_x=$xshare
  wait "$measured" || fail "xterm ended with status $?" xterm.log
  measured=""
}
for round in $(seq "$rounds"); do
  for signal in $signals; do
    play "$signal"
    for scale in $scales; do
      # Which goes first alternates, so that a drift of the machine's load
      # over a round weighs on both the same.
      if [ $((round % 2)) = 1 ]; then
        tarvek_run "$signal" "$scale"
        cava_run "$signal" "$scale"
      else
        cava_run "$signal" "$scale"
        tarvek_run "$signal" "$scale"
      fi
      echo "$signal $scale $t_own $t_x $t_rss $c_own $c_x $round" >>"$results"
    done
  done
done
play none

# ------------------------------------------------------------ first picture
median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for _ in 1 2 3 4 5; do
  "$work/window_probe" first-picture 672 512 -- "$tarvek" --dir "$run_dir" --scale 1 >>"$work/first-tarvek" 2>>"$work/probe.log" ||
    fail "no first picture from tarvek" probe.log
  "$work/window_probe" first-picture 672 512 -- "$work/minimal_window" 672 512 >>"$work/first-minimal" 2>>"$work/probe.log" ||
    fail "no first picture from minimal_window" probe.log
done
first_tarvek=$(median <"$work/first-tarvek")
first_minimal=$(median <"$work/first-minimal")

# ----------------------------------------------------------- sound to screen
# tarvek at scale 1 in the middle of the screen; the bars' lowest rows (the
# picture's rows 470, 478, 486 over the spectrum's 512 columns from x = 80).
read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }') ||
  true
[ -n "${screen_w:-}" ] || { screen_w=2100; screen_h=1600; }
left=$(((screen_w - 672) / 2)) top=$(((screen_h - 512) / 2))
timeout -s KILL 120 "$tarvek" --dir "$run_dir" --line capture --scale 1 >"$work/tarvek.log" 2>"$work/tarvek-err.log" &
measured=$!
sleep 3
"$work/window_probe" latency $((left + 80)) 512 "$((top + 470)),$((top + 478)),$((top + 486))" tvk 8 \
  >"$work/latency" 2>>"$work/probe.log" || fail "the latency probe failed" probe.log latency
kill -TERM "$(find_named "$measured" tarvek | head -1)" 2>/dev/null || true
wait "$measured" 2>/dev/null || true
measured=""

# ----------------------------------------------------------------- summary
echo
echo "CPU, % of one core in steady state (own + X server's share while it runs), each round:"
awk '{
  t = $3 + $4; c = $6 + $7
  printf "  round %s  %-5s scale %s: tarvek %5.2f + X %5.2f = %5.2f   cava+xterm %5.2f + X %5.2f = %5.2f   ratio %.2f   tarvek RSS %d KiB\n",
    $8, $1, $2, $3, $4, t, $6, $7, c, (c > 0 ? t / c : 0), $5
}' "$results"
echo "medians over $rounds round(s), and the ratio's range:"
for signal in $signals; do
  for scale in $scales; do
    sel() { awk -v s="$signal" -v k="$scale" "\$1 == s && \$2 == k { print $1 }" "$results" | median; }
    t_med=$(sel '$3 + $4')
    c_med=$(sel '$6 + $7')
    r_med=$(sel '($6 + $7 > 0 ? ($3 + $4) / ($6 + $7) : 0)')
    r_range=$(awk -v s="$signal" -v k="$scale" '$1 == s && $2 == k && $6 + $7 > 0 { r = ($3 + $4) / ($6 + $7); if (n++ == 0 || r < lo) lo = r; if (r > hi) hi = r } END { printf "%.2f-%.2f", lo, hi }' "$results")
    rss_med=$(sel '$5')
    printf '  %-5s scale %s: tarvek %5.2f   cava+xterm %5.2f   ratio %.2f (%s)   tarvek RSS %d KiB\n' \
      "$signal" "$scale" "$t_med" "$c_med" "$r_med" "$r_range" "$rss_med"
  done
done
echo "first picture (median of 5): tarvek $first_tarvek ms, minimal SDL program $first_minimal ms, ratio $(awk -v a="$first_tarvek" -v b="$first_minimal" 'BEGIN { printf "%.2f", a / b }')"
echo "sound to screen, 8 onsets:"
sed 's/^/  /' "$work/latency"
