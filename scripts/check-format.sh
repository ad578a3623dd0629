#!/usr/bin/env bash
# Fails when a tracked C or C++ source differs from what clang-format (the repository's
# .clang-format) makes of it. `clang-format -i FILE` fixes a file.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' |
    xargs -0 --no-run-if-empty clang-format --dry-run -Werror
