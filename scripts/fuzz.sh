#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan) and runs each for a
# bounded time; the inputs that found new coverage are added to fuzz/corpus. A crash, a sanitizer report or a hang fails the run. Each
# target's executions, speed and coverage are printed at its end.
#   TARVEK_FUZZ_SECONDS=N   seconds per target (default 48: six targets in about five minutes)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install-deps.sh fuzz
build=${TARVEK_FUZZ_BUILD:-build-fuzz}
seconds=${TARVEK_FUZZ_SECONDS:-48}
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVEK_FUZZ=ON -DTARVEK_TESTS=OFF -DTARVEK_WERROR=ON >/dev/null
targets=(fuzz_config fuzz_help fuzz_ports fuzz_keys fuzz_key_script fuzz_replay)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  [ -d "fuzz/corpus/$target" ] && cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  echo "fuzzing $target for ${seconds}s"
  (cd "$build" && "./fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
     -print_final_stats=1 "corpus/$target" 2>"$target.log") || {
    tail -60 "$build/$target.log"; echo "fuzzing $target failed"; exit 1; }
  # The last line of progress holds the coverage (edges, features) reached.
  done_line=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$build/$target.log" | tail -1 || true)
  runs=$(grep -E '^stat::number_of_executed_units' "$build/$target.log" | awk '{print $2}')
  speed=$(grep -E '^stat::average_exec_per_sec' "$build/$target.log" | awk '{print $2}')
  echo "$target: ${runs:-?} runs, ${speed:-?}/s; ${done_line#*DONE }"
  # Inputs that reached coverage the seeds did not join the seeds kept in
  # fuzz/corpus, so that the next run starts from there.
  mkdir -p "fuzz/corpus/$target"
  (cd "$build" && "./fuzz/$target" -merge=1 "$root/fuzz/corpus/$target" "corpus/$target" \
     2>>"$target.log") || { echo "merging the corpus of $target failed"; exit 1; }
done
echo "fuzzing: all targets ran clean"
