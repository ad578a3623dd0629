#!/usr/bin/python3
"""The benchmarks' shared plotting helper (Debian's python3-matplotlib, drawn without a display).

Every plot carries a caption with the date (UTC), the machine (cores) and its load during the
run, so a figure never travels without the conditions it was measured under. PNGs are kept
small (modest size and resolution, optimised) so that recorded runs can live in docs/images/.

As a module (run with /usr/bin/python3, where Debian's matplotlib is):

    import benchplot
    fig, axes = benchplot.figure(2)                      # two panels, one above the other
    benchplot.distribution(axes[0], {"agent": [...], "socat": [...]}, "round trip (ms)")
    benchplot.lines(axes[1], {"agent": ([x...], [y...])}, "frames/s sent", "lost")
    benchplot.save(fig, "out.png", "Relay latency", load="2.1 -> 3.4", note="60 s, 2 calls")

Panels: distribution (empirical CDF, log time axis), lines, bars (groups of series),
spectrogram (samples or a WAV file). As a program it draws a figure from a JSON description:

    bench/benchplot.py FIGURE.json OUT.png

    {"title": "...", "load": "1.2 -> 1.5", "note": "...",
     "panels": [{"kind": "distribution", "xlabel": "ms", "series": {"name": [values]}},
                {"kind": "lines", "xlabel": "...", "ylabel": "...", "series": {"name": [[x], [y]]}},
                {"kind": "bars", "ylabel": "...", "groups": ["16 MB"], "series": {"name": [v]}},
                {"kind": "spectrogram", "wav": "call.wav"}]}
"""
import datetime
import json
import os
import sys
import wave

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy  # noqa: E402

WIDTH_IN = 7.0
PANEL_HEIGHT_IN = 2.6
DPI = 80


def figure(panels=1, columns=1):
    """A figure of `panels` axes (rows x columns) and the list of its axes."""
    rows = (panels + columns - 1) // columns
    fig, axes = plt.subplots(rows, columns, figsize=(WIDTH_IN, PANEL_HEIGHT_IN * rows + 0.9),
                             squeeze=False)
    flat = [ax for row in axes for ax in row]
    for ax in flat[panels:]:
        ax.set_visible(False)
    return fig, flat[:panels]


def load_now():
    """The 1-minute load average as text."""
    return "%.1f" % os.getloadavg()[0]


def read_report(path):
    """The lines of a benchmark's printed report and its load as caption text, taken from its
    "load before the run: ..." and "load after the run: ..." lines (1-minute averages)."""
    with open(path) as f:
        report = f.read().splitlines()
    loads = {}
    for line in report:
        for when in ("before", "after"):
            if line.startswith("load %s the run: " % when):
                loads[when] = line.split(": ", 1)[1].split()[0]
    return report, "%s -> %s" % (loads.get("before", "?"), loads.get("after", "?"))


def program_arguments(argv, doc, count):
    """argv[1:] when it holds `count` arguments; otherwise prints the usage and exits."""
    if len(argv) != count + 1:
        print(doc, file=sys.stderr)
        sys.exit(2)
    return argv[1:]


def caption(load, note=""):
    """Date, machine and load: the conditions of a measurement, in one line."""
    when = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")
    text = "%s, %d cores, load %s" % (when, os.cpu_count() or 0, load)
    return text + (" - " + note if note else "")


def save(fig, path, title, load, note=""):
    """Writes the figure with its title and caption line; returns the path."""
    fig.suptitle(title, fontsize=11)
    fig.text(0.01, 0.005, caption(load, note), fontsize=7.5, color="#444444", ha="left",
             va="bottom")
    fig.tight_layout(rect=(0, 0.04, 1, 0.97))
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    fig.savefig(path, dpi=DPI, pil_kwargs={"optimize": True})
    plt.close(fig)
    return path


