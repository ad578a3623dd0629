"""The sound comparison that every call test relies on: it must tell a call a person could
hear from silence, noise and the wrong signal, and find a delay that is known; and the private
sound server must carry a signal through its microphone and speaker unchanged."""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import numpy

import pulseserver
import soundcheck as sc


class ComparisonTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="ovix-soundcheck-")
        cls.speech = sc.make_speech(os.path.join(cls.folder, "speech.wav"),
                                    "The quick brown fox jumps over the lazy dog near the bank.")
        cls.tones = sc.make_tones(os.path.join(cls.folder, "tones.wav"), [600, 900, 1300, 1700],
                                  repeat=3)
        cls.samples = sc.read_wav(cls.speech)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def received(self, name, samples):
        return sc._write(os.path.join(self.folder, name), numpy.asarray(samples) / sc.FULL_SCALE)

    def test_table(self):
        rng = numpy.random.default_rng(7)
        s = self.samples
        delayed = numpy.concatenate([numpy.zeros(960), 0.5 * s, numpy.zeros(4000)])
        quantised = numpy.round(delayed / 64) * 64  # about what a narrow-band codec leaves
        lossy = quantised.copy()
        dropped = [i for i in range(len(lossy) // sc.FRAME) if i % 10 == 3]
        for i in dropped:
            lossy[i * sc.FRAME:(i + 1) * sc.FRAME] = 0
        third = len(s) // 3
        stretched = numpy.concatenate([numpy.zeros(800), s[:third], numpy.zeros(480),
                                       s[third:2 * third], s[2 * third + 240:]])
        # (name, received samples, heard?, delay in ms or None, least frames share)
        cases = [
            ("same", s, True, 0, 0.99),
            ("delayed 120 ms, quantised", quantised, True, 120, 0.99),
            ("every tenth frame lost", lossy, True, 120, 0.85),
            ("jitter buffer grew and shrank", stretched, True, 130, 0.9),
            ("silence", numpy.zeros(len(s)), False, None, None),
            ("noise", rng.normal(0, 3000, len(s) + 8000), False, None, None),
            ("another signal", sc.read_wav(self.tones), False, None, None),
        ]
        for name, samples, heard, delay, frames in cases:
            with self.subTest(name):
                path = self.received(name.replace(" ", "_").replace(",", "") + ".wav", samples)
                if not heard:
                    with self.assertRaises(AssertionError):
                        sc.assert_heard(self.speech, path)
                    continue
                m = sc.assert_heard(self.speech, path)
                self.assertAlmostEqual(m.delay_ms, delay, delta=2.5)
                self.assertGreaterEqual(m.frames_arrived, frames)
        m = sc.measure(self.speech, self.received("lossy_again.wav", lossy))
        self.assertLess(m.frames_arrived, 0.97, "lost frames must not be counted as arrived")

    def test_timing_table(self):
        """Pitch, drift, jumps and echo: what the frame-by-frame comparison follows and so
        forgives. An exact copy through G.711 must pass at the codec's own SNR; a copy 1 %
        slow, one with a 20 ms jump and one with its own echo must fail."""
        tones = sc.make_tones(os.path.join(self.folder, "long-tones.wav"),
                              [500, 700, 900, 1100, 1300, 1500], tone_ms=300, gap_ms=60,
                              repeat=5)
        t = sc.read_wav(tones)
        lead = numpy.zeros(960)  # 120 ms
        shifted = numpy.concatenate([lead, sc._fractional(t, -0.37, len(t)), lead])
        g711 = os.path.join(self.folder, "g711.wav")
        sc._sox(self.received("shifted.wav", shifted), "-e", "u-law", "-t", "wav",
                g711 + ".ulaw.wav")
        sc._sox(g711 + ".ulaw.wav", "-e", "signed-integer", "-b", "16", g711)
        slow = numpy.interp(numpy.arange(0, len(t), 0.99), numpy.arange(len(t)), t)
        half = len(t) // 2
        jump = numpy.concatenate([lead, t[:half], numpy.zeros(160), t[half:], lead])
        echo = numpy.concatenate([lead, t, numpy.zeros(1600)])
        echo[960 + 480:960 + 480 + len(t)] += 0.5 * t  # 60 ms later, -6 dB
        speech_slow = numpy.interp(numpy.arange(0, len(self.samples), 0.99),
                                   numpy.arange(len(self.samples)), self.samples)
        # (name, sent, received, faults the listener hears: words expected in the message)
        cases = [
            ("exact copy through G.711", tones, g711, []),
            ("1 % slow (resampled)", tones, self.received("slow.wav", slow),
             ["pitch", "alignment moved"]),
            ("speech 1 % slow", self.speech, self.received("speech-slow.wav", speech_slow),
             ["alignment moved"]),
            ("20 ms jump", tones, self.received("jump.wav", jump), ["alignment moved"]),
            ("own echo 60 ms later at -6 dB", tones, self.received("echo.wav", echo),
             ["echo", "SNR"]),
            ("silence", tones, self.received("silent.wav", numpy.zeros(len(t))),
             ["not in the recording"]),
        ]
        for name, sent, received, faults in cases:
            with self.subTest(name):
                timing = sc.timing(sent, received)
                found = sc.timing_faults(timing)
                text = "; ".join(found) + " / " + sc.describe_timing(timing)
                for word in faults:
                    self.assertIn(word, text)
                if not faults:
                    self.assertEqual([], found, text)
                    self.assertGreater(timing.snr_db, 33.0, text)
                    self.assertAlmostEqual(timing.delay_ms, 120 + 0.37 / 8, delta=0.02)
                    self.assertLess(abs(timing.pitch_error), 0.0002, text)
                    self.assertGreaterEqual(timing.tones, 25, text)
                    sc.assert_sounds_right(sent, received)
                else:
                    with self.assertRaises(AssertionError):
                        sc.assert_sounds_right(sent, received, load=1.0)
                if name.startswith("1 %"):
                    self.assertAlmostEqual(timing.pitch_error, -0.01, delta=0.0005)
                    self.assertAlmostEqual(timing.stretch, 1 / 0.99 - 1, delta=0.0005)
                if name == "20 ms jump":
                    self.assertEqual(1, timing.jumps, text)
                    self.assertAlmostEqual(timing.drift_ms, 20, delta=0.5)
                if name.startswith("own echo"):
                    self.assertAlmostEqual(timing.echo_db, 6.0, delta=0.5)

    def test_alignment_track_drops_lone_points_keeps_jumps(self):
        """A block that is mostly one tone can be placed a whole period off; one such point
        pulled the frames around it off (a call at 37.6 dB per frame measured 5 dB). A real
        jump moves every point after it and must stay."""
        period = 8000 / 620.0
        track = numpy.full(20, 1230.5)
        track[6] += period  # one misplaced block
        track[13:] += 80.0  # a 10 ms jump
        steady = sc._steady(track)
        self.assertEqual(1230.5, steady[6])
        self.assertEqual(2, len(set(steady.tolist())))
        self.assertEqual(1310.5, steady[-1])

    def test_offset_turns_position_into_delay(self):
        path = self.received("late.wav", numpy.concatenate([numpy.zeros(1600), self.samples]))
        self.assertAlmostEqual(sc.measure(self.speech, path, offset_ms=-150).delay_ms, 50, delta=1)

    def test_spectrogram_is_written(self):
        png = os.path.join(self.folder, "spectrogram.png")
        sc.spectrogram(self.speech, self.speech, png, "same")
        with open(png, "rb") as image:
            self.assertEqual(image.read(8), b"\x89PNG\r\n\x1a\n")


@unittest.skipUnless(pulseserver.available(), "PulseAudio tools missing")
class PulseServerTest(unittest.TestCase):
    def test_microphone_and_speaker_carry_a_signal(self):
        folder = tempfile.mkdtemp(prefix="ovix-pulse-")
        try:
            tones = sc.make_tones(os.path.join(folder, "tones.wav"), [500, 1100, 1900])
            with pulseserver.PulseServer(folder) as server:
                env = dict(os.environ, **server.env)
                heard = os.path.join(folder, "microphone.wav")
                recorder = subprocess.Popen(
                    ["parec", "--device=" + pulseserver.MICROPHONE, "--rate=8000",
                     "--channels=1", "--format=s16le", "--latency-msec=20", "--file-format=wav",
                     heard], env=env)
                try:
                    time.sleep(0.3)
                    server.play(tones)
                    deadline = time.monotonic() + 10
                    while server.playing() and time.monotonic() < deadline:
                        time.sleep(0.02)
                    time.sleep(0.3)
                finally:
                    recorder.send_signal(2)
                    recorder.wait(5)
                sc.assert_heard(tones, heard, min_frames=0.98, min_snr_db=15, what="microphone")
                speaker = os.path.join(folder, "speaker.wav")
                started = server.record_start(speaker)
                played = time.monotonic()
                server.play_to_speaker(tones)
                time.sleep(0.3)
                server.record_stop()
                m = sc.assert_heard(tones, speaker, offset_ms=(started - played) * 1000,
                                    min_frames=0.95, what="speaker")
                self.assertLess(abs(m.delay_ms), 500)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
