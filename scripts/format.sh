#!/usr/bin/env bash
# Formats the C++ sources with the repository's .clang-format, or with
# --check only reports the files that are not formatted (and fails).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh format
mode=(-i)
if [ "${1:-}" = "--check" ]; then mode=(--dry-run --Werror); fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format "${mode[@]}"
else
  find src tools tests fuzz bench \( -name '*.cpp' -o -name '*.h' \) -print0 |
    xargs -0 clang-format "${mode[@]}"
fi
