#!/usr/bin/env python3
"""Web-call engine endurance: places CALLS short calls in a row from the engine (webcalldriver,
the real SIP stack) through kamailio to an auto-answering baresip, all on 127.0.0.1, and prints
the engine process's resident memory before and after and the call set-up times (ringing and
connected, from the call command). For comparison, the same number of calls from SIPp to the
same baresip through the same kamailio is timed in the same run (SIPp's response time for the
200 OK is its connected time). The set-up times are drawn as distributions into a PNG
(bench/benchplot.py), captioned with date and load; it goes to
BUILD_FOLDER/bench/webcall/webcall.png unless --plot names another file.

Then SOUND_CALLS calls (default 50) on a private PulseAudio that carries both ends: baresip
talks and listens through the server's far-end devices, the engine through its own; the far
end plays tones, then the engine's microphone a spoken sentence, and both speakers are
recorded on the server's one clock. Per direction: one-way delay, pitch error, drift, jumps,
signal-to-noise and frames. Then SOUND_CALLS more with an echo path (the engine's speaker
looped into its microphone at -6 dB, 60 ms): how far below its own voice the far end hears
itself, and the near end's speech during double talk. Printed, and drawn with spectrograms
of the last call into BUILD_FOLDER/bench/webcall/webcall-sound.png.

    bench/webcall/run.py BUILD_FOLDER [--calls N] [--talk-ms MS] [--plot FILE.png]
                         [--sound-calls N]
"""

import argparse
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "agent-e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "webcall-e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "support", "python"))
os.environ["OVIX_KAMAILIO_CONFIG"] = os.path.join(ROOT, "tests", "support", "kamailio",
                                                  "registrar-proxy.cfg")
import relaypeers as rp  # noqa: E402
import webcallpeers as wp  # noqa: E402
import pulseserver  # noqa: E402
import soundcheck  # noqa: E402
import shutil  # noqa: E402
import subprocess  # noqa: E402


def summary(values):
    values = sorted(values)
    if not values:
        return "none"
    p95 = values[min(len(values) - 1, int(len(values) * 0.95))]
    return "median %.1f ms, p95 %.1f ms, max %.1f ms (n=%d)" % (
        statistics.median(values), p95, values[-1], len(values))


def engine_calls(driver, count, talk_ms, rss_every=0):
    ringing, connected, failures = [], [], 0
    for number in range(count):
        if rss_every and number % rss_every == 0:
            print("  RSS before call %d: %d kB" % (number + 1, driver.rss_kb()), flush=True)
        mark = driver.mark()
        driver.send("call 600")
        try:
            status = driver.wait_code(8, mark, timeout=10.0)
        except AssertionError:
            failures += 1
            driver.send("hangup 0")
            time.sleep(1.0)
            continue
        connected.append(status[2])
        ring = [ms for code, _, ms in driver.statuses(mark) if code == 101]
        if ring:
            ringing.append(ring[0])
        time.sleep(talk_ms / 1000.0)
        end = driver.mark()
        driver.send("hangup 0")
        driver.wait_code(1, end, timeout=10.0)
    return ringing, connected, failures


def figures(values, unit, scale=1.0):
    values = sorted(v * scale for v in values if v == v and abs(v) != float("inf"))
    if not values:
        return "none"
    low = values[int(len(values) * 0.05)]
    high = values[min(len(values) - 1, int(len(values) * 0.95))]
    return "median %.2f %s, 5th-95th percentile %.2f..%.2f, range %.2f..%.2f (n=%d)" % (
        statistics.median(values), unit, low, high, values[0], values[-1], len(values))


