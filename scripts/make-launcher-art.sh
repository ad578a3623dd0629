#!/bin/sh
# Re-makes the launcher's artwork (launcher/ui/art) from its drawing program.
# usage: scripts/make-launcher-art.sh [BUILD_FOLDER]   (default build/default)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/default}
cmake --build "$build" --target launcherart
QT_QPA_PLATFORM=offscreen "$build/tools/launcherart/launcherart" "$root/launcher/ui/art"
