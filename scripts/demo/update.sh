#!/usr/bin/env bash
# One update check end to end on 127.0.0.1: nginx serves a patch set made by "ovixpack
# release" (signed control file, packages and a new launcher, signed with a key made for the
# demo); the updater runs once from a fresh program folder with that key in ovix.ini; the
# stand-in main client shows the message that a package waits. Then a man in the middle
# answers with his own control file and launcher: the updater refuses them.
# Everything is removed at the end.
# Argument: the build folder (with Pullpatch, Ovixmain, ovix-sign and ovixpack built).
set -euo pipefail
build="$(cd "${1:?build folder}" && pwd)"
demo_name="update demo"
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

pullpatch="$build/updater/app/Pullpatch"
ovixmain="$build/tools/ovixmain/Ovixmain"
ovixsign="$build/tools/ovixsign/ovix-sign"
ovixpack="$build/tools/ovixpack/ovixpack"
demo_require_programs "$pullpatch" "$ovixmain" "$ovixsign" "$ovixpack"
demo_require_tools nginx curl python3 unzip

work="$(mktemp -d /tmp/ovix-update-demo-XXXXXX)"
cleanup() {
    demo_stop_processes
    rm -rf "$work"
}
trap cleanup EXIT

port="$(demo_free_port tcp)"

echo "== update server: nginx on 127.0.0.1:$port serving $work/www"
mkdir -p "$work/www" "$work/nginx" "$work/release12" "$work/release13"
# The launcher must be a program for this system; echo stands in for it here.
cp "$(type -P echo)" "$work/release12/Ovix"
printf 'release 12\n' >"$work/release12/readme.txt"
cp "$work/release12/Ovix" "$work/release13/Ovix"
printf '\nOvix launcher version 8\n' >>"$work/release13/Ovix"
printf 'release 13\n' >"$work/release13/readme.txt"
echo "== signed patch set: key pair made by ovix-sign, patch set by ovixpack release"
mkdir -m 0700 "$work/keys"
public_key="$("$ovixsign" keygen "$work/keys/update-secret.key")"
"$ovixpack" release --patch 13 --launcher-version 8 --key "$work/keys/update-secret.key" \
    --previous "$work/release12" "$work/release13" "$work/www/patch" | sed 's/^/  /'
echo "   public key: $public_key"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
    access_log $work/nginx/access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    default_type application/octet-stream;
    server {
        listen 127.0.0.1:$port;
        root $work/www;
    }
}
CONF
demo_start_nginx "$work/nginx/nginx.conf" "$work/nginx/error.log" "$port"

echo "== program folder $work/program: level 12, launcher version 7"
mkdir -p "$work/program" "$work/home/Desktop" "$work/config"
mkdir -m 0700 "$work/runtime"
cp "$pullpatch" "$work/program/Pullpatch"   # a copy: the program folder is where the file is
printf '<upcontrol>\r\n  <patch version="12"/>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n' \
    >"$work/program/conupdate.cfg"
cp "$work/release12/Ovix" "$work/program/Ovix"

export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export OVIX_RUNTIME_DIR="$work/runtime" OVIX_CONFIG_DIR="$work/config"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
printf '[Update]\nurl=http://127.0.0.1:%s\npublickey=%s\n' "$port" "$public_key" \
    >"$work/config/ovix.ini"

echo "== stand-in main client"
"$ovixmain" --log "$work/ovixmain.log" >"$work/ovixmain.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [[ -S "$work/runtime/windows/Ovixmain" ]] && break
    sleep 0.1
done

echo "== Pullpatch (update server and public key from $work/config/ovix.ini)"
set +e
"$work/program/Pullpatch"
code=$?
set -e
echo "exit code: $code"

demo_wait_for_line "$work/ovixmain.log" '^message 3024 ' 50 >/dev/null || true

echo "== what the server was asked for"
awk '$7 != "/ready-probe" {gsub(/"/, "", $6); print "  " $6, $7, $9}' "$work/nginx/access.log"
echo "== program folder afterwards"
(cd "$work/program" && find . -type f -printf '  %M %p\n' | sort)
echo "== package:  $(unzip -Z1 "$work/program/Download/update.ovix" | paste -sd ' ')"
launcher_sum() { sha256sum <"$work/program/Ovix" | cut -c1-16; }
echo "== launcher: sha256 $(launcher_sum)... (the release's: $(sha256sum <"$work/www/patch/Ovix" | cut -c1-16)...)"
echo "== local control file:"
sed 's/\r$//; s/^/  /' "$work/program/conupdate.cfg"
echo "== desktop entry $HOME/Desktop/ovix.desktop:"
sed 's/^/  /' "$HOME/Desktop/ovix.desktop"
echo "== the main client's log:"
sed 's/^/  /' "$work/ovixmain.log"
grep -q '^message 3024 0 0' "$work/ovixmain.log" && [[ $code -eq 18 ]] ||
    { echo "$demo_name: the signed update was not installed" >&2; exit 1; }

echo
echo "== a man in the middle answers for the server: launcher version 9, not signed by the key"
printf '<upcontrol>\r\n  <patch version="13"/>\r\n  <ovix>9</ovix>\r\n</upcontrol>\r\n' \
    >"$work/www/patch/conupdate.cfg"
cp "$(type -P true)" "$work/www/patch/Ovix"
rm -rf "$work/program/Download"   # as if the launcher had installed the package
set +e
"$work/program/Pullpatch" 2>"$work/refused.txt"
code=$?
set -e
echo "exit code: $code; standard error:"
sed 's/^/  /' "$work/refused.txt"
echo "== launcher: sha256 $(launcher_sum)..."
echo "== recorded launcher version: $(sed -n 's/.*<ovix>\(.*\)<\/ovix>.*/\1/p' "$work/program/conupdate.cfg")"
echo "== $work/config/update.log:"
sed 's/^/  /' "$work/config/update.log"
grep -q 'refused .*/patch/conupdate.cfg: the signature does not verify' "$work/refused.txt" &&
    cmp -s "$work/program/Ovix" "$work/release13/Ovix" &&
    echo "== update demo passed"