def one_sound_call(server, driver, folder, far, near, echo):
    """One call: the far end talks, then the near end (during the far end's last seconds when
    `echo`, so that the canceller meets double talk); both speakers are recorded on the sound
    server's clock. Returns (engine -> far end Timing, far end -> engine Timing, echo loss dB)."""
    engine_speaker = os.path.join(folder, "engine-speaker.wav")
    far_speaker = os.path.join(folder, "far-speaker.wav")
    engine_recording = server.record_start(engine_speaker)
    far_recording = server.record_start(far_speaker, pulseserver.FAR_SPEAKER)
    mark = driver.mark()
    driver.send("call 700")
    try:
        driver.wait_code(8, mark, timeout=10.0)
    except AssertionError:
        server.record_stop()
        driver.send("hangup 0")
        time.sleep(1.0)
        return None
    time.sleep(1.0)
    far_played = server.play(far, microphone=pulseserver.FAR_MICROPHONE)
    if echo:
        time.sleep(ECHO_MEASURED_UNTIL_S)
    else:
        wait_played(server, pulseserver.FAR_MICROPHONE)
    near_played = server.play(near)
    wait_played(server, pulseserver.MICROPHONE)
    wait_played(server, pulseserver.FAR_MICROPHONE)
    server.record_stop()
    end = driver.mark()
    driver.send("hangup 0")
    driver.wait_code(1, end, timeout=10.0)
    to_peer = soundcheck.timing(near, far_speaker, (far_recording - near_played) * 1000)
    to_engine = None if echo else soundcheck.timing(far, engine_speaker,
                                                    (engine_recording - far_played) * 1000)
    loss = soundcheck.echo_return_loss(far, far_speaker, ECHO_CONVERGED_S, ECHO_MEASURED_UNTIL_S,
                                       offset_s=far_played - far_recording)[0] if echo else None
    for name in ("engine-speaker", "far-speaker"):
        kept = os.path.join(folder, "last-%s%s.wav" % (name, "-echo" if echo else ""))
        shutil.copy(os.path.join(folder, name + ".wav"), kept)
    return to_peer, to_engine, loss


def wait_played(server, microphone):
    deadline = time.monotonic() + 30
    while server.playing(microphone) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.6)


ECHO_CONVERGED_S = 3.0
ECHO_MEASURED_UNTIL_S = 6.0


def print_direction(name, timings):
    ok = [t for t in timings if t is not None]
    print("  %s: %d of %d aligned" % (name, len(ok), len(timings)))
    if not ok:
        return
    print("    one-way delay " + figures([t.delay_ms for t in ok], "ms"))
    print("    pitch error   " + figures([t.pitch_error for t in ok if t.pitch_error == t.pitch_error],
                                         "%", 100))
    print("    drift         " + figures([t.drift_ms for t in ok], "ms"))
    print("    jumps         " + figures([t.jumps for t in ok], ""))
    print("    SNR           " + figures([t.snr_db for t in ok], "dB"))
    print("    frames        " + figures([t.frames_aligned for t in ok], "%", 100))


