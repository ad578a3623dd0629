"""Known signals for call tests, and the comparison of what was sent with what arrived.

Every signal is analysed as 8000 Hz mono 16-bit, the telephone band that every codec of a call
carries. The comparison first finds the sent signal inside the (longer) recording by
cross-correlation, then follows it frame by frame (20 ms, the packet time of a call) with a
small local search, since a jitter buffer may stretch or shrink the received audio a little.

    m = measure("sent.wav", "received.wav", offset_ms=...)
    m.delay_ms, m.frames_arrived, m.snr_db

offset_ms is (start of the recording - start of the playback) on one clock, where the caller
knows both; the delay is then the one-way delay of the signal. Without it, delay_ms is the
position of the signal inside the recording."""

import collections
import math
import os
import subprocess
import tempfile

import numpy

RATE = 8000
FRAME = RATE // 50  # 20 ms
FULL_SCALE = 32768.0
SEARCH = RATE // 400  # a frame may sit 2.5 ms away from where its neighbour put it
REANCHOR_SPAN = RATE // 10  # how far (100 ms) a jitter buffer may have moved it at once
ARRIVED_CORRELATION = 0.6  # a frame counts as arrived above this normalised correlation
SILENT_RMS = 30.0  # below this (of 32768) a recording holds nothing a person could hear

Measurement = collections.namedtuple(
    "Measurement", "delay_ms frames_arrived snr_db peak_correlation received_rms active_frames")


