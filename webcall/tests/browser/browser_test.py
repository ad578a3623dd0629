#!/usr/bin/env python3
"""The dialer in a real browser: nginx serves the sample page on 127.0.0.1, headless Chromium
loads the Ringlet extension, the extension starts ringlet-host (native messaging, found in the
profile's NativeMessagingHosts folder), the host loads libRinglet.so through the registry, and
the page registers with kamailio, calls a baresip peer that answers by itself, sends tones and
hangs up. Also: a page from a non-listed origin gets no Dialhost, a second tab is busy.

Environment: RINGLET_HOST, RINGLET_REGSVR, RINGLET_MODULE (libRinglet.so); SHOT_DIR keeps the
screenshots (default: the build folder of this test)."""
import grp
import json
import os
import pwd
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

from ovixproc import Failure

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.abspath(os.path.join(HERE, "..", "..", ".."))
PAGE_DIR = os.path.join(SOURCE, "webcall", "page")
PASSWORD = "webcall-secret"


def spawn(argv, processes, **kwargs):
    """Starts a peer in its own process group, so that stopping it stops its children too."""
    process = subprocess.Popen(argv, start_new_session=True, **kwargs)
    processes.append(process)
    return process


def stop_all(processes):
    for signal_number in (signal.SIGTERM, signal.SIGKILL):
        for process in processes:
            try:
                os.killpg(process.pid, signal_number)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + 5
        for process in processes:
            try:
                process.wait(timeout=max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass


def check(condition, what):
    if not condition:
        raise Failure(what)


def free_port(kind):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_text(path, text, seconds, process=None):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path, errors="replace") as f:
                if text in f.read():
                    return True
        if process is not None and process.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def kamailio_modules():
    for folder in ("/usr/lib/x86_64-linux-gnu/kamailio/modules/", "/usr/lib/kamailio/modules/"):
        if os.path.isdir(folder):
            return folder
    raise Failure("kamailio modules not found")


def start_kamailio(root, port, processes):
    # The shared registrar and proxy: digest authentication, password "webcall-secret".
    with open(os.path.join(SOURCE, "tests", "support", "kamailio", "registrar-proxy.cfg")) as f:
        config = f.read().replace("@PORT@", str(port)).replace("@MODULES@", kamailio_modules())
    path = os.path.join(root, "kamailio.cfg")
    with open(path, "w") as f:
        f.write(config)
    log = open(os.path.join(root, "kamailio.log"), "w")
    process = spawn(["kamailio", "-f", path, "-DD", "-E", "-m", "32", "-M", "8",
                     "-P", os.path.join(root, "kamailio.pid"), "-Y", root, "-w", root],
                    processes, stdout=log, stderr=subprocess.STDOUT)
    check(wait_for_text(log.name, "INFO: <core>", 10, process) or process.poll() is None,
          "kamailio did not start")
    time.sleep(0.5)
    check(process.poll() is None, "kamailio ended: see " + log.name)
    return process


def start_baresip(root, sip_port, proxy_port, processes):
    folder = os.path.join(root, "baresip")
    os.makedirs(folder)
    with open(os.path.join(folder, "config"), "w") as f:
        f.write("\n".join([
            "poll_method poll",
            "sip_listen 127.0.0.1:%d" % sip_port,
            "net_interface 127.0.0.1",
            "audio_player aubridge,nil",
            "audio_source aubridge,nil",
            "audio_alert aubridge,nil",
            "module_path /usr/lib/baresip/modules",
            "module g711.so",
            "module aubridge.so",
            "module_app account.so",
            "module_app menu.so",
            "",
        ]))
    with open(os.path.join(folder, "accounts"), "w") as f:
        f.write("<sip:bob@127.0.0.1:%d>;auth_pass=%s;regint=300;answermode=auto;ptime=20\n" %
                (proxy_port, PASSWORD))
    with open(os.path.join(folder, "contacts"), "w") as f:
        f.write("")
    log = open(os.path.join(root, "baresip.log"), "w")
    process = spawn(["baresip", "-f", folder, "-v"], processes, stdin=subprocess.PIPE,
                    stdout=log, stderr=subprocess.STDOUT)
    check(wait_for_text(log.name, "200 OK", 10, process), "baresip did not register: see " +
          log.name)
    return process, log.name


