"""The web-call engine on the real SIP stack against real peers on 127.0.0.1: kamailio as
registrar and proxy with digest authentication, baresip answering calls, SIPp as a scripted
far end and sipsak sending instant messages. Each case starts its own peers on free ports and
checks the status codes the engine reports."""

import os
import re
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import relaypeers as rp  # noqa: E402
import webcallpeers as wp  # noqa: E402

DRIVER = os.environ.get("OVIX_WEBCALLDRIVER", "")


class WebCallTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DRIVER):
            self.fail("OVIX_WEBCALLDRIVER does not name a program")
        missing = rp.kamailio_missing()
        if missing:
            self.fail(missing)
        self.cleanups = rp.Cleanups()
        self.kamailio = rp.Kamailio()
        self.cleanups.add(self.kamailio.stop)

    def tearDown(self):
        failures = self.cleanups.run()
        self.assertEqual([], failures)

    def driver(self, cards=1):
        driver = wp.Driver(DRIVER, cards)
        self.cleanups.add(lambda: ("webcalldriver", driver.stop(), driver.process))
        return driver

    def started(self, **account):
        engine = self.driver()
        self.assertEqual(0, engine.start(self.kamailio.address, **account))
        return engine

    def registered(self):
        engine = self.started()
        mark = engine.mark()
        engine.send("register")
        engine.wait_code(203, mark)
        self.assertEqual([202, 203], engine.codes(mark))
        return engine

    def peer(self, holder):
        self.cleanups.add(lambda: (holder.process.name, holder.stop(), holder.process))
        return holder

    def test_start_devices_and_second_start(self):
        engine = self.driver(cards=2)
        mark = engine.mark()
        self.assertEqual(0, engine.start(self.kamailio.address))
        self.assertEqual([0], engine.codes(mark))
        engine.send("devices")
        _, m = engine.process.wait_for(r"^devices in (.*)$", 5.0, mark)
        # The stack's list ends with the null cards; with two or more the last is chosen.
        self.assertTrue(m.group(1).endswith("Null audio 1|Null audio 2"), m.group(1))
        self.assertIn("Null audio 2", engine.log_text())
        mark = engine.mark()
        engine.send("start")
        self.assertEqual("0x00000000", engine.result("start", mark))
        time.sleep(0.2)
        self.assertEqual([], engine.codes(mark))

    def test_no_sound_device_reports_106_after_0(self):
        engine = self.driver(cards=0)
        mark = engine.mark()
        self.assertEqual(0, engine.start(self.kamailio.address))
        self.assertEqual([0, 106], engine.codes(mark))

    def test_register_unregister_and_password_never_logged(self):
        engine = self.registered()
        mark = engine.mark()
        engine.send("unregister")
        engine.wait_code(201, mark)
        self.assertEqual([205, 201], engine.codes(mark))
        mark = engine.mark()
        engine.send("register")
        engine.wait_code(203, mark)
        log = engine.log_text()
        self.assertIn("REGISTER sip:", log)
        self.assertNotIn(wp.PASSWORD, log)
        # The stack keeps its instance id in its configuration file (written when it stops).
        mark = engine.mark()
        engine.send("stop")
        engine.result("stop", mark)
        with open(engine.data + "linphonerc") as f:
            self.assertRegex(f.read(), r"uuid=[0-9a-f-]{36}")

    def test_wrong_password_is_rejected(self):
        engine = self.started(password="not-the-password")
        mark = engine.mark()
        engine.send("register")
        status = engine.wait_code(204, mark)
        self.assertEqual(202, engine.codes(mark)[0])
        self.assertEqual(0, status[1])

    def test_hostile_account_values_register_nothing(self):
        for user, password in (("1001", 'pw" uri="sip:evil@x'), ('10"01', "pw"),
                               ("1001", "a<b"), ("1001", "a&b"), ("1001", "two\\nlines")):
            with self.subTest(user=user, password=password):
                engine = self.started(user=user, password=password)
                mark = engine.mark()
                engine.send("register")
                engine.send("call 600")
                # The profile is refused, so nothing registers and the call cannot start.
                self.assertNotEqual("0x00000000", engine.result("call", mark))
                time.sleep(0.3)
                self.assertEqual([], engine.codes(mark))
        self.assertEqual(0, self.kamailio.process.count("got REGISTER"))

    def test_call_to_answering_peer_with_dtmf(self):
        engine = self.registered()
        baresip = self.peer(wp.Baresip(self.kamailio.address))
        mark = engine.mark()
        # The low bit rate must not rule out G.711, the only codec this far end has.
        engine.send("bandwidth 0")
        self.assertEqual("0", engine.result("bandwidth", mark))
        engine.send("call 600")
        self.assertEqual("0x00000000", engine.result("call", mark))
        connected = engine.wait_code(8, mark)
        self.assertEqual(3, connected[1])
        self.assertTrue(wp.subsequence([5, 101, 8], engine.codes(mark)), engine.codes(mark))
        self.assertIn((101, 2), [(c, a) for c, a, _ in engine.statuses(mark)])
        for tone in "1#":
            engine.send("dtmf " + tone)
            baresip.process.wait_for(r"received event: '%s' \(end=1\)" % tone, 5.0)
            time.sleep(0.3)
        mark = engine.mark()
        engine.send("hangup 0")
        engine.wait_code(1, mark)
        self.assertEqual([(109, 0), (9, 4), (1, 0)],
                         [(c, a) for c, a, _ in engine.statuses(mark)])

    def test_one_call_at_a_time_always_ended(self):
        """A new call within one engine round of the last (awaited or not) and a hang-up
        racing the answer: whatever the engine lets go of is ended at the far end (it never
        heard of the call, or saw CANCEL or BYE), the page hears nothing more of it, and the
        call that remains is the one asked for last."""
        engine = self.registered()
        first = wp.Baresip(self.kamailio.address, user="600")
        # Where the engine's CANCEL crosses the far end's 200, the stack ends that call with a
        # BYE but never acknowledges the 200 (a limit of liblinphone 5.1), so this far end
        # retransmits it for 32 s and must be killed when it is stopped.
        self.cleanups.add(lambda: ("baresip", 0 if first.stop() in (0, -9) else 1,
                                   first.process))
        second = self.peer(wp.Baresip(self.kamailio.address, user="601"))
        for name, lines in (("in one write", ["call 600", "call 601"]),
                            ("awaited", ["call 600", None, "call 601"])):
            with self.subTest(name):
                mark = engine.mark()
                for line in lines:
                    if line is None:
                        engine.result("call", mark)  # the reply, then at once the next call
                    else:
                        engine.send(line)
                engine.wait_code(8, mark)
                time.sleep(1.0)
                self.assertTrue(first.ended_calls_match(), first.process.output()[-1500:])
                self.assertIn("601@", second.established_line(), second.process.output()[-800:])
                codes = engine.codes(mark)
                # Only the second call was ever connected, and nothing follows its answer.
                self.assertEqual(1, codes.count(8), codes)
                self.assertEqual(8, codes[-1], codes)
                mark = engine.mark()
                engine.send("hangup 0")
                engine.wait_code(1, mark)
                second.process.wait_for(r"session closed", 5.0)
                time.sleep(0.3)
                self.assertEqual([109, 9, 1], engine.codes(mark))
        with self.subTest("hang-up racing the answer"):
            mark, peer_mark = engine.mark(), first.process.line_count()
            engine.send("call 600")
            first.process.wait_for(r"answering call", 5.0, peer_mark)
            engine.send("hangup 0")
            engine.wait_code(1, mark)
            time.sleep(1.0)
            self.assertTrue(first.ended_calls_match(), first.process.output()[-1500:])
            codes = engine.codes(mark)
            self.assertEqual([109, 9, 1], codes[-3:], codes)
            self.assertEqual(1, codes.count(1), codes)

    def test_answer_and_new_call_in_one_write(self):
        """An incoming call answered and replaced by a new call in one write: the caller is
        hung up (BYE), and the answer of the replaced call is never reported after its end."""
        engine = self.registered()
        baresip = self.peer(wp.Baresip(self.kamailio.address, user="600"))
        mark = engine.mark()
        sipp = self.peer(wp.Sipp("uac-hung-up.xml", ["-s", "1001"],
                                 remote=self.kamailio.address))
        engine.wait_code(2, mark)
        engine.send("answer\nhangup 3\ncall 600")
        self.assertEqual(0, sipp.wait(15.0), sipp.process.output()[-2000:])
        engine.wait_code(8, mark)
        time.sleep(0.5)
        codes = engine.codes(mark)
        # The replaced call ends once, before anything of the new one; its answer (4, 8)
        # is never reported after that end.
        self.assertEqual([2, 109, 9, 1], codes[:4], codes)
        self.assertNotIn(4, codes, codes)
        self.assertEqual(1, codes.count(8), codes)
        self.assertIn("Call established", baresip.process.output())

    def failing_call(self, scenario, fill, expected, pause_ms=200):
        engine = self.registered()
        sipp = self.peer(wp.Sipp(scenario, pause_ms=pause_ms, fill=fill))
        mark = engine.mark()
        engine.send("call to-%d" % sipp.port)
        self.assertEqual("0x00000000", engine.result("call", mark))
        engine.wait_code(1, mark, timeout=15.0)
        codes = engine.codes(mark)
        self.assertEqual(expected, [c for c in codes if c != 5] if codes[0] == 5 else codes)
        self.assertEqual(5, codes[0])
        self.assertEqual(0, sipp.wait(10.0), sipp.process.output()[-2000:])
        return engine, sipp

    def test_callee_not_found(self):
        self.failing_call("uas-final.xml", {"STATUS": "404", "REASON": "Not Found"},
                          [102, 9, 1])

    def test_callee_busy(self):
        self.failing_call("uas-final.xml", {"STATUS": "486", "REASON": "Busy Here"},
                          [103, 9, 1])

    def test_no_answer(self):
        self.failing_call("uas-ring-final.xml",
                          {"STATUS": "408", "REASON": "Request Timeout"},
                          [101, 104, 9, 1], pause_ms=1500)

    def test_proxy_authentication_refused(self):
        _, sipp = self.failing_call("uas-407.xml", {}, [105, 9, 1])
        # The stack answered the challenge itself before giving up.
        self.assertRegex(sipp.messages(), r"Proxy-Authorization: +Digest realm=\"sipp.invalid\"")

    def test_incoming_call_answered(self):
        engine = self.registered()
        mark = engine.mark()
        sipp = self.peer(wp.Sipp("uac-call.xml", ["-s", "1001"], remote=self.kamailio.address,
                                 pause_ms=1000))
        ringing = engine.wait_code(2, mark)
        self.assertEqual(1, ringing[1])
        engine.send("answer")
        engine.wait_code(1, mark)
        self.assertEqual([(2, 1), (4, 0), (8, 3), (109, 0), (9, 4), (1, 0)],
                         [(c, a) for c, a, _ in engine.statuses(mark)])
        self.assertEqual(0, sipp.wait(10.0), sipp.process.output()[-2000:])

    def test_incoming_call_refusals_answer_by_reason(self):
        # The ring's time-out (reason 4) answers with a time-out reply, not "400 Bad request".
        engine = self.registered()
        for reason, status in ((4, "480"), (2, "486"), (3, "603")):
            with self.subTest(reason=reason):
                mark = engine.mark()
                sipp = self.peer(wp.Sipp("uac-refused.xml", ["-s", "1001"],
                                         remote=self.kamailio.address, fill={"STATUS": status}))
                engine.wait_code(2, mark)
                engine.send("hangup %d" % reason)
                engine.wait_code(1, mark)
                self.assertEqual(0, sipp.wait(10.0), sipp.process.output()[-2000:])

    def answered_rounds(self, engine, rounds, scenario, extra, remote, expected):
        """`rounds` incoming calls from a SIPp scenario, each answered by the engine, on one
        engine process; every round must report `expected` (code, action) pairs."""
        for round_number in range(rounds):
            with self.subTest(round=round_number):
                mark = engine.mark()
                sipp = wp.Sipp(scenario, ["-s", "1001"] + extra, remote=remote)
                try:
                    engine.wait_code(2, mark)
                    engine.send("answer")
                    engine.wait_code(1, mark, timeout=15.0)
                    self.assertEqual(0, sipp.wait(10.0), sipp.process.output()[-2000:])
                finally:
                    sipp.stop()
                self.assertEqual(expected, [(c, a) for c, a, _ in engine.statuses(mark)])
        self.assertIsNone(engine.process.proc.poll())

    def test_hold_resume_rounds(self):
        # These far-end moves have crashed this stack before: several rounds on one engine.
        engine = self.registered()
        self.answered_rounds(engine, 6, "uac-hold-resume.xml", [], self.kamailio.address,
                             [(2, 1), (4, 0), (8, 3), (6, 0), (8, 3), (109, 0), (9, 4), (1, 0)])

    def test_refer_rounds_are_not_followed(self):
        # A far end asking for a transfer: the engine reports 7; the stack holds the call (6)
        # before it would call the target, and that call of its own is ended at once.
        engine = self.started()
        mark = engine.mark()
        engine.send("start")
        port = int(engine.process.wait_for(r"^sipport (\d+)$", 5.0, mark)[1].group(1))
        self.answered_rounds(engine, 3, "uac-refer.xml", ["-aa"], (wp.LOOPBACK, port),
                             [(2, 1), (4, 0), (8, 3), (7, 0), (6, 0), (109, 0), (9, 4), (1, 0)])

    def test_instant_message_outside_a_call_is_closed(self):
        engine = self.registered()
        mark = engine.mark()
        text = "hello-kept-nowhere-7f3a"
        code, output = wp.sipsak_message(self.kamailio.address, "1001", text)
        self.assertEqual(0, code, output)
        engine.wait_code(21, mark)
        self.assertEqual([22, 29, 21], engine.codes(mark))
        # The stack keeps no message (its database wrote each one before), and its log, which
        # holds the text, is for this user only.
        mark = engine.mark()
        engine.send("stop")
        engine.result("stop", mark)
        for name in os.listdir(engine.data):
            if name != "webcall-sip.log":
                with open(engine.data + name, "rb") as f:
                    self.assertNotIn(text.encode(), f.read(), name)
        self.assertEqual(0o600, os.stat(engine.data + "webcall-sip.log").st_mode & 0o777)
        self.assertEqual(0o700, os.stat(engine.data).st_mode & 0o777)

    def test_bandwidth_orders_the_offered_codecs(self):
        # 56 kbit/s puts the codecs that fit first; G.711 stays offered, after them.
        engine = self.registered()
        for flag, narrow_first in (("0", True), ("1", False)):
            with self.subTest(bandwidth=flag):
                sipp = self.peer(wp.Sipp("uas-final.xml",
                                         fill={"STATUS": "486", "REASON": "Busy Here"}))
                mark = engine.mark()
                engine.send("bandwidth " + flag)
                engine.send("call to-%d" % sipp.port)
                engine.wait_code(1, mark, timeout=15.0)
                self.assertEqual(0, sipp.wait(10.0))
                offer = re.search(r"m=audio \d+ RTP/AVP ([0-9 ]+)", sipp.messages())
                self.assertIsNotNone(offer, sipp.messages()[-2000:])
                formats = offer.group(1).split()
                self.assertIn("0", formats)  # PCMU
                self.assertIn("18", formats)  # G.729
                self.assertEqual(narrow_first, formats.index("18") < formats.index("0"), formats)

    def test_saved_account_does_not_register_by_itself(self):
        # A host that ended without unregistering leaves its account in the stack's saved
        # configuration; the next start must not register it (no 202/203 came for it).
        engine = self.driver()
        os.makedirs(engine.data, mode=0o700)
        with open(engine.data + "linphonerc", "w") as f:
            f.write("[proxy_0]\nreg_proxy=<sip:%s:%d;transport=udp>\n"
                    "reg_identity=sip:1001@%s\nreg_sendregister=1\nreg_expires=600\n"
                    "[auth_info_0]\nusername=1001\npasswd=%s\n"
                    % (self.kamailio.address + (self.kamailio.address[0], wp.PASSWORD)))
        self.assertEqual(0, engine.start(self.kamailio.address))
        time.sleep(1.5)
        self.assertEqual(0, self.kamailio.process.count("got REGISTER"))
        with open(engine.data + "linphonerc") as f:
            self.assertNotIn(wp.PASSWORD, f.read())


if __name__ == "__main__":
    unittest.main()
