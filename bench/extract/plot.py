#!/usr/bin/python3
"""Draws extract_bench's printed figures: the time of every round for the installation (whole
child process and RUN alone) and for `unzip -o` (alone and with one flush), and their medians.

    bench/extract/plot.py REPORT.txt OUT.png
"""
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchplot  # noqa: E402

ROUND = re.compile(r"^round (\d+) \(load [\d.]+\): installation ([\d.]+) s \(RUN ([\d.]+) s, "
                   r"\d+ KB\), unzip -o ([\d.]+) s \+ flush ([\d.]+) s")
PACKAGE = re.compile(r"^package: (.*) \(made")


def main(argv):
    report_path, out_path = benchplot.program_arguments(argv, __doc__, 2)
    report, load = benchplot.read_report(report_path)
    names = ["installation (whole process)", "installation (RUN alone)", "unzip -o",
             "unzip -o + flush"]
    rounds, times = [], {name: [] for name in names}
    package = ""
    for line in report:
        match = ROUND.match(line)
        if match and int(match.group(1)) > 0:  # round 0 only fills the folders
            whole, run, unzip, flush = (float(v) for v in match.groups()[1:])
            rounds.append(int(match.group(1)))
            for name, value in zip(names, (whole, run, unzip, unzip + flush)):
                times[name].append(value)
        elif PACKAGE.match(line):
            package = PACKAGE.match(line).group(1)
    fig, axes = benchplot.figure(2)
    benchplot.bars(axes[0], ["median"] + (["best"] if rounds else []),
                   {name: [statistics.median(v), min(v)] if v else [0, 0]
                    for name, v in times.items()}, "seconds")
    axes[0].set_title("installing the package over an existing folder", fontsize=9)
    benchplot.lines(axes[1], {name: (rounds, v) for name, v in times.items()}, "round",
                    "seconds")
    axes[1].set_xticks(rounds)
    axes[1].set_title("every round (turns alternate which goes first)", fontsize=9)
    out = benchplot.save(fig, out_path, "Installation: update window's RUN vs unzip -o", load,
                         "package: " + package)
    print("plot: " + out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
