#!/usr/bin/env bash
# Demo of the update window: a program folder at patch level 12 with a package waiting in
# Download/update.ovix (made by ovixpack: a new main client and a library, patch level 13,
# a Chinese notice). On a private X server the launcher shows its window with the notice; a
# click on RUN (xdotool) installs the package with the bar moving, deletes it and starts the
# new main client and the updater. A screenshot of the window is left in the build folder.
# usage: scripts/demo/update-window.sh BUILD_FOLDER
set -euo pipefail

build="$(cd "${1:?usage: $0 BUILD_FOLDER}" && pwd)"
demo_name=update-window.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
launcher="$build/launcher/Ovix"
ovixpack="$build/tools/ovixpack/ovixpack"
demo_require_programs "$launcher" "$ovixpack"
demo_require_tools Xvfb xdotool import

demo="$(mktemp -d /tmp/ovix-window-demo-XXXXXX)"
programs="$demo/programs"
export OVIX_RUNTIME_DIR="$demo/run"
export OVIX_OEMCP=936
export XDG_RUNTIME_DIR="$demo/xdg"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM
screenshot="$build/update-window-demo.png"

cleanup() {
    demo_stop_processes
    rm -rf "$demo"
}
trap cleanup EXIT

mkdir -p "$programs" "$demo/new/lib"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$launcher" "$programs/Ovix"
stand_in() {  # stand_in FILE NAME
    cat > "$1" <<SCRIPT
#!/bin/sh
echo "  [$2] started, show command \$OVIX_SHOW_COMMAND, working folder \$PWD"
SCRIPT
    chmod 755 "$1"
}
stand_in "$programs/Ovixmain" "Ovixmain, old version"
stand_in "$programs/Pullpatch" "Pullpatch"
stand_in "$demo/new/Ovixmain" "Ovixmain, new version"
head -c 5000000 /dev/urandom > "$demo/new/lib/libcodec.so"
printf '<upcontrol>\r\n  <patch version="12"/>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n' \
    > "$programs/conupdate.cfg"
printf '本次更新：\r\n1. 通话更清晰\r\n2. 修正若干问题' > "$demo/notice.txt"
mkdir -p "$programs/Download"
"$ovixpack" --patch 13 --scontent "$demo/notice.txt" "$demo/new" "$programs/Download/update.ovix"

demo_start_xvfb "$demo" 800x500x24

echo "program folder: $programs (patch level 12), X server $DISPLAY"
echo "== the launcher starts and finds the package"
"$programs/Ovix" &
launcher_pid=$!
pids+=("$launcher_pid")
window=""
for _ in $(seq 100); do
    window="$(xdotool search --onlyvisible --name OvixUpdate 2>/dev/null | head -1)" && [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || { echo "$demo_name: the update window did not appear" >&2; exit 1; }
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "  update window ${WIDTH}x${HEIGHT} at $X,$Y, title \"$(xdotool getwindowname "$window")\""
sleep 0.3
import -window root -crop "$((WIDTH + 24))x$((HEIGHT + 24))+$((X - 12))+$((Y - 12))" "$screenshot"
echo "  screenshot: $screenshot"
echo "== RUN is clicked"
xdotool mousemove --sync $((X + 341 + 37)) $((Y + 162 + 14)) click 1
demo_wait_for_exit "$launcher_pid" 200
sleep 0.3  # the started programs print from their own processes
echo "== after the installation"
echo "  package: $([[ -e "$programs/Download/update.ovix" ]] && echo still there || echo deleted)"
echo "  conupdate.cfg: $(tr -d '\r\n' < "$programs/conupdate.cfg")"
echo "  installed:"
(cd "$programs" && ls -l Ovixmain lib/libcodec.so | awk '{print "    " $1, $5, $NF}')
