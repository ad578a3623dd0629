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


# -- timing and pitch -----------------------------------------------------------------------
#
# The frame-by-frame comparison above forgives a signal that runs slow or fast, or that jumps:
# it follows it. What a person hears as a lowered, smeared voice with small jumps shows in
# the alignment: where each half second of the sent signal sits in the recording, measured to
# a small fraction of a sample. A steady time-stretch makes that alignment move along a
# straight line (its slope is the stretch), a jump makes it step, and the pitch of tones says
# whether the playback was resampled. With the alignment known to a fraction of a sample the
# signal-to-noise ratio of a clean narrow-band codec is its own (about 35 dB for G.711), where
# whole-sample alignment alone holds a 1.5 kHz tone to 10-20 dB.

BLOCK = RATE // 2  # 500 ms of sent signal per alignment point
BLOCK_STEP = RATE // 4
BLOCK_SEARCH = RATE // 25  # 40 ms either side of where the previous block was found
UPSAMPLE = 16  # the correlation is read at 1/16 of a sample, then interpolated
FRACTION_PAD = 64  # samples of context either side for a fractional shift
TONAL_SHARE = 0.8  # a window whose strongest frequency holds this share of its energy is a tone

Timing = collections.namedtuple(
    "Timing", "stretch drift_ms jumps pitch_error tones snr_db frames_aligned echo_db "
              "delay_ms points")
Timing.__doc__ = """stretch: received duration / sent duration - 1, fitted over the call;
drift_ms: how far the alignment moved over the call (largest minus smallest);
jumps: steps of more than 2 ms between neighbouring alignment points;
pitch_error: median relative frequency error of the sent tones (nan without tones);
tones: how many tone windows gave a pitch; snr_db: signal-to-noise at the sub-sample alignment;
frames_aligned: share of active 20 ms frames that correlate there; echo_db: the strongest
copy of the sent signal 30-300 ms after it, below it (inf: none); delay_ms: the median
alignment plus offset_ms; points: [(sent seconds, alignment ms)]."""


def _upsampled_lag(block, region):
    """Position (fractional samples) of `block` inside `region` and its normalised
    correlation."""
    n = 1 << int(math.ceil(math.log2(len(block) + len(region))))
    cross = numpy.fft.rfft(region, n) * numpy.conj(numpy.fft.rfft(block, n))
    fine = numpy.fft.irfft(cross, n * UPSAMPLE) * UPSAMPLE
    usable = (len(region) - len(block) + 1) * UPSAMPLE
    if usable <= 0:
        return None, 0.0
    values = fine[:usable]
    best = int(numpy.argmax(values))
    offset = 0.0
    if 0 < best < usable - 1:
        a, b, c = values[best - 1], values[best], values[best + 1]
        denominator = a - 2 * b + c
        if denominator < 0:
            offset = 0.5 * (a - c) / denominator
    position = (best + offset) / UPSAMPLE
    whole = min(int(round(position)), len(region) - len(block))
    r = region[whole:whole + len(block)]
    norm = math.sqrt(float(numpy.dot(block, block)) * float(numpy.dot(r, r)))
    return position, (float(numpy.dot(block, r)) / norm if norm else 0.0)


def _fractional(received, position, length):
    """`length` samples of `received` from the fractional `position` (band-limited shift)."""
    start = int(math.floor(position))
    fraction = position - start
    low = start - FRACTION_PAD
    window = numpy.zeros(length + 2 * FRACTION_PAD)
    a, b = max(0, low), min(len(received), low + len(window))
    if b > a:
        window[a - low:b - low] = received[a:b]
    n = len(window)
    spectrum = numpy.fft.rfft(window)
    spectrum *= numpy.exp(2j * math.pi * numpy.fft.rfftfreq(n) * fraction)
    return numpy.fft.irfft(spectrum, n)[FRACTION_PAD:FRACTION_PAD + length]


def _envelope(samples):
    """The signal's loudness over time (rectified, smoothed over 2 ms): what stays put when the
    pitch changes, so that a resampled copy can still be placed."""
    kernel = numpy.ones(16) / 16.0
    return numpy.convolve(numpy.abs(samples), kernel, mode="same")


