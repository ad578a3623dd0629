#!/usr/bin/env python3
"""ringlet-host as the browser sees it: the control registered with regsvr and found by its
ProgID, requests and replies in native-messaging frames, events in order, and refusals of
forged origins, malformed and oversized messages and a second page, with the host surviving
each of them."""
import json
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

from ovixproc import Failure, stop_processes

HOST = os.environ["RINGLET_HOST"]
REGSVR = os.environ["RINGLET_REGSVR"]
MODULE = os.environ["RINGLET_TEST_MODULE"]
ALLOWED = "http://127.0.0.1:8080"
OTHER_ALLOWED = "https://dialer.example.org"


def check(condition, what):
    if not condition:
        raise Failure(what)


class Host:
    def __init__(self, env, processes):
        self.process = subprocess.Popen([HOST, "chrome-extension://test/"], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        processes.append(self.process)
        self.pending = b""

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def send(self, message):
        body = json.dumps(message).encode() if not isinstance(message, (bytes, str)) else (
            message.encode() if isinstance(message, str) else message)
        self.send_raw(struct.pack("=I", len(body)) + body)

    def read(self, seconds=10.0):
        deadline = time.monotonic() + seconds
        while True:
            if len(self.pending) >= 4:
                (length,) = struct.unpack("=I", self.pending[:4])
                if len(self.pending) >= 4 + length:
                    body = self.pending[4:4 + length]
                    self.pending = self.pending[4 + length:]
                    return json.loads(body)
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("no message from the host in time")
            ready, _, _ = select.select([self.process.stdout], [], [], left)
            if ready:
                chunk = os.read(self.process.stdout.fileno(), 65536)
                if not chunk:
                    raise Failure("the host closed its output; stderr: " +
                                  self.process.stderr.read().decode(errors="replace"))
                self.pending += chunk

    def call(self, id, call, args=None, origin=ALLOWED):
        message = {"id": id, "origin": origin, "call": call}
        if args is not None:
            message["args"] = args
        self.send(message)
        return self.read_reply(id)

    def read_reply(self, id):
        """Skips events, remembering them; returns the reply with this id."""
        while True:
            message = self.read()
            if "event" in message:
                self.events.append(message)
                continue
            check(message.get("id") == id, "reply for id %r expected, got %r" % (id, message))
            return message

    events = []


def main():
    root = tempfile.mkdtemp(prefix="ringlet-host-")
    processes = []
    try:
        env = dict(os.environ)
        env["OVIX_CONFIG_DIR"] = os.path.join(root, "config")
        env["OVIX_RUNTIME_DIR"] = os.path.join(root, "run")
        os.makedirs(env["OVIX_CONFIG_DIR"])
        with open(os.path.join(env["OVIX_CONFIG_DIR"], "webcall-origins"), "w") as f:
            f.write("# pages allowed to dial\n%s\n%s\nhttp://*.example.org\n" %
                    (ALLOWED, OTHER_ALLOWED))

        # Not registered yet: a clear error, no crash.
        host = Host(env, processes)
        reply = host.call(1, "GetVersion")
        check("not registered" in reply.get("error", ""), "unregistered control: %r" % reply)
        host.process.stdin.close()
        check(host.process.wait(timeout=10) == 0, "host did not end cleanly on end of input")

        out = subprocess.run([REGSVR, MODULE], env=env, capture_output=True, timeout=30)
        check(out.returncode == 0, "regsvr failed: %r" % out)

        host = Host(env, processes)
        check(host.call(1, "GetVersion") == {"id": 1, "result": "Dialhost-1.0.2.1"},
              "GetVersion")
        for id, call, result in [(2, "DropCall", -8), (3, "AudioTuning", -8),
                                 (4, "AnswerCall", -8), (5, "GetCallFailCode", 0),
                                 (6, "nCallStatusCode", 0)]:
            reply = host.call(id, call)
            check(reply == {"id": id, "result": result}, "%s: %r" % (call, reply))

        # InitComm: the engine's status 0 arrives as an event before the reply.
        Host.events = []
        check(host.call(7, "InitComm") == {"id": 7, "result": 0}, "InitComm")
        check(Host.events == [{"event": "OnCallStateChange", "code": 0}],
              "events of InitComm: %r" % Host.events)
        check(host.call(8, "SetUserId", ["alice", "pa\"ss"]) == {"id": 8, "result": 0},
              "SetUserId")
        check(host.call(9, "nCallStatusCode", [5]) == {"id": 9, "result": None}, "put 5")
        check(host.call(10, "nCallStatusCode") == {"id": 10, "result": 5}, "read 5")
        check(host.call(11, "SendDTMF", ["12"]) == {"id": 11, "result": None}, "SendDTMF")
        check(host.call(12, "SetBandWidth", [0]) == {"id": 12, "result": 0}, "SetBandWidth")

        # Refusals, each answered while the host stays up.
        refusals = [
            ({"id": 20, "origin": "http://evil.example", "call": "GetVersion"},
             "origin not allowed"),
            ({"id": 21, "origin": "http://*.example.org", "call": "GetVersion"},
             "origin not allowed"),
            ({"id": 22, "origin": OTHER_ALLOWED, "call": "GetVersion"},
             "origin does not match"),
            ({"id": 23, "origin": ALLOWED, "call": "Shutdown"}, "unknown member"),
            ({"id": 24, "origin": ALLOWED, "call": "MakeCallTo", "args": ["1"]},
             "takes 2 argument"),
            ({"id": 25, "origin": ALLOWED, "call": "MakeCallTo", "args": [1, "x"]},
             "must be a string"),
            ({"id": 26, "origin": ALLOWED, "call": "SetBandWidth", "args": [70000]},
             "integer from -32768"),
            ({"id": 27, "origin": ALLOWED, "call": "SetBandWidth", "args": ["0"]},
             "integer from -32768"),
            ({"id": 28, "origin": ALLOWED, "call": "SetProxyServer", "args": "x"},
             "\"args\" must be an array"),
            ({"id": 29, "call": "GetVersion"}, "\"origin\" must be a string"),
            ({"id": "30", "origin": ALLOWED, "call": "GetVersion"}, "\"id\" must be an integer"),
            ("{not json", "not JSON"),
            ("[1,2]", "not an object"),
            # Text arguments are bounded: a long one is refused at once, before the stack's
            # address parser could hold the host's only thread.
            ({"id": 31, "origin": ALLOWED, "call": "MakeCallTo", "args": ["6" * 257, ""]},
             "at most 256 bytes"),
            ({"id": 32, "origin": ALLOWED, "call": "SetUserId", "args": ["a", "p" * 50000]},
             "at most 256 bytes"),
            # Nothing nests deeper than a request's argument array.
            ({"id": 34, "origin": ALLOWED, "call": "MakeCallTo", "args": [["600"], ""]},
             "nested deeper"),
        ]
        for message, text in refusals:
            host.send(message)
            reply = host.read()
            check(text in reply.get("error", ""), "%r: %r" % (str(message)[:80], reply))
            if isinstance(message, dict) and isinstance(message.get("id"), int):
                check(reply.get("id") == message["id"], "id of %r" % str(message)[:80])
        # A request nested 200,000 deep (it once overflowed the stack) is refused without
        # recursion, under its own id.
        host.send('{"id":33,"origin":"%s","call":"GetVersion","args":%s%s}' %
                  (ALLOWED, "[" * 200000, "]" * 200000))
        reply = host.read()
        check(reply.get("id") == 33 and "nested deeper" in reply.get("error", ""),
              "deep nesting: %r" % reply)
        # Over 1 MB: skipped unread and refused.
        big = b"x" * (1024 * 1024 + 1)
        host.send_raw(struct.pack("=I", len(big)) + big)
        reply = host.read()
        check("message too large" in reply.get("error", ""), "oversized: %r" % reply)
        check(host.call(40, "GetVersion")["result"] == "Dialhost-1.0.2.1",
              "host still answers after the refusals")
        check(host.call(41, "SetProxyServer", ["h" * 256]) == {"id": 41, "result": 0},
              "a text argument of 256 bytes is taken")

        # A second page: a second host while the first runs is busy.
        second = Host(env, processes)
        reply = second.call(1, "GetVersion")
        check(reply.get("error", "").startswith("busy"), "second host: %r" % reply)
        reply = second.call(2, "GetVersion", origin="http://evil.example")
        check("origin not allowed" in reply.get("error", ""), "busy host checks origins too")
        # SIGTERM and SIGHUP end a host as the end of input does: cleanly, releasing the
        # control (the first is registered: it unregisters). The busy host takes the dialer
        # at its next request once the first has ended.
        host.process.send_signal(signal.SIGTERM)
        check(host.process.wait(timeout=10) == 0, "host did not end cleanly on SIGTERM")
        check(second.call(3, "GetVersion") == {"id": 3, "result": "Dialhost-1.0.2.1"},
              "the busy host did not take the freed dialer")
        check(second.call(4, "DropCall") == {"id": 4, "result": -8}, "a fresh control")
        second.process.send_signal(signal.SIGHUP)
        check(second.process.wait(timeout=10) == 0, "host did not end cleanly on SIGHUP")

        # Now a new page may take over. Its engine cannot start: InitComm gives -1 after the
        # failure text as an event, and a second try repeats the attempt.
        failing = dict(env, RINGLET_TEST_CREATE_CLIENT="0x80004005")
        third = Host(failing, processes)
        check(third.call(1, "GetVersion").get("result") == "Dialhost-1.0.2.1", "after release")
        for id in (2, 3):
            Host.events = []
            check(third.call(id, "InitComm") == {"id": id, "result": -1}, "failing InitComm")
            check(Host.events == [{"event": "InitCommFailed",
                                   "text": "程序运行环境被破坏,请重新安装Zeph!"}],
                  "failure event: %r" % Host.events)
        check(third.call(4, "DropCall") == {"id": 4, "result": -8}, "still not started")
        third.process.stdin.close()
        check(third.process.wait(timeout=10) == 0, "host did not end after a failed start")
        print("host test passed")
    finally:
        stop_processes(processes)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print("FAILED:", failure)
        sys.exit(1)
