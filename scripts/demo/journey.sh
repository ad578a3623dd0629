#!/usr/bin/env bash
# The suite as a user lives it, on 127.0.0.1, from one installed program folder:
#   1. `cmake --install` puts the suite (and, with the demo component, the stand-ins) into a
#      fresh program folder.
#   2. nginx serves a signed patch set (control file, a package made by ovixpack with a notice
#      in three languages, a new launcher); kamailio and the stand-in tunnel server in front
#      of it start.
#   3. The first start of Ovix starts the stand-in main client and Pullpatch; Pullpatch fetches
#      the package and the new launcher and posts 3024, which the main client logs.
#   4. The main client ends; the next start of Ovix shows the update window (screenshot), RUN
#      is clicked through the X server, the package is installed, the local control file
#      advances and the programs start.
#   5. A call with sound: the main client creates the agent through its automation object, a
#      softphone (baresip) registered through the agent calls an auto-answering baresip behind
#      the tunnel server and kamailio; each side's known signal is measured where it arrived.
#   6. When the web-call control is built: the sample page in headless Chromium registers with
#      kamailio and calls a baresip peer (the browser test's own driver, drive.js).
# A table of the steps, their results and times closes the run. Screenshots and logs stay in
# BUILD_FOLDER/journey; every process is stopped and the temporary folder removed on any exit.
# Without DISPLAY the windows go to a private Xvfb.
#
#   scripts/demo/journey.sh BUILD_FOLDER
set -euo pipefail

build="$(cd "${1:?usage: journey.sh BUILD_FOLDER}" && pwd)"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_root="$(cd "$here/../.." && pwd)"
demo_name=journey.sh
source "$here/lib.sh"
demo_require_tools cmake nginx curl kamailio sipsak python3 xdotool import unzip
[[ -n "${DISPLAY:-}" ]] || demo_require_tools Xvfb

results="$build/journey"
rm -rf "$results"
mkdir -p "$results/logs" "$results/screenshots"
logs="$results/logs"
shots="$results/screenshots"
work="$(mktemp -d /tmp/ovix-journey-XXXXXX)"
program="$work/program"
process_groups=()  # process groups to end (peers that start children of their own)

# ---------------------------------------------------------------- steps and the closing table
step_names=()
step_results=()
step_times=()
current=-1
step_start=0
journey_start=$(date +%s%N)

seconds_since() {  # seconds_since NANOSECONDS -> "12.3"
    local tenths=$((($(date +%s%N) - $1) / 100000000))
    echo "$((tenths / 10)).$((tenths % 10))"
}

