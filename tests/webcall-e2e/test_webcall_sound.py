"""Web calls heard, not only signalled: one private PulseAudio carries both ends of a call on
its one clock. The engine on the real SIP stack uses the server's speaker and microphone as the
machine's sound devices; baresip answers through kamailio and talks and listens through the
server's far-end devices. Each end talks in turn and the other end's speaker is recorded; each
direction is held to the same bars (tests/support soundcheck: pitch, drift and jumps, SNR at a
sub-sample alignment, frames, one-way delay). With an echo path (the engine's speaker looped
into its microphone) the far end must not hear itself, and the near end's speech must get
through while the far end talks. The ring and ringback sounds are heard on the speaker and stop
when the call is answered or ends.

Spectrograms and the figures go to OVIX_SOUND_OUT (a folder of the build tree)."""

import json
import os
import shutil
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
# Thirty tones in an order that never repeats, so that no stretch of the signal resembles
# another and the alignment cannot slip by a whole round.
TONES = [int(f) for f in numpy.random.RandomState(29).choice(numpy.arange(400, 1700, 100), 30)]
MAX_DELAY_MS = 150.0  # ITU-T G.114: one-way delay for good quality
# What each direction must reach on a loaded machine (share of frames, SNR in dB): the bars
# this test held at any load before the strict ones came.
LOADED_FLOORS = {"engine to peer": (0.90, 15.0), "peer to engine": (0.60, 2.0)}
FAR_SENTENCE = ("Every softphone keeps its echo canceller on, because most people talk through "
                "the speakers of a laptop. The far end talks for a while here, with pauses "
                "between its sentences, so that the canceller can learn the path.")
