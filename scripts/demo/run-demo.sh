#!/usr/bin/env bash
# The suite's separate demo acts on 127.0.0.1, one per program (the journey that joins them is
# scripts/demo/journey.sh). Argument: the build folder.
#   1. The main client drives the tunnel agent through its automation object; a real SIP
#      request travels softphone -> agent -> tunnel -> SIP server and its answer comes back.
#   2. The updater fetches a package and the new launcher from nginx and tells the main client.
#   3. The launcher starts the main client and the updater, then hands over to the running one.
#   4. The launcher finds a package, shows its update window, and RUN installs it.
set -euo pipefail
build="$(cd "${1:?usage: run-demo.sh BUILD_FOLDER}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

act() {
    echo
    echo "=================== $1 ==================="
}

act "1. Tunnel agent driven by the main client"
"$here/agent.sh" "$build"
act "2. Update check against nginx"
"$here/update.sh" "$build"
act "3. Launcher start-up and hand-over"
"$here/launcher.sh" "$build"
act "4. Update window: notice, RUN, installation"
"$here/update-window.sh" "$build"
echo
echo "Demo finished: agent, updater, launcher and update window all did their part."