begin_step() {  # begin_step TITLE
    current=${#step_names[@]}
    step_names+=("$1")
    step_results+=("running")
    step_times+=("")
    step_start=$(date +%s%N)
    echo
    echo "=== $((current + 1)). $1"
}

end_step() {  # end_step RESULT
    step_results[current]="$1"
    step_times[current]="$(seconds_since "$step_start") s"
    current=-1
}

skip_step() {  # skip_step TITLE REASON
    begin_step "$1"
    echo "skipped: $2"
    end_step "skipped ($2)"
}

fail() {
    echo "$demo_name: $*" >&2
    exit 1
}

print_summary() {
    local i
    echo
    echo "=== The journey"
    printf '%-3s %-56s %-8s %s\n' "" "step" "time" "result"
    for i in "${!step_names[@]}"; do
        printf '%-3s %-56s %-8s %s\n' "$((i + 1))." "${step_names[i]}" "${step_times[i]}" \
            "${step_results[i]}"
    done
    echo "total $(seconds_since "$journey_start") s"
    echo "screenshots: $shots"
    echo "logs:        $logs"
    [[ -d "$results/call" ]] && echo "call:        $results/call (recordings *-enc.wav sent, *-dec.wav heard; spectrograms *.png)"
    return 0
}

# Every process that runs a program from the temporary folder (the launcher's children
# included, which this script did not start itself): found by the file they run.
journey_processes() {  # journey_processes [PROGRAM_PATH] -> pids
    local entry exe
    for entry in /proc/[0-9]*; do
        exe="$(readlink "$entry/exe" 2>/dev/null)" || continue
        if [[ -n "${1:-}" ]]; then
            [[ "$exe" == "$1" || "$exe" == "$1 (deleted)" ]] && echo "${entry#/proc/}"
        else
            [[ "$exe" == "$work/"* ]] && echo "${entry#/proc/}"
        fi
    done
    return 0
}

wait_until_gone() {  # wait_until_gone PROGRAM_PATH TENTHS_OF_A_SECOND
    local i
    for i in $(seq "$2"); do
        [[ -z "$(journey_processes "$1")" ]] && return 0
        sleep 0.1
    done
    return 1
}

stop_journey_processes() {
    local list signal i
    for signal in TERM KILL; do
        list="$(journey_processes)"
        [[ -z "$list" ]] && return 0
        # shellcheck disable=SC2086
        kill "-$signal" $list 2>/dev/null || true
        for i in $(seq 30); do
            [[ -z "$(journey_processes)" ]] && return 0
            sleep 0.1
        done
    done
}

cleanup() {
    local status=$?
    trap - EXIT INT TERM
    set +e
    if ((current >= 0)); then
        ((status == 130)) && end_step "interrupted" || end_step "FAILED"
    fi
    stop_journey_processes
    local group
    for group in "${process_groups[@]}"; do
        kill -- "-$group" 2>/dev/null
    done
    demo_stop_processes
    for group in "${process_groups[@]}"; do
        kill -KILL -- "-$group" 2>/dev/null
    done
    [[ -f "$work/kamailio.log" ]] && cp "$work/kamailio.log" "$logs/"
    rm -rf "$work"
    print_summary
    ((status == 0)) && echo "journey passed" || echo "journey FAILED (exit code $status)"
    exit "$status"
}
trap cleanup EXIT
trap 'echo; echo "$demo_name: interrupted"; exit 130' INT
trap 'exit 143' TERM

control_levels() {  # control_levels CONTROL_FILE -> "patch level N, launcher version M"
    local patch launcher
    patch="$(sed -n 's/.*<patch version="\([0-9]*\)".*/\1/p' "$1")"
    launcher="$(sed -n 's/.*<ovix> *\([0-9]*\) *<\/ovix>.*/\1/p' "$1")"
    echo "patch level ${patch:-none}, launcher version ${launcher:-none}"
}

# ---------------------------------------------------------------- the user's environment
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
export OVIX_CONFIG_DIR="$work/config" OVIX_RUNTIME_DIR="$work/runtime"
export XDG_RUNTIME_DIR="$work/xdg" OVIX_LOCAL_ADDRESSES=127.0.0.1
unset WAYLAND_DISPLAY QT_QPA_PLATFORM OVIX_UPDATE_URL OVIX_OEMCP
mkdir -p "$HOME/Desktop" "$OVIX_CONFIG_DIR"
mkdir -m 0700 "$OVIX_RUNTIME_DIR" "$XDG_RUNTIME_DIR"
if [[ -z "${DISPLAY:-}" ]]; then
    demo_start_xvfb "$work" 1024x768x24
    echo "X server: private Xvfb on $DISPLAY"
else
    echo "X server: $DISPLAY"
fi

# ---------------------------------------------------------------- 1. install
begin_step "Install the suite with cmake --install"
cmake --install "$build" --prefix "$program" >"$logs/install.log"
cmake --install "$build" --prefix "$program" --component demo >>"$logs/install.log"
echo "program folder $program:"
(cd "$program" && find . -maxdepth 1 -type f -printf '%f\n' | sort | paste -sd ' ' | fold -s -w 92 |
    sed 's/^/    /')
echo "    share/: $(cd "$program/share" && find . -type f | sed 's|^\./||' | sort | paste -sd ' ')"
for name in Ovix Pullpatch OvixAgent Ovixmain tunnelserver ovix-sign ovixpack ovix_ipc_probe; do
    [[ -x "$program/$name" ]] || fail "$name was not installed into $program"
done
# The installed folder as it is now is the previous release, kept for the release tool. The
# install wrote the folder's own local control file; a release carries the one the release tool
# writes from --patch, so the copy goes without it.
cp -a "$program" "$work/release12"
rm -f "$work/release12/conupdate.cfg"
# The installed suite is at patch level 12 with launcher version 7.
printf '<upcontrol>\r\n  <patch version="12"/>\r\n  <ovix>7</ovix>\r\n</upcontrol>\r\n' \
    >"$program/conupdate.cfg"
echo "local control file: patch level 12, launcher version 7"
end_step passed

# ---------------------------------------------------------------- 2. servers
begin_step "Update server, kamailio and the tunnel server"
read -r http_port tunnel_port page_port other_port <<<"$(demo_free_ports tcp 4)"
read -r sip_port peer_port <<<"$(demo_free_ports udp 2)"

mkdir -m 0700 "$work/keys"
public_key="$("$program/ovix-sign" keygen "$work/keys/update-secret.key")"
printf '[Update]\nurl=http://127.0.0.1:%s\npublickey=%s\n' "$http_port" "$public_key" \
    >"$OVIX_CONFIG_DIR/ovix.ini"

mkdir -p "$work/www" "$work/notice"
# Release 13: the previous release's folder with a new notice file, a new ring tone and a new
# launcher (the installed one with a version mark after its last byte, so its arrival shows in
# its checksum).
cp -a "$work/release12" "$work/release13"
mkdir -p "$work/release13/sounds"
printf 'Ovix 13: clearer calls, a new ring tone.\n' >"$work/release13/whatsnew.txt"
head -c 3000000 /dev/urandom >"$work/release13/sounds/ring13.wav"
printf '\nOvix launcher version 8\n' >>"$work/release13/Ovix"
printf '本次更新：\r\n1. 通话更清晰\r\n2. 新的铃声' >"$work/notice/zh-CN.txt"
printf '本次更新：\r\n1. 通話更清晰\r\n2. 新的鈴聲' >"$work/notice/zh-TW.txt"
printf 'This update:\r\n1. Clearer calls\r\n2. A new ring tone' >"$work/notice/en.txt"
"$program/ovixpack" release --patch 13 --launcher-version 8 \
    --key "$work/keys/update-secret.key" --previous "$work/release12" \
    --scontent "$work/notice/zh-CN.txt" --tcontent "$work/notice/zh-TW.txt" \
    --content "$work/notice/en.txt" "$work/release13" "$work/www/patch" \
    >"$logs/ovixpack-release.log" 2>&1 || fail "ovixpack release failed (see $logs/ovixpack-release.log)"
echo "patch set by ovixpack release (signed, public key in $OVIX_CONFIG_DIR/ovix.ini):"
(cd "$work/www/patch" && ls -l | awk 'NR > 1 {printf "    %-18s %9s bytes\n", $NF, $5}')
echo "    v2.ovix: $(unzip -Z1 "$work/www/patch/v2.ovix" | paste -sd ' ')"

page_root="$source_root/webcall/page"
page_servers=""
if [[ -f "$page_root/index.html" ]]; then
    page_servers="server { listen 127.0.0.1:$page_port; root $page_root; index index.html; }
    server { listen 127.0.0.1:$other_port; root $page_root; index index.html; }"
fi
mkdir -p "$work/nginx"
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $work/nginx/nginx.pid;
error_log $logs/nginx-error.log;
events { worker_connections 64; }
http {
    access_log $logs/nginx-access.log;
    client_body_temp_path $work/nginx/body;
    proxy_temp_path $work/nginx/proxy;
    fastcgi_temp_path $work/nginx/fastcgi;
    uwsgi_temp_path $work/nginx/uwsgi;
    scgi_temp_path $work/nginx/scgi;
    types { text/html html; text/css css; application/javascript js; }
    default_type application/octet-stream;
    server { listen 127.0.0.1:$http_port; root $work/www; }
    $page_servers
}
CONF
demo_start_nginx "$work/nginx/nginx.conf" "$logs/nginx-error.log" "$http_port"
echo "nginx: update server http://127.0.0.1:$http_port"

demo_write_kamailio_config "$work/kamailio.cfg" "$sip_port" registrar-proxy.cfg
demo_start_kamailio "$work"
demo_wait_for_kamailio "$work" "$sip_port"
echo "kamailio: udp 127.0.0.1:$sip_port (registrar and proxy)"

demo_start_tunnelserver "$program/tunnelserver" "$tunnel_port" "$sip_port" "$logs/tunnelserver.log"
echo "tunnel server: tcp 127.0.0.1:$tunnel_port, SIP to kamailio"
end_step passed

# ---------------------------------------------------------------- 3. first start
begin_step "First start: Pullpatch fetches the update, posts 3024"
launcher_before="$(sha256sum <"$program/Ovix" | cut -c1-16)"
cd "$HOME"
set +e
timeout 30 "$program/Ovix" >"$logs/first-start.log" 2>&1
launcher_code=$?
set -e
echo "Ovix ended with exit code $launcher_code"
[[ -n "$(journey_processes "$program/Ovixmain")" ]] || fail "the main client is not running"
echo "the main client runs (pid $(journey_processes "$program/Ovixmain" | paste -sd ' '))"
wait_until_gone "$program/Pullpatch" 600 || fail "Pullpatch is still running after 60 s"
demo_wait_for_line "$logs/first-start.log" '^message 3024 ' 50 >/dev/null ||
    fail "the main client got no 3024"
echo "what nginx was asked for:"
awk '$7 != "/ready-probe" {gsub(/"/, "", $6); print "    " $6, $7, $9}' "$logs/nginx-access.log"
echo "the main client logged: $(grep '^message 3024 ' "$logs/first-start.log")"
[[ -f "$program/Download/update.ovix" && -f "$program/Download/update.ovix.sig" ]] ||
    fail "no package waits in $program/Download"
launcher_after="$(sha256sum <"$program/Ovix" | cut -c1-16)"
echo "package waiting: Download/update.ovix ($(stat -c %s "$program/Download/update.ovix") bytes) and its signature"
echo "launcher replaced: sha256 $launcher_before... -> $launcher_after..."
[[ "$launcher_before" != "$launcher_after" ]] || fail "the launcher was not replaced"
echo "local control file: $(control_levels "$program/conupdate.cfg")"
echo "desktop entry: $(grep '^Exec=' "$HOME/Desktop/ovix.desktop")"
end_step passed

# ---------------------------------------------------------------- 4. update window
begin_step "Next start: update window, RUN, package installed"
requests_before=$(wc -l <"$logs/nginx-access.log")
main_client="$(journey_processes "$program/Ovixmain" | head -1)"
kill -TERM "$main_client"
wait_until_gone "$program/Ovixmain" 50 || fail "the main client does not end"
echo "the main client (pid $main_client) has ended"
"$program/Ovix" >"$logs/second-start.log" 2>&1 &
launcher_pid=$!
window=""
for _ in $(seq 150); do
    window="$(xdotool search --onlyvisible --name OvixUpdate 2>/dev/null | head -1)" || true
    [[ -n "$window" ]] && break
    sleep 0.1
done
[[ -n "$window" ]] || fail "the update window did not appear (see $logs/second-start.log)"
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "update window \"$(xdotool getwindowname "$window")\" ${WIDTH}x${HEIGHT} at $X,$Y"
sleep 0.5  # the first paint
import -window root -crop "$((WIDTH + 40))x$((HEIGHT + 40))+$((X - 20))+$((Y - 20))" \
    "$shots/update-window.png"
echo "screenshot: $shots/update-window.png"
# RUN sits at (341, 162) in the window and is 74 x 28 (launcher/ui/LauncherDlg.cpp).
xdotool mousemove --sync $((X + 341 + 37)) $((Y + 162 + 14)) click 1
echo "RUN clicked (xdotool, real X input)"
demo_wait_for_exit "$launcher_pid" 300 || fail "the launcher did not end after RUN"
[[ ! -e "$program/Download/update.ovix" ]] || fail "the package is still there"
grep -q 'patch version="13"' "$program/conupdate.cfg" || fail "the local control file did not advance"
echo "package installed and deleted; files: whatsnew.txt ($(cat "$program/whatsnew.txt"))," \
    "sounds/ring13.wav ($(stat -c %s "$program/sounds/ring13.wav") bytes)"
echo "local control file: $(control_levels "$program/conupdate.cfg")"
for _ in $(seq 100); do
    "$program/ovix_ipc_probe" exists CLIENTOvix && break
    sleep 0.1
done
"$program/ovix_ipc_probe" exists CLIENTOvix || fail "the main client did not start after RUN"
echo "the main client runs again (pid $(journey_processes "$program/Ovixmain" | paste -sd ' '))"
wait_until_gone "$program/Pullpatch" 600 || fail "Pullpatch is still running after 60 s"
# The package's control file names launcher version 8 (ovixpack release writes it), so
# Pullpatch asks only for the control file and its signature this time.
echo "Pullpatch ran again and ended; its requests: $(tail -n +"$((requests_before + 1))" \
    "$logs/nginx-access.log" | awk '{print $7, $9}' | paste -sd ' ')"
echo "local control file: $(control_levels "$program/conupdate.cfg")"
end_step passed

# ---------------------------------------------------------------- 5. agent
# A call with sound through the agent: the caller and the agent (created by Ovixmain --agent)
# in a network namespace of their own where UDP cannot leave, the callee behind the tunnel
# server and kamailio (the call brings its own, in front of the namespace).
begin_step "A call with sound through the agent and the tunnel"
call_python="$(demo_python_with_numpy)"
[[ -n "$call_python" ]] || fail "no python3 with numpy for the sound comparison (scripts/deps.sh)"
call_out="$results/call"
if "$call_python" "$source_root/tests/agent-call/agentcall.py" --programs "$program" \
    --out "$call_out" --json "$call_out/call.json" >"$logs/call.log" 2>&1; then
    call_status=passed
else
    call_status=FAILED
fi
cat "$logs/call.log"
call_figures="$("$call_python" - "$call_out/call.json" <<'PY' 2>/dev/null || true
import json, sys
r = json.load(open(sys.argv[1]))
print(", ".join("%s %.0f ms %.0f %%" % (k, d["delay_ms"], 100 * d["frames_arrived"])
                for k, d in r["directions"].items() if "delay_ms" in d))
PY
)"
[[ "$call_status" == passed ]] || fail "the call through the agent failed (see $logs/call.log)"
end_step "passed: ${call_figures:-no figures}"

