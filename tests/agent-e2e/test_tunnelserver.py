"""The stand-in tunnel server on its own, driven by a hand-written agent that speaks frames
over a real TCP connection, with real UDP sockets as the far side."""

import os
import signal
import socket
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import relaypeers as rp  # noqa: E402

TUNNELSERVER = os.environ.get("OVIX_TUNNELSERVER", "")

SIP_TEXT = (b"OPTIONS sip:ping@127.0.0.1 SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:5060\r\n"
            b"Call-ID: standin@127.0.0.1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n")
RTP_BYTES = bytes([0x80, 0x08]) + bytes(range(170))


class StandInTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(TUNNELSERVER):
            self.fail("OVIX_TUNNELSERVER does not name the stand-in program")
        self.cleanups = rp.Cleanups()

    def tearDown(self):
        failures = self.cleanups.run()
        self.assertEqual([], failures)

    def start_server(self, **kwargs):
        server = rp.TunnelServer(TUNNELSERVER, 0, **kwargs)
        self.cleanups.add_program(server)
        return server

    def peer(self):
        p = rp.UdpPeer()
        self.cleanups.add(p.close)
        return p

    def connect_agent(self, server, answer=True):
        """A fake agent: connects, reads the two address requests and answers them."""
        sock = socket.create_connection((rp.LOOPBACK, server.port), timeout=5)
        self.cleanups.add(sock.close)
        requests = [rp.read_frame(sock), rp.read_frame(sock)]
        self.assertEqual([(3, 0, b"\x07"), (3, 0, b"\x06")], requests)
        if answer:
            sock.sendall(rp.frame(3, b"\x07127.0.0.1:5061") + rp.frame(3, b"\x0610.0.0.7:10000"))
        return sock

    def test_asks_each_agent_for_its_listener_addresses_and_logs_the_replies(self):
        server = self.start_server()
        self.connect_agent(server)
        server.process.wait_for(r"^tunnelserver agent 1 sip listener 127\.0\.0\.1:5061$")
        server.process.wait_for(r"^tunnelserver agent 1 rtp listener 10\.0\.0\.7:10000$")
        counts = server.counts()
        self.assertEqual(2, counts["control_to_agent"])
        self.assertEqual(2, counts["control_from_agent"])

    def test_relays_sip_and_rtp_both_ways_whatever_the_stream_split(self):
        far_sip, far_rtp = self.peer(), self.peer()
        server = self.start_server(sip=far_sip.address, rtp=far_rtp.address, media=False)
        agent = self.connect_agent(server)
        cases = [(1, SIP_TEXT, far_sip), (2, RTP_BYTES, far_rtp)]
        for kind, payload, far in cases:
            with self.subTest(kind=kind):
                wire = rp.frame(kind, payload, 5060)
                # Header split inside the Length field, then the rest in two pieces.
                for piece in (wire[:1], wire[1:4], wire[4:]):
                    agent.sendall(piece)
                got = far.receive()
                self.assertIsNotNone(got, "the far side got nothing")
                data, relay_address = got
                self.assertEqual(payload, data)
                answer = b"SIP/2.0 200 OK\r\n\r\n" if kind == 1 else bytes(reversed(payload))
                far.send(answer, relay_address)
                back = rp.read_frame(agent)
                self.assertIsNotNone(back, "no frame came back to the agent")
                self.assertEqual((kind, answer), (back[0], back[2]))
        counts = server.counts()
        self.assertEqual((1, 1, 1, 1, 0), (counts["sip_from_agent"], counts["rtp_from_agent"],
                                           counts["sip_to_agent"], counts["rtp_to_agent"],
                                           counts["dropped"]))

    def test_two_frames_in_one_write_and_frames_without_a_target(self):
        far_sip = self.peer()
        server = self.start_server(sip=far_sip.address)  # no RTP address
        agent = self.connect_agent(server)
        agent.sendall(rp.frame(1, b"first") + rp.frame(2, RTP_BYTES) + rp.frame(1, b"second")
                      + rp.frame(9, b"odd"))
        self.assertEqual(b"first", far_sip.receive()[0])
        self.assertEqual(b"second", far_sip.receive()[0])
        counts = server.counts()
        self.assertEqual((2, 1, 1, 1), (counts["sip_from_agent"], counts["rtp_from_agent"],
                                        counts["other_from_agent"], counts["dropped"]))

    def test_echo_mode_sends_every_frame_straight_back(self):
        server = self.start_server(echo=True)
        agent = self.connect_agent(server)
        agent.sendall(rp.frame(1, SIP_TEXT, 5060) + rp.frame(2, RTP_BYTES, 8000))
        self.assertEqual((1, SIP_TEXT), rp.read_frame(agent)[::2])
        self.assertEqual((2, RTP_BYTES), rp.read_frame(agent)[::2])
        counts = server.counts()
        self.assertEqual((1, 1), (counts["sip_to_agent"], counts["rtp_to_agent"]))

    def test_sigterm_closes_the_agents_prints_the_counts_and_exits_cleanly(self):
        server = self.start_server(echo=True)
        agent = self.connect_agent(server, answer=False)
        agent.sendall(rp.frame(1, b"x"))
        self.assertEqual((1, b"x"), rp.read_frame(agent)[::2])
        server.process.signal(signal.SIGTERM)
        self.assertEqual(0, server.process.proc.wait(10))
        agent.settimeout(5)
        self.assertEqual(b"", agent.recv(16), "the agent's connection was not closed")
        server.process.wait_for(r"^tunnelserver counts sip_from_agent=1 .*sip_to_agent=1 ")

    def test_a_disconnecting_agent_leaves_the_server_serving_others(self):
        server = self.start_server(echo=True)
        first = self.connect_agent(server)
        first.close()
        server.process.wait_for(r"^tunnelserver agent 1 disconnected$")
        second = self.connect_agent(server)
        second.sendall(rp.frame(2, RTP_BYTES))
        self.assertEqual((2, RTP_BYTES), rp.read_frame(second)[::2])

    def call_message(self, start, call_id, cseq, sdp_host=None, sdp_port=None, extra=""):
        """A SIP message of a call; with an SDP body naming sdp_host:sdp_port for audio."""
        body = ""
        if sdp_host:
            body = ("v=0\r\no=- 7 7 IN IP4 %s\r\ns=-\r\nc=IN IP4 %s\r\nt=0 0\r\n"
                    "m=audio %d RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\n"
                    % (sdp_host, sdp_host, sdp_port))
        head = ("%s\r\nVia: SIP/2.0/UDP 10.9.9.9:5060;branch=z9hG4bK%s\r\nCall-ID: %s\r\n"
                "CSeq: %s\r\n%s" % (start, cseq.replace(" ", ""), call_id, cseq, extra))
        if body:
            head += "Content-Type: application/sdp\r\n"
        return (head + "Content-Length: %d\r\n\r\n" % len(body) + body).encode()

    def check_sdp(self, message, original, host, port):
        """message is original with the audio address replaced and the length corrected."""
        text = message.decode()
        head, body = text.split("\r\n\r\n", 1)
        self.assertIn("Content-Length: %d\r\n" % len(body), head + "\r\n")
        self.assertIn("c=IN IP4 %s\r\n" % host, body)
        self.assertIn("m=audio %d RTP/AVP 0\r\n" % port, body)
        # Everything else as it was: put the original values back and compare.
        orig_text = original.decode()
        orig_body = orig_text.split("\r\n\r\n", 1)[1]
        old_host = orig_body.split("c=IN IP4 ")[1].split("\r\n")[0]
        old_port = int(orig_body.split("m=audio ")[1].split(" ")[0])
        restored = (text.replace("c=IN IP4 %s\r\n" % host, "c=IN IP4 %s\r\n" % old_host)
                    .replace("m=audio %d " % port, "m=audio %d " % old_port)
                    .replace("Content-Length: %d\r\n" % len(body),
                             "Content-Length: %d\r\n" % len(orig_body)))
        self.assertEqual(orig_text, restored)

    def test_a_call_carries_its_sound_through_a_relay_address(self):
        far_sip, far_rtp = self.peer(), self.peer()
        server = self.start_server(sip=far_sip.address)
        agent = self.connect_agent(server)  # its RTP listener: 10.0.0.7:10000

        # The softphone's offer goes out naming a relay address of the server.
        invite = self.call_message("INVITE sip:bob@127.0.0.1 SIP/2.0", "call-1", "1 INVITE",
                                   "10.9.9.9", 4000)
        agent.sendall(rp.frame(1, invite, 5060))
        got, server_sip = far_sip.receive()
        _, m = server.process.wait_for(r"^tunnelserver call call-1 relay 127\.0\.0\.1:(\d+)$")
        relay = (rp.LOOPBACK, int(m.group(1)))
        self.check_sdp(got, invite, relay[0], relay[1])

        # The far answer comes to the agent naming the agent's RTP listener.
        answer = self.call_message("SIP/2.0 200 OK", "call-1", "1 INVITE", *far_rtp.address)
        far_sip.send(answer, server_sip)
        kind, _, back = rp.read_frame(agent)
        self.assertEqual(1, kind)
        self.check_sdp(back, answer, "10.0.0.7", 10000)

        # A message without SDP passes byte for byte.
        ack = self.call_message("ACK sip:bob@127.0.0.1 SIP/2.0", "call-1", "1 ACK")
        agent.sendall(rp.frame(1, ack, 5060))
        self.assertEqual(ack, far_sip.receive()[0])

        # RTP both ways: from the softphone's port out of the relay, back as type-2 frames.
        for i in range(5):
            packet = RTP_BYTES[:2] + bytes([i]) + RTP_BYTES[3:]
            agent.sendall(rp.frame(2, packet, 4000))
            data, source = far_rtp.receive()
            self.assertEqual((packet, relay), (data, source))
            far_rtp.send(bytes(reversed(packet)), relay)
            self.assertEqual((2, 4000, bytes(reversed(packet))), rp.read_frame(agent))

        # BYE ends the call: its relay closes and later RTP has nowhere to go.
        bye = self.call_message("BYE sip:bob@127.0.0.1 SIP/2.0", "call-1", "2 BYE")
        agent.sendall(rp.frame(1, bye, 5060))
        self.assertEqual(bye, far_sip.receive()[0])
        server.process.wait_for(r"^tunnelserver call call-1 ended$")
        agent.sendall(rp.frame(2, RTP_BYTES, 4000))
        self.assertIsNone(far_rtp.receive(0.3))
        counts = server.counts()
        self.assertEqual((5, 5, 1), (counts["rtp_to_agent"], counts["rtp_from_agent"] - 1,
                                     counts["dropped"]))

    def test_two_calls_each_get_their_own_port_back_and_only_their_far_ends_rtp(self):
        far_sip = self.peer()
        server = self.start_server(sip=far_sip.address)
        agent = self.connect_agent(server)
        calls = []
        for call_id, phone_port in (("two-1", 4000), ("two-2", 4002)):
            far_rtp = self.peer()
            invite = self.call_message("INVITE sip:bob@127.0.0.1 SIP/2.0", call_id, "1 INVITE",
                                       "10.9.9.9", phone_port)
            agent.sendall(rp.frame(1, invite, 5060))
            _, server_sip = far_sip.receive()
            _, m = server.process.wait_for(
                r"^tunnelserver call %s relay 127\.0\.0\.1:(\d+)$" % call_id)
            far_sip.send(self.call_message("SIP/2.0 200 OK", call_id, "1 INVITE",
                                           *far_rtp.address), server_sip)
            rp.read_frame(agent)
            calls.append((phone_port, far_rtp, (rp.LOOPBACK, int(m.group(1)))))
        for phone_port, far_rtp, relay in calls:
            agent.sendall(rp.frame(2, RTP_BYTES, phone_port))
            self.assertEqual((RTP_BYTES, relay), far_rtp.receive())
        for phone_port, far_rtp, relay in calls:
            far_rtp.send(RTP_BYTES[::-1], relay)
            self.assertEqual((2, phone_port, RTP_BYTES[::-1]), rp.read_frame(agent))
        # A stranger's datagram at a call's relay is not the call's sound.
        stranger = self.peer()
        dropped = server.counts()["dropped"]
        stranger.send(RTP_BYTES, calls[0][2])
        calls[0][1].send(RTP_BYTES, calls[0][2])
        self.assertEqual((2, 4000, RTP_BYTES), rp.read_frame(agent))
        self.assertIsNone(rp.read_frame(agent, 0.3))
        self.assertEqual(dropped + 1, server.counts()["dropped"])

    def test_a_refused_audio_stream_stays_refused(self):
        far_sip = self.peer()
        server = self.start_server(sip=far_sip.address)
        agent = self.connect_agent(server)
        invite = self.call_message("INVITE sip:bob@127.0.0.1 SIP/2.0", "refused", "1 INVITE",
                                   "10.9.9.9", 0)
        agent.sendall(rp.frame(1, invite, 5060))
        got, server_sip = far_sip.receive()
        self.assertEqual(invite, got)
        answer = self.call_message("SIP/2.0 200 OK", "refused", "1 INVITE", "127.0.0.1", 0)
        far_sip.send(answer, server_sip)
        self.assertEqual((1, answer), rp.read_frame(agent)[::2])
        self.assertEqual(0, server.process.count("tunnelserver call refused relay"))

    def test_calls_end_on_cancel_and_failure_and_are_bounded_in_number(self):
        far_sip = self.peer()
        server = self.start_server(sip=far_sip.address)
        agent = self.connect_agent(server)

        def offer(call_id, cseq="1 INVITE"):
            agent.sendall(rp.frame(1, self.call_message(
                "INVITE sip:bob@127.0.0.1 SIP/2.0", call_id, cseq, "10.9.9.9", 4000), 5060))
            return far_sip.receive()[1]

        cases = [
            ("cancelled", "CANCEL sip:bob@127.0.0.1 SIP/2.0", "1 CANCEL", "agent"),
            ("refused", "SIP/2.0 486 Busy Here", "1 INVITE", "far"),
            ("hung-up-by-far", "BYE sip:alice@10.9.9.9 SIP/2.0", "1 BYE", "far"),
        ]
        for call_id, start, cseq, sender in cases:
            with self.subTest(call=call_id):
                server_sip = offer(call_id)
                server.process.wait_for(r"^tunnelserver call %s relay " % call_id)
                message = self.call_message(start, call_id, cseq)
                if sender == "agent":
                    agent.sendall(rp.frame(1, message, 5060))
                    far_sip.receive()
                else:
                    far_sip.send(message, server_sip)
                    rp.read_frame(agent)
                server.process.wait_for(r"^tunnelserver call %s ended$" % call_id)

        # A failed re-INVITE of an answered call leaves it in place.
        server_sip = offer("kept")
        far_sip.send(self.call_message("SIP/2.0 200 OK", "kept", "1 INVITE"), server_sip)
        rp.read_frame(agent)
        offer("kept", "2 INVITE")
        far_sip.send(self.call_message("SIP/2.0 488 Not Acceptable Here", "kept", "2 INVITE"),
                     server_sip)
        rp.read_frame(agent)

        # Eight calls at most: the ninth pushes out the oldest.
        for n in range(8):
            offer("many-%d" % n)
        server.process.wait_for(r"^tunnelserver call kept ended: too many calls$")

    def test_no_media_passes_sdp_unchanged(self):
        far_sip = self.peer()
        server = self.start_server(sip=far_sip.address, media=False)
        agent = self.connect_agent(server)
        invite = self.call_message("INVITE sip:bob@127.0.0.1 SIP/2.0", "plain", "1 INVITE",
                                   "10.9.9.9", 4000)
        agent.sendall(rp.frame(1, invite, 5060))
        self.assertEqual(invite, far_sip.receive()[0])
        self.assertEqual(0, server.process.count("tunnelserver call"))

    def test_bad_command_line_is_refused(self):
        for argv in (["--listen"], ["--sip", "nowhere:99999"], ["--bogus"]):
            with self.subTest(argv=argv):
                p = rp.Process("tunnelserver", [TUNNELSERVER] + argv)
                self.assertEqual(2, p.proc.wait(5))
                p.stop()


if __name__ == "__main__":
    unittest.main()
