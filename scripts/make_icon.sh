#!/usr/bin/env bash
# Draws the desktop icon from the analyser's own screen: the oscilloscope's
# trace of a sine above, spectrum bars of noise below, cut from two headless
# screenshots and put together, at 48, 128 and 256 pixels
# (packaging/icons/SIZE/tarvek.png). Needs ImageMagick (convert).
#   scripts/make_icon.sh [BUILD]   (default build; tarvek built there)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
work=$(mktemp -d /tmp/tarvek-icon.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
run() { XDG_CONFIG_HOME=$work "$build/tarvek" --headless --dir "$build/run" --mic silence "$@" >/dev/null; }
# One period of the trace across 128 pixels; 16 bars 8 pixels wide.
run --line tone:350,1 --frames 40 --screenshot trace.png
run --line noise,0.9 --keys "F4 E Up Up Up Up Up Up Up Up @30" --frames 60 --screenshot bars.png
convert trace.png -crop 128x128+104+32 +repage -resize '128x64!' top.png
convert bars.png -crop 128x64+97+432 +repage bottom.png
convert top.png bottom.png -append +repage base.png
for size in 48 128 256; do mkdir -p "$root/packaging/icons/$size"; done
convert base.png -filter point -resize 256x256 -strip "$root/packaging/icons/256/tarvek.png"
convert base.png -strip "$root/packaging/icons/128/tarvek.png"
# At 48 pixels the one-pixel lines are thickened first, so that they show.
convert base.png -morphology Dilate Disk:1 -resize 48x48 -strip "$root/packaging/icons/48/tarvek.png"
echo "wrote packaging/icons/{48,128,256}/tarvek.png"