def start_nginx(root, ports, processes):
    folder = os.path.join(root, "nginx")
    os.makedirs(os.path.join(folder, "logs"))
    servers = "".join(
        "    server { listen 127.0.0.1:%d; root %s; index index.html; }\n" % (port, PAGE_DIR)
        for port in ports)
    # The worker runs as the test's own user: the default worker user of a root master could
    # not read a page below a folder that other users cannot enter (a private home, mktemp -d).
    user = ""
    if os.geteuid() == 0:
        user = "user %s %s;\n" % (pwd.getpwuid(os.geteuid()).pw_name,
                                   grp.getgrgid(os.getegid()).gr_name)
    config = user + (
        "daemon off;\nworker_processes 1;\npid %s/nginx.pid;\nerror_log %s/logs/error.log;\n"
        "events { worker_connections 64; }\nhttp {\n    access_log %s/logs/access.log;\n"
        "    types { text/html html; text/css css; application/javascript js; }\n"
        "    client_body_temp_path %s; proxy_temp_path %s; fastcgi_temp_path %s;\n"
        "    uwsgi_temp_path %s; scgi_temp_path %s;\n%s}\n") % (
            (folder,) * 3 + (folder,) * 5 + (servers,))
    path = os.path.join(folder, "nginx.conf")
    with open(path, "w") as f:
        f.write(config)
    process = spawn(["nginx", "-c", path, "-p", folder], processes,
                    stderr=open(os.path.join(folder, "logs", "stderr.log"), "w"))
    for port in ports:
        deadline = time.monotonic() + 10
        while True:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                check(time.monotonic() < deadline and process.poll() is None,
                      "nginx did not start")
                time.sleep(0.05)
    return process


