#!/usr/bin/python3
"""Draws docs/performance.md and its pictures from what tirel_peer_bench wrote.

    bench/performance.py <the program's output folder> <docs folder>

`make performance` builds and runs the program, then this. Needs Debian's python3-numpy and
python3-matplotlib (in `make packages-test`'s list).
"""

import csv
import pathlib
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402  (after choosing the file-only backend)
import numpy as np  # noqa: E402

TIREL_MODES = ["Zero Latency", "Linear Phase", "Linear HQ"]
LSP_MODES = ["IIR", "FIR", "FFT", "SPM"]
KHZ_TICKS = [1000, 2000, 5000, 10000, 15000, 20000]
COLOURS = {"Zero Latency": "C0", "Linear Phase": "C1", "Linear HQ": "C2",
           "IIR": "C3", "FIR": "C4", "FFT": "C5", "SPM": "C6"}

def response_style(product, mode, shape):
    """Line style and colour: Tirel solid, LSP dashed. RLC (BT) and APO (DR) draw the same
    curve once their Q are fitted, so one of them is dotted and drawn wider beneath."""
    if product.startswith("Tirel"):
        return {"linestyle": "-", "color": "C0" if mode == "Zero Latency" else "C4"}
    if shape == "APO (DR)":
        return {"linestyle": ":", "color": "C2", "linewidth": 3.5}
    return {"linestyle": "--", "color": "C3" if shape == "RLC (BT)" else "C1"}


def read_rows(folder, name):
    with open(folder / name, newline="") as f:
        return list(csv.DictReader(f))


def read_run(folder):
    """run.csv: one value per key; a value may hold commas, the key does not. The source tree's
    `git describe`, which `make performance` writes before building, goes in as "source"."""
    lines = (folder / "run.csv").read_text().splitlines()[1:]
    run = dict(line.split(",", 1) for line in lines)
    source = folder / "source.txt"
    run["source"] = source.read_text().strip() if source.exists() else "unknown"
    return run


