#!/bin/sh
# Runs Windows programs under Wine for ctest.
#   wine-run.sh PREFIX win32|win64 PROGRAM [ARGS]   runs one program
#   wine-run.sh PREFIX win32|win64 --start          makes the prefix if needed, keeps its
#                                                   wineserver (and Wine's services) running
#   wine-run.sh PREFIX win32|win64 --stop           ends the wineserver and every Wine process
# The prefix is private to the build folder: made once (wineboot takes 10-20 s), reused by
# every later run. Exit 77 (ctest's "skipped") when this machine cannot start the Wine loader
# the programs need.
set -eu
prefix=$1
arch=$2
shift 2

export WINEPREFIX="$prefix" WINEARCH="$arch" WINEDEBUG=-all
# No Mono or Gecko installers, no menu entries, no windows: CI runs as root without a display.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

# Debian's loaders: wine (i386, from wine32:i386) and wine64.
if [ "$arch" = win32 ]; then
    loader=/usr/lib/wine/wine
else
    loader=/usr/lib/wine/wine64
fi
server=/usr/lib/wine/wineserver
export WINELOADER="$loader" WINESERVER="$server"

if [ "${1:-}" = --stop ]; then
    [ -d "$prefix" ] && "$server" -k 2>/dev/null || true
    exit 0
fi
if ! "$loader" --version >/dev/null 2>&1; then
    echo "wine-run: $loader cannot start on this machine; skipped" >&2
    exit 77
fi

mkdir -p "$prefix"
if [ "${1:-}" = --start ]; then
    # A server that stays until --stop, or 30 s after its last program should ctest be
    # interrupted: later programs skip the start of Wine's own services. Status 2 means one
    # runs already.
    "$server" -p30 </dev/null >/dev/null 2>&1 || [ $? -eq 2 ]
fi
(
    flock 9
    if [ ! -f "$prefix/.ovix-ready" ]; then
        # Wine's services outlive wineboot: they must not hold the lock (fd 9).
        "$loader" wineboot --init </dev/null >/dev/null 2>&1 9>&-
        touch "$prefix/.ovix-ready"
    fi
) 9>"$prefix.lock"

if [ "${1:-}" = --start ]; then
    exit 0
fi
exec "$loader" "$@"
