#!/usr/bin/env bash
# Builds Tarvek and runs every test. Installs what the build needs first.
#   TARVEK_BUILD=dir      build folder (default build)
#   TARVEK_SANITIZE=1     AddressSanitizer + UndefinedBehaviorSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test dos
build=${TARVEK_BUILD:-build}
sanitize=OFF
if [ "${TARVEK_SANITIZE:-0}" = "1" ]; then sanitize=ON; fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEK_SANITIZE=$sanitize -DTARVEK_TESTS=ON \
  -DTARVEK_WERROR=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$(nproc)"
