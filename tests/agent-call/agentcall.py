"""One real call with sound through the tunnel agent, and the same call without it.

The caller (baresip "alice") and the agent live in a network namespace made here: a veth pair
to this namespace, private addresses, and every outgoing UDP datagram that does not stay on
the namespace's loopback dropped by nftables, so the call can only pass through the agent's
TCP connection. The stand-in main client (`Ovixmain --agent`) creates the agent through
automation; alice's outbound proxy is the SIP listener it reports. On this side kamailio
(registrar and proxy) and the auto-answering callee (baresip "bob") wait behind the stand-in
tunnel server. Each phone plays a known signal (aufile) and records what it sends and hears
(sndfile); the sound helper measures each direction on the recordings.

Where namespaces cannot be made, one line says so and the same call runs on 127.0.0.1.

Used by the call test, the journey (step 5) and the relay benchmark:
    agentcall.py (--build BUILD | --programs FOLDER) --out FOLDER [--direct] [--seconds S]
                 [--calls N] [--json FILE]
prints one summary line per direction and the tunnel server's counts."""

import argparse
import glob
import json
import os
import random
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "agent-e2e"))
sys.path.insert(0, os.path.join(HERE, "..", "support", "python"))
import relaypeers as rp  # noqa: E402
import soundcheck  # noqa: E402

KAMAILIO_CONFIG = os.path.join(HERE, "..", "support", "kamailio", "registrar-proxy.cfg")
PASSWORD = "webcall-secret"  # every user's password in that configuration
# The agent's SIP listener in a namespace of its own: the first port it tries.
AGENT_SIP_PORT = 5060
# The two signals: tones no other part of the call makes, different per direction. The
# caller's is shorter: when its file ends, baresip hangs up, so the BYE takes the tunnel too.
# No tone has a period of whole samples at 8000 Hz: G.711's rounding error would then repeat
# with the tone and show as loud harmonics (about 12 dB SNR instead of 20).
CALLER_TONES = (440, 660, 880, 550)
CALLEE_TONES = (523, 1047, 1481, 740)
# The second pair of two calls at once (carol calls dave), tones of their own.
TONES = {"alice": CALLER_TONES, "bob": CALLEE_TONES, "carol": (370, 587, 830, 494),
         "dave": (622, 932, 1245, 698)}
CALLERS = ("alice", "carol")


def run_quiet(argv, **kwargs):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20,
                          **kwargs)