def _sox(*args):
    result = subprocess.run(["sox", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    if result.returncode != 0:
        raise RuntimeError("sox %s failed: %s" % (" ".join(args), result.stderr.decode()[-500:]))
    return result.stdout


def _write(path, samples, rate=RATE):
    """Writes float samples (full scale 1.0) as a 16-bit mono WAV."""
    import wave
    data = numpy.clip(numpy.asarray(samples) * FULL_SCALE, -FULL_SCALE, FULL_SCALE - 1)
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(rate)
        out.writeframes(data.astype("<i2").tobytes())
    return path


def make_speech(path, text, rate=RATE):
    """A sentence spoken by espeak-ng, at `rate`, normalised to -3 dBFS."""
    with tempfile.TemporaryDirectory(prefix="ovix-speech-") as folder:
        spoken = os.path.join(folder, "spoken.wav")
        subprocess.run(["espeak-ng", "-w", spoken, text], check=True, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _sox(spoken, "-r", str(rate), "-c", "1", "-b", "16", path, "gain", "-n", "-3")
    return path


def make_tones(path, freqs, tone_ms=200, gap_ms=50, rate=RATE, repeat=1, level=0.4):
    """A sequence of tones (Hz) with short gaps, each faded in and out over 5 ms so that no
    click spreads over the spectrum."""
    pieces = []
    fade = int(rate * 0.005)
    for _ in range(repeat):
        for freq in freqs:
            n = int(rate * tone_ms / 1000)
            t = numpy.arange(n) / rate
            tone = level * numpy.sin(2 * math.pi * freq * t)
            ramp = numpy.linspace(0.0, 1.0, fade)
            tone[:fade] *= ramp
            tone[-fade:] *= ramp[::-1]
            pieces.append(tone)
            pieces.append(numpy.zeros(int(rate * gap_ms / 1000)))
    return _write(path, numpy.concatenate(pieces), rate)


def silence(path, seconds, rate=RATE):
    return _write(path, numpy.zeros(int(rate * seconds)), rate)


def read_wav(path):
    """The samples of any WAV (any rate, channels, sample format) as 8000 Hz mono floats in
    16-bit units; sox does the conversion."""
    raw = _sox(path, "-t", "raw", "-r", str(RATE), "-c", "1", "-b", "16", "-e", "signed-integer",
               "-L", "-")
    return numpy.frombuffer(raw, dtype="<i2").astype(numpy.float64)


def _rms(samples):
    return float(numpy.sqrt(numpy.mean(samples * samples))) if len(samples) else 0.0


def _global_lag(sent, received):
    """The position of `sent` inside `received` (samples; negative when the recording started
    after the signal) and the normalised correlation there."""
    n = 1 << int(math.ceil(math.log2(len(sent) + len(received))))
    spectrum = numpy.fft.rfft(received, n) * numpy.conj(numpy.fft.rfft(sent, n))
    corr = numpy.fft.irfft(spectrum, n)
    # Lags 0..len(received)-1 sit at the front, negative lags wrap to the end.
    lags = numpy.concatenate([numpy.arange(0, len(received)), numpy.arange(-len(sent) + 1, 0)])
    values = numpy.concatenate([corr[:len(received)], corr[n - len(sent) + 1:]])
    best = int(numpy.argmax(values))
    lag = int(lags[best])
    s_from, r_from = max(0, -lag), max(0, lag)
    length = min(len(sent) - s_from, len(received) - r_from)
    if length <= 0:
        return lag, 0.0
    s = sent[s_from:s_from + length]
    r = received[r_from:r_from + length]
    norm = math.sqrt(float(numpy.dot(s, s)) * float(numpy.dot(r, r)))
    return lag, (float(numpy.dot(s, r)) / norm if norm else 0.0)


def _active_frames(sent):
    """Indices of the sent signal's 20 ms frames that carry sound (pauses between words and
    tones say nothing about whether audio arrived)."""
    count = len(sent) // FRAME
    energies = numpy.array([_rms(sent[i * FRAME:(i + 1) * FRAME]) for i in range(count)])
    if not count or energies.max() == 0:
        return []
    return [i for i in range(count) if energies[i] > 0.1 * energies.max()]


def _reanchor(sent, received, position, expected):
    """Where the 200 ms of `sent` from `position` sit in `received` near `expected`, as a
    change of drift, or None when they are not there. A jitter buffer that grows or shrinks
    moves all later audio at once; the frame search alone would lose it."""
    block = sent[position:position + 10 * FRAME]
    low = max(0, expected - REANCHOR_SPAN)
    region = received[low:expected + len(block) + REANCHOR_SPAN]
    if len(block) < FRAME or len(region) < len(block):
        return None
    lag, correlation = _global_lag(block, region)
    if correlation < ARRIVED_CORRELATION or lag < 0:
        return None
    return low + lag - expected


def _search(sent, received, i, centre):
    """The best normalised correlation of frame i within SEARCH of `centre`, and where."""
    s = sent[i * FRAME:(i + 1) * FRAME]
    low, high = max(0, centre - SEARCH), min(len(received) - FRAME, centre + SEARCH)
    s_norm = math.sqrt(float(numpy.dot(s, s)))
    if high < low or s_norm == 0:
        return 0.0, centre, numpy.zeros(FRAME)
    windows = numpy.lib.stride_tricks.sliding_window_view(received[low:high + FRAME], FRAME)
    dots = windows @ s
    norms = numpy.sqrt(numpy.einsum("ij,ij->i", windows, windows)) * s_norm
    scores = numpy.divide(dots, norms, out=numpy.zeros_like(dots), where=norms > 0)
    best = int(numpy.argmax(scores))
    return float(scores[best]), low + best, windows[best]


def _follow(sent, received, lag, frames):
    """For each active frame: (best normalised correlation, sent frame, received frame at the
    best position). The search is centred where the previous frame was found; a frame not
    found there is looked for further away once, since a jitter buffer moves all later audio."""
    found = []
    drift = 0
    for i in frames:
        expected = i * FRAME + lag
        score, position, window = _search(sent, received, i, expected + drift)
        if score < ARRIVED_CORRELATION:
            moved = _reanchor(sent, received, i * FRAME, expected + drift)
            if moved:
                again = _search(sent, received, i, expected + drift + moved)
                if again[0] >= ARRIVED_CORRELATION:
                    score, position, window = again
        if score >= ARRIVED_CORRELATION:
            drift = position - expected
        found.append((score, sent[i * FRAME:(i + 1) * FRAME], window, position))
    return found


def measure(sent_wav, received_wav, offset_ms=0.0):
    """Compares a sent signal with a recording of what arrived; see the module's text."""
    sent, received = read_wav(sent_wav), read_wav(received_wav)
    received_rms = _rms(received)
    frames = _active_frames(sent)
    if received_rms < SILENT_RMS or len(received) < FRAME or not frames:
        return Measurement(float("nan"), 0.0, float("-inf"), 0.0, received_rms, len(frames))
    lag, peak = _global_lag(sent, received)
    followed = _follow(sent, received, lag, frames)
    arrived = sum(1 for score, _, _, _ in followed if score >= ARRIVED_CORRELATION)
    # One gain for the whole signal (codecs and sound servers scale the level), the rest is noise.
    cross = sum(float(numpy.dot(s, r)) for _, s, r, _ in followed)
    power = sum(float(numpy.dot(s, s)) for _, s, _, _ in followed)
    gain = cross / power if power else 0.0
    noise = sum(float(numpy.sum((r - gain * s) ** 2)) for _, s, r, _ in followed)
    signal = gain * gain * power
    snr = 10 * math.log10(signal / noise) if noise > 0 and signal > 0 else (
        float("inf") if signal > 0 else float("-inf"))
    # The delay is where most frames were found: a jitter buffer moves parts of the signal.
    offsets = [position - i * FRAME for i, (score, _, _, position) in zip(frames, followed)
               if score >= ARRIVED_CORRELATION]
    where = float(numpy.median(offsets)) if offsets else float(lag)
    return Measurement(where * 1000.0 / RATE + offset_ms, arrived / len(frames), snr, peak,
                       received_rms, len(frames))


def describe(m):
    return ("delay %.0f ms, %.1f %% of %d frames arrived, SNR %.1f dB, correlation %.2f, "
            "received level %.0f" % (m.delay_ms, 100 * m.frames_arrived, m.active_frames, m.snr_db,
                                      m.peak_correlation, m.received_rms))


def assert_heard(sent_wav, received_wav, offset_ms=0.0, min_frames=0.9, min_snr_db=6.0, what=""):
    """The measurement, or AssertionError naming what a listener would have heard instead:
    silence, noise, or another signal."""
    m = measure(sent_wav, received_wav, offset_ms)
    label = (what + ": ") if what else ""
    if m.received_rms < SILENT_RMS:
        raise AssertionError("%ssilence arrived (level %.1f of 32768)" % (label, m.received_rms))
    if m.frames_arrived < min_frames or m.snr_db < min_snr_db:
        kind = "noise or another signal" if m.frames_arrived < 0.5 else "a damaged signal"
        raise AssertionError("%s%s arrived: %s (wanted at least %.0f %% of frames and %.1f dB)"
                             % (label, kind, describe(m), 100 * min_frames, min_snr_db))
    return m


def spectrogram(sent_wav, received_wav, png_path, title, measurement=None):
    """One PNG: the sent signal above the part of the recording where it arrived."""
    m = measurement or measure(sent_wav, received_wav)
    sent, received = read_wav(sent_wav), read_wav(received_wav)
    lag = 0 if m.received_rms < SILENT_RMS else _global_lag(sent, received)[0]
    start = max(0, lag)
    window = received[start:start + len(sent)]
    window = numpy.concatenate([window, numpy.zeros(max(0, len(sent) - len(window)))])
    with tempfile.TemporaryDirectory(prefix="ovix-spectrogram-") as folder:
        top = _write(os.path.join(folder, "sent.wav"), sent / FULL_SCALE)
        bottom = _write(os.path.join(folder, "received.wav"), window / FULL_SCALE)
        _sox("-M", top, bottom, "-n", "spectrogram", "-x", "800", "-y", "257", "-t",
             title, "-c", "top: sent, bottom: received; " + describe(m), "-o", png_path)
    return png_path
