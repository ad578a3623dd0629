"""A real call with sound through the tunnel agent: baresip (caller) and the agent created by
the stand-in main client in a namespace where UDP cannot leave except through the agent's TCP
connection; kamailio and an auto-answering baresip (callee) behind the stand-in tunnel server.
Each direction must carry its own known signal (not silence, not noise, not the other one),
and the tunnel server's counts must show the media went through the tunnel. Then the faults
on the way: a tunnel server stopped and started mid-call, a call while a large download shares
the machine. The figures of every call are printed; spectrograms and recordings are left in
OVIX_CALL_OUTPUT."""

import os
import shutil
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import agentcall  # noqa: E402
import relaypeers as rp  # noqa: E402

BUILD = os.environ.get("OVIX_BUILD_DIR", "")
OUTPUT = os.environ.get("OVIX_CALL_OUTPUT", "")


def missing():
    for tool in ("baresip", "kamailio", "sox"):
        if shutil.which(tool) is None:
            return tool + " is not installed (scripts/deps.sh)"
    return rp.kamailio_missing()


@unittest.skipIf(missing(), missing() or "")
class CallThroughAgentTest(unittest.TestCase):
    def setUp(self):
        programs = agentcall.programs_in(BUILD)
        for name, path in programs.items():
            if not os.path.exists(path):
                self.fail("%s is not built (%s)" % (name, path))
        self.folder = tempfile.mkdtemp(prefix="ovix-calltest-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.rig = agentcall.CallRig(programs, self.folder)
        self.pictures = OUTPUT or None
        if self.pictures:
            os.makedirs(self.pictures, exist_ok=True)

    def tearDown(self):
        self.assertEqual([], self.rig.close())

    def measured(self, result, name, strict=True):
        result["mode"] = name
        agentcall.measure(result, self.pictures, strict=strict)
        for line in agentcall.summary_lines(result):
            print(line, flush=True)
        return result

    def assert_through_tunnel(self, result):
        counts = result["counts"]
        seconds = result["seconds"]
        # About 50 frames a second each way (20 ms packets) for the whole call.
        for key in ("rtp_from_agent", "rtp_to_agent"):
            self.assertGreater(counts[key] / seconds, 40, "%s: %s" % (key, counts))
            self.assertLess(counts[key] / seconds, 60, "%s: %s" % (key, counts))
        if self.rig.net.prefix:
            self.assertEqual(0, result["dropped_udp"], "UDP tried to leave the namespace")
        self.assertTrue(result["callee_ended"], "the hang-up did not reach the callee")

    def test_a_call_carries_each_sides_signal_and_so_does_the_next_one(self):
        first = self.measured(self.rig.call(6.0), "tunnel")
        self.assert_through_tunnel(first)
        second = self.measured(self.rig.call(4.0), "tunnel-second")
        self.assert_through_tunnel(second)

    def test_tunnel_server_stopped_and_started_mid_call(self):
        def restart(rig, t0):
            time.sleep(max(0.0, t0 + 3.0 - time.monotonic()))
            rig.restart_server(0.5)
            self.restarted_at = time.monotonic() - t0

        result = self.measured(self.rig.call(8.0, during=restart), "restart", strict=False)
        # What the user hears: sound until the stop, then silence both ways until hang-up (the
        # new server knows nothing of the call, and the agent reconnects only on the next SIP).
        for key, entry in result["directions"].items():
            self.assertIn("frames_arrived", entry, key)
            self.assertLess(entry["frames_arrived"], 0.7, key)
        self.assertTrue(result["callee_ended"], "the hang-up did not reach the callee")
        # The next call reconnects the tunnel and is whole again.
        after = self.measured(self.rig.call(4.0), "after-restart")
        self.assert_through_tunnel(after)

    def test_a_call_while_a_large_download_shares_the_link(self):
        download = agentcall.Download(self.rig.net)
        try:
            result = self.measured(self.rig.call(6.0), "download")
        finally:
            rate = download.stop()
        print("download alongside the call: %.0f MB/s" % rate, flush=True)
        self.assert_through_tunnel(result)


@unittest.skipIf(missing(), missing() or "")
class CallsThatShareTheAgentTest(unittest.TestCase):
    """Two calls through one agent at once: each side of each call must hear its own far end
    only (four tone sequences of their own), whether the calls come from two phones or from
    one phone with two RTP ports."""

    def setUp(self):
        programs = agentcall.programs_in(BUILD)
        self.folder = tempfile.mkdtemp(prefix="ovix-calltest-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        self.rig = agentcall.CallRig(programs, self.folder, second_pair=True)
        self.pictures = OUTPUT or None
        if self.pictures:
            os.makedirs(self.pictures, exist_ok=True)

    def tearDown(self):
        self.assertEqual([], self.rig.close())

    def heard_by_each(self, pairs, name):
        result = self.rig.calls_at_once(pairs, 6.0)
        result["mode"] = name
        agentcall.measure(result, self.pictures, strict=False)
        for line in agentcall.summary_lines(result):
            print(line, flush=True)
        for key, entry in result["directions"].items():
            self.assertTrue(entry.get("heard_ok"), "%s: %s" % (key, entry.get("error")))

    def test_two_phones_each_hear_only_their_own_far_end(self):
        rig = self.rig
        self.heard_by_each([(rig.caller, rig.callee), (rig.carol, rig.dave)], "two-phones")

    def test_one_phone_with_two_calls_hears_each_far_end_on_its_own_port(self):
        rig = self.rig
        self.heard_by_each([(rig.caller, rig.callee), (rig.caller, rig.dave)], "one-phone")


if __name__ == "__main__":
    unittest.main()
