#!/usr/bin/env bash
# End to end, as a user sees the window on a 1366x768 desktop with a window
# manager (Xvfb, openbox), driven by xdotool and wmctrl: the window opens
# whole on the screen at the scale that fits, its title names the inputs and
# the capture device that is missing; resized, maximised and fullscreen, the
# picture keeps 4:3 in the middle with black bars; Alt+Enter and F11 go
# fullscreen and back; Ctrl+F5 writes a new PNG in the pictures folder and
# names it on standard error. With a --scale too large for the screen, and on
# a 320x200 screen, the window opens at the largest size that fits, wholly on
# the screen. A message box goes with its process, at a signal or SIGKILL.
#   window_e2e.sh TARVEK_BINARY RUN_DIR
# Exit 77 (skipped) when Xvfb, openbox, xdotool, wmctrl or ImageMagick is
# missing.
set -uo pipefail
# The window's title is UTF-8: xprop and xwininfo show it as such only in a
# UTF-8 locale (in the C locale they print escapes or a conversion failure).
export LC_ALL=C.UTF-8
tarvek=$1
run_dir=$2
for tool in Xvfb openbox xdotool wmctrl xprop xwininfo import; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is missing"; exit 77; }
done
work=$(mktemp -d /tmp/tarvek-window-e2e.XXXXXX)
xvfb="" wm="" run="" small=""
cleanup() {
  [ -n "$run" ] && kill -9 "$run" 2>/dev/null
  [ -n "$small" ] && kill "$small" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for f in "$work"/err "$work"/*.log; do [ -s "$f" ] && { echo "--- $f"; tail -20 "$f"; }; done
  exit 1
}

Xvfb -displayfd 3 -screen 0 1366x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -1 "$work/display")"
export HOME=$work XDG_CONFIG_HOME=$work/config
# No sound driver at all: the capture device of the line input is missing.
export SDL_AUDIODRIVER=no-such-driver SDL_VIDEODRIVER=x11
export DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/tarvek-test-bus
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.05; done
wmctrl -m >/dev/null 2>&1 || fail "openbox did not start"

"$tarvek" --dir "$run_dir" --line capture --mic silence >"$work/out" 2>"$work/err" &
run=$!
win=""
# Up to 15 s on a loaded machine; a run that ends first says so.
for _ in $(seq 300); do
  win=$(xdotool search --onlyvisible --classname tarvek 2>/dev/null | head -1)
  [ -n "$win" ] && break
  if ! kill -0 "$run" 2>/dev/null; then
    status=0
    wait "$run" || status=$?
    fail "tarvek ended with $status before its window showed"
  fi
  sleep 0.05
done
[ -n "$win" ] || fail "no window within 15 s"

# geometry: the client's position and size on the screen.
geometry() {
  xwininfo -id "$win" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
    /Width:/ { w = $NF } /Height:/ { h = $NF } END { if (w) print x, y, w, h }'
}
# row X Y W: the first and last non-black screen columns of screen row Y
# between X and X + W.
row() {
  import -window root -crop "${3}x1+$1+$2" +repage txt:- 2>/dev/null | awk -F'[,:]' -v x="$1" '
    NR > 1 && $0 !~ /#000000/ { if (first == "") first = $1 + x; last = $1 + x }
    END { print first, last }'
}
# until SECONDS TEST...: runs TEST until it succeeds, for up to SECONDS.
until_true() {
  local tries=$(($1 * 10))
  shift
  for _ in $(seq "$tries"); do "$@" && return 0; sleep 0.1; done
  return 1
}
# centred X Y W H: the picture in the client area X,Y,WxH is 4:3 (with its
# border: 672:512) and centred, bars black on either side or above/below.
centred() {
  local x=$1 y=$2 w=$3 h=$4 first last width
  read -r first last < <(row "$x" $((y + h / 2)) "$w")
  [ -n "$first" ] || return 1
  width=$((last - first + 1))
  local left=$((first - x)) right=$((x + w - 1 - last))
  local want=$(((h * 672 + 256) / 512))
  [ "$want" -gt "$w" ] && want=$w
  [ $((left - right)) -le 1 ] && [ $((right - left)) -le 1 ] &&
    [ $((width - want)) -le 2 ] && [ $((want - width)) -le 2 ]
}

# Opens whole on the screen at the scale that fits 1366x768: 1.
until_true 3 test -n "$(geometry)" || fail "no geometry"
read -r x y w h < <(geometry)
[ "$w" = 672 ] && [ "$h" = 512 ] || fail "window $w x $h, not 672 x 512"
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1366 ] && [ $((y + h)) -le 768 ] ||
  fail "the window is not whole on the screen: $w x $h at $x,$y"
until_true 5 centred "$x" "$y" "$w" "$h" || fail "the picture does not fill the window"

# The title names the inputs and the missing device.
title() { xprop -id "$win" _NET_WM_NAME; }
until_true 5 sh -c "xprop -id $win _NET_WM_NAME | grep -q 'line: capture (no device) · cd: demo · mic: silence'" ||
  fail "title: $(title)"

# Resized, wider than 4:3: bars left and right.
xdotool windowsize "$win" 1000 500
until_true 5 sh -c "xdotool getwindowgeometry $win | grep -q 'Geometry: 1000x500'" || fail "not resized"
read -r x y w h < <(geometry)
until_true 5 centred "$x" "$y" "$w" "$h" || fail "resized to $w x $h: the picture is not 4:3 in the middle"

# Maximised.
wmctrl -i -r "$win" -b add,maximized_vert,maximized_horz
until_true 5 sh -c "xdotool getwindowgeometry $win | grep -q 'Geometry: 1366x'" || fail "not maximised"
read -r x y w h < <(geometry)
until_true 5 centred "$x" "$y" "$w" "$h" || fail "maximised to $w x $h: the picture is not 4:3 in the middle"

# Alt+Enter: fullscreen, the whole screen, 4:3 in the middle; F11: back.
xdotool key --window "$win" alt+Return
until_true 5 sh -c "xprop -id $win _NET_WM_STATE | grep -q FULLSCREEN" || fail "Alt+Enter: not fullscreen"
until_true 5 sh -c "xdotool getwindowgeometry $win | grep -q 'Geometry: 1366x768'" || fail "fullscreen is not 1366x768"
until_true 5 centred 0 0 1366 768 || fail "fullscreen: the picture is not 4:3 in the middle"
xdotool key --window "$win" F11
until_true 5 sh -c "! xprop -id $win _NET_WM_STATE | grep -q FULLSCREEN" || fail "F11: still fullscreen"

# Ctrl+F5: a new PNG in the pictures folder, named on standard error.
# A key sent while the window manager still settles the window after
# fullscreen may be lost on the way, so it is sent again after a while.
for _ in 1 2 3; do
  xdotool key --window "$win" ctrl+F5
  until_true 3 sh -c "ls '$work/Pictures'/tarvek-*.png >/dev/null 2>&1" && break
done
shot=$(ls "$work/Pictures"/tarvek-*.png 2>/dev/null | head -1)
[ -n "$shot" ] || fail "Ctrl+F5: no screenshot"
grep -qx "tarvek: screenshot saved as $shot" "$work/err" || fail "Ctrl+F5: not named on standard error"
[ "$(head -c 4 "$shot" | tail -c 3)" = PNG ] || fail "the screenshot is not a PNG"

kill -TERM "$run"
wait "$run"
status=$?
run=""
[ "$status" -eq 143 ] || fail "SIGTERM: exit status $status"

# open_small WIDTH HEIGHT ARGS...: a run whose window must lie wholly inside a
# WIDTHxHEIGHT screen; win is its window.
open_small() {
  local width=$1 height=$2
  shift 2
  "$tarvek" --dir "$run_dir" --line silence --mic silence "$@" >"$work/out" 2>"$work/err" &
  run=$!
  win=""
  for _ in $(seq 300); do
    win=$(xdotool search --onlyvisible --classname tarvek 2>/dev/null | head -1)
    [ -n "$win" ] && break
    kill -0 "$run" 2>/dev/null || fail "$*: tarvek ended before its window showed"
    sleep 0.05
  done
  [ -n "$win" ] || fail "$*: no window within 15 s"
  until_true 3 test -n "$(geometry)" || fail "$*: no geometry"
  read -r x y w h < <(geometry)
  [ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le "$width" ] && [ $((y + h)) -le "$height" ] ||
    fail "$*: the window is not whole on the ${width}x$height screen: $w x $h at $x,$y"
}
end_small() {
  kill -TERM "$run"
  wait "$run"
  run=""
}

# --message-box: the box goes with its process. SIGTERM ends both within a
# second (143); SIGKILL to the process takes the box along.
# grep reads the whole tree: with pipefail, a grep -q that ends at the first
# match would fail the pipeline whenever xwininfo is still writing (SIGPIPE).
box_shown() { xwininfo -root -tree | grep '"Tarvek":' >/dev/null; }
for sig in TERM KILL; do
  "$tarvek" --message-box --headless --line bogus >"$work/out" 2>"$work/err" &
  run=$!
  until_true 10 box_shown || fail "--message-box: no box"
  kill -"$sig" "$run"
  until_true 1 eval '! kill -0 "$run" 2>/dev/null || ps -o stat= -p "$run" | grep -q Z' ||
    fail "--message-box: still running a second after SIG$sig"
  wait "$run"
  status=$?
  run=""
  [ "$sig" = KILL ] || [ "$status" -eq 143 ] || fail "--message-box: SIGTERM gave $status"
  until_true 2 eval '! box_shown' || fail "--message-box: the box outlived SIG$sig"
done

# --scale 3 (2016x1536) on 1366x768: the largest size that fits, said once.
open_small 1366 768 --scale 3
[ "$(grep -c 'tarvek: --scale 3 (2016x1536) does not fit the screen' "$work/err")" = 1 ] ||
  fail "--scale 3: not said once on standard error"
end_small

# A 320x200 screen of its own, without a window manager.
Xvfb -displayfd 4 -screen 0 320x200x24 -nolisten tcp -noreset 4>"$work/small" >"$work/small.log" 2>&1 &
small=$!
for _ in $(seq 100); do [ -s "$work/small" ] && break; sleep 0.05; done
[ -s "$work/small" ] || fail "the 320x200 Xvfb did not start"
export DISPLAY=":$(head -1 "$work/small")"
open_small 320 200
end_small
echo "PASS"