def _alignment(sent, received, lag, frames):
    """[(sent sample at the block's centre, position of that block in `received` minus its
    position in `sent`)] for each block with sound, followed from the global lag. Each block is
    placed by its waveform, to a fraction of a sample; where the waveform no longer matches
    (the pitch has changed) by its envelope."""
    points = []
    active = set(frames)
    current = float(lag)
    sent_env, received_env = _envelope(sent), _envelope(received)
    for start in range(0, max(1, len(sent) - BLOCK + 1), BLOCK_STEP):
        block = sent[start:start + BLOCK]
        covered = sum(1 for i in range(start // FRAME, (start + len(block)) // FRAME)
                      if i in active)
        if covered < (BLOCK // FRAME) // 3:
            continue
        for span in (BLOCK_SEARCH, 5 * BLOCK_SEARCH):
            low = max(0, int(round(start + current)) - span)
            high = int(round(start + current)) + len(block) + span
            found, match = _upsampled_lag(block, received[low:high])
            if found is None or match < ARRIVED_CORRELATION:
                env = sent_env[start:start + len(block)]
                found, match = _upsampled_lag(env - env.mean(),
                                              received_env[low:high] - env.mean())
            if found is None or match < ARRIVED_CORRELATION:
                continue
            current = low + found - start
            points.append((start + len(block) / 2.0, current))
            break
    return points


def _tone_frequency(window):
    """The strongest frequency of a window (Hz, to a small fraction of a bin) and the share
    of the window's energy it holds."""
    if len(window) < FRAME or not numpy.any(window):
        return float("nan"), 0.0
    tapered = window * numpy.hanning(len(window))
    n = 8 * (1 << int(math.ceil(math.log2(len(window)))))
    power = numpy.abs(numpy.fft.rfft(tapered, n)) ** 2
    best = int(numpy.argmax(power[1:-1])) + 1
    a, b, c = (math.log(max(v, 1e-12)) for v in power[best - 1:best + 2])
    offset = 0.5 * (a - c) / (a - 2 * b + c) if (a - 2 * b + c) < 0 else 0.0
    # Energy near the peak (the taper spreads a tone over about two bins of the unpadded
    # window, 16 of the padded one) against all of it.
    near = float(power[max(0, best - 24):best + 25].sum())
    return (best + offset) * RATE / n, near / float(power.sum())


def _pitch_errors(sent, received, frames, position_of):
    """Relative frequency error of each tone the sent signal holds (runs of at least five
    active frames whose strongest frequency dominates), measured in the middle of the tone."""
    runs, run = [], []
    for i in frames:
        if run and i != run[-1] + 1:
            runs.append(run)
            run = []
        run.append(i)
    if run:
        runs.append(run)
    errors = []
    for run in runs:
        if len(run) < 5:
            continue
        first, last = (run[0] + 1) * FRAME, run[-1] * FRAME  # without the fades
        s = sent[first:last]
        f_sent, share = _tone_frequency(s)
        if share < TONAL_SHARE or not f_sent > 0:
            continue
        start = position_of(first)
        r = _fractional(received, start, len(s))
        f_heard, _ = _tone_frequency(r)
        errors.append(f_heard / f_sent - 1.0)
    return errors


def _echo_db(sent, received, position_of):
    """How far below the sent signal its strongest late copy (30-300 ms after it) sits in the
    recording; inf when none is there. For each delay the recording is fitted as a direct and
    a delayed copy together (least squares), since a tone resembles itself 60 ms on."""
    if len(sent) < RATE // 2:
        return float("inf")
    aligned = _fractional(received, position_of(0), len(sent))
    n = 1 << int(math.ceil(math.log2(2 * len(sent))))
    spectrum = numpy.fft.rfft(sent, n)
    auto = numpy.fft.irfft(spectrum * numpy.conj(spectrum), n)
    cross = numpy.fft.irfft(numpy.fft.rfft(aligned, n) * numpy.conj(spectrum), n)
    lags = numpy.arange(int(0.03 * RATE), int(0.3 * RATE))
    r0, rl, c0, cl = auto[0], auto[lags], cross[0], cross[lags]
    det = r0 * r0 - rl * rl
    usable = det > 1e-6 * r0 * r0
    if not numpy.any(usable) or r0 == 0:
        return float("inf")
    direct = numpy.where(usable, (c0 * r0 - cl * rl) / numpy.where(usable, det, 1), 0)
    late = numpy.where(usable, (cl * r0 - c0 * rl) / numpy.where(usable, det, 1), 0)
    ratio = numpy.abs(late) / numpy.maximum(numpy.abs(direct), 1e-12)
    worst = float(ratio[usable].max())
    return 20 * math.log10(1.0 / worst) if worst > 0 else float("inf")


def _steady(lags, width=5):
    """The alignment track with lone misplaced points taken out (running median): a block that
    is mostly one tone matches itself a whole period away about as well as in place, and one
    such point would pull every frame around it off. A real jump stays, since every point after
    it moves with it."""
    half = width // 2
    return numpy.array([numpy.median(lags[max(0, i - half):i + half + 1])
                        for i in range(len(lags))])


def timing(sent_wav, received_wav, offset_ms=0.0):
    """Time-stretch, drift, jumps, pitch, sub-sample SNR and echo of what arrived (Timing);
    None when nothing of the sent signal could be found in the recording."""
    sent, received = read_wav(sent_wav), read_wav(received_wav)
    frames = _active_frames(sent)
    if _rms(received) < SILENT_RMS or len(received) < FRAME or not frames:
        return None
    lag, _ = _global_lag(sent, received)
    points = _alignment(sent, received, lag, frames)
    if not points:
        return None
    centres = numpy.array([c for c, _ in points])
    lags = _steady(numpy.array([l for _, l in points]))

    def position_of(sample):
        return sample + float(numpy.interp(sample, centres, lags))

    if len(points) >= 2:
        slope = float(numpy.polyfit(centres, lags, 1)[0])
    else:
        slope = 0.0
    # Neighbouring blocks overlap by half: one jump shows as up to three steps of one sign,
    # with a quiet step between them where a block straddles it.
    steps = numpy.diff(lags) * 1000.0 / RATE
    jumps, run_sign, since = 0, 0, 99
    for step in steps:
        sign = 0 if abs(step) <= 2.0 else (1 if step > 0 else -1)
        since += 1
        if sign:
            if sign != run_sign or since > 2:
                jumps += 1
            run_sign, since = sign, 0
    drift_ms = float(lags.max() - lags.min()) * 1000.0 / RATE
    # Every active frame at its own sub-sample alignment; one gain for the whole call.
    pairs = []
    for i in frames:
        s = sent[i * FRAME:(i + 1) * FRAME]
        r = _fractional(received, position_of(i * FRAME + FRAME / 2.0) - FRAME / 2.0, FRAME)
        pairs.append((s, r))
    aligned = 0
    for s, r in pairs:
        norm = math.sqrt(float(numpy.dot(s, s)) * float(numpy.dot(r, r)))
        if norm and float(numpy.dot(s, r)) / norm >= ARRIVED_CORRELATION:
            aligned += 1
    power = sum(float(numpy.dot(s, s)) for s, _ in pairs)
    gain = sum(float(numpy.dot(s, r)) for s, r in pairs) / power if power else 0.0
    noise = sum(float(numpy.sum((r - gain * s) ** 2)) for s, r in pairs)
    signal = gain * gain * power
    snr = 10 * math.log10(signal / noise) if noise > 0 and signal > 0 else (
        float("inf") if signal > 0 else float("-inf"))
    errors = _pitch_errors(sent, received, frames, position_of)
    pitch = float(numpy.median(errors)) if errors else float("nan")
    return Timing(slope, drift_ms, jumps, pitch, len(errors), snr, aligned / len(frames),
                  _echo_db(sent, received, position_of),
                  float(numpy.median(lags)) * 1000.0 / RATE + offset_ms,
                  [(c / RATE, l * 1000.0 / RATE) for c, l in points])


def echo_return_loss(sent_wav, heard_wav, start_s, end_s, offset_s=0.0, search_s=1.0):
    """How far (dB) below what the far end sent between start_s and end_s of its signal its
    own voice comes back to it, with the path's delay looked for within search_s after
    offset_s (where the signal starts in the recording). The energy of everything heard in
    that stretch counts as echo, so the figure is a floor of the echo return loss
    enhancement when the near end is silent."""
    sent, heard = read_wav(sent_wav), read_wav(heard_wav)
    a, b = int(start_s * RATE), int(end_s * RATE)
    part = sent[a:b]
    first = int(offset_s * RATE) + a
    region = heard[first:first + len(part) + int(search_s * RATE)]
    if len(part) < FRAME or len(region) < len(part) or not numpy.any(part):
        return float("nan"), float("nan")
    env = _envelope(part)
    lag, _ = _upsampled_lag(env - env.mean(), _envelope(region) - env.mean())
    lag = int(round(lag or 0))
    echo = region[lag:lag + len(part)]
    loss = 10 * math.log10(float(numpy.dot(part, part)) / max(float(numpy.dot(echo, echo)), 1e-9))
    return loss, lag * 1000.0 / RATE


# What a person accepts from a call on an idle machine, the same in every direction: the
# pitch within 0.2 %, the alignment still within 1 ms (no stretch, no jump), the codec's own
# noise (G.711 of these signals: about 35 dB; 30 dB leaves room for a second conversion) and
# every frame; no echo of the sent signal above -25 dB.
MAX_PITCH_ERROR = 0.002
MAX_DRIFT_MS = 1.0
MIN_SNR_DB = 30.0
MIN_FRAMES = 0.99
MIN_ECHO_DB = 25.0


def describe_timing(t):
    if t is None:
        return "no alignment"
    return ("stretch %+.3f %%, drift %.2f ms, %d jumps, pitch %+.3f %% (%d tones), "
            "SNR %.1f dB, %.1f %% of frames aligned, echo %.1f dB down, delay %.1f ms"
            % (100 * t.stretch, t.drift_ms, t.jumps, 100 * t.pitch_error, t.tones, t.snr_db,
               100 * t.frames_aligned, t.echo_db, t.delay_ms))


def timing_faults(t, max_pitch_error=MAX_PITCH_ERROR, max_drift_ms=MAX_DRIFT_MS,
                  min_snr_db=MIN_SNR_DB, min_frames=MIN_FRAMES, min_echo_db=MIN_ECHO_DB):
    """What a listener would notice, as short phrases (empty: nothing)."""
    if t is None:
        return ["the sent signal is not in the recording"]
    faults = []
    if not math.isnan(t.pitch_error) and abs(t.pitch_error) > max_pitch_error:
        faults.append("pitch off by %+.2f %%" % (100 * t.pitch_error))
    if t.drift_ms > max_drift_ms:
        faults.append("alignment moved %.1f ms (stretch %+.2f %%, %d jumps)"
                      % (t.drift_ms, 100 * t.stretch, t.jumps))
    if t.snr_db < min_snr_db:
        faults.append("SNR %.1f dB" % t.snr_db)
    if t.frames_aligned < min_frames:
        faults.append("%.1f %% of frames" % (100 * t.frames_aligned))
    if t.echo_db < min_echo_db:
        faults.append("echo only %.1f dB down" % t.echo_db)
    return faults


# Where the machine is busier than this (1-minute load average per core), a call's sound
# streams miss their deadlines (the stack's playback runs dry and the far end's sound moves on
# by the gap): SNR, frames, jumps, drift and delay then measure the machine, not the call.
# Silence and pitch do not depend on load and are judged at any load.
MAX_LOAD_PER_CORE = 0.5


def load_per_core():
    """The 1-minute load average per core."""
    return os.getloadavg()[0] / (os.cpu_count() or 1)


def load_independent_faults(t, max_pitch_error=MAX_PITCH_ERROR):
    """The faults that no load causes: nothing of the signal arrived, or it plays at the
    wrong pitch (a resampling or clock fault)."""
    if t is None:
        return ["the sent signal is not in the recording"]
    if not math.isnan(t.pitch_error) and abs(t.pitch_error) > max_pitch_error:
        return ["pitch off by %+.2f %%" % (100 * t.pitch_error)]
    return []


def assert_sounds_right(sent_wav, received_wav, offset_ms=0.0, what="", load=None, **limits):
    """The Timing, or AssertionError naming what a listener would notice (pitch, drift,
    jumps, noise, lost frames, echo); `load` (the machine's load average) is reported with it."""
    t = timing(sent_wav, received_wav, offset_ms)
    faults = timing_faults(t, **limits)
    if faults:
        raise AssertionError("%s%s: %s%s" % (what + ": " if what else "", "; ".join(faults),
                                              describe_timing(t),
                                              "" if load is None else ", load %.2f" % load))
    return t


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
