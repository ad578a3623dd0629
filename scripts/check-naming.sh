#!/usr/bin/env bash
# Checks the member-name rule (.clang-tidy) over every tracked C++ source of a configured and
# built tree: scripts/check-naming.sh build/default. Fails on the first file that breaks it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:?usage: check-naming.sh BUILD_FOLDER}" && pwd)"
cd "$root"
# Sources of the compile database that live in the tree (generated ones under the build folder
# are not ours to name).
python3 - "$build/compile_commands.json" "$root" >"$build/naming-sources.txt" <<'PY'
import json, sys
database, root = sys.argv[1], sys.argv[2]
files = sorted({e["file"] for e in json.load(open(database))
                if e["file"].startswith(root + "/") and "/build/" not in e["file"]})
print("\n".join(files))
PY
folders="agent|updater|launcher|config|common|platform|webcall|tools|tests|bench"
xargs -a "$build/naming-sources.txt" -n 8 -P "$(nproc)" \
    clang-tidy -p "$build" --quiet --extra-arg=-w --header-filter="^$root/($folders)/" 2>/dev/null
echo "naming: $(wc -l <"$build/naming-sources.txt") sources checked"
