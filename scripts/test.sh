#!/usr/bin/env bash
# Installs what is missing, checks the formatting and that every path the documentation names
# exists, then builds (warnings as errors) and runs the whole test suite in the default build,
# under AddressSanitizer + UndefinedBehaviorSanitizer, and under ThreadSanitizer.
# OVIX_TEST_PRESETS picks other presets (for instance OVIX_TEST_PRESETS=default for a quick run);
# extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/deps.sh"
echo "=== formatting"
"$root/scripts/check-format.sh"
echo "=== documentation paths"
"$root/scripts/check-doc-links.py"
presets="${OVIX_TEST_PRESETS:-default asan tsan}"
for preset in $presets; do
    echo "=== $preset: configure, build, test"
    cmake --preset "$preset" -DOVIX_WERROR=ON >/dev/null
    cmake --build --preset "$preset" -j"$(nproc)"
    if [[ "$preset" == default ]]; then
        echo "=== naming"
        "$root/scripts/check-naming.sh" "$root/build/default"
    fi
    ctest --preset "$preset" -j"$(nproc)" "$@"
done
