#!/usr/bin/env bash
# Builds the DOS edition of Tarvek: build-dos/TARVEK/ (TARVEK.EXE, SETUP.EXE,
# the help pages, a CONFIG.TVK for a card at 220h, IRQ 5, DMA 1, README.TXT),
# build-dos/TARVEK.ZIP and build-dos/TARVEK.IMG (a 1.44 MB data floppy).
# Installs what the build needs first. The native tools that make the help
# pages and the default CONFIG.TVK are built in build-dos too.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh run dos
out=$PWD/build-dos
cmake -S . -B build-dos -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEK_TESTS=OFF -DTARVEK_WERROR=ON \
  -DTARVEK_DOS_DIR="$out" >/dev/null
cmake --build build-dos -j "$(nproc)" --target dos
echo "The DOS edition: $out/TARVEK/ ($(stat -c %s "$out/TARVEK/TARVEK.EXE") bytes TARVEK.EXE)," \
  "$out/TARVEK.ZIP, $out/TARVEK.IMG"