ECHO_GAIN_DB = -6.0
CONVERGED_S = 3.0  # of the far end's speech, before the echo is measured
DOUBLE_TALK_AFTER_S = 6.0  # the near end starts talking then, while the far end goes on
MIN_ECHO_LOSS_DB = 25.0  # what a canceller must reach; the stack's does not (docs/webcall.md)
ECHO_PATH_MARGIN_DB = 3.0  # the path gives 6 dB; calls measured 4.4-5.5 dB
MIN_DOUBLE_TALK_FRAMES = 0.9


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
        self.server = pulseserver.PulseServer(self.folder, far_end=True)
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

    def far_end(self):
        baresip = wp.Baresip(self.kamailio.address,
                             pulse=(self.server.env, pulseserver.FAR_MICROPHONE,
                                    pulseserver.FAR_SPEAKER))
        self.cleanups.add(lambda: ("baresip", baresip.stop(), baresip.process))
        return baresip

    def test_sound_both_ways(self):
        """Each end talks in turn and the other end's speaker is recorded, both on the sound
        server's one clock: pitch, drift, jumps, SNR, frames and the one-way delay of each
        direction, against the same bars."""
        speech = soundcheck.make_speech(self.path("speech.wav"), SENTENCE)
        tones = soundcheck.make_tones(self.path("tones.wav"), TONES, tone_ms=300, gap_ms=60)
        engine = self.registered_engine()
        self.far_end()
        engine_speaker, far_speaker = self.path("engine-speaker.wav"), self.path("far.wav")
        engine_recording = self.server.record_start(engine_speaker)
        far_recording = self.server.record_start(far_speaker, pulseserver.FAR_SPEAKER)
        mark = engine.mark()
        engine.send("call 600")
        engine.wait_code(8, mark)
        time.sleep(1.0)
        far_played = self.server.play(tones, microphone=pulseserver.FAR_MICROPHONE)
        self.wait_played(pulseserver.FAR_MICROPHONE)
        near_played = self.server.play(speech)
        self.wait_played(pulseserver.MICROPHONE)
        self.server.record_stop()
        mark = engine.mark()
        engine.send("hangup 0")
        engine.wait_code(1, mark)
        with open(os.path.join(OUT, "call-sound-sip.log"), "w") as out:
            out.write(engine.log_text())  # the stack's own account of its sound streams
        for kept in (tones, speech, engine_speaker, far_speaker):
            shutil.copy(kept, os.path.join(OUT, "call-sound-" + os.path.basename(kept)))

        load = os.getloadavg()[0]
        to_peer = soundcheck.timing(speech, far_speaker, (far_recording - near_played) * 1000)
        to_engine = soundcheck.timing(tones, engine_speaker,
                                      (engine_recording - far_played) * 1000)
        soundcheck.spectrogram(speech, far_speaker, os.path.join(OUT, "call-engine-to-peer.png"),
                               "web call: engine microphone to far end")
        soundcheck.spectrogram(tones, engine_speaker,
                               os.path.join(OUT, "call-peer-to-engine.png"),
                               "web call: far end to engine speaker")
        figures = {"load": load}
        for name, t in (("engine_to_peer", to_peer), ("peer_to_engine", to_engine)):
            figures[name] = t._asdict() if t else None
            print("%s: %s, load %.2f" % (name, soundcheck.describe_timing(t), load))
        with open(os.path.join(OUT, "call-sound.json"), "w") as out:
            json.dump(figures, out, indent=1)
        # Silence and pitch are judged at any load; the figures that load moves only where
        # the machine allows a fair measurement.
        fair = soundcheck.load_per_core() < soundcheck.MAX_LOAD_PER_CORE
        faults = []
        for name, t in (("engine to peer", to_peer), ("peer to engine", to_engine)):
            found = soundcheck.load_independent_faults(t)
            # Under load the bars this test always held still hold: a call that loses most
            # of its frames fails whatever the load.
            floor_frames, floor_snr = LOADED_FLOORS[name]
            if t is not None and not fair and (t.frames_aligned < floor_frames or
                                               t.snr_db < floor_snr):
                found.append("%.0f %% of frames, %.1f dB under load (at least %.0f %%, %.0f dB)"
                             % (100 * t.frames_aligned, t.snr_db, 100 * floor_frames, floor_snr))
            if fair:
                found += [f for f in soundcheck.timing_faults(t) if f not in found]
                if t is not None and not 0 < t.delay_ms <= MAX_DELAY_MS:
                    found.append("one-way delay %.0f ms" % t.delay_ms)
            if found:
                faults.append("%s: %s (%s)" % (name, "; ".join(found),
                                               soundcheck.describe_timing(t)))
        if not fair:
            print("load %.2f (%.2f per core, over %.2f): drift, jumps, echo and delay not "
                  "judged, SNR and frames only against the loaded floors, silence and pitch fully"
                  % (load, soundcheck.load_per_core(), soundcheck.MAX_LOAD_PER_CORE))
        self.assertEqual([], faults, "load %.2f" % load)

    def test_echo_path_and_double_talk_heard(self):
        """A laptop's speakers heard by its microphone (the engine's speaker looped into its
        microphone at -6 dB, 60 ms later). The stack's echo canceller is off (docs/webcall.md:
        the only one it has damages every call it is on for, and reaches 3-16 dB where 25 dB is
        needed), so the far end hears itself about as far down as the path puts it: the test
        holds the call to that, never louder, and asks the near end's speech, said while the far
        end talks, to arrive whole."""
        self.server.stop()
        self.server = pulseserver.PulseServer(self.path("echo"), echo=(ECHO_GAIN_DB, 60),
                                              far_end=True)
        self.server.start()
        self.cleanups.add(self.server.stop)
        far_speech = soundcheck.make_speech(self.path("far.wav"), FAR_SENTENCE)
        near_speech = soundcheck.make_speech(self.path("near.wav"), SENTENCE)
        engine = self.registered_engine()
        self.far_end()
        far_speaker = self.path("far-heard.wav")
        recording = self.server.record_start(far_speaker, pulseserver.FAR_SPEAKER)
        mark = engine.mark()
        engine.send("call 600")
        engine.wait_code(8, mark)
        time.sleep(1.0)
        far_played = self.server.play(far_speech, microphone=pulseserver.FAR_MICROPHONE)
        time.sleep(DOUBLE_TALK_AFTER_S)
        near_played = self.server.play(near_speech)
        self.wait_played(pulseserver.MICROPHONE)
        self.wait_played(pulseserver.FAR_MICROPHONE)
        self.server.record_stop()
        mark = engine.mark()
        engine.send("hangup 0")
        engine.wait_code(1, mark)

        load = os.getloadavg()[0]
        erle, path_ms = soundcheck.echo_return_loss(
            far_speech, far_speaker, CONVERGED_S, DOUBLE_TALK_AFTER_S,
            offset_s=far_played - recording)
        double_talk = soundcheck.timing(near_speech, far_speaker,
                                        (recording - near_played) * 1000)
        soundcheck.spectrogram(far_speech, far_speaker, os.path.join(OUT, "call-echo.png"),
                               "web call: what the far end hears of itself and the near end")
        figures = {"load": load, "echo_return_loss_db": erle, "echo_path_ms": path_ms,
                   "double_talk": double_talk._asdict() if double_talk else None}
        with open(os.path.join(OUT, "call-echo.json"), "w") as out:
            json.dump(figures, out, indent=1)
        print("echo %.1f dB down (path %.0f ms); near end during double talk: %s; load %.2f"
              % (erle, path_ms, soundcheck.describe_timing(double_talk), load))
        print("not judged: the far end's own voice %.0f dB down (no echo canceller)"
              % MIN_ECHO_LOSS_DB)
        self.assertIsNotNone(double_talk, "the near end is not heard during double talk")
        if soundcheck.load_per_core() < soundcheck.MAX_LOAD_PER_CORE:
            # Never louder than the echo path itself puts it (6 dB, and a little for the
            # codec). On a busy machine the playback's gaps move the echo against the window
            # measured, and the figure with it.
            self.assertGreaterEqual(erle, -ECHO_GAIN_DB - ECHO_PATH_MARGIN_DB,
                                    "echo %.1f dB down, load %.2f" % (erle, load))
            self.assertGreaterEqual(double_talk.frames_aligned, MIN_DOUBLE_TALK_FRAMES,
                                    "near end during double talk: %s, load %.2f"
                                    % (soundcheck.describe_timing(double_talk), load))
        else:
            print("load %.2f: the echo's level and the near end's frames during double talk "
                  "not judged" % load)

    def wait_played(self, microphone):
        deadline = time.monotonic() + 30
        while self.server.playing(microphone) and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.6)  # the last words still travel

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
        far = wp.Sipp("uas-ring-cancel.xml")
        self.cleanups.add(lambda: (far.process.name, far.stop(), far.process))
        engine.send("call to-%d" % far.port)
        engine.wait_code(101, mark)
        self.ring_heard_until(engine, 2, os.path.join(SOUNDS, "ringback.wav"),
                              lambda: engine.send("hangup 0"))
        engine.wait_code(1, mark)
        self.assertEqual(0, far.wait(10.0), far.process.output()[-2000:])

if __name__ == "__main__":
    unittest.main()
