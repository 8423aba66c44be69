#!/usr/bin/env python3
"""The figures the programs print, on the host build and on the chip image.

The image on the emulated core is the reference clock; the host build charges
calibrated costs (board/work_costs.h). This runs both targets side by side and
fails when a figure of the host differs from the image's by more than 5 %:
the figures the programs promise (rates, counts, drawing times), loops that
lean on the costs no program makes much of its time (a print loop with the
transmitter off, nested statements), each program's time to its first prompt
(or within 1 ms), and the held-out BASIC programs (tests/timing/held_out,
which the calibration never runs), each timed from the `b` that starts it to
the console's line after its run.

  tools/time_agreement.py HOST_BIN CHIP_BIN [--markdown | --spread | --mutations]

--markdown prints the README's table; --spread the held-out programs' host /
image ratios (min, median, max) as a table row. --mutations checks that the
figures check the table: each cost doubled and halved in turn (the host build
reads HOST_WORK_COSTS) must put at least one figure outside its bound; the
image's figures are measured once. Exit status 0 when every figure agrees (or
every mutation is noticed), 1 otherwise, 2 for bad usage.
"""
import bisect
import concurrent.futures
import functools
import glob
import os
import re
import statistics
import subprocess
import sys
import tempfile

import vcd as vcd_trace
from calibrate_time import TX_OFF

TOLERANCE = 0.05
PROMPT_SLACK_S = 0.001  # a first prompt may be off by 5 % or by this
HELD_OUT_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "timing", "held_out")
# The firmware programs, as the build lists them (cmake/programs.cmake).
PROGRAMS = subprocess.run(["cmake", "-P", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cmake",
                                                       "programs.cmake")],
                          stdout=subprocess.PIPE, check=True, text=True).stdout.split()
COUNT_LOOP = "for i = 1 to {n} {{ k = k + 1 ; }} ;"
PRINT_LOOP = "for i = 1 to {n} {{ print i ; }} ;"
# Printing with UART2's transmitter off: no byte waits for the line, so the
# digits and the bytes are most of a pass, as they are nowhere else.
PRINT_OFF_LOOP = "k = 1234567 * 1000 ; for i = 1 to {n} {{ print k - i ; }} ;"
# Statements nested with as few tokens as they can have, so that an if's, an
# else's and a for's own work is as large a share of a pass as it gets (8 %,
# 6 % and 7 %; the tokens are the rest): doubled, each shows.
NESTED_LOOPS = [
    ("ifs", "k = 1 ; for i = 1 to {n} {{ if k{{if k{{if k{{if k{{#;}};}};}};}}; }} ;"),
    ("elses", "for i = 1 to {n} {{ if k{{#;}}else{{if k{{#;}}else{{#;}};}}; }} ;"),
    ("fors", "for i = 1 to {n} {{ for j=k to k{{for j=k to k{{#;}};}}; }} ;"),
]
UPTIME_PASSES = 150000


class Targets:
    """The two targets; the host's runs with the table's costs, or with those
    HOST_WORK_COSTS replaces (`costs`, as its text)."""

    def __init__(self, host_bin, chip_bin, tmp, costs=""):
        self.host_bin, self.chip_bin, self.tmp, self.costs = host_bin, chip_bin, tmp, costs

    def with_costs(self, costs):
        return Targets(self.host_bin, self.chip_bin, self.tmp, costs)

    def run(self, target, program, stdin, seconds, *extra, trace=False, stderr=False):
        if target == "host":
            args = [os.path.join(self.host_bin, program)]
        else:
            args = [os.path.join(self.host_bin, "board"), os.path.join(self.chip_bin, program + ".elf")]
        args += ["--fast", f"--run-for={seconds}", *extra]
        vcd = None
        if trace:
            fd, vcd = tempfile.mkstemp(suffix=".vcd", dir=self.tmp)
            os.close(fd)
            args += [f"--trace={vcd}", "--trace-pins=RA0,RB1"]  # RA0 and the panel's select
        env = dict(os.environ, HOST_WORK_COSTS=self.costs) if target == "host" else None
        run = subprocess.run(args, input=stdin.encode(), capture_output=True, timeout=300, env=env)
        if stderr:
            return run.stderr.decode(errors="replace")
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