class CallNet:
    """The caller's side: a namespace of its own, or loopback where none can be made."""

    def __init__(self, want_namespace=True):
        self.name = None
        self.outer_host = self.inner_host = rp.LOOPBACK
        self.prefix = []
        self.note = ""
        if want_namespace:
            try:
                self._make()
            except (OSError, subprocess.SubprocessError, RuntimeError) as error:
                self.close()
                self.note = ("no network namespace (%s): the call runs on 127.0.0.1, where UDP "
                             "could bypass the tunnel" % str(error).splitlines()[0])
                print(self.note, flush=True)
                self.outer_host = self.inner_host = rp.LOOPBACK
                self.prefix = []

    def _make(self):
        tag = "%d%03d" % (os.getpid() % 100000, random.randrange(1000))
        base = random.randrange(0, 1 << 14) * 4
        self.outer_host = "10.77.%d.%d" % (base >> 8, (base & 255) + 1)
        self.inner_host = "10.77.%d.%d" % (base >> 8, (base & 255) + 2)
        self.name = "ovixcall" + tag
        outer, inner = "ovco" + tag, "ovci" + tag
        self._outer_link = outer
        steps = [
            ["ip", "netns", "add", self.name],
            ["ip", "link", "add", outer, "type", "veth", "peer", "name", inner],
            ["ip", "link", "set", inner, "netns", self.name],
            ["ip", "addr", "add", self.outer_host + "/30", "dev", outer],
            ["ip", "link", "set", outer, "up"],
            ["ip", "netns", "exec", self.name, "ip", "addr", "add", self.inner_host + "/30",
             "dev", inner],
            ["ip", "netns", "exec", self.name, "ip", "link", "set", inner, "up"],
            ["ip", "netns", "exec", self.name, "ip", "link", "set", "lo", "up"],
        ]
        for argv in steps:
            done = run_quiet(argv)
            if done.returncode != 0:
                raise RuntimeError("%s: %s" % (" ".join(argv), done.stdout.decode().strip()))
        # baresip sends only requests outside a dialog to its outbound proxy (ACK and BYE go
        # to the far contact); the main client sends all of its SIP to the agent. The nat
        # chain makes baresip do the same: SIP for any loopback address (kamailio's and the
        # callee's, as the callee's contact says) goes to the agent's SIP listener.
        rules = ('table inet ovixcall {\n'
                 ' chain out {\n  type filter hook output priority 0; policy accept;\n'
                 '  oifname != "lo" meta l4proto udp counter drop\n }\n'
                 ' chain nat {\n  type nat hook output priority -100; policy accept;\n'
                 '  ip daddr 127.0.0.0/8 udp dport != %d dnat ip to %s:%d\n }\n}\n'
                 % (AGENT_SIP_PORT, self.inner_host, AGENT_SIP_PORT))
        done = subprocess.run(["ip", "netns", "exec", self.name, "nft", "-f", "-"],
                              input=rules.encode(), stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=20)
        if done.returncode != 0:
            raise RuntimeError("nft: " + done.stdout.decode().strip())
        self.prefix = ["ip", "netns", "exec", self.name]

    def dropped_udp(self):
        """Datagrams the namespace's rule dropped (None without a namespace)."""
        if not self.prefix:
            return None
        done = run_quiet(self.prefix + ["nft", "list", "table", "inet", "ovixcall"])
        for line in done.stdout.decode().splitlines():
            if "drop" in line and "packets " in line:
                return int(line.split("packets ")[1].split()[0])
        return None

    def close(self):
        if self.name:
            # Deleting the namespace removes its end of the veth pair, and with it both ends.
            run_quiet(["ip", "netns", "delete", self.name])
            run_quiet(["ip", "link", "delete", getattr(self, "_outer_link", "none")])
            self.name = None


def free_port_pair(host):
    """A UDP port P with P and P + 1 free on host (baresip also takes P + 1 for TLS)."""
    for _ in range(200):
        port = random.randrange(21000, 29000, 2)
        try:
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as a, \
                    socket.socket(socket.AF_INET, socket.SOCK_STREAM) as b, \
                    socket.socket(socket.AF_INET, socket.SOCK_STREAM) as c:
                a.bind((host, port))
                b.bind((host, port))
                c.bind((host, port + 1))
            return port
        except OSError:
            continue
    raise RuntimeError("no free port pair on " + host)


class FileStarts:
    """Notes, on the monotonic clock, when each file of a folder first holds more than its
    44-byte WAV header: sndfile writes a frame as soon as it is encoded or decoded, so that is
    when the first frame left or arrived. Polls every millisecond while running."""

    def __init__(self, folders):
        self.folders = folders
        self.starts = {}
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        while not self._stop.is_set():
            now = time.monotonic()
            for folder in self.folders:
                for path in glob.glob(os.path.join(folder, "*.wav")):
                    if path not in self.starts:
                        try:
                            if os.path.getsize(path) > 44:
                                self.starts[path] = now
                        except OSError:
                            pass
            time.sleep(0.001)

    def stop(self):
        self._stop.set()
        self._thread.join(5)


