#!/usr/bin/env bash
# The window's cost, side by side with a peer analyser, both counted the same
# way on one private X server (Xvfb, software rendering, no window manager)
# and one private PulseAudio server whose null sink `tvk` plays the signal:
#
#   1. CPU in steady state (BENCH_SECONDS counted after a settle of 5 s),
#      on a steady 1 kHz tone and on white noise, at scales 1, 2 and 3:
#      tarvek in its window plus the X server's share while it runs, against
#      cava (Debian's, ncurses) plus the xterm it draws in plus the X
#      server's share while it runs, the xterm as large as tarvek's window.
#      Both sides also pay the sound server for their capture: its CPU while
#      each runs, above its idle baseline (the same signal playing into the
#      sink with nothing capturing, measured before each signal's runs), is
#      added to each side; the summary gives the totals with and without it.
#      Each pair runs once a round, side by side in time (which of the two
#      goes first alternates); the summary gives the medians over the rounds.
#      Wake-ups a second of every thread of both sides and of the sound
#      server (voluntary and involuntary context switches over the same
#      window, from /proc/PID/task/TID/status) are listed by thread name.
#   2. Resident memory of the window run (VmRSS in steady state).
#   3. First picture: from the start to the first pixel on screen, tarvek at
#      scale 1 against a minimal SDL program (bench/minimal_window.cpp) of the
#      same size; the median of 5 starts each.
#   4. Sound to screen: from a 1 kHz tone's onset on the sink to the first
#      change in the bars (bench/window_probe.cpp), tarvek at scale 1 and
#      cava in an xterm of the same size, both centred on the screen, each
#      round BENCH_ONSETS onsets each, which of the two goes first
#      alternating; the median over all rounds' onsets of each, and the
#      ratio.
#
#   scripts/bench_window.sh
# Environment:
#   BENCH_SECONDS  seconds each CPU run is counted, after its settle (default
#                  20, at least 5)
#   BENCH_ROUNDS   rounds of CPU runs and onsets (default 3)
#   BENCH_ONSETS   onsets of each side a round (default 8)
#   BENCH_SCALES   the scales to measure (default "1 2 3")
#   BENCH_SIGNALS  the signals (default "tone noise")
#   BENCH_BUILD    the build folder (default build-bench-window)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${BENCH_SECONDS:-20}
settle=5
rounds=${BENCH_ROUNDS:-3}
onsets=${BENCH_ONSETS:-8}
scales=${BENCH_SCALES:-1 2 3}
signals=${BENCH_SIGNALS:-tone noise}
fps=60
build=${BENCH_BUILD:-$root/build-bench-window}
tone_hz=1000

case $seconds in '' | *[!0-9]* | [0-4]) echo "BENCH_SECONDS must be a whole number of seconds, 5 or more" >&2; exit 64 ;; esac
case $rounds in '' | *[!0-9]* | 0) echo "BENCH_ROUNDS must be a whole number, 1 or more" >&2; exit 64 ;; esac
case $onsets in '' | *[!0-9]* | 0) echo "BENCH_ONSETS must be a whole number, 1 or more" >&2; exit 64 ;; esac
# Each CPU run: the settle, the counted seconds, and a second to end in.
run_seconds=$((settle + seconds + 1))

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

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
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
pulse=$!
pids+=("$pulse")
disown "$pulse"
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl info >/dev/null 2>&1 || fail "the PulseAudio server did not start" pulseaudio.log
# SDL names capture devices by their descriptions; the default source is the
# one name both analysers share.
pactl set-default-sink tvk >/dev/null
pactl set-default-source tvk.monitor >/dev/null

