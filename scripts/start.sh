#!/usr/bin/env bash
# Builds Tarvek and starts the analyser in the build's run folder. Without a
# display it renders a short headless run of the demo input into a PNG instead.
# The build says a line per stage; its whole output is in build/start.log.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
bash scripts/install-deps.sh run
mkdir -p build
log=$PWD/build/start.log
: >"$log"
stage "$log" "configuring build/" cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
stage "$log" "building tarvek" cmake --build build -j "$(nproc)" --target tarvek run_folder
cd build/run
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  shot="$PWD/tarvek-demo.png"
  echo "No display found: rendering a headless demo run into $shot"
  exec ../tarvek --headless --line demo --mic silence --frames 150 --screenshot "$shot" "$@"
fi
exec ../tarvek "$@"