class Phone:
    """baresip with an account at kamailio, playing `signal` and recording into its folder."""

    def __init__(self, name, folder, signal_wav, kamailio, listen_host, prefix=(),
                 outbound=None, answer=False, rtp_ports="30000-39999", sip_port=5070):
        self.name = name
        self.folder = os.path.join(folder, name)
        self.records = os.path.join(self.folder, "recordings")
        os.makedirs(self.records, exist_ok=True)
        port = free_port_pair(listen_host) if not prefix else sip_port
        config = [
            "poll_method epoll",
            "sip_listen %s:%d" % (listen_host, port),
            "net_interface " + listen_host,
            "rtp_ports " + rtp_ports,
            "audio_player aubridge,nil",
            "audio_source aufile," + signal_wav,
            "audio_alert aubridge,nil",
            "ausrc_srate 8000",
            "auplay_srate 8000",
            "ausrc_channels 1",
            "auplay_channels 1",
            "snd_path " + self.records,
            "module_path /usr/lib/baresip/modules",
            "module stdio.so",
            "module g711.so",
            "module aufile.so",
            "module aubridge.so",
            "module sndfile.so",
            "module_app account.so",
            "module_app menu.so",
            ""]
        with open(os.path.join(self.folder, "config"), "w") as f:
            f.write("\n".join(config))
        account = "<sip:%s@%s:%d>;auth_pass=%s;regint=600;audio_codecs=PCMU" % (
            name, kamailio[0], kamailio[1], PASSWORD)
        if outbound:
            account += ';outbound="sip:%s:%d"' % outbound
        if answer:
            account += ";answermode=auto"
        with open(os.path.join(self.folder, "accounts"), "w") as f:
            f.write(account + "\n")
        self.process = rp.Process(name, list(prefix) + ["baresip", "-f", self.folder])
        # The first REGISTER through the agent opens the tunnel and is dropped; the
        # retransmission goes through.
        self.process.wait_for(r"%s@.*200 OK" % name, 20.0)

    def command(self, text):
        self.process.proc.stdin.write((text + "\n").encode())
        self.process.proc.stdin.flush()

    def recordings(self, after=(), index=-1):
        """(sent, heard) recordings of a call not in `after`: the newest, or by index in the
        order the calls started."""
        found = sorted(set(glob.glob(os.path.join(self.records, "*-enc.wav"))) - set(after))
        if not found or not -len(found) <= index < len(found):
            return None, None
        sent = found[index]
        return sent, sent[:-len("enc.wav")] + "dec.wav"

    def stop(self):
        if self.process.proc.poll() is None:
            try:
                self.command("/quit")
                self.process.proc.wait(3)
            except (OSError, subprocess.TimeoutExpired):
                pass
        code = self.process.stop()
        if code not in (0, -15):
            print("%s ended with %s; its last lines:\n%s" % (
                self.name, code, self.process.output()[-1500:]), file=sys.stderr)
        return 0 if code in (0, -15) else code


class AgentByClient:
    """`Ovixmain --agent` creating the agent; the agent's SIP listener as the client learns it."""

    def __init__(self, programs, folder, server, net):
        self.folder = os.path.join(folder, "agent")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env = dict(os.environ)
        self.env.update({"OVIX_CONFIG_DIR": os.path.join(self.folder, "config"),
                         "OVIX_LOCAL_ADDRESSES": net.inner_host, "QT_QPA_PLATFORM": "offscreen",
                         "XDG_RUNTIME_DIR": runtime})
        agent, ovixmain = programs["agent"], programs["ovixmain"]
        registered = subprocess.run([agent, "-reg"], env=self.env, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=30)
        if registered.returncode != 0:
            raise RuntimeError("OvixAgent -reg: " + registered.stdout.decode())
        self.pid = None
        self.process = rp.Process("Ovixmain", net.prefix + [ovixmain, "--agent", server],
                                  env=self.env)
        _, m = self.process.wait_for(r"^agent created (\d+)$", 30.0)
        self.pid = int(m.group(1))
        _, m = self.process.wait_for(r"^agent sip (\S+) (\d+)$", 10.0)
        self.sip = (m.group(1), int(m.group(2)))
        if net.prefix and self.sip != (net.inner_host, AGENT_SIP_PORT):
            raise RuntimeError("the agent's SIP listener is %s:%d, not %s:%d" % (
                self.sip + (net.inner_host, AGENT_SIP_PORT)))

    def stop(self):
        self.process.close_stdin()
        try:
            self.process.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        code = self.process.stop()
        if self.pid:
            try:
                os.kill(self.pid, signal.SIGKILL)  # only if it outlived its object
            except ProcessLookupError:
                pass
        return code