length=$((2 * run_seconds * 3 + 2 * seconds + 20))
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
# Every thread of the processes given, a line each: PID/TID NAME SWITCHES
# (voluntary context switches so far: each is a wake-up after a wait; the
# involuntary ones are the machine's other load taking the core). Threads of
# one process that share a name are told apart as NAME, NAME#2, ...
switches_of() {
  local p t
  for p in "$@"; do
    for t in /proc/"$p"/task/*; do
      awk -v id="$p/${t##*/}" '/^Name:/ { n = $2 } /^voluntary_ctxt_switches:/ { s = $2 }
        END { if (n != "") print id, n, s }' "$t/status" 2>/dev/null || true
    done | sort -t/ -k2,2n | awk '{ k = ++seen[$2]; if (k > 1) $2 = $2 "#" k; print }'
  done
}
# wakeups WHO BEFORE AFTER SECONDS: a line per thread alive at both counts,
# WHO NAME WAKEUPS-A-SECOND, to the wake-ups file.
wakeups() {
  awk -v who="$1" -v d="$4" 'NR == FNR { s[$1] = $3; next }
    ($1 in s) { printf "%s %s %.1f\n", who, $2, ($3 - s[$1]) / d }' "$2" "$3" >>"$work/wakeups"
}
share() { awk -v a="$1" -v b="$2" -v t0="$3" -v t1="$4" 'BEGIN { printf "%.2f", 100 * (b - a) / (t1 - t0) }'; }
# steady ROOT START WHO NAMES...: the share of a core the named processes
# under ROOT, the X server and the sound server use over the counted seconds
# after the settle. Sets own, xshare, pshare (in %) and rss (KiB of
# the first named process); the threads' wake-ups go to the wake-ups file
# under WHO.
steady() {
  local root=$1 start=$2 who=$3 a x0 p0 t0 b x1 p1 t1
  shift 3
  sleep_until "$start" "$settle"
  mapfile -t procs < <(find_named "$root" "$@")
  [ ${#procs[@]} -gt 0 ] || fail "$* did not start" tarvek-err.log xterm.log
  switches_of "${procs[@]}" >"$work/switches0"
  switches_of "$pulse" >"$work/pswitches0"
  a=$(cpu_of "${procs[@]}")
  x0=$(cpu_seconds_of "$xvfb")
  p0=$(cpu_seconds_of "$pulse")
  t0=$(now)
  sleep_until "$start" $((settle + seconds))
  b=$(cpu_of "${procs[@]}")
  x1=$(cpu_seconds_of "$xvfb")
  p1=$(cpu_seconds_of "$pulse")
  t1=$(now)
  switches_of "${procs[@]}" >"$work/switches1"
  switches_of "$pulse" >"$work/pswitches1"
  local d
  d=$(awk -v t0="$t0" -v t1="$t1" 'BEGIN { print t1 - t0 }')
  wakeups "$who" "$work/switches0" "$work/switches1" "$d"
  wakeups "$who:pulseaudio" "$work/pswitches0" "$work/pswitches1" "$d"
  rss=$(awk '/^VmRSS/ { print $2 }' "/proc/${procs[0]}/status" 2>/dev/null || echo 0)
  own=$(share "$a" "$b" "$t0" "$t1")
  xshare=$(share "$x0" "$x1" "$t0" "$t1")
  pshare=$(share "$p0" "$p1" "$t0" "$t1")
}
# The sound server's share of a core with the signal playing and nothing
# capturing, over as long as a run's steady state: sets idle_pulse.
pulse_baseline() {
  local p0 t0 p1 t1
  echo "sound server idle baseline: $1, $seconds s" >&2
  sleep 1
  switches_of "$pulse" >"$work/pswitches0"
  p0=$(cpu_seconds_of "$pulse")
  t0=$(now)
  sleep "$seconds"
  p1=$(cpu_seconds_of "$pulse")
  t1=$(now)
  switches_of "$pulse" >"$work/pswitches1"
  wakeups "idle-$1:pulseaudio" "$work/pswitches0" "$work/pswitches1" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')"
  idle_pulse=$(share "$p0" "$p1" "$t0" "$t1")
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
: >"$work/wakeups"
# tarvek_run SIGNAL SCALE and cava_run SIGNAL SCALE: one steady-state count
# each; set t_own t_x t_rss and c_own c_x.
tarvek_run() {
  tarvek_run_once "$@"
  if grep -q "unavailable" "$work/tarvek-err.log"; then fail "tarvek could not capture" tarvek-err.log; fi
}
tarvek_run_once() {
  echo "tarvek: $1, scale $2, $run_seconds s" >&2
  start=$(now)
  timeout -s KILL $((run_seconds + 30)) "$tarvek" --dir "$run_dir" --line capture --scale "$2" \
    --frames $((run_seconds * fps)) >"$work/tarvek.log" 2>"$work/tarvek-err.log" &
  measured=$!
  steady "$measured" "$start" "tarvek-$1-$2" tarvek
  t_own=$own t_x=$xshare t_rss=$rss t_p=$pshare
  wait "$measured" || fail "tarvek ended with status $?" tarvek-err.log
  measured=""
}
cava_run() {
  local cols=$((84 * $2)) rows=$((34 * $2))
  printf '[general]\nframerate = %d\n\n[input]\nmethod = pulse\nsource = tvk.monitor\n\n[output]\nmethod = ncurses\n' \
    "$fps" >"$work/cava.conf"
  echo "cava: $1, xterm ${cols}x$rows (Monospace 9), $run_seconds s" >&2
  start=$(now)
  xterm -fa Monospace -fs 9 -geometry "${cols}x$rows+0+0" -bg black -fg white -e \
    timeout --foreground -s INT "$run_seconds" cava -p "$work/cava.conf" >"$work/xterm.log" 2>&1 &
  measured=$!
  steady "$measured" "$start" "cava-$1-$2" xterm cava
  c_own=$own c_x=$xshare c_p=$pshare
  wait "$measured" || fail "xterm ended with status $?" xterm.log
  measured=""
}
for round in $(seq "$rounds"); do
  for signal in $signals; do
    play "$signal"
    pulse_baseline "$signal"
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
      # The sound server's share above its idle baseline, on each side.
      t_s=$(awk -v p="$t_p" -v i="$idle_pulse" 'BEGIN { printf "%.2f", p - i }')
      c_s=$(awk -v p="$c_p" -v i="$idle_pulse" 'BEGIN { printf "%.2f", p - i }')
      echo "$signal $scale $t_own $t_x $t_rss $c_own $c_x $round $t_s $c_s $idle_pulse" >>"$results"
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
# Both centred on the screen at scale 1: tarvek's bars' lowest rows (the
# picture's rows 470, 478, 486 over the spectrum's 512 columns from x = 80),
# cava's bottom rows over the xterm's whole width (its bars grow from the
# bottom line). The probe plays its own onsets into the sink.
read -r screen_w screen_h < <(xdpyinfo 2>/dev/null | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }') ||
  true
[ -n "${screen_w:-}" ] || { screen_w=2100; screen_h=1600; }
left=$(((screen_w - 672) / 2)) top=$(((screen_h - 512) / 2))
: >"$work/latency-tarvek"
: >"$work/latency-cava"
tarvek_latency() {
  echo "sound to screen: tarvek, $onsets onsets" >&2
  timeout -s KILL 120 "$tarvek" --dir "$run_dir" --line capture --scale 1 >"$work/tarvek.log" 2>"$work/tarvek-err.log" &
  measured=$!
  sleep 3
  "$work/window_probe" latency $((left + 80)) 512 "$((top + 470)),$((top + 478)),$((top + 486))" tvk "$onsets" \
    >"$work/latency" 2>>"$work/probe.log" || fail "the latency probe failed on tarvek" probe.log latency
  grep '^onset' "$work/latency" >>"$work/latency-tarvek"
  kill -TERM "$(find_named "$measured" tarvek | head -1)" 2>/dev/null || true
  wait "$measured" 2>/dev/null || true
  measured=""
}
cava_latency() {
  local geometry x y w h
  printf '[general]\nframerate = %d\n\n[input]\nmethod = pulse\nsource = tvk.monitor\n\n[output]\nmethod = ncurses\n' \
    "$fps" >"$work/cava.conf"
  echo "sound to screen: cava, $onsets onsets" >&2
  xterm -fa Monospace -fs 9 -geometry "84x34+$left+$top" -bg black -fg white -e \
    timeout --foreground -s INT 120 cava -p "$work/cava.conf" >"$work/xterm.log" 2>&1 &
  measured=$!
  sleep 3
  # The xterm's own size in pixels, as the X server has it.
  geometry=$(xwininfo -root -children 2>/dev/null | awk '/"XTerm"/ { print $(NF - 1); exit }')
  IFS='x+' read -r w h x y <<<"$geometry"
  [ -n "${h:-}" ] || fail "no xterm window for cava" xterm.log
  "$work/window_probe" latency "$x" "$w" "$((y + h - 3)),$((y + h - 7)),$((y + h - 12))" tvk "$onsets" \
    >"$work/latency" 2>>"$work/probe.log" || fail "the latency probe failed on cava" probe.log latency
  grep '^onset' "$work/latency" >>"$work/latency-cava"
  kill -TERM "$measured" 2>/dev/null || true
  wait "$measured" 2>/dev/null || true
  measured=""
}
for round in $(seq "$rounds"); do
  if [ $((round % 2)) = 1 ]; then
    tarvek_latency
    cava_latency
  else
    cava_latency
    tarvek_latency
  fi
done

# ----------------------------------------------------------------- summary
echo
echo "CPU, % of one core in steady state (own + X server's share + the sound server's above its idle baseline), each round:"
awk '{
  t = $3 + $4 + $9; c = $6 + $7 + $10
  printf "  round %s  %-5s scale %s: tarvek %5.2f + X %5.2f + sound %5.2f = %5.2f   cava+xterm %5.2f + X %5.2f + sound %5.2f = %5.2f   ratio %.2f (%.2f without the sound server)   sound server idle %.2f   tarvek RSS %d KiB\n",
    $8, $1, $2, $3, $4, $9, t, $6, $7, $10, c, (c > 0 ? t / c : 0), ($6 + $7 > 0 ? ($3 + $4) / ($6 + $7) : 0), $11, $5
}' "$results"
echo "medians over $rounds round(s), and the ratio's range; with the sound server counted, then without:"
for signal in $signals; do
  for scale in $scales; do
    sel() { awk -v s="$signal" -v k="$scale" "\$1 == s && \$2 == k { print $1 }" "$results" | median; }
    range() { awk -v s="$signal" -v k="$scale" "\$1 == s && \$2 == k && $2 > 0 { r = ($1) / ($2); if (n++ == 0 || r < lo) lo = r; if (r > hi) hi = r } END { printf \"%.2f-%.2f\", lo, hi }" "$results"; }
    rss_med=$(sel '$5')
    printf '  %-5s scale %s: tarvek %5.2f   cava+xterm %5.2f   ratio %.2f (%s);   without: tarvek %5.2f   cava+xterm %5.2f   ratio %.2f (%s)   tarvek RSS %d KiB\n' \
      "$signal" "$scale" "$(sel '$3 + $4 + $9')" "$(sel '$6 + $7 + $10')" \
      "$(sel '($6 + $7 + $10 > 0 ? ($3 + $4 + $9) / ($6 + $7 + $10) : 0)')" "$(range '$3 + $4 + $9' '$6 + $7 + $10')" \
      "$(sel '$3 + $4')" "$(sel '$6 + $7')" "$(sel '($6 + $7 > 0 ? ($3 + $4) / ($6 + $7) : 0)')" \
      "$(range '$3 + $4' '$6 + $7')" "$rss_med"
  done
done
echo "wake-ups a second by thread (median over the rounds; the sound server's under each side's run):"
sort -k1,1 -k2,2 -k3,3n "$work/wakeups" | awk '
  function flush() { if (n) printf "  %-28s %-16s %7.1f\n", who, name, (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2) }
  $1 != who || $2 != name { flush(); who = $1; name = $2; n = 0 }
  { v[++n] = $3 }
  END { flush() }'
echo "first picture (median of 5): tarvek $first_tarvek ms, minimal SDL program $first_minimal ms, ratio $(awk -v a="$first_tarvek" -v b="$first_minimal" 'BEGIN { printf "%.2f", a / b }')"
lat_median() { awk '{ print $3 }' "$1" | median; }
lat_range() { awk '{ print $3 }' "$1" | sort -n | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
lat_t=$(lat_median "$work/latency-tarvek") lat_c=$(lat_median "$work/latency-cava")
echo "sound to screen, medians over $(wc -l <"$work/latency-tarvek") and $(wc -l <"$work/latency-cava") onsets ($rounds round(s)):" \
  "tarvek $lat_t ms ($(lat_range "$work/latency-tarvek")), cava $lat_c ms ($(lat_range "$work/latency-cava")), ratio" \
  "$(awk -v a="$lat_t" -v b="$lat_c" 'BEGIN { printf "%.2f", a / b }')"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