# ---------------------------------------------------------------- 6. web call
browser_dir="$source_root/webcall/tests/browser"
webcall_title="Web call: the sample page calls baresip"
webcall_missing=""
for file in "$program/libRinglet.so" "$program/ringlet-host" "$program/regsvr" \
    "$browser_dir/drive.js" "$source_root/webcall/extension/install.py" "$page_root/index.html"; do
    [[ -e "$file" ]] || webcall_missing+=" $(basename "$file")"
done
for tool in chromium node npm baresip; do
    command -v "$tool" >/dev/null || webcall_missing+=" $tool"
done
if [[ -n "$webcall_missing" ]]; then
    skip_step "$webcall_title" "missing:$webcall_missing"
else
    begin_step "$webcall_title"
    printf 'http://127.0.0.1:%s\n' "$page_port" >"$OVIX_CONFIG_DIR/webcall-origins"
    "$program/regsvr" "$program/libRinglet.so" >"$logs/regsvr.log" 2>&1 ||
        fail "regsvr failed (see $logs/regsvr.log)"
    python3 "$source_root/webcall/extension/install.py" --host "$program/ringlet-host" \
        --extension-dir "$work/extension" --hosts-dir "$work/profile/NativeMessagingHosts" \
        >"$logs/extension-install.log" 2>&1
    echo "libRinglet.so registered, extension and native-messaging host installed"

    # The called party: baresip registered as bob, answering by itself.
    mkdir -p "$work/baresip"
    cat >"$work/baresip/config" <<CONF