class CallRig:
    """kamailio, the callee, and (through the tunnel) the agent and the caller. `direct`
    registers the caller straight at kamailio on 127.0.0.1 instead, for comparison."""

    def __init__(self, programs, folder, direct=False, namespace=True, second_pair=False):
        self.programs = programs
        self.folder = folder
        self.direct = direct
        self.second_pair = second_pair  # carol (through the agent too) and dave (answering)
        self._stops = []
        self.net = None
        self.server = None
        self.agent = None
        try:
            self._start(namespace)
        except BaseException:
            self.close()
            raise

    def _start(self, namespace):
        os.environ.setdefault("OVIX_KAMAILIO_CONFIG", KAMAILIO_CONFIG)
        self.kamailio = rp.Kamailio()
        self._stops.append(("kamailio", self.kamailio.stop))
        if not self.direct:
            self.net = CallNet(namespace)
            self._stops.append(("namespace", self.net.close))
            self.start_server()
            self.agent = AgentByClient(self.programs, self.folder,
                                       "%s:%d" % (self.net.outer_host, self.server_port),
                                       self.net)
            self._stops.append(("agent", lambda: self.agent.stop()))
        self.callee = Phone("bob", self.folder, self.signal_path("bob"), self.kamailio.address,
                            rp.LOOPBACK, answer=True)
        self._stops.append(("callee", self.callee.stop))
        if self.direct:
            self.caller = Phone("alice", self.folder, self.signal_path("alice"),
                                self.kamailio.address, rp.LOOPBACK, rtp_ports="20000-29999")
        else:
            self.caller = Phone("alice", self.folder, self.signal_path("alice"),
                                self.kamailio.address, self.net.inner_host, self.net.prefix,
                                outbound=self.agent.sip, rtp_ports="20000-29999")
        self._stops.append(("caller", self.caller.stop))
        if self.second_pair and not self.direct:
            self.dave = Phone("dave", self.folder, self.signal_path("dave"),
                              self.kamailio.address, rp.LOOPBACK, answer=True,
                              rtp_ports="45000-49999")
            self._stops.append(("dave", self.dave.stop))
            self.carol = Phone("carol", self.folder, self.signal_path("carol"),
                               self.kamailio.address, self.net.inner_host, self.net.prefix,
                               outbound=self.agent.sip, rtp_ports="40000-44999", sip_port=5072)
            self._stops.append(("carol", self.carol.stop))

    def signal_path(self, who):
        return os.path.join(self.folder, who + ".wav")

    def start_server(self, port=0):
        self.server = rp.TunnelServer(self.programs["tunnelserver"], port, sip=self.kamailio.address,
                                      host=self.net.outer_host)
        self.server_port = self.server.port
        if port == 0:
            self._stops.append(("tunnel server", lambda: self.server.stop() if self.server else 0))

    def restart_server(self, pause):
        """Stops the tunnel server, waits `pause` seconds, starts it on the same port."""
        self.server.stop()
        self.server = None
        time.sleep(pause)
        self.start_server(self.server_port)

    def call(self, seconds=6.0, during=None):
        """One call of about `seconds`: returns the result dict. `during(rig, t0)` runs while
        the call is up (faults)."""
        write_signals(self.folder, seconds)
        before = {p.name: set(glob.glob(os.path.join(p.records, "*-enc.wav")))
                  for p in (self.caller, self.callee)}
        counts_before = self.server.counts() if self.server else None
        watch = FileStarts([self.caller.records, self.callee.records])
        start_line = self.caller.process.line_count()
        callee_line = self.callee.process.line_count()
        self.caller.command("/dial sip:bob@%s:%d" % self.kamailio.address)
        self.caller.process.wait_for(r"Call established", 20.0, start_line)
        t0 = time.monotonic()
        if during:
            during(self, t0)
        self.caller.process.wait_for(r"terminated \(duration", seconds + 30.0, start_line)
        elapsed = time.monotonic() - t0
        # The callee's recordings are complete once its side of the call has ended too.
        try:
            self.callee.process.wait_for(r"terminated \(duration", 10.0, callee_line)
            callee_ended = True
        except AssertionError:
            callee_ended = False
        watch.stop()
        counts = self.server.counts() if self.server else None
        result = {"mode": "direct" if self.direct else "tunnel", "seconds": elapsed,
                  "directions": {}, "note": self.net.note if self.net else "",
                  "callee_ended": callee_ended}
        if counts is not None:
            base = counts_before if counts_before and self.server.port == self.server_port \
                and during is None else {k: 0 for k in counts}
            result["counts"] = {k: counts[k] - base.get(k, 0) for k in counts}
            result["dropped_udp"] = self.net.dropped_udp()
        for sender, receiver in ((self.caller, self.callee), (self.callee, self.caller)):
            sent, _ = sender.recordings(before[sender.name])
            _, heard = receiver.recordings(before[receiver.name])
            key = "%s->%s" % (sender.name, receiver.name)
            entry = {"sent": sent, "heard": heard}
            if sent in watch.starts and heard in watch.starts:
                entry["offset_ms"] = (watch.starts[heard] - watch.starts[sent]) * 1000.0
            result["directions"][key] = entry
        return result

    def calls_at_once(self, pairs, seconds=6.0):
        """Calls up at the same time, (caller, callee) Phones each; a caller may make more
        than one. Returns the result dict with one direction per call and way."""
        phones = {p.name: p for pair in pairs for p in pair}
        write_signals(self.folder, seconds, [p for p in phones if p not in CALLERS])
        before = {name: set(glob.glob(os.path.join(p.records, "*-enc.wav")))
                  for name, p in phones.items()}
        lines = {name: p.process.line_count() for name, p in phones.items()}
        watch = FileStarts([p.records for p in phones.values()])
        made = {}
        for caller, callee in pairs:
            made[caller.name] = made.get(caller.name, 0) + 1
            caller.command("/dial sip:%s@%s:%d" % ((callee.name,) + self.kamailio.address))
            wait_count(caller.process, r"Call established", made[caller.name], 20.0,
                       lines[caller.name])
            # The recorder names its files by the second: one phone's calls a second apart.
            time.sleep(1.1)
        t0 = time.monotonic()
        for name, phone in phones.items():
            calls = sum(1 for pair in pairs if phone in pair)
            wait_count(phone.process, r"terminated \(duration", calls, seconds + 30.0,
                       lines[name])
        watch.stop()
        result = {"mode": "calls", "seconds": time.monotonic() - t0, "directions": {},
                  "note": self.net.note if self.net else "", "callee_ended": True}
        order = {}
        for caller, callee in pairs:
            for sender, receiver in ((caller, callee), (callee, caller)):
                index = {p.name: order.get(p.name, 0) for p in (sender, receiver)}
                sent, _ = sender.recordings(before[sender.name], index[sender.name])
                _, heard = receiver.recordings(before[receiver.name], index[receiver.name])
                entry = {"sent": sent, "heard": heard}
                if sent in watch.starts and heard in watch.starts:
                    entry["offset_ms"] = (watch.starts[heard] - watch.starts[sent]) * 1000.0
                result["directions"]["%s->%s" % (sender.name, receiver.name)] = entry
            for p in (caller, callee):
                order[p.name] = order.get(p.name, 0) + 1
        return result

    def close(self):
        failures = []
        for name, stop in reversed(self._stops):
            try:
                code = stop()
                if isinstance(code, int) and code not in (0, -15):
                    failures.append("%s ended with %s" % (name, code))
            except Exception as error:  # noqa: BLE001 - every step runs, failures reported
                failures.append("stopping %s failed: %r" % (name, error))
        self._stops = []
        return failures


