#!/usr/bin/env bash
# Builds the browser edition and runs its tests in headless Chromium
# (Debian's, driven by playwright-core from tests/web's lock file). Where a
# native build is in build/ (TARVEK_BUILD), the tests compare with it.
set -euo pipefail
cd "$(dirname "$0")/.."
TARVEK_WEB_SERVE=0 bash scripts/web.sh
export TARVEK_NATIVE_BUILD="$PWD/${TARVEK_BUILD:-build}"
cd tests/web
npm ci --no-audit --no-fund --loglevel=error
node --test --test-reporter=spec
