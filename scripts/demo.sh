#!/usr/bin/env bash
# Installs what is missing, builds the suite and runs its end-to-end journey on 127.0.0.1
# (scripts/demo/journey.sh): install, update, update window, agent, web call.
# The separate acts stay available: scripts/demo/run-demo.sh BUILD_FOLDER.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
"$root/scripts/deps.sh"
cmake --preset default >/dev/null
cmake --build --preset default -j"$(nproc)"
exec "$root/scripts/demo/journey.sh" "$root/build/default"