class Download:
    """A large download that shares the machine (and, with a namespace, the caller's link):
    a sender on this side streams as fast as it can to a reader on the caller's side until
    stopped. .stop() returns the megabytes per second it reached."""

    READER = ("import socket,sys\n"
              "s=socket.create_connection((sys.argv[1],int(sys.argv[2])))\n"
              "n=0\n"
              "while True:\n"
              "    b=s.recv(1<<20)\n"
              "    if not b: break\n"
              "    n+=len(b)\n"
              "print(n)\n")

    def __init__(self, net):
        self._listener = socket.socket()
        self._listener.bind((net.outer_host, 0))
        self._listener.listen(1)
        self._stop = threading.Event()
        self.sent = 0
        self._thread = threading.Thread(target=self._send, daemon=True)
        self._thread.start()
        self.started = time.monotonic()
        self.reader = subprocess.Popen(
            net.prefix + [sys.executable, "-c", self.READER, net.outer_host,
                          str(self._listener.getsockname()[1])],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)

    def _send(self):
        self._listener.settimeout(10)
        try:
            conn, _ = self._listener.accept()
        except OSError:
            return
        block = bytes(1 << 20)
        with conn:
            while not self._stop.is_set():
                try:
                    self.sent += conn.send(block)
                except OSError:
                    break

    def stop(self):
        self._stop.set()
        self._thread.join(10)
        seconds = time.monotonic() - self.started
        try:
            self.reader.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            self.reader.kill()
            self.reader.communicate()
        self._listener.close()
        return self.sent / seconds / 1e6