poll_method poll
sip_listen 127.0.0.1:$peer_port
net_interface 127.0.0.1
audio_player aubridge,nil
audio_source aubridge,nil
audio_alert aubridge,nil
module_path /usr/lib/baresip/modules
module g711.so
module aubridge.so
module_app account.so
module_app menu.so
CONF
    echo "<sip:bob@127.0.0.1:$sip_port>;auth_pass=webcall-secret;regint=300;answermode=auto;ptime=20" \
        >"$work/baresip/accounts"
    : >"$work/baresip/contacts"
    mkfifo "$work/baresip.stdin"
    exec 5<>"$work/baresip.stdin"  # open for as long as the script runs: baresip reads it
    setsid baresip -f "$work/baresip" -v <&5 >"$logs/baresip.log" 2>&1 &
    process_groups+=($!)
    demo_wait_for_line "$logs/baresip.log" '200 OK' 150 >/dev/null || fail "baresip did not register"
    echo "baresip: bob registered with kamailio"

    if [[ ! -d "$browser_dir/node_modules/playwright-core" ]]; then
        echo "npm ci (playwright-core for the driver)"
        (cd "$browser_dir" && npm ci --no-audit --no-fund --prefer-offline) >"$logs/npm.log" 2>&1
    fi
    mkdir -p "$shots/webcall"
    set +e
    PROFILE="$work/profile" EXT_DIR="$work/extension" SHOT_DIR="$shots/webcall" \
        PAGE_URL="http://127.0.0.1:$page_port/" OTHER_URL="http://127.0.0.1:$other_port/" \
        PROXY="127.0.0.1:$sip_port" USER_ID=alice PASSWORD=webcall-secret CALLEE=bob \
        NODE_PATH="$browser_dir/node_modules" \
        setsid timeout 180 node "$browser_dir/drive.js" >"$logs/drive.json" 2>"$logs/drive.log" &
    process_groups+=($!)
    wait $!
    set -e
    python3 - "$logs/drive.json" "$logs/baresip.log" <<'PY' || fail "the web call failed (see $logs/drive.log)"
import json, sys
lines = [l for l in open(sys.argv[1]) if l.startswith("{")]
result = json.loads(lines[-1]) if lines else {"error": "the driver printed no result"}
for step in result.get("steps", []):
    print("    " + step)
if "error" in result:
    print("    error: " + result["error"].splitlines()[0])
    sys.exit(1)
codes = result.get("codes") or []
ok = 203 in codes and 8 in codes and codes[-1:] == [1]
ok = ok and "received event: '1'" in open(sys.argv[2], errors="replace").read()
print("    status codes on the page: " + " ".join(map(str, codes)))
print("    baresip received the tone 1: " + ("yes" if ok else "no"))
sys.exit(0 if ok else 1)
PY
    echo "screenshots: $shots/webcall/"
    end_step passed
fi
