"""Web calls heard, not only signalled: the engine on the real SIP stack uses a private
PulseAudio as the machine's sound devices (its microphone plays a known signal, its speaker's
monitor is recorded); baresip answers through kamailio, plays a different signal and records
what it hears. Each direction is compared with what was sent (tests/support soundcheck): the
share of 20 ms frames that arrived, the signal-to-noise ratio and the one-way delay. The ring
and ringback sounds are heard on the speaker and stop when the call is answered or ends.

Spectrograms and the figures go to OVIX_SOUND_OUT (a folder of the build tree)."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import relaypeers as rp  # noqa: E402
import webcallpeers as wp  # noqa: E402
import pulseserver  # noqa: E402
import soundcheck  # noqa: E402

DRIVER = os.environ.get("OVIX_WEBCALLDRIVER", "")
SOUNDS = os.path.join(HERE, "..", "..", "webcall", "linphone", "sounds")
OUT = os.environ.get("OVIX_SOUND_OUT") or tempfile.gettempdir()
SENTENCE = "The quick brown fox jumps over the lazy dog, and the call carries every word of it."
FRAME_S = soundcheck.FRAME / soundcheck.RATE


def strong_frequencies(samples):
    """The frequencies (Hz) of a stretch of 8000 Hz samples at more than half the strongest."""
    spectrum = abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    return numpy.flatnonzero(spectrum > 0.5 * spectrum.max()) * soundcheck.RATE / len(samples)


def frame_levels(path):
    """RMS of every 20 ms frame of a recording."""
    samples = soundcheck.read_wav(path)
    count = len(samples) // soundcheck.FRAME
    return [float((samples[i * soundcheck.FRAME:(i + 1) * soundcheck.FRAME] ** 2).mean()) ** 0.5
            for i in range(count)]


class WebCallSoundTest(unittest.TestCase):
    def setUp(self):
        if not os.path.exists(DRIVER):
            self.fail("OVIX_WEBCALLDRIVER does not name a program")
        for missing in (rp.kamailio_missing(),
                        None if pulseserver.available() else "pulseaudio/pactl/parec/sox missing",
                        None if shutil.which("espeak-ng") else "espeak-ng is missing"):
            if missing:
                self.fail(missing)
        os.makedirs(OUT, exist_ok=True)
        self.folder = tempfile.mkdtemp(prefix="ovix-webcall-sound-")
        self.cleanups = rp.Cleanups()
        self.cleanups.add(lambda: shutil.rmtree(self.folder, ignore_errors=True))
        self.kamailio = rp.Kamailio()
        self.cleanups.add(self.kamailio.stop)
        self.server = pulseserver.PulseServer(self.folder)
        self.server.start()
        self.cleanups.add(self.server.stop)

    def tearDown(self):
        self.assertEqual([], self.cleanups.run())

    def path(self, name):
        return os.path.join(self.folder, name)

    def registered_engine(self):
        engine = wp.Driver(DRIVER, env={**os.environ, **self.server.env}, sounds=SOUNDS)
        self.cleanups.add(lambda: ("webcalldriver", engine.stop(), engine.process))
        self.assertEqual(0, engine.start(self.kamailio.address))
        mark = engine.mark()
        engine.send("devices")
        _, m = engine.process.wait_for(r"^devices in (.*)$", 5.0, mark)
        # The sound server's devices, not the null card, carry the call.
        self.assertTrue(m.group(1).endswith("Microphone"), m.group(1))
        mark = engine.mark()
        engine.send("register")
        engine.wait_code(203, mark)
        return engine

    def test_sound_both_ways(self):
        speech = soundcheck.make_speech(self.path("speech.wav"), SENTENCE)
        tones = soundcheck.make_tones(self.path("tones.wav"), [500, 700, 900, 1100, 1300],
                                      repeat=3)
        # baresip sends the first second of its file in bursts (its reader catches up with the
        # call), and ends the call when the file ends: silence before and after the tones.
        peer_file = self.path("peer.wav")
        lead_in = 1.5
        subprocess.run(["sox", tones, peer_file, "pad", str(lead_in), "20"], check=True,
                       timeout=30)
        record = self.path("peer-recordings")
        os.makedirs(record)
        engine = self.registered_engine()
        baresip = wp.Baresip(self.kamailio.address, source=peer_file, record=record)
        self.cleanups.add(lambda: ("baresip", baresip.stop(), baresip.process))

        speaker = self.path("engine-speaker.wav")
        recording_started = self.server.record_start(speaker)
        mark = engine.mark()
        called = time.monotonic()
        engine.send("call 600")
        # The far end starts its file as it answers: the engine's own time of the answer.
        connected = called + engine.wait_code(8, mark)[2] / 1000.0
        time.sleep(0.3)
        played = self.server.play(speech)
        time.sleep(max(pulseserver.wav_seconds(speech) + 0.3,
                       lead_in + pulseserver.wav_seconds(tones) - (time.monotonic() - connected))
                   + 0.7)
        self.server.record_stop()
        mark = engine.mark()
        engine.send("hangup 0")
        engine.wait_code(1, mark)
        time.sleep(0.3)
        self.assertEqual(0, baresip.stop())  # closes its recordings
        _, heard = baresip.recordings()
        self.assertIsNotNone(heard, os.listdir(record))

        # The far end plays its file from the answer: the connect time stands for its start (SIP
        # on the loopback takes well under a millisecond).
        to_peer = soundcheck.assert_heard(speech, heard, offset_ms=(connected - played) * 1000,
                                          min_frames=0.9, min_snr_db=15.0, what="engine to peer")
        # Looser for this direction: on a loaded machine the far end's file reader falls behind
        # and then sends in bursts, and the stack drops what overfills its playback buffer
        # (seen: 67 % of the frames at 3 dB with two other call tests running beside it).
        to_engine = soundcheck.assert_heard(tones, speaker,
                                            offset_ms=(recording_started - connected - lead_in)
                                            * 1000,
                                            min_frames=0.6, min_snr_db=2.0, what="peer to engine")
        soundcheck.spectrogram(speech, heard, os.path.join(OUT, "call-engine-to-peer.png"),
                               "web call: engine microphone to far end", to_peer)
        soundcheck.spectrogram(tones, speaker, os.path.join(OUT, "call-peer-to-engine.png"),
                               "web call: far end to engine speaker", to_engine)
        figures = {"engine_to_peer": to_peer._asdict(), "peer_to_engine": to_engine._asdict()}
        with open(os.path.join(OUT, "call-sound.json"), "w") as out:
            json.dump(figures, out, indent=1)
        print("engine to peer: " + soundcheck.describe(to_peer))
        print("peer to engine: " + soundcheck.describe(to_engine))
        # The speaker's recording and the far end's playback share the machine's clock: a
        # one-way delay. The far end's own recording does not run on a clock (its recorder
        # sits before a player that keeps no time), so that direction's figure is only the
        # signal's place in it.
        self.assertLess(to_engine.delay_ms, 1000.0)

    def ring_heard_until(self, engine, ring_type, ring_file, cut):
        """Plays one ring while recording the speaker; `cut()` answers or ends the call part
        of the way through the ring. Checks that the ring sound was heard before and that
        nothing plays after."""
        speaker = self.path("ring-%d.wav" % ring_type)
        started = self.server.record_start(speaker)
        engine.send("ring %d" % ring_type)
        time.sleep(0.45)  # less than the ring file
        cut()
        ended = time.monotonic()
        time.sleep(1.3)  # longer than the rest of the ring file would have played
        self.server.record_stop()
        levels = frame_levels(speaker)
        # What the sound server already holds for the speaker still plays out after the stop.
        split = int((ended - started + 0.5) / FRAME_S)
        before, after = levels[:split], levels[split:]
        loud = [i for i, level in enumerate(before) if level > 300]
        self.assertGreaterEqual(len(loud), 10, "ring %d not heard: levels %s" % (ring_type, before))
        self.assertTrue(after and max(after) < soundcheck.SILENT_RMS,
                        "ring %d still playing: levels %s" % (ring_type, after))
        # What played is the ring sound, not another one.
        samples = soundcheck.read_wav(speaker)
        played = samples[loud[0] * soundcheck.FRAME:(loud[-1] + 1) * soundcheck.FRAME]
        expected = strong_frequencies(soundcheck.read_wav(ring_file))
        for frequency in strong_frequencies(played):
            self.assertLess(min(abs(expected - frequency)), 15.0, (frequency, expected))
        soundcheck.spectrogram(ring_file, speaker, os.path.join(OUT, "ring-%d.png" % ring_type),
                               "ring type %d on the speaker, cut short" % ring_type)

    def test_ring_and_ringback_heard_and_stopped(self):
        engine = self.registered_engine()
        # An incoming call rings until it is answered.
        mark = engine.mark()
        sipp = wp.Sipp("uac-call.xml", ["-s", "1001"], remote=self.kamailio.address,
                       pause_ms=1500)
        self.cleanups.add(lambda: (sipp.process.name, sipp.stop(), sipp.process))
        engine.wait_code(2, mark)
        self.ring_heard_until(engine, 0, os.path.join(SOUNDS, "ring.wav"),
                              lambda: engine.send("answer"))
        self.assertIn(8, engine.codes(mark))
        engine.wait_code(1, mark)
        self.assertEqual(0, sipp.wait(10.0), sipp.process.output()[-2000:])
        # An outgoing call's ringback stops when the caller gives up.
        mark = engine.mark()
        far = wp.Sipp("uas-ring-final.xml", pause_ms=5000,
                      fill={"STATUS": "486", "REASON": "Busy Here"})
        # The far end's script expects to answer; the caller's CANCEL ends it early.
        self.cleanups.add(lambda: far.stop() and None)
        engine.send("call to-%d" % far.port)
        engine.wait_code(101, mark)
        self.ring_heard_until(engine, 2, os.path.join(SOUNDS, "ringback.wav"),
                              lambda: engine.send("hangup 0"))
        engine.wait_code(1, mark)

if __name__ == "__main__":
    unittest.main()
