#!/usr/bin/env bash
# The .deb that CPack makes, checked by lintian as Debian checks its own
# packages: no error and no warning, pedantic tags included. Skipped (77)
# where lintian is not installed (scripts/install-deps.sh test installs it).
#   package_lint_e2e.sh BUILD_DIR
set -uo pipefail
build=$1
command -v lintian >/dev/null || { echo "SKIP: no lintian"; exit 77; }
work=$(mktemp -d /tmp/tarvek-package-lint.XXXXXX)
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { echo "FAIL: cpack: $(tail -5 "$work/cpack.log")"; exit 1; }
deb=$(ls "$work"/tarvek_*.deb)
lintian --pedantic --display-info --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1
status=$?
grep -v '^running with root privileges' "$work/lintian.log"
[ "$status" -eq 0 ] || { echo "FAIL: lintian ended with $status"; exit 1; }
echo "PASS ($(basename "$deb"))"
