"""Processes for the web-call engine's end-to-end tests, all on 127.0.0.1: the engine run by
webcalldriver, baresip as an auto-answering far end, SIPp as a scripted far end and sipsak for
instant messages. kamailio (registrar and proxy) and the process plumbing come from the
agent's test helpers (relaypeers)."""

import os
import re
import shutil
import subprocess
import tempfile
import time

import relaypeers as rp

LOOPBACK = rp.LOOPBACK
PASSWORD = "webcall-secret"  # every user's password in registrar-proxy.cfg
HERE = os.path.dirname(os.path.abspath(__file__))
STATUS = re.compile(r"^status (\d+) (\d+) ([0-9.]+)$")


class Driver:
    """The engine on the real stack, driven by command lines; every status report is one
    line "status CODE ACTION MS"."""

    def __init__(self, path, cards=1, env=None, sounds=None):
        self.folder = tempfile.mkdtemp(prefix="ovix-webcall-")
        env = dict(env or os.environ)
        env["OVIX_CONFIG_DIR"] = os.path.join(self.folder, "config")
        self.data = os.path.join(self.folder, "config", "webcall") + "/"
        argv = [path, "--cards", str(cards)] + (["--sounds", sounds] if sounds else [])
        self.process = rp.Process("webcalldriver", argv, env=env)

    def send(self, line):
        self.process.proc.stdin.write((line + "\n").encode())
        self.process.proc.stdin.flush()

    def start(self, proxy, user="1001", password=PASSWORD):
        mark = self.process.line_count()
        self.send("start")
        _, m = self.process.wait_for(r"^result start (0x[0-9A-F]+)$", 10.0, mark)
        self.send("account " + user)
        self.send("password " + password)
        self.send("proxy %s:%d" % proxy)
        return int(m.group(1), 16)

    def mark(self):
        return self.process.line_count()

    def result(self, verb, start=0, timeout=5.0):
        _, m = self.process.wait_for(r"^result %s (\S+)$" % verb, timeout, start)
        return m.group(1)

    def statuses(self, start=0):
        """(code, action, ms) of every report from line `start` on."""
        with self.process._cond:
            lines = self.process.lines[start:]
        found = []
        for line in lines:
            m = STATUS.match(line)
            if m:
                found.append((int(m.group(1)), int(m.group(2)), float(m.group(3))))
        return found

    def codes(self, start=0):
        return [c for c, _, _ in self.statuses(start)]

    def wait_code(self, code, start=0, timeout=10.0):
        """(code, action, ms) of the first report of `code` from line `start` on."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for status in self.statuses(start):
                if status[0] == code:
                    return status
            if self.process.proc.poll() is not None:
                break
            time.sleep(0.02)
        raise AssertionError("no status %d within %.1f s; reports %s\n%s" % (
            code, timeout, self.codes(start), self.process.output()[-3000:]))

    def rss_kb(self):
        mark = self.mark()
        self.send("rss")
        _, m = self.process.wait_for(r"^rss (\d+)$", 5.0, mark)
        return int(m.group(1))

    def log_text(self):
        try:
            with open(self.data + "webcall-sip.log", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self):
        try:
            self.send("quit")
        except (BrokenPipeError, ValueError):
            pass  # the driver has already ended; stop() below reaps it
        try:
            self.process.proc.wait(10)
        except subprocess.TimeoutExpired:
            pass
        code = self.process.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        return code


class Baresip:
    """baresip registered as user `user` at the proxy, answering every call at once. By default
    it sends a sine tone and drops what it receives; with `source` it sends that WAV file
    (8000 Hz mono, then silence), with `pulse` it talks and listens through a sound server's
    devices, and with `record` it writes what it sends and hears as WAV files into that folder
    (recordings())."""

    def __init__(self, proxy, user="600", source=None, record=None, pulse=None):
        self.folder = tempfile.mkdtemp(prefix="ovix-baresip-")
        self.port = rp.free_port()
        self.record = record
        audio = ["audio_player aubridge,nil", "audio_source ausine,440",
                 "ausrc_srate 48000", "auplay_srate 48000", "ausrc_channels 2"]
        modules = ["module ausine.so", "module aubridge.so"]
        if source:
            audio = ["audio_player aubridge,nil", "audio_source aufile," + source,
                     "ausrc_srate 8000", "auplay_srate 8000", "ausrc_channels 1",
                     "jitter_buffer_delay 2-6"]
            modules = ["module aufile.so", "module aubridge.so"]
        env = None
        if pulse:
            # A far end with a sound card: its microphone and speaker on a sound server
            # (pulse = (environment, microphone, speaker)), which keeps its time.
            env = dict(os.environ, **pulse[0])
            audio = ["audio_player pulse," + pulse[2], "audio_source pulse," + pulse[1],
                     "ausrc_srate 8000", "auplay_srate 8000", "ausrc_channels 1",
                     "jitter_buffer_delay 2-6"]
            modules = ["module pulse.so"]
        if record:
            audio.append("snd_path " + record)
            modules.append("module sndfile.so")
        with open(os.path.join(self.folder, "config"), "w") as f:
            f.write("\n".join([
                "poll_method epoll",
                "sip_listen %s:%d" % (LOOPBACK, self.port),
                "net_interface " + LOOPBACK,
                "audio_alert aubridge,nil",
                "auplay_channels 1",
                "module_path /usr/lib/baresip/modules",
                "module g711.so"] + audio + modules + [
                "module_app account.so",
                ""]))
        with open(os.path.join(self.folder, "accounts"), "w") as f:
            f.write("<sip:%s@%s:%d>;auth_pass=%s;answermode=auto;regint=600\n"
                    % (user, proxy[0], proxy[1], PASSWORD))
        self.process = rp.Process("baresip", ["baresip", "-f", self.folder], env=env)
        try:
            self.process.wait_for(r"%s@.*200 OK" % re.escape(user), 10.0)
        except BaseException:
            self.stop()
            raise

    def ended_calls_match(self):
        """Every call this peer answered was closed again (CANCEL or BYE)."""
        output = self.process.output()
        return output.count("answering call") <= output.count("session closed")

    def established_line(self):
        lines = [l for l in self.process.output().splitlines() if "Call established" in l]
        return lines[-1] if lines else ""

    def recordings(self):
        """(sent, heard): the WAV files sndfile wrote for the last call (None when missing)."""
        names = sorted(os.listdir(self.record)) if self.record else []
        sent = [n for n in names if n.endswith("-enc.wav")]
        heard = [n for n in names if n.endswith("-dec.wav")]
        return (os.path.join(self.record, sent[-1]) if sent else None,
                os.path.join(self.record, heard[-1]) if heard else None)

    def stop(self):
        code = self.process.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        return 0 if code in (0, -15) else code


def sipp_missing():
    return None if shutil.which("sipp") else "sipp is not installed (apt-get install sip-tester)"


class Sipp:
    """SIPp running one scenario of sipp/ for `calls` calls, on a free port of 127.0.0.1."""

    def __init__(self, scenario, extra=(), remote=None, pause_ms=200, timeout_s=30, fill=None,
                 calls=1):
        self.port = rp.free_port()
        self.folder = tempfile.mkdtemp(prefix="ovix-sipp-")
        # SIPp reads response codes when it loads the scenario: placeholders are filled here.
        with open(os.path.join(HERE, "sipp", scenario)) as f:
            text = f.read()
        for key, value in (fill or {}).items():
            text = text.replace("@%s@" % key, value)
        path = os.path.join(self.folder, scenario)
        with open(path, "w") as f:
            f.write(text)
        argv = ["sipp", "-sf", path, "-i", LOOPBACK,
                "-p", str(self.port), "-m", str(calls), "-d", str(pause_ms),
                "-timeout", "%ds" % timeout_s, "-timeout_error", "-nostdin",
                "-trace_msg", "-message_file", os.path.join(self.folder, "messages.log"),
                "-mp", str(rp.free_port())]
        argv += list(extra)
        if remote:
            argv.append("%s:%d" % remote)
        self.process = rp.Process("sipp", argv)

    def messages(self):
        try:
            with open(os.path.join(self.folder, "messages.log"), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def wait(self, timeout=30.0):
        try:
            return self.process.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        code = self.process.stop()
        shutil.rmtree(self.folder, ignore_errors=True)
        return 0 if code in (0, -15) else code


def sipsak_message(proxy, user, text):
    """Sends one MESSAGE to `user` through the proxy from a foreign domain with sipsak (which
    adds its own Via); (exit code, sipsak's output)."""
    body = text.encode()
    request = ("MESSAGE sip:{u}@{h}:{p} SIP/2.0\r\n"
               "From: <sip:peer@peer.invalid>;tag=m{t}\r\n"
               "To: <sip:{u}@{h}:{p}>\r\n"
               "Call-ID: m{t}@peer.invalid\r\n"
               "CSeq: 1 MESSAGE\r\n"
               "Max-Forwards: 70\r\n"
               "Content-Type: text/plain\r\n"
               "Content-Length: {n}\r\n\r\n").format(u=user, h=proxy[0], p=proxy[1],
                                                       t=os.getpid(), n=len(body))
    with tempfile.NamedTemporaryFile(prefix="ovix-message-", delete=False) as f:
        f.write(request.encode() + body)
        path = f.name
    try:
        argv = ["sipsak", "-f", path, "-s", "sip:%s@%s:%d" % (user, proxy[0], proxy[1]),
                "-H", LOOPBACK, "-vv"]
        done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=20)
        return done.returncode, done.stdout.decode("utf-8", "replace")
    finally:
        os.unlink(path)


def subsequence(expected, codes):
    """True when `expected` appears in `codes` in order (other codes may come between)."""
    it = iter(codes)
    return all(any(c == e for c in it) for e in expected)