def sound_calls(driver_path, kamailio, count, plot_path):
    """`count` calls with sound both ways on one sound server (both ends' speakers recorded
    on its clock), then `count` calls with an echo path; prints and plots each direction's
    delay, pitch error, drift, SNR and frames, and the echo return loss."""
    results = {}
    folder = tempfile.mkdtemp(prefix="ovix-bench-sound-")
    try:
        # Twelve tones in an order that never repeats: the alignment cannot slip by a round.
        far_tones = soundcheck.make_tones(os.path.join(folder, "tones.wav"),
                                          [900, 500, 1300, 700, 1500, 1100, 600, 1400, 800,
                                           1200, 1000, 400], tone_ms=300, gap_ms=60)
        near = soundcheck.make_speech(os.path.join(folder, "speech.wav"),
                                      "Every word of this sentence crosses the call.")
        far_speech = soundcheck.make_speech(
            os.path.join(folder, "far.wav"),
            "The far end talks for a while, with pauses between its sentences, so that the "
            "canceller can learn the path of the echo before the near end speaks.")
        for echo in (False, True):
            server = pulseserver.PulseServer(os.path.join(folder, "echo" if echo else "plain"),
                                             echo=(-6.0, 60) if echo else None, far_end=True)
            server.start()
            driver = baresip = None
            try:
                driver = wp.Driver(driver_path, env={**os.environ, **server.env})
                driver.start(kamailio.address)
                mark = driver.mark()
                driver.send("register")
                driver.wait_code(203, mark)
                baresip = wp.Baresip(kamailio.address, user="700",
                                     pulse=(server.env, pulseserver.FAR_MICROPHONE,
                                            pulseserver.FAR_SPEAKER))
                calls = [one_sound_call(server, driver, folder,
                                        far_speech if echo else far_tones, near, echo)
                         for _ in range(count)]
                results[echo] = [c for c in calls if c is not None]
            finally:
                if driver:
                    driver.stop()
                if baresip:
                    baresip.stop()
                server.stop()
        plain, echoed = results[False], results[True]
        print("sound calls (one sound server's clock for both ends), load %.2f:"
              % os.getloadavg()[0])
        print_direction("engine -> far end", [p for p, _, _ in plain])
        print_direction("far end -> engine", [e for _, e, _ in plain])
        losses = [l for _, _, l in echoed]
        print("  with an echo path (-6 dB, 60 ms), %d calls:" % len(echoed))
        print("    far end hears itself " + figures(losses, "dB down"))
        print_direction("near end during double talk", [p for p, _, _ in echoed])
        sound_plot(plot_path, plain, echoed, folder, far_tones, near)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def sound_plot(path, plain, echoed, folder, far_tones, near):
    def values(timings, field, scale=1.0):
        return [getattr(t, field) * scale for t in timings if t is not None
                and getattr(t, field) == getattr(t, field)]
    to_peer, to_engine = [p for p, _, _ in plain], [e for _, e, _ in plain]
    groups = ["engine -> far end", "far end -> engine"]
    description = {
        "title": "Web call sound, both ends on one sound server's clock",
        "load": "%.1f" % os.getloadavg()[0],
        "note": "%d calls; echo path -6 dB 60 ms in %d more" % (len(plain), len(echoed)),
        "panels": [
            {"kind": "distribution", "xlabel": "one-way delay (ms)", "logx": False,
             "series": {g: values(v, "delay_ms") for g, v in zip(groups, (to_peer, to_engine))}},
            {"kind": "bars", "ylabel": "median", "groups": groups, "series": {
                "SNR (dB)": [statistics.median(values(v, "snr_db") or [0]) for v in
                             (to_peer, to_engine)],
                "frames (%)": [statistics.median(values(v, "frames_aligned", 100) or [0]) for v
                               in (to_peer, to_engine)],
                "drift (ms)": [statistics.median(values(v, "drift_ms") or [0]) for v in
                               (to_peer, to_engine)],
                "pitch error (0.01 %)": [statistics.median(values(v, "pitch_error", 1e4) or [0])
                                         for v in (to_peer, to_engine)],
                "echo return loss (dB)": [0, statistics.median(
                    [l for _, _, l in echoed] or [0])]}},
            {"kind": "spectrogram", "wav": os.path.join(folder, "last-engine-speaker.wav"),
             "title": "engine's speaker, last call (far end's tones)"},
            {"kind": "spectrogram", "wav": os.path.join(folder, "last-far-speaker.wav"),
             "title": "far end's speaker, last call (engine's sentence)"},
            {"kind": "spectrogram", "wav": os.path.join(folder, "last-far-speaker-echo.wav"),
             "title": "far end's speaker with the echo path: its own voice, then double talk"},
        ],
    }
    data = os.path.splitext(path)[0] + "-sound.json"
    with open(data, "w") as f:
        json.dump(description, f)
    subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(HERE), "benchplot.py"), data,
                    os.path.splitext(path)[0] + "-sound.png"], check=True)
    for name in ("last-engine-speaker.wav", "last-far-speaker.wav",
                 "last-far-speaker-echo.wav"):
        kept = os.path.join(os.path.dirname(os.path.abspath(path)), name)
        if os.path.exists(os.path.join(folder, name)):
            shutil.copy(os.path.join(folder, name), kept)


def sipp_calls(kamailio, count, talk_ms):
    """Response times (ms) of the 200 OK for `count` calls from SIPp, one at a time."""
    folder = tempfile.mkdtemp(prefix="ovix-bench-sipp-")
    here = os.getcwd()
    os.chdir(folder)  # SIPp writes its response-time file into the working folder
    try:
        sipp = wp.Sipp("uac-call.xml", ["-s", "600", "-r", "5", "-l", "1", "-trace_rtt",
                                        "-rtt_freq", "1"],
                       remote=kamailio.address, pause_ms=talk_ms, timeout_s=count * 3 + 60,
                       calls=count)
    finally:
        os.chdir(here)
    sipp.wait(count * 3 + 60)
    times = []
    for name in os.listdir(folder):
        if name.endswith("_rtt.csv"):
            with open(os.path.join(folder, name)) as f:
                for line in f:
                    fields = line.strip().split(";")
                    if len(fields) >= 2 and re.match(r"^[0-9.]+$", fields[1]):
                        times.append(float(fields[1]))
    sipp.stop()
    return times


