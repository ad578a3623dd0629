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
                     "--channels=1", "--format=s16le", "--file-format=wav", heard], env=env)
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