def programs_in(build=None, folder=None):
    """The three programs, from a build folder or from an installed program folder."""
    if folder:
        return {name: os.path.join(folder, file) for name, file in (
            ("agent", "OvixAgent"), ("ovixmain", "Ovixmain"), ("tunnelserver", "tunnelserver"))}
    return {"agent": os.path.join(build, "agent", "app", "OvixAgent"),
            "ovixmain": os.path.join(build, "tools", "ovixmain", "Ovixmain"),
            "tunnelserver": os.path.join(build, "tools", "tunnelserver", "tunnelserver")}


def write_signals(folder, seconds, callees=("bob",)):
    """The known signals; the callers' a second shorter, so the callers hang up."""
    tone_ms, gap_ms = 200, 50
    per_round = len(CALLER_TONES) * (tone_ms + gap_ms) / 1000.0
    for name in CALLERS + tuple(callees):
        length = seconds - 1.0 if name in CALLERS else seconds + per_round
        soundcheck.make_tones(os.path.join(folder, name + ".wav"), TONES[name], tone_ms, gap_ms,
                              repeat=max(1, int(length / per_round)))


def wait_count(process, pattern, count, timeout, start=0):
    """Waits until `count` lines at or after start match pattern."""
    deadline = time.monotonic() + timeout
    index = start
    for _ in range(count):
        index, _ = process.wait_for(pattern, max(0.1, deadline - time.monotonic()), index)
        index += 1


def measure(result, pictures=None, strict=True):
    """Adds the helper's figures to each direction; with strict, a direction that is silent,
    noise or the wrong signal raises AssertionError. pictures: folder for spectrograms."""
    for key, entry in result["directions"].items():
        if not entry["sent"] or not entry["heard"] or not os.path.exists(entry["heard"]):
            entry["error"] = "no recording"
            if strict:
                raise AssertionError("%s: no recording (%s)" % (key, entry))
            continue
        offset = entry.get("offset_ms", 0.0)
        try:
            m = soundcheck.assert_heard(entry["sent"], entry["heard"], offset_ms=offset, what=key)
            entry["heard_ok"] = True
        except AssertionError as error:
            if strict:
                raise
            entry["error"] = str(error).splitlines()[0]
            m = soundcheck.measure(entry["sent"], entry["heard"], offset_ms=offset)
            entry["heard_ok"] = False
        entry.update({"delay_ms": m.delay_ms, "frames_arrived": m.frames_arrived,
                      "snr_db": m.snr_db})
        if pictures:
            png = os.path.join(pictures, "%s-%s.png" % (result["mode"], key.replace("->", "-to-")))
            soundcheck.spectrogram(entry["sent"], entry["heard"], png,
                                   "%s %s: sent (top), heard (bottom)" % (result["mode"], key),
                                   m)
            entry["spectrogram"] = png
    return result