class NativeHost:
    """ringlet-host spoken to directly, as the browser does: framed JSON on its pipes."""

    def __init__(self, env, processes):
        self.process = spawn([os.environ["RINGLET_HOST"], "chrome-extension://test/"], processes,
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
        self.pending = b""
        self.codes = []
        self.next_id = 1

    def read(self, seconds):
        deadline = time.monotonic() + seconds
        while True:
            if len(self.pending) >= 4:
                (length,) = struct.unpack("=I", self.pending[:4])
                if len(self.pending) >= 4 + length:
                    body, self.pending = self.pending[4:4 + length], self.pending[4 + length:]
                    message = json.loads(body)
                    if message.get("event") == "OnCallStateChange":
                        self.codes.append(message["code"])
                    return message
            left = deadline - time.monotonic()
            check(left > 0, "no message from the host in time; codes %r" % self.codes)
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                check(chunk, "the host closed its output")
                self.pending += chunk

    def call(self, origin, member, *args):
        id, self.next_id = self.next_id, self.next_id + 1
        body = json.dumps({"id": id, "origin": origin, "call": member, "args": list(args)})
        self.process.stdin.write(struct.pack("=I", len(body)) + body.encode())
        self.process.stdin.flush()
        while True:
            message = self.read(10)
            if message.get("id") == id:
                check("error" not in message, "%s: %r" % (member, message))
                return message["result"]

    def wait_code(self, code, seconds):
        deadline = time.monotonic() + seconds
        while code not in self.codes:
            self.read(max(0.1, deadline - time.monotonic()))


def read_text(path):
    with open(path, errors="replace") as f:
        return f.read()


def signal_ends_call_and_registration(root, env, origin, proxy, baresip_log, processes):
    """A host ended by SIGTERM in a call: the call is ended (the peer gets its BYE) and the
    account unregistered, as when the browser closes the connection."""
    kamailio_log = os.path.join(root, "kamailio.log")
    host = NativeHost(env, processes)
    check(host.call(origin, "SetProxyServer", proxy) == 0, "SetProxyServer")
    check(host.call(origin, "InitComm") == 0, "InitComm")
    host.call(origin, "SetUserId", "alice", PASSWORD)
    host.wait_code(203, 20)
    check(host.call(origin, "MakeCallTo", "bob", "") == 0, "MakeCallTo")
    host.wait_code(8, 20)
    before = read_text(kamailio_log)
    closed = read_text(baresip_log).count("session closed")
    host.process.send_signal(signal.SIGTERM)
    check(host.process.wait(timeout=20) == 0, "the host did not end cleanly on SIGTERM")
    # baresip reports a BYE it receives as the session closed by the peer.
    check(wait_for_count(baresip_log, "session closed", closed + 1, 5),
          "the peer got no BYE after SIGTERM")
    after = read_text(kamailio_log)[len(before):]
    check(re.search(r"register contact .*alice.*(expires=0|expires 0)", after),
          "no un-REGISTER after SIGTERM: %r" % after[-2000:])


def wait_for_count(path, text, count, seconds):
    deadline = time.monotonic() + seconds
    while read_text(path).count(text) < count:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def subsequence(wanted, seen):
    position = 0
    for code in seen:
        if position < len(wanted) and code == wanted[position]:
            position += 1
    return position == len(wanted)


def main():
    root = tempfile.mkdtemp(prefix="ringlet-browser-")
    shots = os.environ.get("SHOT_DIR") or os.getcwd()
    os.makedirs(shots, exist_ok=True)
    processes = []
    try:
        env = dict(os.environ)
        env["OVIX_CONFIG_DIR"] = os.path.join(root, "config")
        env["OVIX_RUNTIME_DIR"] = os.path.join(root, "run")
        os.makedirs(env["OVIX_CONFIG_DIR"])

        page_port = free_port(socket.SOCK_STREAM)
        other_port = free_port(socket.SOCK_STREAM)
        sip_port = free_port(socket.SOCK_DGRAM)
        peer_port = free_port(socket.SOCK_DGRAM)
        with open(os.path.join(env["OVIX_CONFIG_DIR"], "webcall-origins"), "w") as f:
            f.write("http://127.0.0.1:%d\n" % page_port)

        out = subprocess.run([os.environ["RINGLET_REGSVR"], os.environ["RINGLET_MODULE"]],
                             env=env, capture_output=True, text=True, timeout=30)
        check(out.returncode == 0, "regsvr: " + out.stdout + out.stderr)
        profile = os.path.join(root, "profile")
        extension = os.path.join(root, "extension")
        out = subprocess.run([sys.executable, os.path.join(SOURCE, "webcall", "extension",
                                                           "install.py"),
                              "--host", os.environ["RINGLET_HOST"], "--extension-dir", extension,
                              "--hosts-dir", os.path.join(profile, "NativeMessagingHosts")],
                             env=env, capture_output=True, text=True, timeout=30)
        check(out.returncode == 0, "install: " + out.stdout + out.stderr)

        start_kamailio(root, sip_port, processes)
        _, baresip_log = start_baresip(root, peer_port, sip_port, processes)
        start_nginx(root, [page_port, other_port], processes)

        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--prefer-offline"], cwd=HERE,
                       check=True, capture_output=True, timeout=300)
        drive_env = dict(env, PROFILE=profile, EXT_DIR=extension, SHOT_DIR=shots,
                         PAGE_URL="http://127.0.0.1:%d/" % page_port,
                         OTHER_URL="http://127.0.0.1:%d/" % other_port,
                         PROXY="127.0.0.1:%d" % sip_port, USER_ID="alice", PASSWORD=PASSWORD,
                         CALLEE="bob", NODE_PATH=os.path.join(HERE, "node_modules"))
        driver = spawn(["node", os.path.join(HERE, "drive.js")], processes, env=drive_env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        stdout, stderr = driver.communicate(timeout=180)
        sys.stderr.write(stderr)
        lines = [l for l in stdout.splitlines() if l.startswith("{")]
        check(lines, "the driver printed no result: " + stdout)
        result = json.loads(lines[-1])
        print(json.dumps(result, indent=1))
        check("error" not in result, "driver: " + result.get("error", ""))
        check(result["otherOriginHasDialhost"] is False, "a non-listed origin got Dialhost")
        check("busy" in result["secondTab"], "second tab was not busy")
        check(result["secondTabVersion"] == "Dialhost-1.0.2.1",
              "the busy tab could not take the freed dialer: %r" % result["secondTabVersion"])
        codes = result["codes"]
        check(subsequence([0, 203, 5, 101, 8, 109, 9, 1], codes),
              "status codes out of order: %r" % codes)
        check(codes[-3:] == [109, 9, 1], "the call did not end with 109, 9, 1: %r" % codes)
        check(result["property"] == 1, "property after the call: %r" % result["property"])
        with open(baresip_log, errors="replace") as f:
            log = f.read()
        # baresip logs each RFC 4733 telephone event it receives.
        check("received event: '1'" in log, "the peer saw no DTMF tone 1")
        signal_ends_call_and_registration(root, env, "http://127.0.0.1:%d" % page_port,
                                          "127.0.0.1:%d" % sip_port, baresip_log, processes)
        print("browser test passed; screenshots in " + shots)
    finally:
        stop_all(processes)
        keep = os.environ.get("RINGLET_KEEP")
        if keep:
            print("kept " + root)
        else:
            shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