def command_output(*command):
    try:
        return subprocess.run(command, capture_output=True, text=True, check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def contenders(rows):
    """(product, mode) pairs in the order the program wrote them."""
    seen = []
    for row in rows:
        key = (row["product"], row["mode"])
        if key not in seen:
            seen.append(key)
    return seen


def label(product, mode, shape=""):
    name = "LSP" if product.startswith("LSP") else product
    return " ".join(word for word in (name, mode, shape) if word)


# ---------------------------------------------------------------------------------------------
# The analogue prototypes both equalisers are set to draw: the standard peaking bell, and the
# high shelf of the same Q whose midpoint is its frequency. A cut is the boost's inverse.

def analogue_db(band_type, f0, gain, q, f):
    x = (np.asarray(f) / f0) ** 2
    a = 10.0 ** (abs(gain) / 40.0)
    square = (1.0 - x) ** 2
    if band_type == "bell":
        power = (a * a * x / q**2 + square) / (x / (a * a * q**2) + square)
    else:
        power = a * a * ((1.0 - a * x) ** 2 + a * x / q**2) / ((a - x) ** 2 + a * x / q**2)
    return np.sign(gain) * 10.0 * np.log10(power)


# ---------------------------------------------------------------------------------------------
# Cost

def cost_series(costs, block):
    """For each contender, band counts and median, first and third quartile ns per frame."""
    series = {}
    for product, mode in contenders(costs):
        rows = [r for r in costs if r["product"] == product and r["mode"] == mode and int(r["block"]) == block]
        rows.sort(key=lambda r: int(r["bands"]))
        column = lambda key: np.array([float(r[key]) for r in rows])  # noqa: E731
        series[(product, mode)] = (column("bands"), column("cpu_ns_per_frame"), column("cpu_ns_q1"), column("cpu_ns_q3"))
    return series


def plot_costs(costs, block, path):
    fig, ax = plt.subplots(figsize=(9, 5.5))
    for (product, mode), (bands, median, q1, q3) in cost_series(costs, block).items():
        style = {"Tirel VST3": ("-", "o"), "Tirel LV2": ("--", "s")}.get(product, (":", "^"))
        ax.plot(bands, median, linestyle=style[0], marker=style[1], color=COLOURS[mode], label=label(product, mode))
        ax.fill_between(bands, q1, q3, color=COLOURS[mode], alpha=0.12, linewidth=0)
    ax.set_xlabel("active bells")
    ax.set_ylabel("ns per stereo frame (median, thread CPU time)")
    ax.set_title(f"Cost at 48 kHz in {block}-sample blocks")
    ax.set_xticks(sorted({int(r["bands"]) for r in costs}))
    ax.set_ylim(bottom=0)
    ax.grid(alpha=0.3)
    ax.legend(ncol=2, fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def cost_table(costs, block):
    series = cost_series(costs, block)
    counts = next(iter(series.values()))[0]
    lines = ["| plug-in, mode | " + " | ".join(f"{c:.0f}" for c in counts) + " |",
             "|---|" + "---:|" * len(counts)]
    for (product, mode), (_, median, _, _) in series.items():
        lines.append(f"| {label(product, mode)} | " + " | ".join(f"{v:.0f}" for v in median) + " |")
    return "\n".join(lines)


def cost_summary(costs):
    """A sentence per block size on the most used modes at the most bands."""
    most = max(int(r["bands"]) for r in costs)
    sentences = []
    for block in sorted({int(r["block"]) for r in costs}, reverse=True):
        def median(product, mode):
            return next(float(r["cpu_ns_per_frame"]) for r in costs
                        if r["product"] == product and r["mode"] == mode
                        and int(r["block"]) == block and int(r["bands"]) == most)
        vst3, lv2, lsp = median("Tirel VST3", "Zero Latency"), median("Tirel LV2", "Zero Latency"), \
            median("LSP x32 LV2", "IIR")
        sentences.append(
            f"With {most} bells in {block}-sample blocks, Tirel's Zero Latency costs {vst3:.0f} ns per frame "
            f"as VST3 and {lv2:.0f} ns as LV2 ({vst3 * 48000 / 1e7:.2f} % of one core at 48 kHz), "
            f"LSP's IIR mode {lsp:.0f} ns.")
    return " ".join(sentences)


# ---------------------------------------------------------------------------------------------
# Latency and memory

def latency_table(latency):
    rates = sorted({float(r["sample_rate"]) for r in latency})
    lines = ["| plug-in, mode | " + " | ".join(f"{rate / 1000:g} kHz" for rate in rates) + " |",
             "|---|" + "---:|" * len(rates)]
    for product, mode in contenders(latency):
        cells = []
        for rate in rates:
            samples = next(int(r["latency_samples"]) for r in latency
                           if r["product"] == product and r["mode"] == mode and float(r["sample_rate"]) == rate)
            cells.append(f"{samples} ({samples / rate * 1000:.1f} ms)")
        lines.append(f"| {label(product, mode)} | " + " | ".join(cells) + " |")
    return "\n".join(lines)


def memory_table(memory):
    lines = ["| plug-in, mode | sample rate | resident memory per added instance |", "|---|---:|---:|"]
    for r in memory:
        lines.append(f"| {label(r['product'], r['mode'])} | {float(r['sample_rate']) / 1000:g} kHz | "
                     f"{float(r['kib_per_instance']) / 1024:.1f} MiB |")
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------
# Response near Nyquist

def response_curves(response):
    """{curve: (band, {(product, mode, shape): (frequencies, dB)})} in the order written."""
    curves = {}
    for r in response:
        band = (r["band_type"], float(r["band_freq_hz"]), float(r["band_gain_db"]), float(r["band_q"]))
        entry = curves.setdefault(r["curve"], (band, {}))
        f, db = entry[1].setdefault((r["product"], r["mode"], r["lsp_shape"]), ([], []))
        f.append(float(r["frequency_hz"]))
        db.append(float(r["magnitude_db"]))
    return {name: (band, {k: (np.array(f), np.array(db)) for k, (f, db) in traces.items()})
            for name, (band, traces) in curves.items()}


def describe_band(band):
    band_type, f0, gain, q = band
    return f"{band_type} {f0 / 1000:g} kHz, {gain:+g} dB, Q {q:g}"


def plot_response(response, path):
    curves = response_curves(response)
    fig, axes = plt.subplots(2, len(curves), figsize=(11, 7.5), sharex=True,
                             height_ratios=[3, 2], squeeze=False)
    for column, (name, (band, traces)) in enumerate(curves.items()):
        top, bottom = axes[0][column], axes[1][column]
        f = np.geomspace(1000.0, 22050.0, 400)
        top.plot(f, analogue_db(*band, f), color="black", linewidth=5, alpha=0.25, label="analogue prototype")
        for (product, mode, shape), (freqs, db) in traces.items():
            keep = freqs >= 1000.0
            style = response_style(product, mode, shape)
            top.plot(freqs[keep], db[keep], label=label(product, mode, shape), **style)
            bottom.plot(freqs[keep], db[keep] - analogue_db(*band, freqs[keep]), **style)
        top.set_title(describe_band(band) + " at 44.1 kHz")
        top.set_ylabel("magnitude (dB)")
        bottom.set_ylabel("difference from the prototype (dB)")
        bottom.set_xlabel("frequency (Hz); Nyquist at the right edge")
        for ax in (top, bottom):
            ax.set_xscale("log")
            ax.set_xlim(1000.0, 22050.0)
            ax.set_xticks(KHZ_TICKS, [f"{t / 1000:g}k" for t in KHZ_TICKS])
            ax.grid(alpha=0.3, which="both")
        top.legend(fontsize=8)
    fig.tight_layout()
    fig.savefig(path, dpi=110)
    plt.close(fig)


def response_table(response):
    """Difference from the prototype at a few frequencies near Nyquist, per curve and plug-in."""
    probes = [10000.0, 15000.0, 18000.0, 20000.0, 22050.0]
    lines = ["| curve | plug-in | " + " | ".join(f"{p / 1000:g} kHz" for p in probes) + " |",
             "|---|---|" + "---:|" * len(probes)]
    for name, (band, traces) in response_curves(response).items():
        for (product, mode, shape), (freqs, db) in traces.items():
            at = np.interp(probes, freqs, db) - analogue_db(*band, probes)
            lines.append(f"| {describe_band(band)} | {label(product, mode, shape)} | "
                         + " | ".join(f"{d:+.2f}" for d in at) + " |")
    return "\n".join(lines)


def fit_table(fits):
    lines = ["| LSP filter mode | shape | gain | Q | LSP quality factor | RMS difference |",
             "|---|---|---:|---:|---:|---:|"]
    for r in fits:
        lines.append(f"| {r['lsp_shape']} | {r['type']} | {float(r['gain_db']):+g} dB | {float(r['q']):g} | "
                     f"{float(r['lsp_quality_factor']):.3f} | {float(r['rms_error_db']):.4f} dB |")
    return "\n".join(lines)


# ---------------------------------------------------------------------------------------------

def duration(seconds):
    return f"{seconds:.0f} s" if seconds < 90 else f"{seconds / 60:.1f} min"


def page(data, run):
    costs, latency, memory = data["costs"], data["latency"], data["memory"]
    blocks = sorted({int(r["block"]) for r in costs}, reverse=True)
    commit = run["source"]
    lsp_version = command_output("dpkg-query", "-W", "-f", "${Version}", "lsp-plugins-lv2")
    cost_sections = "\n\n".join(
        f"![Cost against bands, {b}-sample blocks](images/performance-bands-{b}.png)\n\n"
        f"ns per stereo frame at 48 kHz, {b}-sample blocks, median of {run['rounds']} rounds:\n\n"
        + cost_table(costs, b) for b in blocks)

    return f"""# Performance

Tirel beside LSP Parametric Equalizer x32 Stereo (LV2, Debian's `lsp-plugins-lv2`
{lsp_version}), both loaded as a DAW loads them, through JUCE's VST3 and LV2 hosting. This page
is generated: do not edit it by hand. To measure again and rewrite it and its pictures, from the
source folder:

```sh
make performance
```

It builds `tirel_peer_bench` (`bench/PeerComparison.cpp`) with the VST3 and LV2 bundles, runs it
(it took {duration(float(run['seconds']))} this time; its CSV files go to `build/performance/`), and draws
this page with `bench/performance.py`. Figures depend on the machine and on what else it is
doing: compare runs from the same machine.

| | |
|---|---|
| Date | {run['date']} |
| Machine | {run['cpu']}, {run['logical_cpus']} logical CPUs |
| Load average before / after the run | {run['load_average_before']} / {run['load_average_after']} |
| Tirel built from | `{commit}`{" (with changes not yet committed)" if commit.endswith("-dirty") else ""} |

## How it is measured

- **Settings.** N bells at 40·1.25<sup>b</sup> Hz (b = 0 … N−1, 40 Hz to 6.8 kHz), gains +3 and
  −3 dB alternating, Q 1.5, every other band off. Tirel's level match is off (LSP has none);
  LSP's analyser stays off, as it is by default.
- **LSP's bells.** Its filter mode RLC (BT), its default. At 1 kHz its bell and shelf have the
  analogue prototype's shape to within hundredths of a dB, but its quality factor is a scale of
  its own that depends on the gain: for each shape the program finds the quality factor whose
  response at 48 kHz lies nearest the prototype's (RMS of the difference in dB over three
  octaves either side), and sets that. The matched-transform RLC (MT) and the biquad
  APO (DR), whose Q is the standard one, appear in the response comparison.
- **Cost.** Stereo white noise at 48 kHz in 512- and 64-sample blocks, {int(run['frames_per_timing'])}
  frames per timing. For each block size, every plug-in in every mode with every number of
  bands is a fresh instance, configured, given time to build what it builds away from the audio
  thread (until its output shows the bands) and a second of noise; then all of them take turns,
  one timing each per round, the order reversed every other round, for {run['rounds']} rounds,
  so that a busy moment of the machine falls on all of them alike. The median is shown, the band around each line spans
  the first to the third quartile. Times are the thread's own CPU time, which leaves out what the
  scheduler gave to other programs; the wall-clock times are in `costs.csv`. Denormals are
  flushed, as on a DAW's audio thread.
- **Latency.** What each reports to the host, once it has held still for 100 ms of playing.
- **Memory.** The growth of the process's resident set (`/proc/self/statm`) when 16 more
  instances are created, prepared and have played a few blocks, after a first one has loaded
  the libraries; Tirel in each of its modes (a linear one with 24 bells, its filters built and
  its latency settled), LSP in IIR. Free heap is given back to the system (`malloc_trim`)
  before both readings, so the figure is what the instances hold.
- **Response.** A unit impulse through the plug-in at 44.1 kHz, 65536 samples of its output,
  the magnitude at 400 frequencies.

## Cost against the number of bands

{cost_summary(costs)}

{cost_sections}

## Latency

Samples (and milliseconds) reported to the host, with 24 bells set:

{latency_table(latency)}

## Memory per instance

{memory_table(memory)}

## Response near Nyquist at 44.1 kHz

A digital filter whose analogue prototype reaches above Nyquist has to bend away from it
somewhere; the lower panels show where and by how much. The grey line is the analogue
prototype. LSP's APO (DR) is drawn dotted and wider, so that it shows where it lies on its
RLC (BT).

![Magnitude responses near Nyquist](images/performance-response.png)

Difference from the analogue prototype in dB:

{response_table(data["response"])}

LSP's quality factors as fitted:

{fit_table(data["fits"])}
"""


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    results, docs = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    data = {name: read_rows(results, f"{name}.csv") for name in ("costs", "latency", "memory", "response")}
    data["fits"] = read_rows(results, "lsp-fit.csv")
    run = read_run(results)

    images = docs / "images"
    images.mkdir(parents=True, exist_ok=True)
    for block in sorted({int(r["block"]) for r in data["costs"]}):
        plot_costs(data["costs"], block, images / f"performance-bands-{block}.png")
    plot_response(data["response"], images / "performance-response.png")
    (docs / "performance.md").write_text(page(data, run))
    print(f"wrote {docs / 'performance.md'} and its pictures in {images}")


if __name__ == "__main__":
    main()
