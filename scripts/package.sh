#!/usr/bin/env bash
# Builds the Debian package: installs what it needs first, builds a release
# in build-package/ with Debian's build flags (hardening included), makes the
# .deb with CPack (binaries stripped) and checks it with lintian. A line per
# stage; the whole output is in build-package/package.log.
#   TARVEK_PACKAGE_BUILD=dir   build folder (default build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/stage.sh
bash scripts/install-deps.sh package
build=${TARVEK_PACKAGE_BUILD:-build-package}
mkdir -p "$build"
log=$PWD/$build/package.log
: >"$log"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
flags() { dpkg-buildflags --get "$1"; }
stage "$log" "configuring $build/ (release, Debian's build flags)" \
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTARVEK_TESTS=OFF -DTARVEK_WERROR=OFF \
  "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" \
  "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)"
stage "$log" "building" cmake --build "$build" -j "$(nproc)"
rm -f "$build"/tarvek_*.deb
stage "$log" "making the package" cpack -G DEB --config "$build/CPackConfig.cmake" -B "$build"
deb=$(ls "$build"/tarvek_*.deb)
stage "$log" "checking it with lintian" lintian --pedantic --fail-on error,warning "$deb"
# Every tag lintian found, informational ones included.
grep -E '^[EWIPX]: ' "$log" || true
echo "built $deb; install it with: sudo apt install ./$deb"
