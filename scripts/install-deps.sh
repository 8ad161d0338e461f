#!/usr/bin/env bash
# Installs the Debian packages that a use of Tarvek needs, when missing:
#   install-deps.sh SET...
# run    build and run the analyser: compiler, CMake, SDL2, libsndfile,
#        libsamplerate, libpng, libpulse (the sound server's source names)
# test   run, plus GoogleTest and what the tests drive: a private X server
#        (and xwininfo to see its windows), a private PulseAudio server, sox
#        for test tones, and the tools that check the package
#        (desktop-file-validate, man, dpkg-deb and dpkg-shlibdeps, and file,
#        with which CPack finds the binaries whose libraries it looks up)
# fuzz   run, plus Debian's clang and its libFuzzer runtime
# format clang-format, for scripts/format.sh
# bench  run, plus Google Benchmark, FFTW and the window benchmark's peer
#        analyser, terminal and screenshots
# web    the browser edition: Emscripten, Chromium, node and npm
# dos    the DOS edition (scripts/dos.sh): clang, GNU ld, zip, mtools for the
#        floppy image, and for its tests DOSBox under a private X server
#        driven by xdotool
# Safe to run again: packages already present are left alone.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: install-deps.sh run|test|fuzz|format|bench|web|dos..." >&2
  exit 64
fi
run=(cmake g++ make pkg-config libsdl2-dev libsndfile1-dev libpng-dev libsamplerate0-dev
  libpulse-dev)
packages=()
for set in "$@"; do
  case $set in
    run) packages+=("${run[@]}") ;;
    test)
      packages+=("${run[@]}" googletest libgtest-dev libgmock-dev
        xvfb xauth pulseaudio pulseaudio-utils sox openbox xdotool wmctrl imagemagick
        x11-utils desktop-file-utils man-db dpkg-dev file) ;;
    fuzz) packages+=("${run[@]}" clang libclang-rt-dev) ;;
    format) packages+=(clang-format) ;;
    bench)
      packages+=("${run[@]}" libbenchmark-dev libfftw3-dev
        xvfb xauth pulseaudio pulseaudio-utils sox cava time xterm imagemagick x11-utils
        libpulse-dev libx11-dev) ;;
    # The browser edition: Emscripten, Chromium for its tests, node and npm
    # for playwright-core. A node that came with its own npm needs no
    # Debian npm.
    web)
      packages+=(cmake make emscripten chromium python3)
      if ! command -v node >/dev/null; then packages+=(nodejs); fi
      if ! command -v npm >/dev/null; then packages+=(npm); fi ;;
    dos) packages+=(clang binutils zip mtools dosbox xvfb xauth xdotool) ;;
    *)
      echo "install-deps.sh: unknown set '$set' (run, test, fuzz, format, bench, web or dos)" >&2
      exit 64 ;;
  esac
done
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    case " ${missing[*]} " in *" $p "*) ;; *) missing+=("$p") ;; esac
  fi
done
if [ ${#missing[@]} -eq 0 ]; then exit 0; fi
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
