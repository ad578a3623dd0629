#!/usr/bin/python3
"""What a local flood of 1-byte datagrams at the agent's RTP listener costs a call beside it.

The agent (run by the agent driver) and the stand-in tunnel server (plain forwarding) on
127.0.0.1, in a network namespace of the benchmark's own (it runs itself again under
`unshare -n`); a far peer that echoes the call's frames; the call sends 172-byte frames at 50/s
for SECONDS while another local socket sends 1-byte datagrams as fast as it can. Prints how
many of the call's frames reached the far side and came back, the flood's size, the datagrams
the system dropped for full receive buffers, and the machine's load.

    bench/relay/flood.py BUILD_FOLDER [--seconds S] [--no-flood]
"""
import argparse
import os
import select
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "agent-e2e"))
import relaypeers as rp  # noqa: E402

INSIDE = "OVIX_FLOOD_INSIDE"
FRAME = bytes([0x80, 0x00]) + bytes(170)


def receive_buffer_errors():
    lines = [line.split() for line in open("/proc/net/snmp") if line.startswith("Udp:")]
    return int(lines[1][lines[0].index("RcvbufErrors")])


def run(build, seconds, flood_on):
    far = rp.UdpPeer()
    # The far side must not be where frames are lost: a large buffer of its own.
    far.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 32 << 20)
    server = rp.TunnelServer(os.path.join(build, "tools", "tunnelserver", "tunnelserver"), 0,
                             sip=far.address, rtp=far.address, media=False)
    agent = rp.Agent(os.path.join(build, "tools", "agentdriver", "agentdriver"),
                     "%s:%d" % (rp.LOOPBACK, server.port))
    call = rp.UdpPeer()
    try:
        call.send(rp.options_request(call.address, agent.sip, "flood"), agent.sip)
        time.sleep(0.5)  # the OPTIONS opens the tunnel
        stop = threading.Event()
        counts = {"flood": 0, "far": 0}

        def flood():
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                while not stop.is_set():
                    try:
                        s.sendto(b"\x00", agent.rtp)
                        counts["flood"] += 1
                    except OSError:
                        pass

        def echo():
            while not stop.is_set():
                got = far.receive(0.2)
                if got and len(got[0]) == len(FRAME):
                    counts["far"] += 1
                    far.send(got[0], got[1])

        threads = [threading.Thread(target=echo)]
        if flood_on:
            threads.append(threading.Thread(target=flood))
        drops_before = receive_buffer_errors()
        for thread in threads:
            thread.start()
        sent = back = 0
        due = time.monotonic()
        end = due + seconds
        while time.monotonic() < end or sent == 0:
            call.send(FRAME, agent.rtp)
            sent += 1
            due += 0.02
            while True:
                left = due - time.monotonic()
                if left <= 0:
                    break
                if select.select([call.sock], [], [], left)[0]:
                    back += len(call.sock.recvfrom(65536)[0]) == len(FRAME)
        while select.select([call.sock], [], [], 0.3)[0]:
            back += len(call.sock.recvfrom(65536)[0]) == len(FRAME)
        stop.set()
        for thread in threads:
            thread.join(5)
        print("load %s; flood of 1-byte datagrams: %s" % (
            " ".join(open("/proc/loadavg").read().split()[:3]),
            "%d in %.0f s" % (counts["flood"], seconds) if flood_on else "none"))
        print("call frames sent %d, reached the far side %d (%.1f %%), came back %d (%.1f %%); "
              "datagrams dropped for full receive buffers %d" % (
                  sent, counts["far"], 100.0 * counts["far"] / sent, back, 100.0 * back / sent,
                  receive_buffer_errors() - drops_before))
    finally:
        call.close()
        agent.stop()
        server.stop()
        far.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--no-flood", action="store_true")
    args = parser.parse_args()
    if os.environ.get(INSIDE) != "1":
        env = dict(os.environ, **{INSIDE: "1"})
        return subprocess.run(["unshare", "-n", sys.executable] + sys.argv, env=env).returncode
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    run(os.path.abspath(args.build), args.seconds, not args.no_flood)
    return 0


if __name__ == "__main__":
    sys.exit(main())
