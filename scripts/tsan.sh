#!/usr/bin/env bash
# The live-capture tests, the only code that runs on more than one thread,
# under ThreadSanitizer: the sample ring, capture through a device of the
# tests' own, through SDL's disk driver and through a private PulseAudio
# server.
#   TARVEK_TSAN_BUILD=dir   build folder (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
build=${TARVEK_TSAN_BUILD:-build-tsan}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARVEK_TSAN=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target session_tests host_tests
supp="$PWD/tests/host/tsan.supp"
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$supp${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
"$build/session_tests" --gtest_filter='SampleRing.*'
"$build/host_tests" --gtest_filter='DiskCapture.*:FakeCapture.*:PulseCapture.*'
