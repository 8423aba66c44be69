#!/usr/bin/env python3
"""The figures the programs print, on the host build and on the chip image.

The image on the emulated core is the reference clock; the host build charges
calibrated costs (sim/engine/work_costs.h). This runs both targets side by
side on the figures the programs promise and fails when one differs from the
image's by more than its tolerance (10 %; a figure counted in whole seconds
may also be one second off).

  tools/time_agreement.py HOST_BIN CHIP_BIN [--markdown]

Exit status 0 when every figure agrees, 1 otherwise; --markdown prints the
table for the README instead of the plain report.
"""
import bisect
import concurrent.futures
import os
import re
import statistics
import subprocess
import sys
import tempfile

import vcd as vcd_trace

TOLERANCE = 0.10
COUNT_LOOP = "for i = 1 to {n} {{ k = k + 1 ; }} ;"
PRINT_LOOP = "for i = 1 to {n} {{ print i ; }} ;"
UPTIME_PASSES = 150000


class Targets:
    def __init__(self, host_bin, chip_bin, tmp):
        self.host_bin, self.chip_bin, self.tmp = host_bin, chip_bin, tmp

    def run(self, target, program, stdin, seconds, trace=False):
        if target == "host":
            args = [os.path.join(self.host_bin, program)]
        else:
            args = [os.path.join(self.host_bin, "board"), os.path.join(self.chip_bin, program + ".elf")]
        args += ["--fast", f"--run-for={seconds}"]
        vcd = None
        if trace:
            fd, vcd = tempfile.mkstemp(suffix=".vcd", dir=self.tmp)
            os.close(fd)
            args.append(f"--trace={vcd}")
        run = subprocess.run(args, input=stdin.encode(), capture_output=True, timeout=300)
        if run.returncode != 0:
            raise RuntimeError(f"{' '.join(args)}: status {run.returncode}: {run.stderr.decode()}")
        return run.stdout.decode(errors="replace").replace("\r", ""), vcd


def ra0_edges(vcd):
    return vcd_trace.pin_changes(vcd, "RA0")[0]


DRAW_GAP_NS = 1_000_000  # panel selects closer than this belong to one drawing
BALL_MAX_NS = 2_000_000  # the ball's step (two small filled circles) is the one drawing shorter than this


def drawings(selects, start, end):
    """The panel's drawings between two times: runs of chip-select activity (from
    the select's edges, in time order), (start, end) in ns."""
    found = []
    for t, high in selects[bisect.bisect_right(selects, (start, True)):bisect.bisect_left(selects, (end, False))]:
        if not high and (not found or t - found[-1][1] > DRAW_GAP_NS):
            found.append([t, t])
        elif high and found:
            found[-1][1] = t
    return found


def loop_passes_per_second(targets, target, loop, n):
    """A loop between RA0 low and RA0 high: its passes per simulated second."""
    program = f"outputA 1, 0 ; {loop.format(n=n)} outputA 1, 1 ;"
    _, vcd = targets.run(target, "basic_console", f"d\r{program}@b\r", 1 + n * 0.0012, trace=True)
    edges = ra0_edges(vcd)
    fall = next(t for t, high in edges if not high)
    rise = next(t for t, high in edges if high and t > fall)
    return n / ((rise - fall) / 1e9)


def uptime_after_loop(targets, target):
    program = COUNT_LOOP.format(n=UPTIME_PASSES)
    out, _ = targets.run(target, "basic_console", f"d\r{program}@b\rt\r", 16)
    m = re.search(r"uBasic var i.*?time = (\d+)", out, re.S)
    if not m:
        raise RuntimeError(f"basic_console on the {target} printed no uptime after the loop")
    return int(m.group(1))


def early_benchmark(targets, target):
    out, _ = targets.run(target, "basic_console_early", "", 5.5)
    m = re.search(r"done\n+(\d+)\n", out)
    if not m:
        raise RuntimeError(f"basic_console_early on the {target} printed no benchmark time")
    return int(m.group(1))


def sched_counts(targets, target):
    out, _ = targets.run(target, "sched_bench", "c\r", 2.5)
    m = re.search(r"counts 1,2,3,total (\d+) (\d+) (\d+) (\d+)", out)
    if not m:
        raise RuntimeError(f"sched_bench on the {target} printed no counts")
    return [int(g) for g in m.groups()]


