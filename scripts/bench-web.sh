#!/usr/bin/env bash
# The browser edition's frame benchmarks against the native ones, the live
# page's program time per frame against a native frame on the same inputs in
# headless Chromium, and the page's size.
#   bash scripts/bench-web.sh [BEFORE_SITE]   also measure another build's page
set -euo pipefail
cd "$(dirname "$0")/.."
TARVEK_WEB_SERVE=0 bash scripts/web.sh >/dev/null
bash scripts/install-deps.sh bench
cmake -S . -B build-bench -DTARVEK_BENCH=ON -DTARVEK_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-bench -j "$(nproc)" --target tarvek_bench >/dev/null
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
node bench.js "$PWD/../../build-bench/bench/tarvek_bench" "$@"
