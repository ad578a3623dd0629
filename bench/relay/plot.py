#!/usr/bin/python3
"""Draws the relay benchmark's figure from its printed report and its latency samples: the
round-trip distribution of the latency phase (direct echo, agent, socat) and, per direction,
the rate ramps of the agent and of socat (one-way p99 delay per step; a cross marks a step that
lost frames).

    bench/relay/plot.py REPORT.txt SAMPLES.csv OUT.png
"""
import csv
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchplot  # noqa: E402

STEP = re.compile(r"^ramp (\S+) (softphone->server|server->softphone)\s+(\d+)/s: sent (\d+) "
                  r"lost (\d+) one-way median ([\d.]+) ms p99 ([\d.]+) ms")
PHASE = re.compile(r"^latency phase: (\d+) s, (\d+) call")


def main(argv):
    report_path, samples_path, out_path = benchplot.program_arguments(argv, __doc__, 3)
    report, load = benchplot.read_report(report_path)
    samples = {}
    with open(samples_path) as f:
        for row in csv.DictReader(f):
            samples.setdefault(row["path"], []).append(float(row["round_trip_ms"]))
    steps = {}  # direction -> path -> [(rate, lost, p99)]
    note = ""
    for line in report:
        match = STEP.match(line)
        if match:
            path, direction, rate, _, lost, _, p99 = match.groups()
            steps.setdefault(direction, {}).setdefault(path, []).append(
                (int(rate), int(lost), float(p99)))
        elif PHASE.match(line):
            seconds, calls = PHASE.match(line).groups()
            note = "latency phase %s s, %s call(s) of 50 RTP frames/s each way" % (seconds, calls)

    directions = [d for d in ("softphone->server", "server->softphone") if d in steps]
    fig, axes = benchplot.figure(1 + len(directions))
    benchplot.distribution(axes[0], samples, "round trip (ms)")
    axes[0].set_title("round trip during the latency phase", fontsize=9)
    for ax, direction in zip(axes[1:], directions):
        series = {path: ([r for r, _, _ in points], [max(p, 1e-3) for _, _, p in points])
                  for path, points in steps[direction].items()}
        benchplot.lines(ax, series, "frames/s", "one-way p99 (ms)", logx=True, logy=True)
        for path, points in steps[direction].items():
            lossy = [(r, max(p, 1e-3)) for r, lost, p in points if lost > 0]
            if lossy:
                ax.scatter([r for r, _ in lossy], [p for _, p in lossy], marker="x", s=40,
                           color="black", zorder=3)
        ax.set_title("rate ramp " + direction + " (x: step lost frames)", fontsize=9)
    out = benchplot.save(fig, out_path, "Relay: agent vs socat vs direct UDP", load, note)
    print("plot: " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
