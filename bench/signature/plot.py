#!/usr/bin/python3
"""Draws the signature benchmark's printed runs: time of `ovix-sign verify` and of sha512sum
over the same file, best and median.

    bench/signature/plot.py REPORT.txt OUT.png
"""
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchplot  # noqa: E402

RUN = re.compile(r"^(\d+)\s+([\d.]+) (\d+)\s+([\d.]+) (\d+)\s*$")


def main(argv):
    report_path, out_path = benchplot.program_arguments(argv, __doc__, 2)
    report, load = benchplot.read_report(report_path)
    verify, sha = [], []
    size = "?"
    for line in report:
        match = RUN.match(line)
        if match:
            verify.append(float(match.group(2)))
            sha.append(float(match.group(4)))
        elif line.startswith("file: "):
            size = line.split(",")[0][len("file: "):]
    fig, axes = benchplot.figure(1)
    benchplot.bars(axes[0], ["best", "median"],
                   {"ovix-sign verify": [min(verify), statistics.median(verify)] if verify else [0, 0],
                    "sha512sum": [min(sha), statistics.median(sha)] if sha else [0, 0]}, "seconds")
    out = benchplot.save(fig, out_path, "Signature check vs sha512sum", load,
                         "%s file in the page cache, %d runs in turns" % (size, len(verify)))
    print("plot: " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