def distribution(ax, series, xlabel, logx=True):
    """Empirical CDFs of named sample lists: how many samples (y) are at most x."""
    for name, values in series.items():
        values = numpy.sort(numpy.asarray(values, dtype=float))
        if values.size == 0:
            continue
        if logx:
            values = numpy.maximum(values, 1e-3)
        share = numpy.arange(1, values.size + 1) / values.size
        ax.step(values, share, where="post", label="%s (n=%d)" % (name, values.size))
    if logx:
        ax.set_xscale("log")
    ax.set_xlabel(xlabel)
    ax.set_ylabel("share of samples")
    ax.set_ylim(0, 1.02)
    ax.grid(True, which="both", alpha=0.3)
    ax.legend(fontsize=8, loc="lower right")


def lines(ax, series, xlabel, ylabel, logx=False, logy=False, marker="o"):
    """Named (x list, y list) pairs as lines with markers."""
    for name, (xs, ys) in series.items():
        ax.plot(xs, ys, marker=marker, markersize=3.5, label=name)
    if logx:
        ax.set_xscale("log")
    if logy:
        ax.set_yscale("log")
    ax.set_xlabel(xlabel)
    ax.set_ylabel(ylabel)
    ax.grid(True, alpha=0.3)
    if series:
        ax.legend(fontsize=8)


def bars(ax, groups, series, ylabel, value_format="%.3g"):
    """Bars side by side: one cluster per group, one bar per named series (values per group)."""
    names = list(series)
    width = 0.8 / max(1, len(names))
    positions = numpy.arange(len(groups))
    for i, name in enumerate(names):
        values = series[name]
        drawn = ax.bar(positions + (i - (len(names) - 1) / 2) * width, values, width, label=name)
        ax.bar_label(drawn, fmt=value_format, fontsize=7, padding=1)
    ax.set_xticks(positions, groups)
    ax.set_ylabel(ylabel)
    ax.grid(True, axis="y", alpha=0.3)
    top = max([v for values in series.values() for v in values] + [0])
    if top > 0:
        ax.set_ylim(0, top * 1.45)  # room for the legend above the bars
    ax.legend(fontsize=8, ncol=2, loc="upper center")


def read_wav(path):
    """Mono float samples in [-1, 1] and the rate of a 16-bit PCM WAV file (first channel)."""
    with wave.open(path, "rb") as f:
        rate, channels, width = f.getframerate(), f.getnchannels(), f.getsampwidth()
        frames = f.readframes(f.getnframes())
    if width != 2:
        raise ValueError("%s: only 16-bit PCM is read" % path)
    samples = numpy.frombuffer(frames, dtype="<i2").reshape(-1, channels)[:, 0]
    return samples.astype(float) / 32768.0, rate


def spectrogram(ax, samples, rate, title=None, max_hz=None):
    """Spectrogram of mono samples (floats) at `rate` Hz, in dB."""
    ax.specgram(samples, NFFT=512, Fs=rate, noverlap=256, cmap="viridis")
    ax.set_xlabel("time (s)")
    ax.set_ylabel("frequency (Hz)")
    if max_hz:
        ax.set_ylim(0, max_hz)
    if title:
        ax.set_title(title, fontsize=9)


def from_description(description, out):
    panels = description["panels"]
    fig, axes = figure(len(panels))
    for ax, panel in zip(axes, panels):
        kind = panel["kind"]
        if kind == "distribution":
            distribution(ax, panel["series"], panel.get("xlabel", ""), panel.get("logx", True))
        elif kind == "lines":
            lines(ax, {k: tuple(v) for k, v in panel["series"].items()}, panel.get("xlabel", ""),
                  panel.get("ylabel", ""), panel.get("logx", False), panel.get("logy", False))
        elif kind == "bars":
            bars(ax, panel["groups"], panel["series"], panel.get("ylabel", ""))
        elif kind == "spectrogram":
            samples, rate = read_wav(panel["wav"])
            spectrogram(ax, samples, rate, max_hz=panel.get("max_hz"))
        else:
            raise ValueError("unknown panel kind " + kind)
        if panel.get("title"):
            ax.set_title(panel["title"], fontsize=9)
    return save(fig, out, description.get("title", ""), description.get("load", load_now()),
                description.get("note", ""))


def main(argv):
    if len(argv) != 3:
        print("usage: benchplot.py FIGURE.json OUT.png", file=sys.stderr)
        return 2
    with open(argv[1]) as f:
        description = json.load(f)
    print("plot: " + from_description(description, argv[2]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