def plot(path, ringing, connected, reference, load, calls):
    """The set-up times as distributions, drawn by the shared helper (Debian's python3)."""
    description = {
        "title": "Web call set-up: engine through kamailio to baresip, SIPp for comparison",
        "load": load,
        "note": "%d calls in a row on 127.0.0.1" % calls,
        "panels": [{"kind": "distribution", "xlabel": "after the call command (ms)", "logx": False,
                    "series": {"engine: ringing (101)": ringing,
                               "engine: connected (8)": connected,
                               "SIPp: 200 OK": reference}}],
    }
    # The description stays beside the plot, so it can be drawn again from the same figures.
    data = os.path.splitext(path)[0] + ".json"
    os.makedirs(os.path.dirname(os.path.abspath(data)), exist_ok=True)
    with open(data, "w") as f:
        json.dump(description, f)
    subprocess.run(["/usr/bin/python3", os.path.join(os.path.dirname(HERE), "benchplot.py"), data,
                    path], check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--calls", type=int, default=200)
    parser.add_argument("--talk-ms", type=int, default=500)
    parser.add_argument("--plot")
    parser.add_argument("--sound-calls", type=int, default=50)
    args = parser.parse_args()
    plot_path = args.plot or os.path.join(args.build, "bench", "webcall", "webcall.png")
    load_start = os.getloadavg()[0]
    driver_path = os.path.join(args.build, "tools", "webcalldriver", "webcalldriver")

    print("machine: %d cores, load %.2f %.2f %.2f at start" % ((os.cpu_count(),) +
                                                               os.getloadavg()))
    kamailio = rp.Kamailio()
    baresip = None
    driver = None
    try:
        baresip = wp.Baresip(kamailio.address)
        driver = wp.Driver(driver_path)
        driver.start(kamailio.address)
        mark = driver.mark()
        driver.send("register")
        registered = driver.wait_code(203, mark)
        print("registered (202 -> 203) in %.1f ms" % registered[2])
        rss_start = driver.rss_kb()
        engine_calls(driver, 5, args.talk_ms)  # warm-up: codecs, streams, sockets
        rss_warm = driver.rss_kb()
        began = time.monotonic()
        ringing, connected, failures = engine_calls(driver, args.calls, args.talk_ms,
                                                    max(1, args.calls // 8))
        took = time.monotonic() - began
        rss_end = driver.rss_kb()
        print("engine: %d calls in %.1f s, %d failed" % (args.calls, took, failures))
        print("  ringing (101)   " + summary(ringing))
        print("  connected (8)   " + summary(connected))
        print("  RSS: %d kB after start, %d kB after 5 warm-up calls, %d kB after %d calls "
              "(%+d kB, %+.1f kB per call)" % (rss_start, rss_warm, rss_end, args.calls,
                                               rss_end - rss_warm,
                                               (rss_end - rss_warm) / max(1, args.calls)))
        reference = sipp_calls(kamailio, args.calls, args.talk_ms)
        print("sipp -> baresip: 200 OK after " + summary(reference))
        if reference and connected and statistics.median(reference) > 0:
            print("  engine connected ÷ sipp, medians: %.2f" % (
                statistics.median(connected) / statistics.median(reference)))
        if args.sound_calls > 0:
            os.makedirs(os.path.dirname(os.path.abspath(plot_path)), exist_ok=True)
            sound_calls(driver_path, kamailio, args.sound_calls, plot_path)
        print("load %.2f %.2f %.2f at end" % os.getloadavg())
        plot(plot_path, ringing, connected, reference,
             "%.1f -> %.1f" % (load_start, os.getloadavg()[0]), args.calls)
    finally:
        if driver:
            driver.stop()
        if baresip:
            baresip.stop()
        kamailio.stop()


if __name__ == "__main__":
    main()
