"""A private PulseAudio sound server for call tests: a speaker (null sink) whose monitor can be
recorded, and a microphone (the monitor of a second null sink) that plays known signals in real
time on the server's clock; optionally a second pair for the far end of a call, and an echo
path. Programs that get `server.env` in their environment see the first pair as the machine's
sound devices, as on a desktop; nothing of the machine's own sound set-up is used or changed.

    with PulseServer(folder) as server:
        env.update(server.env)
        start = server.play("sent.wav")          # monotonic time of the first sample
        server.record_start("heard.wav") ...  server.record_stop()
"""

import os
import shutil
import signal
import subprocess
import time
import wave

import soundcheck

SPEAKER = "ovix_speaker"
MICROPHONE = "ovix_microphone"
FAR_SPEAKER = "ovix_far_speaker"
FAR_MICROPHONE = "ovix_far_microphone"
CHUNK = soundcheck.FRAME  # 20 ms of 8000 Hz mono
START_SECONDS = 10.0
STOP_SECONDS = 5.0
WARM_UP_SECONDS = 2.5


class PulseServer:
    def __init__(self, folder, echo=None, far_end=False):
        """`echo` (gain dB, delay ms) adds an echo path, as a laptop's speakers heard by its
        microphone: the speaker's monitor looped into the microphone. `far_end` adds a second
        speaker and microphone (FAR_SPEAKER, FAR_MICROPHONE) for the other end of a call, so
        that both ends play and record on this server's one clock."""
        self.echo = echo
        self.far_end = far_end
        self.folder = os.path.join(folder, "pulse")
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.folder, "native")
        client_conf = os.path.join(self.folder, "client.conf")
        with open(client_conf, "w") as out:
            # A client that cannot reach this server must fail, not start one of its own.
            out.write("autospawn = no\nenable-memfd = no\ndefault-server = unix:%s\n"
                      % self.socket)
        self.env = {
            "XDG_RUNTIME_DIR": runtime,
            "PULSE_RUNTIME_PATH": os.path.join(runtime, "pulse"),
            "PULSE_SERVER": "unix:" + self.socket,
            "PULSE_CLIENTCONFIG": client_conf,
            "PULSE_SINK": SPEAKER,
            "PULSE_SOURCE": MICROPHONE,
        }
        self._daemon = None
        self._recorders = {}
        self._feeds = {}
        self._keepers = []

    # -- lifetime -------------------------------------------------------------------------
    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def _environment(self):
        env = dict(os.environ)
        env.update(self.env)
        env["HOME"] = self.folder  # its cookie and state stay inside the test's folder
        return env

    def start(self):
        script = os.path.join(self.folder, "server.pa")
        with open(script, "w") as out:
            out.write("load-module module-native-protocol-unix socket=%s auth-anonymous=1\n"
                      % self.socket)
            # A microphone is clocked by the server, as a sound card is by its crystal: the
            # monitor of a null sink that a feeder plays into. (A pipe source posts whatever
            # arrives, and silence of its own when the writer is late, so its sample clock runs
            # off the server's; a call's media clock follows the microphone's samples.) The
            # far end's devices come first, so that a client taking the last device of each
            # kind takes the near end's.
            pairs = ([(FAR_SPEAKER, FAR_MICROPHONE, "Far")] if self.far_end else []) + [
                (SPEAKER, MICROPHONE, "")]
            for speaker, microphone, prefix in pairs:
                out.write("load-module module-null-sink sink_name=%s_feed rate=8000 channels=1 "
                          "sink_properties=device.description=%sMicrophoneFeed\n"
                          % (microphone, prefix))
                out.write("load-module module-remap-source source_name=%s master=%s_feed.monitor "
                          "channels=1 source_properties=device.description=%sMicrophone\n"
                          % (microphone, microphone, prefix))
            for speaker, microphone, prefix in pairs:
                out.write("load-module module-null-sink sink_name=%s rate=8000 channels=1 "
                          "sink_properties=device.description=%sSpeaker\n" % (speaker, prefix))
            out.write("set-default-sink %s\nset-default-source %s\n" % (SPEAKER, MICROPHONE))
            if self.echo is not None:
                out.write("load-module module-loopback source=%s.monitor sink=%s latency_msec=%d adjust_time=0 "
                          "source_dont_move=true sink_dont_move=true "
                          "sink_input_properties=media.name=echo-path\n"
                          % (SPEAKER, MICROPHONE + "_feed", self.echo[1]))
        self._log = open(os.path.join(self.folder, "pulseaudio.log"), "wb")
        self._daemon = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr", "-F", script],
            env=self._environment(), stdout=self._log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self._daemon.poll() is not None:
                break
            if os.path.exists(self.socket) and self._ready():
                if self.echo is not None:
                    self._set_echo_gain(self.echo[0])
                microphones = [MICROPHONE] + ([FAR_MICROPHONE] if self.far_end else [])
                speakers = [SPEAKER] + ([FAR_SPEAKER] if self.far_end else [])
                for microphone in microphones:
                    self._feeds[microphone] = _Feed(microphone + "_feed", self._environment())
                # A card runs from the start at its low latency; without a reader the server
                # lets an idle sink and its monitor run in blocks of up to 2 s, and a recording
                # started then begins with a block it cannot date.
                for source in microphones + [s + ".monitor" for s in speakers]:
                    self._keepers.append(subprocess.Popen(
                        ["parec", "--device=" + source, "--rate=8000", "--channels=1",
                         "--format=s16le", "--latency-msec=20", "--raw"],
                        env=self._environment(), stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL))
                # A null sink starts in blocks of about 2 s and only then follows the latency
                # its clients ask for: what is played before that is heard late or not at all.
                time.sleep(WARM_UP_SECONDS)
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the private PulseAudio did not start; its log:\n" + self.log()[-2000:])

    def _ready(self):
        result = subprocess.run(["pactl", "info"], env=self._environment(), timeout=5,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return result.returncode == 0 and SPEAKER.encode() in result.stdout

    def _set_echo_gain(self, gain_db):
        listing = subprocess.run(["pactl", "list", "short", "sink-inputs"],
                                 env=self._environment(), timeout=5, stdout=subprocess.PIPE,
                                 check=True).stdout.decode()
        for line in listing.splitlines():
            fields = line.split()
            if len(fields) > 3 and fields[3] == "module-loopback.c":
                subprocess.run(["pactl", "set-sink-input-volume", fields[0], "%+.1fdB" % gain_db],
                               env=self._environment(), timeout=5, check=True)
                return
        raise RuntimeError("the echo path's loopback is missing:\n" + listing)

    def log(self):
        try:
            with open(os.path.join(self.folder, "pulseaudio.log"), "rb") as log:
                return log.read().decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        self.record_stop()
        for feed in self._feeds.values():
            feed.join()
        self._feeds = {}
        for keeper in self._keepers:
            keeper.terminate()
            try:
                keeper.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                keeper.kill()
                keeper.wait(STOP_SECONDS)
        self._keepers = []
        if self._daemon is not None:
            if self._daemon.poll() is None:
                self._daemon.send_signal(signal.SIGTERM)
                try:
                    self._daemon.wait(STOP_SECONDS)
                except subprocess.TimeoutExpired:
                    self._daemon.kill()
                    self._daemon.wait(STOP_SECONDS)
            self._daemon = None
            self._log.close()

    # -- microphones -----------------------------------------------------------------------
    def play(self, wav_path, timeout=5.0, microphone=MICROPHONE):
        """Queues a signal for a microphone; returns the monotonic time its first sample was
        handed to the server."""
        return self._feeds[microphone].play(wav_path, timeout)

    def playing(self, microphone=MICROPHONE):
        return self._feeds[microphone].playing()

    # -- speakers ----------------------------------------------------------------------------
    def record_start(self, wav_path, speaker=SPEAKER):
        """Records what a speaker plays into a WAV; returns the monotonic start time."""
        self.record_stop(speaker)
        recorder = subprocess.Popen(
            ["parec", "--device=%s.monitor" % speaker, "--rate=8000", "--channels=1",
             "--format=s16le", "--latency-msec=20", "--file-format=wav", wav_path],
            env=self._environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self._recorders[speaker] = (recorder, wav_path)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if os.path.exists(wav_path) and os.path.getsize(wav_path) > 44:
                break
            if recorder.poll() is not None:
                raise RuntimeError("parec ended: " + recorder.stderr.read().decode())
            time.sleep(0.005)
        # The first samples left the server just before the file grew past its header.
        return time.monotonic()

    def record_stop(self, speaker=None):
        """Stops the recording of `speaker` (of every speaker when None); returns its path."""
        path = None
        for name in [speaker] if speaker else list(self._recorders):
            if name not in self._recorders:
                continue
            recorder, path = self._recorders.pop(name)
            recorder.send_signal(signal.SIGINT)  # parec completes the WAV header on SIGINT
            try:
                recorder.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                recorder.kill()
                recorder.wait(STOP_SECONDS)
            recorder.stderr.close()
        return path

    def play_to_speaker(self, wav_path):
        """Plays a file on the speaker the way an application would (paplay); for tests of the
        recording side."""
        subprocess.run(["paplay", "--device=" + SPEAKER, wav_path], env=self._environment(),
                       check=True, timeout=60)


class _Feed:
    """Plays signals into one microphone's feed sink, as an application plays into a sink; the
    sink's clock, not the player, paces them. Between signals the microphone hears silence."""

    def __init__(self, sink, env):
        self._sink = sink
        self._env = env
        self._player = None

    def join(self):
        if self._player is not None:
            if self._player.poll() is None:
                self._player.terminate()
            try:
                self._player.wait(STOP_SECONDS)
            except subprocess.TimeoutExpired:
                self._player.kill()
                self._player.wait(STOP_SECONDS)
            self._player = None

    def play(self, wav_path, timeout=5.0):
        self.join()
        self._player = subprocess.Popen(
            ["paplay", "--device=" + self._sink, "--latency-msec=20", wav_path],
            env=self._env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return time.monotonic()

    def playing(self):
        return self._player is not None and self._player.poll() is None


def available():
    """Whether the programs this helper drives are on the machine."""
    return all(shutil.which(tool) for tool in ("pulseaudio", "pactl", "parec", "paplay", "sox"))


def wav_seconds(path):
    with wave.open(path, "rb") as wav:
        return wav.getnframes() / wav.getframerate()
