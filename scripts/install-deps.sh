#!/usr/bin/env bash
# Installs the Debian packages that a use of Tarvek needs, when missing:
#   install-deps.sh SET...
# run    build and run the analyser: compiler, CMake, SDL2, libsndfile,
#        libsamplerate, libpng, libpulse (the sound server's source names)
# test   run, plus GoogleTest and what the tests drive: a private X server
#        (and xwininfo to see its windows), a private PulseAudio server, sox
#        for test tones, and the package set's tools, with which the tests
#        check the package, plus desktop-file-validate, man and rsvg-convert
# package  run, plus what scripts/package.sh needs to make and check the .deb:
#        dpkg-buildflags, dpkg-deb and dpkg-shlibdeps, file (with which CPack
#        finds the binaries whose libraries it looks up) and lintian
# fuzz   run, plus Debian's clang and its libFuzzer runtime
# format clang-format, for scripts/format.sh
# bench  run, plus Google Benchmark, FFTW and the window benchmark's peer
#        analyser, terminal and screenshots
# web    the browser edition: Emscripten, Chromium, node and npm
# dos    the DOS edition (scripts/dos.sh): clang, GNU ld, zip, mtools for the
#        floppy image, and for its tests DOSBox under a private X server
#        driven by xdotool
# Safe to run again: packages already present are left alone. It prints the
# packages it installs and a progress line; apt's and dpkg's own output goes
# to a log that is shown, with its name, only when the install fails.
set -euo pipefail
if [ $# -eq 0 ]; then
  echo "usage: install-deps.sh run|test|package|fuzz|format|bench|web|dos..." >&2
  exit 64
fi
run=(cmake g++ make pkg-config libsdl2-dev libsndfile1-dev libpng-dev libsamplerate0-dev
  libpulse-dev)
package=(dpkg-dev file lintian)
packages=()
for set in "$@"; do
  case $set in
    run) packages+=("${run[@]}") ;;
    test)
      packages+=("${run[@]}" googletest libgtest-dev libgmock-dev
        xvfb xauth pulseaudio pulseaudio-utils sox openbox xdotool wmctrl imagemagick jq
        x11-utils desktop-file-utils man-db librsvg2-bin "${package[@]}") ;;
    package) packages+=("${run[@]}" "${package[@]}") ;;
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
      echo "install-deps.sh: unknown set '$set' (run, test, package, fuzz, format, bench, web or dos)" >&2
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
export DEBIAN_FRONTEND=noninteractive
log=$(mktemp "${TMPDIR:-/tmp}/tarvek-install.XXXXXX.log")
echo "installing: ${missing[*]}"
failed() {
  echo "install-deps.sh: $1 failed; the end of its log, $log:" >&2
  tail -n 25 "$log" >&2
  exit 1
}
$SUDO apt-get update -q >>"$log" 2>&1 || failed "apt-get update"
# With their dependencies: the number apt will unpack and set up.
total=$($SUDO apt-get install -s -y --no-install-recommends "${missing[@]}" 2>>"$log" | grep -c '^Inst ') ||
  failed "apt-get install"
# apt reports its progress on the status descriptor: a line per file fetched
# and per package unpacked and set up. On a terminal one line shows it as it
# goes; elsewhere it is said once, at the end.
progress() {
  local kind package message unpacked=0 configured=0 shown=""
  declare -A seen=()
  while IFS=: read -r kind package _ message; do
    case $kind:$message in
      dlstatus:Retrieving*) shown="fetching${message#Retrieving}" ;;
      pmstatus:Unpacking*) [ -n "${seen[u$package]:-}" ] || unpacked=$((unpacked + 1)) seen[u$package]=1
        shown="unpacking $((unpacked < total ? unpacked : total)) of $total" ;;
      pmstatus:Installed*) [ -n "${seen[i$package]:-}" ] || configured=$((configured + 1)) seen[i$package]=1
        shown="set up $((configured < total ? configured : total)) of $total packages" ;;
      *) continue ;;
    esac
    if [ -t 1 ]; then printf '\r\033[K%s' "$shown"; fi
  done
  if [ -t 1 ]; then printf '\r\033[K'; fi
}
status=0
{ $SUDO apt-get install -y -q --no-install-recommends -o APT::Status-Fd=3 "${missing[@]}" \
  3>&1 >>"$log" 2>&1 | progress; } || status=$?
[ "$status" -eq 0 ] || failed "apt-get install"
echo "installed $total packages"
rm -f "$log"
