#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture: a 1 kHz sine played into a
# private PulseAudio server's null sink and captured live from its monitor
# on the line input, headless, in real time, with the peak readout on.
#   scripts/readme_screenshot.sh [BUILD]   (default build; tarvek built there)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d /tmp/tarvek-screenshot.XXXXXX)
pids=()
cleanup() {
  local p
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work
export PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/state
export PULSE_SERVER=unix:$work/native PULSE_CLIENTCONFIG=$work/client.conf
export SDL_AUDIODRIVER=pulseaudio
printf 'autospawn = no\n' >"$work/client.conf"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no \
  -L "module-null-sink sink_name=tvk" \
  -L "module-native-protocol-unix auth-anonymous=1 socket=$work/native" \
  >"$work/pulseaudio.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
pactl set-default-sink tvk >/dev/null
pactl set-default-source tvk.monitor >/dev/null
sox -n -r 44100 -c 2 -b 16 "$work/tone.wav" synth 30 sine 1000 vol 0.5
paplay --device=tvk "$work/tone.wav" &
pids+=($!)
sleep 0.5

# Real time: the frames go as fast as the busy wait lets them, a few
# thousand a second; the capture gathers its cushion in the first of them.
"$build/tarvek" --headless --clock real --dir "$build/run" --line capture --mic silence \
  --keys "P @20000" --frames 20000 --screenshot "$root/docs/screenshot.png"
echo "wrote $root/docs/screenshot.png"
