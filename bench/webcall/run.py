#!/usr/bin/env python3
"""Web-call engine endurance: places CALLS short calls in a row from the engine (webcalldriver,
the real SIP stack) through kamailio to an auto-answering baresip, all on 127.0.0.1, and prints
the engine process's resident memory before and after and the call set-up times (ringing and
connected, from the call command). For comparison, the same number of calls from SIPp to the
same baresip through the same kamailio is timed in the same run (SIPp's response time for the
200 OK is its connected time). The set-up times are drawn as distributions into a PNG
(bench/benchplot.py), captioned with date and load; it goes to
BUILD_FOLDER/bench/webcall/webcall.png unless --plot names another file.

    bench/webcall/run.py BUILD_FOLDER [--calls N] [--talk-ms MS] [--plot FILE.png]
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
os.environ["OVIX_KAMAILIO_CONFIG"] = os.path.join(ROOT, "tests", "support", "kamailio",
                                                  "registrar-proxy.cfg")
import relaypeers as rp  # noqa: E402
import webcallpeers as wp  # noqa: E402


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
