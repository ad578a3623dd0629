"""A private PulseAudio sound server for call tests: a speaker (null sink) whose monitor can be
recorded, and a microphone (pipe source) that plays known signals in real time. Programs that
get `server.env` in their environment see these two as the machine's sound devices, as on a
desktop; nothing of the machine's own sound set-up is used or changed.

    with PulseServer(folder) as server:
        env.update(server.env)
        start = server.play("sent.wav")          # monotonic time of the first sample
        server.record_start("heard.wav") ...  server.record_stop()
"""

import os
import shutil
import signal
import subprocess
import threading
import time
import wave

import numpy

import soundcheck

SPEAKER = "ovix_speaker"
MICROPHONE = "ovix_microphone"
CHUNK = soundcheck.FRAME  # 20 ms of 8000 Hz mono
START_SECONDS = 10.0
STOP_SECONDS = 5.0


class PulseServer:
    def __init__(self, folder):
        self.folder = os.path.join(folder, "pulse")
        os.makedirs(self.folder, mode=0o700, exist_ok=True)
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.socket = os.path.join(self.folder, "native")
        self.fifo = os.path.join(self.folder, "microphone.fifo")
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
        self._recorder = None
        self._feeder = None
        self._stop = threading.Event()
        self._lock = threading.Lock()
        self._pending = numpy.zeros(0, dtype="<i2")
        self._started_at = None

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
            out.write("load-module module-null-sink sink_name=%s rate=8000 channels=1 "
                      "sink_properties=device.description=Speaker\n" % SPEAKER)
            out.write("load-module module-pipe-source source_name=%s file=%s format=s16le "
                      "rate=8000 channels=1 source_properties=device.description=Microphone\n"
                      % (MICROPHONE, self.fifo))
            out.write("set-default-sink %s\nset-default-source %s\n" % (SPEAKER, MICROPHONE))
        self._log = open(os.path.join(self.folder, "pulseaudio.log"), "wb")
        self._daemon = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--disallow-exit", "--log-target=stderr", "-F", script],
            env=self._environment(), stdout=self._log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if self._daemon.poll() is not None:
                break
            if os.path.exists(self.socket) and os.path.exists(self.fifo) and self._ready():
                self._feeder = threading.Thread(target=self._feed, name="microphone", daemon=True)
                self._feeder.start()
                return
            time.sleep(0.05)
        self.stop()
        raise RuntimeError("the private PulseAudio did not start; its log:\n" + self.log()[-2000:])

    def _ready(self):
        result = subprocess.run(["pactl", "info"], env=self._environment(), timeout=5,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return result.returncode == 0 and SPEAKER.encode() in result.stdout

    def log(self):
        try:
            with open(os.path.join(self.folder, "pulseaudio.log"), "rb") as log:
                return log.read().decode(errors="replace")
        except OSError:
            return ""

    def stop(self):
        self.record_stop()
        self._stop.set()
        if self._feeder is not None:
            self._feeder.join(STOP_SECONDS)
            self._feeder = None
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

    # -- microphone ------------------------------------------------------------------------
    def _feed(self):
        """Writes the microphone's samples in real time, 20 ms at a time: the pending signal,
        else silence. Paced by the clock, so the pipe never holds more than a few frames and
        the time a signal starts is the time it enters the server."""
        fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        try:
            next_at = time.monotonic()
            silence = numpy.zeros(CHUNK, dtype="<i2").tobytes()
            while not self._stop.is_set():
                with self._lock:
                    if len(self._pending):
                        if self._started_at is None:
                            self._started_at = time.monotonic()
                        chunk = self._pending[:CHUNK]
                        self._pending = self._pending[CHUNK:]
                        data = numpy.concatenate(
                            [chunk, numpy.zeros(CHUNK - len(chunk), dtype="<i2")]).tobytes()
                    else:
                        data = silence
                try:
                    os.write(fd, data)
                except BlockingIOError:
                    pass  # the server is not reading; the frame is dropped, as a card would
                next_at += CHUNK / soundcheck.RATE
                self._stop.wait(max(0.0, next_at - time.monotonic()))
        finally:
            os.close(fd)

    def play(self, wav_path, timeout=5.0):
        """Queues a signal for the microphone; returns the monotonic time its first sample
        was handed to the server."""
        samples = numpy.round(soundcheck.read_wav(wav_path)).astype("<i2")
        with self._lock:
            self._started_at = None
            self._pending = samples
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            with self._lock:
                if self._started_at is not None:
                    return self._started_at
            time.sleep(0.005)
        raise RuntimeError("the microphone feeder did not start playing")

    def playing(self):
        with self._lock:
            return len(self._pending) > 0

    # -- speaker ---------------------------------------------------------------------------
    def record_start(self, wav_path):
        """Records what the speaker plays into a WAV; returns the monotonic start time."""
        self.record_stop()
        self._recording = wav_path
        self._recorder = subprocess.Popen(
            ["parec", "--device=%s.monitor" % SPEAKER, "--rate=8000", "--channels=1",
             "--format=s16le", "--latency-msec=20", "--file-format=wav", wav_path],
            env=self._environment(), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            if os.path.exists(wav_path) and os.path.getsize(wav_path) > 44:
                break
            if self._recorder.poll() is not None:
                raise RuntimeError("parec ended: " + self._recorder.stderr.read().decode())
            time.sleep(0.005)
        # The first samples left the server just before the file grew past its header.
        return time.monotonic()

    def record_stop(self):
        if self._recorder is None:
            return None
        self._recorder.send_signal(signal.SIGINT)  # parec completes the WAV header on SIGINT
        try:
            self._recorder.wait(STOP_SECONDS)
        except subprocess.TimeoutExpired:
            self._recorder.kill()
            self._recorder.wait(STOP_SECONDS)
        self._recorder.stderr.close()
        self._recorder = None
        return self._recording

    def play_to_speaker(self, wav_path):
        """Plays a file on the speaker the way an application would (paplay); for tests of the
        recording side."""
        subprocess.run(["paplay", "--device=" + SPEAKER, wav_path], env=self._environment(),
                       check=True, timeout=60)


def available():
    """Whether the programs this helper drives are on the machine."""
    return all(shutil.which(tool) for tool in ("pulseaudio", "pactl", "parec", "paplay", "sox"))


def wav_seconds(path):
    with wave.open(path, "rb") as wav:
        return wav.getnframes() / wav.getframerate()
