"""A tunnel connection that can no longer deliver is replaced; one that is merely quiet is kept.

The agent (run by the agent driver), a scripted tunnel server and the softphone's socket live
in a network namespace of this test's own (the test runs itself again under `unshare -n`), so
nftables can black-hole one connection without touching anything else on the machine; the
namespace ends with the process. Cases, each with SIP every 2 s as a softphone re-registering:
  - mid-call the path drops every packet of the connection (new connections still pass): SIP
    reaches the server on a new connection within 30 s;
  - the server takes the connection and stops reading: the same, once the buffers are full
    and nothing has moved for the agent's bound;
  - the server is only quiet (reads, never writes) past the keep-alive's start: the
    connection stays and nothing is logged."""

import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import relaypeers as rp  # noqa: E402

AGENTDRIVER = os.environ.get("OVIX_AGENTDRIVER", "")
INSIDE = "OVIX_DEADTUNNEL_INSIDE"
CONNECTED = "连接到 TS 服务器成功！"
RTP_FRAME = bytes([0x80, 0x00, 0x00, 0x01]) + bytes(168)  # 172 bytes, one 20 ms frame


class ScriptedServer:
    """Accepts agents' connections and notes every SIP frame with its connection's number.
    `stop_reading` makes it stop reading the first connection after its first SIP frame."""

    def __init__(self, stop_reading=False):
        self.listener = socket.socket()
        self.listener.bind((rp.LOOPBACK, 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.stop_reading = stop_reading
        self.connections = []  # (socket, agent's port)
        self.sip = []  # (connection number, text, time)
        self._cond = threading.Condition()
        self._done = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        self.listener.settimeout(0.2)
        while not self._done.is_set():
            try:
                conn, peer = self.listener.accept()
            except OSError:
                continue
            with self._cond:
                number = len(self.connections)
                self.connections.append((conn, peer[1]))
                self._cond.notify_all()
            threading.Thread(target=self._read, args=(conn, number), daemon=True).start()

    def _read(self, conn, number):
        conn.settimeout(0.5)
        pending = b""
        while not self._done.is_set():
            try:
                chunk = conn.recv(65536)
            except socket.timeout:
                continue
            except OSError:
                return
            if not chunk:
                return  # the agent closed it
            pending += chunk
            while len(pending) >= 2 and len(pending) >= 2 + struct.unpack(">H", pending[:2])[0]:
                length = struct.unpack(">H", pending[:2])[0]
                kind, payload = pending[2], pending[5:2 + length]
                pending = pending[2 + length:]
                if kind != 1:
                    continue
                with self._cond:
                    self.sip.append((number, payload.decode("utf-8", "replace"),
                                     time.monotonic()))
                    self._cond.notify_all()
                if self.stop_reading and number == 0:
                    self._done.wait()  # holds the connection open, reads nothing more
                    return

    def wait(self, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self._cond:
            while not predicate():
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                self._cond.wait(left)
            return True

    def close(self):
        self._done.set()
        self.listener.close()
        for conn, _ in self.connections:
            conn.close()


class Softphone:
    """Sends SIP every `every` seconds and, with media, a 50 frame/s call stream."""

    def __init__(self, agent, every=2.0, media=False, media_size=len(RTP_FRAME), media_rate=50):
        self.peer = rp.UdpPeer()
        self.agent = agent
        self.sent = 0
        self._stop = threading.Event()
        self._threads = [threading.Thread(target=self._sip, args=(every,), daemon=True)]
        if media:
            self._threads.append(threading.Thread(target=self._media,
                                                  args=(media_size, media_rate), daemon=True))
        for thread in self._threads:
            thread.start()

    def _sip(self, every):
        while not self._stop.is_set():
            self.sent += 1
            self.peer.send(b"REGISTER sip:test SIP/2.0\r\nCSeq: %d REGISTER\r\n\r\n" % self.sent,
                           self.agent.sip)
            self._stop.wait(every)

    def _media(self, size, rate):
        payload = (RTP_FRAME * (size // len(RTP_FRAME) + 1))[:size]
        while not self._stop.is_set():
            try:
                self.peer.send(payload, self.agent.rtp)
            except OSError:
                pass
            self._stop.wait(1.0 / rate)

    def close(self):
        self._stop.set()
        for thread in self._threads:
            thread.join(5)
        self.peer.close()


def nft(rules):
    done = subprocess.run(["nft", "-f", "-"], input=rules.encode(), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, timeout=20)
    if done.returncode != 0:
        raise RuntimeError("nft: " + done.stdout.decode().strip())


class DeadTunnelTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(AGENTDRIVER):
            self.fail("OVIX_AGENTDRIVER does not name a program")
        self.cleanups = rp.Cleanups()

    def tearDown(self):
        self.assertEqual([], self.cleanups.run())

    def start(self, **server_options):
        server = ScriptedServer(**server_options)
        self.cleanups.add(server.close)
        agent = rp.Agent(AGENTDRIVER, "%s:%d" % (rp.LOOPBACK, server.port))
        self.cleanups.add_program(agent)
        return server, agent

    def first_connection_carries_sip(self, server, agent):
        agent.process.wait_for(re.escape(CONNECTED), 10.0)
        self.assertTrue(server.wait(lambda: any(n == 0 for n, _, _ in server.sip), 10.0),
                        "no SIP on the first connection")

    def sip_on_a_new_connection_within(self, server, since, seconds):
        arrived = server.wait(lambda: any(n > 0 for n, _, _ in server.sip), seconds)
        later = [round(t - since, 1) for n, _, t in server.sip if n > 0]
        self.assertTrue(arrived, "no SIP on a new connection within %d s (connections: %d)"
                        % (seconds, len(server.connections)))
        print("SIP on the new connection %.1f s after the fault" % later[0], flush=True)

    def test_a_black_holed_connection_is_replaced_within_30_s(self):
        server, agent = self.start()
        phone = Softphone(agent, media=True)
        self.cleanups.add(phone.close)
        self.first_connection_carries_sip(server, agent)
        agent_port = server.connections[0][1]
        # Every packet of this connection is dropped both ways; a new one passes.
        nft("table inet deadtunnel {\n chain out {\n"
            "  type filter hook output priority 0; policy accept;\n"
            "  tcp sport %d drop\n  tcp dport %d drop\n }\n}\n" % (agent_port, agent_port))
        self.cleanups.add(lambda: nft("delete table inet deadtunnel\n"))
        since = time.monotonic()
        self.sip_on_a_new_connection_within(server, since, 30.0)
        self.assertEqual(1, agent.process.count(rp.DISCONNECT_LINE))

    def test_a_server_that_stops_reading_is_replaced(self):
        server, agent = self.start(stop_reading=True)
        # A busy stream fills the socket buffers within seconds.
        phone = Softphone(agent, media=True, media_size=4000, media_rate=500)
        self.cleanups.add(phone.close)
        self.first_connection_carries_sip(server, agent)
        since = time.monotonic()
        self.sip_on_a_new_connection_within(server, since, 45.0)
        self.assertGreaterEqual(agent.process.count(rp.DISCONNECT_LINE), 1)

    def test_a_quiet_server_keeps_its_connection(self):
        server, agent = self.start()
        phone = Softphone(agent, every=1.0)
        self.cleanups.add(phone.close)
        self.first_connection_carries_sip(server, agent)
        phone.close()
        # Past the keep-alive's start and its probes, with nothing sent either way.
        time.sleep(35.0)
        again = Softphone(agent, every=1.0)
        self.cleanups.add(again.close)
        count = len(server.sip)
        self.assertTrue(server.wait(lambda: len(server.sip) > count, 5.0))
        self.assertEqual({0}, {n for n, _, _ in server.sip})
        self.assertEqual(1, len(server.connections))
        self.assertEqual(0, agent.process.count(rp.DISCONNECT_LINE))


def main():
    if os.environ.get(INSIDE) != "1":
        # Again, in a network namespace of its own (ended with the process).
        try:
            possible = subprocess.run(["unshare", "-n", "true"], stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL).returncode == 0
        except OSError:
            possible = False
        if not possible or shutil.which("nft") is None:
            print("no network namespace or no nft here: skipped", flush=True)
            return 0
        env = dict(os.environ, **{INSIDE: "1"})
        return subprocess.run(["unshare", "-n", sys.executable] + sys.argv, env=env).returncode
    if subprocess.run(["ip", "link", "set", "lo", "up"]).returncode != 0:
        return 1
    program = unittest.main(exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