def sched_demo_run(targets, target):
    """One traced run of sched_demo: its seconds thread's mean period between RA0
    toggles, in s, then its drawings, in ms: each second the seconds thread's uptime text (the
    drawing that starts at its RA0 toggle; the shortest second's, as in others the
    ball's drawing follows at once) and the colour panel (the longest after it; the
    median), and the ball's step (the median of the drawings under BALL_MAX_NS)."""
    _, vcd = targets.run(target, "sched_demo", "", 7, trace=True)
    ra0, selects = vcd_trace.pin_changes(vcd, "RA0", "RB1")
    toggles = [t for t, _ in ra0][1:]  # from the first toggle of the thread's loop
    if len(toggles) < 2:
        raise RuntimeError(f"sched_demo on the {target} toggled RA0 {len(toggles) + 1} times")
    period = (toggles[-1] - toggles[0]) / (len(toggles) - 1) / 1e9
    text, panel, ball = [], [], []
    for start, end in zip(toggles, toggles[1:]):
        found = drawings(selects, start, end)
        ball += [(b - a) / 1e6 for a, b in found if b - a < BALL_MAX_NS]
        if len(found) < 2:
            raise RuntimeError(f"sched_demo on the {target} drew {len(found)} times in the second after {start} ns")
        text.append((found[0][1] - start) / 1e6)
        panel.append(max(b - a for a, b in found[1:]) / 1e6)
    if not ball:
        raise RuntimeError(f"sched_demo on the {target} drew no ball")
    return period, min(text), statistics.median(panel), statistics.median(ball)


def count_loop(targets, target):
    return loop_passes_per_second(targets, target, COUNT_LOOP, 8000)


def print_loop(targets, target):
    return loop_passes_per_second(targets, target, PRINT_LOOP, 300)


def itself(result):
    """A figure that is its run's whole result."""
    return result


# name, unit, the run on a target it comes from, the figure from the run's
# result, whole-second figure; figures from one run share it
FIGURES = [
    ("basic_console_early benchmark", "ms", early_benchmark, itself, False),
    ("sched_bench one c: total", "counts", sched_counts, lambda c: c[3], False),
    ("sched_bench one c: rate 0 to rate 1", "ratio", sched_counts, lambda c: c[0] / c[1], False),
    ("sched_bench one c: rate 1 to rate 2", "ratio", sched_counts, lambda c: c[1] / c[2], False),
    ("basic_console counting loop", "passes/s", count_loop, itself, False),
    (f"basic_console uptime t after {UPTIME_PASSES} counting passes", "s", uptime_after_loop, itself, True),
    ("basic_console print loop", "passes/s", print_loop, itself, False),
    ("sched_demo seconds thread period", "s", sched_demo_run, lambda d: d[0], False),
    ("sched_demo uptime text drawn", "ms", sched_demo_run, lambda d: d[1], False),
    ("sched_demo colour panel drawn", "ms", sched_demo_run, lambda d: d[2], False),
    ("sched_demo ball step drawn", "ms", sched_demo_run, lambda d: d[3], False),
]


def measure(targets):
    """Each run once on each target, side by side on the cores this process may use
    (its affinity, not the machine's count)."""
    runs = list(dict.fromkeys(f[2] for f in FIGURES))
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        done = {(run, t): pool.submit(run, targets, t) for run in runs for t in ("host", "image")}
        return [(f, f[3](done[f[2], "host"].result()), f[3](done[f[2], "image"].result())) for f in FIGURES]


def agrees(host, image, whole_seconds):
    if whole_seconds and abs(host - image) <= 1:
        return True
    return abs(host - image) <= TOLERANCE * abs(image)


def show(value):
    return f"{value:.3f}" if isinstance(value, float) and value < 100 else f"{value:.0f}"


def main():
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] != "--markdown"):
        sys.exit("usage: time_agreement.py HOST_BIN CHIP_BIN [--markdown]")
    # The traces, about 110 MB a run, go with their directory.
    with tempfile.TemporaryDirectory(prefix="agreement-") as tmp:
        results = measure(Targets(sys.argv[1], sys.argv[2], tmp))
    ok = True
    if len(sys.argv) == 4:
        print("| figure | unit | host build | chip image | host / image |")
        print("|---|---|---:|---:|---:|")
    for (name, unit, _, _, whole), host, image in results:
        good = agrees(host, image, whole)
        ok &= good
        ratio = host / image if image else float("inf")
        if len(sys.argv) == 4:
            print(f"| {name} | {unit} | {show(host)} | {show(image)} | {ratio:.3f} |")
        else:
            print(f"{'ok ' if good else 'OFF'} {name}: host {show(host)}, image {show(image)} {unit} "
                  f"(host / image {ratio:.3f})")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
