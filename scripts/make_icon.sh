#!/usr/bin/env bash
# Renders the desktop icon at every size the package installs from its one
# source, packaging/icons/tarvek.svg (the page's icon too): the
# oscilloscope's trace of a sine above, spectrum bars below. Writes
# packaging/icons/SIZE/tarvek.png; the install test checks that they match.
# Needs rsvg-convert (librsvg2-bin, in the test set).
#   scripts/make_icon.sh
set -euo pipefail
icons=$(cd "$(dirname "${BASH_SOURCE[0]}")/../packaging/icons" && pwd)
for size in 16 32 48 64 128 256; do
  mkdir -p "$icons/$size"
  rsvg-convert -w "$size" -h "$size" "$icons/tarvek.svg" -o "$icons/$size/tarvek.png"
done
echo "wrote packaging/icons/{16,32,48,64,128,256}/tarvek.png"
