#!/usr/bin/python3
"""Draws download_bench's printed figures: throughput (MB/s from the median and from the best
time) of curl, the download job and the job with its body through its buffer, per file size.

    bench/download/plot.py REPORT.txt OUT.png
"""
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchplot  # noqa: E402

LINE = re.compile(r"^(curl|download job|job, buffered)\s+(\d+) MB\s+best\s+([\d.]+) s\s+[\d.]+ MB/s"
                  r"\s+median\s+([\d.]+) s")
RUNS = re.compile(r"^(\d+) runs in turns")


def main(argv):
    report_path, out_path = benchplot.program_arguments(argv, __doc__, 2)
    report, load = benchplot.read_report(report_path)
    figures = {}  # tool -> size -> (best s, median s)
    runs = "?"
    for line in report:
        match = LINE.match(line)
        if match:
            tool, size, best, median = match.groups()
            figures.setdefault(tool, {})[int(size)] = (float(best), float(median))
        elif RUNS.match(line):
            runs = RUNS.match(line).group(1)
    sizes = sorted({size for by_size in figures.values() for size in by_size})
    groups = ["%d MB" % size for size in sizes]
    fig, axes = benchplot.figure(2)
    for ax, index, what in ((axes[0], 1, "median"), (axes[1], 0, "best")):
        series = {tool: [size / by_size[size][index] if by_size.get(size) else 0 for size in sizes]
                  for tool, by_size in figures.items()}
        benchplot.bars(ax, groups, series, "MB/s (%s of the runs)" % what)
        ax.set_title("throughput, %s time" % what, fontsize=9)
    out = benchplot.save(fig, out_path, "Download: the updater's download job vs curl", load,
                         "%s runs in turns from nginx on 127.0.0.1" % runs)
    print("plot: " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