def loop_passes_per_second(targets, target, loop, n, setup=""):
    """A loop between RA0 low and RA0 high, after `setup`: its passes per simulated second."""
    program = f"{setup} outputA 1, 0 ; {loop.format(n=n)} outputA 1, 1 ;"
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


def print_off_loop(targets, target):
    return loop_passes_per_second(targets, target, PRINT_OFF_LOOP, 3000, setup=TX_OFF)


def nested_loop(targets, target, loop):
    return loop_passes_per_second(targets, target, loop, 2000)


def seen_at(stderr, what):
    m = re.search(r"' seen at ([\d.]+) s", stderr)
    if not m:
        raise RuntimeError(f"{what}: the run ended without its text ({stderr.strip()[-300:]})")
    return float(m.group(1))


def first_prompt(targets, target, program):
    """Seconds from power-on to the program's first "cmd>"."""
    err = targets.run(target, program, "", 2, "--fail-text=cmd>", stderr=True)
    return seen_at(err, f"{program} on the {target}")


DOWNLOAD_AT, RUN_AT = 0.3, 1.0  # the download, then the `b` when it is stored


def send_text(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t").replace("\r", "\\r")


def held_out(targets, target, path):
    """Seconds from the `b` typed at RUN_AT to the console's line after the
    run: "uBasic var i", or for a program that opens with the remark
    `# stops with TEXT ;` its error's TEXT."""
    with open(path) as f:
        text = f.read()
    stop = re.match(r"# stops with (.*?) ;", text)
    end = stop.group(1) if stop else "uBasic var i"
    err = targets.run(target, "basic_console", "", 60, f"--send={DOWNLOAD_AT}:d\\r",
                      f"--send={DOWNLOAD_AT + 0.1}:{send_text(text)}@", f"--send={RUN_AT}:b\\r",
                      f"--fail-text={end}", stderr=True)
    return seen_at(err, f"{os.path.basename(path)} on the {target}") - RUN_AT


def itself(result):
    """A figure that is its run's whole result."""
    return result


def held_out_files():
    files = sorted(glob.glob(os.path.join(HELD_OUT_DIR, "*.bas")))
    if len(files) < 40:
        raise RuntimeError(f"{HELD_OUT_DIR} holds {len(files)} programs, not the 40 it should")
    return files


def figures():
    """Each figure: name, unit, the run on a target it comes from (figures of one
    run share it), the figure from the run's result, its bound. Bounds: "5%",
    "prompt" (5 % or 1 ms), "whole s" (5 %, or one second for a figure counted
    in whole seconds)."""
    found = [
        ("basic_console_early benchmark", "ms", early_benchmark, itself, "5%"),
        ("sched_bench one c: total", "counts", sched_counts, lambda c: c[3], "5%"),
        ("sched_bench one c: rate 0 to rate 1", "ratio", sched_counts, lambda c: c[0] / c[1], "5%"),
        ("sched_bench one c: rate 1 to rate 2", "ratio", sched_counts, lambda c: c[1] / c[2], "5%"),
        ("basic_console counting loop", "passes/s", count_loop, itself, "5%"),
        (f"basic_console uptime t after {UPTIME_PASSES} counting passes", "s", uptime_after_loop, itself, "whole s"),
        ("basic_console print loop", "passes/s", print_loop, itself, "5%"),
        ("basic_console print loop, the transmitter off", "passes/s", print_off_loop, itself, "5%"),
        *[(f"basic_console nested {what}", "passes/s", functools.partial(nested_loop, loop=loop), itself, "5%")
          for what, loop in NESTED_LOOPS],
        ("sched_demo seconds thread period", "s", sched_demo_run, lambda d: d[0], "5%"),
        ("sched_demo uptime text drawn", "ms", sched_demo_run, lambda d: d[1], "5%"),
        ("sched_demo colour panel drawn", "ms", sched_demo_run, lambda d: d[2], "5%"),
        ("sched_demo ball step drawn", "ms", sched_demo_run, lambda d: d[3], "5%"),
    ]
    found += [(f"{program} first prompt", "s", functools.partial(first_prompt, program=program), itself, "prompt")
              for program in PROGRAMS]
    found += [(f"held out {os.path.basename(path)[:-4]}", "s", functools.partial(held_out, path=path), itself, "5%")
              for path in held_out_files()]
    return found


class Lost:
    """A run that gave no figure (with a mutated table: too slow to finish in its time)."""

    def __getitem__(self, _):
        return self


LOST = Lost()


def measure(targets, figures, targets_of_run, pool, lost=None, wait=True):
    """Each run once on each target it is asked of: the results by (run, target).
    A run that fails raises, or with `lost` given stands for its figures. With
    `wait` false, the runs' futures, for future_result."""
    runs = list(dict.fromkeys(f[2] for f in figures))
    done = {(run, t): pool.submit(guarded, run, targets, t, lost) for run in runs for t in targets_of_run}
    return {key: future_result(future) for key, future in done.items()} if wait else done


def guarded(run, targets, target, lost):
    try:
        return run(targets, target)
    except RuntimeError:
        if lost is None:
            raise
        return lost


def future_result(future):
    return future.result()


def agrees(host, image, bound):
    if bound == "whole s" and abs(host - image) <= 1:
        return True
    if bound == "prompt" and abs(host - image) <= PROMPT_SLACK_S:
        return True
    return abs(host - image) <= TOLERANCE * abs(image)


def show(value):
    return f"{value:.3f}" if isinstance(value, float) and value < 100 else f"{value:.0f}"


def compare(figures, host_results, image_results):
    def figure(f, result):
        return LOST if isinstance(result, Lost) else f[3](result)
    return [(f, figure(f, host_results[f[2], "host"]), f[3](image_results[f[2], "image"])) for f in figures]


def held_out_ratios(results):
    return [host / image for (name, *_), host, image in results if name.startswith("held out ")]


def report(results, markdown):
    ok = True
    if markdown:
        print("| figure | unit | host build | chip image | host / image |")
        print("|---|---|---:|---:|---:|")
    for (name, unit, _, _, bound), host, image in results:
        good = agrees(host, image, bound)
        ok &= good
        ratio = host / image if image else float("inf")
        if markdown:
            if not name.startswith("held out "):
                print(f"| {name} | {unit} | {show(host)} | {show(image)} | {ratio:.3f} |")
        else:
            print(f"{'ok ' if good else 'OFF'} {name}: host {show(host)}, image {show(image)} {unit} "
                  f"(host / image {ratio:.3f})")
    return ok


def table_costs(host_bin):
    """The table's costs as the host build has them: (Name, cycles)."""
    text = open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "board", "work_costs.h")).read()
    kinds = subprocess.run([os.path.join(host_bin, "host-costs"), "kinds"], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    names = [line.split(" ", 1)[0] for line in kinds if line]
    costs = dict(re.findall(r"constexpr std::uint32_t k(\w+) = (\d+);", text))
    return [(name, int(costs[name])) for name in names]


# The mutations no figure notices, each with why: the costs too small beside
# the work around them for any figure's bound to see. The check fails on any
# other mutation that no figure notices, and on one of these that a figure
# does notice (the list is then out of date).
UNSEEN = {
    ("If", 0.5): "an if's own work is 8 % of a pass of nested ifs, the most any statement gives it; halved, 4 %",
    ("Else", 0.5): "an else's own work is 6 % of a pass of nested elses, the most it gets; halved, 3 %",
    ("For", 0.5): "a for's own work is 7 % of a pass of nested loops of one pass, the most it gets; halved, 3 %",
    ("ForPass", 0.5): "a pass's step is at most 7 % of a pass (of a remark alone); halved, 3 % (doubled, it shows)",
    ("WhilePass", 2): "a while pass's return is at most 5 % of a pass (of j = j - k); doubled, the pass moves 4 %",
    ("WhilePass", 0.5): "a while pass's return is at most 5 % of a pass (of j = j - k); halved, 2 %",
    ("EarlyStep", 2): "the earlier build's benchmark waits out its delay; its statement threads are 1 % of it",
    ("EarlyStep", 0.5): "the earlier build's benchmark waits out its delay; its statement threads are 1 % of it",
    ("Glyph", 0.5): "halved, no figure moves more than 3 % (the colour panel's; doubled, it shows)",
    ("CircleWalk", 0.5): "halved, no figure moves more than 1 % (the ball's step, of which a walk is 2 %; doubled, "
                         "the colour panel's corners show it)",
    ("Shape", 2): "a shape's own work is 1 % of its drawing, the rest is the panel's wire time",
    ("Shape", 0.5): "a shape's own work is 1 % of its drawing, the rest is the panel's wire time",
}


def mutations(targets, figs, pool):
    """Every cost doubled and halved, all the runs side by side: the figures each
    puts out of bounds, against the image's, measured once. The table itself
    must agree first: a table with a cost off fails here too."""
    image = measure(targets, figs, ("image",), pool)
    table = measure(targets, figs, ("host",), pool)
    off = [f[0] for f, h, i in compare(figs, table, image) if not agrees(h, i, f[4])]
    if off:
        print(f"the table itself is off on {len(off)} figures, first {off[0]}: no mutation can be judged")
        return False
    cases = [(name, cycles, round(cycles * factor)) for name, cycles in table_costs(targets.host_bin)
             for factor in (2, 0.5)]
    runs = {case: measure(targets.with_costs(f"{case[0]}={case[2]}"), figs, ("host",), pool, lost=LOST, wait=False)
            for case in cases if case[2] != case[1]}
    ok = True
    base = compare(figs, table, image)
    for name, cycles, mutated in cases:
        factor = 2 if mutated > cycles else 0.5
        why = UNSEEN.get((name, factor))
        if (name, cycles, mutated) not in runs:
            print(f"{'--    ' if why else 'MISSED'} {name} = {cycles}: x{factor} leaves it as it is")
            ok &= why is not None
            continue
        host = {key: future_result(value) for key, value in runs[name, cycles, mutated].items()}
        results = compare(figs, host, image)
        out = [(f[0], h / i if not isinstance(h, Lost) else float("nan")) for f, h, i in results
               if isinstance(h, Lost) or not agrees(h, i, f[4])]
        moved = max(abs(h / hb - 1) for (_, h, _), (_, hb, _) in zip(results, base) if not isinstance(h, Lost) and hb)
        if out and not why:
            print(f"ok     {name} {cycles} -> {mutated}: {len(out)} figures off, first {out[0][0]} "
                  f"(host / image {out[0][1]:.3f})")
        elif out:
            print(f"STALE  {name} {cycles} -> {mutated}: {out[0][0]} is off now; take it off the unseen list")
            ok = False
        elif why:
            print(f"--     {name} {cycles} -> {mutated}: unseen, the most moved {moved:.1%} ({why})")
        else:
            print(f"MISSED {name} {cycles} -> {mutated}: every figure stays within its bound (the most moved "
                  f"{moved:.1%})")
            ok = False
    return ok


def main():
    modes = ("--markdown", "--spread", "--mutations")
    if len(sys.argv) not in (3, 4) or (len(sys.argv) == 4 and sys.argv[3] not in modes):
        print("usage: time_agreement.py HOST_BIN CHIP_BIN [--markdown | --spread | --mutations]", file=sys.stderr)
        sys.exit(2)
    mode = sys.argv[3] if len(sys.argv) == 4 else ""
    # The traces go with their directory. Processes, not threads: reading the
    # traces is much of the work here.
    with tempfile.TemporaryDirectory(prefix="agreement-") as tmp, \
            concurrent.futures.ProcessPoolExecutor(max_workers=len(os.sched_getaffinity(0))) as pool:
        targets = Targets(sys.argv[1], sys.argv[2], tmp)
        figs = figures()
        if mode == "--mutations":
            sys.exit(0 if mutations(targets, figs, pool) else 1)
        results = compare(figs, *[measure(targets, figs, ("host", "image"), pool)] * 2)
    if mode == "--spread":
        ratios = held_out_ratios(results)
        print(f"On the {len(ratios)} held-out BASIC programs (`tests/timing/held_out`, which the calibration never "
              f"runs) the host build takes {min(ratios):.3f} to {max(ratios):.3f} of the chip image's time, median "
              f"{statistics.median(ratios):.3f}.")
        sys.exit(0)
    sys.exit(0 if report(results, mode == "--markdown") else 1)


if __name__ == "__main__":
    main()