def summary_lines(result):
    lines = []
    for key, e in result["directions"].items():
        if "delay_ms" in e:
            lines.append("call %s %s delay_ms=%.1f frames_arrived=%.3f snr_db=%.1f%s" % (
                result["mode"], key, e["delay_ms"], e["frames_arrived"], e["snr_db"],
                "" if e.get("heard_ok", True) else " FAILED(%s)" % e.get("error", "")))
        else:
            lines.append("call %s %s %s" % (result["mode"], key, e.get("error", "not measured")))
    counts = result.get("counts")
    if counts:
        secs = max(result["seconds"], 0.001)
        lines.append("call %s tunnel rtp_from_agent=%d (%.1f/s) rtp_to_agent=%d (%.1f/s)"
                     " dropped_udp_in_namespace=%s" % (
                         result["mode"], counts["rtp_from_agent"],
                         counts["rtp_from_agent"] / secs, counts["rtp_to_agent"],
                         counts["rtp_to_agent"] / secs, result.get("dropped_udp")))
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", help="build folder")
    parser.add_argument("--programs", help="installed program folder (instead of --build)")
    parser.add_argument("--out", required=True, help="folder for recordings and spectrograms")
    parser.add_argument("--direct", action="store_true", help="the caller without the agent")
    parser.add_argument("--seconds", type=float, default=6.0)
    parser.add_argument("--calls", type=int, default=1, help="calls one after the other")
    parser.add_argument("--json", help="write the result here too")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="ovix-call-")
    rig = None
    code = 0
    try:
        programs = programs_in(args.build and os.path.abspath(args.build),
                               args.programs and os.path.abspath(args.programs))
        rig = CallRig(programs, work, direct=args.direct)
        results = []
        for number in range(1, args.calls + 1):
            result = rig.call(args.seconds)
            # Recordings are kept in the out folder, the rest goes with the work folder.
            tag = result["mode"] if args.calls == 1 else "%s%d" % (result["mode"], number)
            for entry in result["directions"].values():
                for k in ("sent", "heard"):
                    if entry.get(k) and os.path.exists(entry[k]):
                        phone = os.path.basename(os.path.dirname(os.path.dirname(entry[k])))
                        target = os.path.join(args.out, "%s-%s-%s" % (
                            tag, phone, os.path.basename(entry[k])[-7:]))
                        shutil.copyfile(entry[k], target)
                        entry[k] = target
            result["mode"] = tag
            measure(result, args.out, strict=False)
            for line in summary_lines(result):
                print(line, flush=True)
            results.append(result)
            if any(not e.get("heard_ok") for e in result["directions"].values()):
                code = 1
        if args.calls > 1:
            for key in results[0]["directions"]:
                delays = sorted(r["directions"][key]["delay_ms"] for r in results
                                if "delay_ms" in r["directions"][key])
                if delays:
                    print("call %s median %s delay_ms=%.1f over %d calls" % (
                        "direct" if args.direct else "tunnel", key, delays[len(delays) // 2],
                        len(delays)), flush=True)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(results[0] if args.calls == 1 else results, f, indent=1)
    finally:
        failures = rig.close() if rig else []
        shutil.rmtree(work, ignore_errors=True)
        for failure in failures:
            print("call clean-up: " + failure, file=sys.stderr)
    return code


if __name__ == "__main__":
    sys.exit(main())
