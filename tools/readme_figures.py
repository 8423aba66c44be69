#!/usr/bin/python3
"""Measures the README's figures with the built programs and writes them
between the README's markers.

  readme_figures.py [--speed] [--check] [--chip-log FILE]

Each table sits between `<!-- figures: NAME begin ... -->` and
`<!-- figures: NAME end -->`. The figures come from the build itself:
  sizes           the chip build's size lines (--chip-log: its output)
  sched-bench     `c` on sched_bench, host build and chip image
  host-vs-image   the tone routine's cycles per sample, basic_console_early's
                  benchmark, sched_demo's seconds period (from RA0's toggles)
  speed           (--speed) sim_speed_bench of the bench preset, nine runs
--check writes nothing and exits 1 when a table differs from the README's.
"""
import argparse
import difflib
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(ROOT, "build/host/bin")
CHIP = os.path.join(ROOT, "build/chip/bin")
BOARD = os.path.join(HOST, "board")
SPEED_BENCH = os.path.join(ROOT, "build/bench/bench/sim_speed_bench")
PROGRAMS = ("basic_console", "basic_console_early", "sched_demo", "sched_bench")
TERMINAL_CODE = re.compile(rb"\x1b\[[0-9;]*[A-Za-z]")
CYCLES_PER_SAMPLE = 401  # Timer2's period
TONE_VECTOR = 8


class Failed(Exception):
    pass


def grouped(n):
    """41704 -> '41 704', the README's way of writing bytes."""
    return "{:,}".format(n).replace(",", " ")


def run(argv, stdin=b"", check_status=True):
    done = subprocess.run(argv, input=stdin, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if check_status and done.returncode != 0:
        raise Failed("%s exited %d: %s" % (" ".join(argv), done.returncode, done.stderr.decode(errors="replace")))
    return TERMINAL_CODE.sub(b"", done.stdout).replace(b"\r", b"").decode(errors="replace"), done.stderr.decode()


def program(name, image):
    return [BOARD, os.path.join(CHIP, name + ".elf")] if image else [os.path.join(HOST, name)]


# ---- the figures ----

SIZE_LINE = re.compile(r"^(\w+): flash (\d+) of (\d+) bytes \(([\d.]+)%\), RAM (\d+) of \d+ bytes \(\.data and \.bss\), "
                       r"stack (\d+) \(threads \d+ \+ interrupts \d+\) of \d+ bytes left, margin (\d+)$", re.M)


def sizes_table(chip_log):
    found = {m.group(1): m for m in SIZE_LINE.finditer(open(chip_log).read())}
    rows = ["| image | program flash (of 128 KB) | RAM, .data and .bss (of 32 KB) | worst-case stack | stack margin |",
            "|---|---|---|---|---|"]
    for name in PROGRAMS:
        if name not in found:
            raise Failed("no size line for %s in %s" % (name, chip_log))
        m = found[name]
        rows.append("| `%s` | %s B (%s %%) | %s B | %s B | %s B |" % (
            name, grouped(int(m.group(2))), m.group(4), grouped(int(m.group(5))), grouped(int(m.group(6))),
            grouped(int(m.group(7)))))
    return rows


def sched_bench_counts(image):
    out, _ = run(program("sched_bench", image) + ["--run-for=3"], b"c\r")
    m = re.search(r"counts 1,2,3,total (\d+) (\d+) (\d+) (\d+)", out)
    if not m:
        raise Failed("sched_bench printed no counts: %r" % out[-200:])
    return m.groups()


def sched_bench_table():
    rows = ["| `printf 'c\\r' \\| … --run-for=3` | thread 1 | thread 2 | thread 3 | total |",
            "|---|---|---|---|---|"]
    for image, label in ((False, "host build (`build/host/bin/sched_bench`)"),
                         (True, "chip image (`build/host/bin/board build/chip/bin/sched_bench.elf`)")):
        rows.append("| %s | %s |" % (label, " | ".join(sched_bench_counts(image))))
    return rows


def tone_cycles():
    _, err = run(program("basic_console", True) + ["--run-for=1", "--isr-cycles"], b"f 440\r")
    m = re.search(r"vector %d: \d+ entries, ([\d.]+) cycles each" % TONE_VECTOR, err)
    if not m:
        raise Failed("the image gave no cycles for the tone routine: %r" % err)
    return float(m.group(1))


def early_benchmark_ms(image):
    out, _ = run(program("basic_console_early", image) + ["--run-for=10"])
    m = re.search(r"done\n(\d+)\n", out)
    if not m:
        raise Failed("basic_console_early printed no benchmark time: %r" % out[-200:])
    return int(m.group(1))


def seconds_period(image):
    """sched_demo's seconds thread toggles RA0 once a pass: the mean time between toggles."""
    with tempfile.TemporaryDirectory() as work:
        vcd = os.path.join(work, "pins.vcd")
        run(program("sched_demo", image) + ["--run-for=10.5", "--trace=" + vcd])
        code, now, level, toggles = None, 0, None, []
        with open(vcd) as lines:
            for line in lines:
                if code is None and line.startswith("$var") and "RA0" in line:
                    code = line.split()[3]
                elif line.startswith("#"):
                    now = int(line[1:])
                elif code and line[1:].strip() == code and line[0] in "01":
                    if level is not None and line[0] != level:
                        toggles.append(now)
                    level = line[0]
    if len(toggles) < 3:
        raise Failed("sched_demo toggled RA0 %d times" % len(toggles))
    return (toggles[-1] - toggles[1]) / (len(toggles) - 2) / 1e9  # the first toggle ends the start-up's level


def host_vs_image_table():
    cycles = tone_cycles()
    left = round(100 * (CYCLES_PER_SAMPLE - cycles) / CYCLES_PER_SAMPLE)
    return ["| figure | host build | chip image |",
            "|---|---|---|",
            "| tone routine, cycles per sample (entry to `eret`, of %d) | (costed as the image measures it) | "
            "%g: the threads keep %d %% of the chip |" % (CYCLES_PER_SAMPLE, cycles, left),
            "| `basic_console_early`'s benchmark, ms | %d | %d |" % (early_benchmark_ms(False), early_benchmark_ms(True)),
            "| `sched_demo`'s seconds thread, period | %.3f s | %.3f s |" % (seconds_period(False), seconds_period(True))]


SPEED_ROWS = (("`basic_console` with a 440 Hz tone", "BM_BasicConsoleTone"), ("`sched_bench` idle", "BM_SchedBenchIdle"))


def speed_table():
    done = subprocess.run([SPEED_BENCH, "--benchmark_format=json", "--benchmark_filter=BM_(BasicConsoleTone|SchedBenchIdle)"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=3600)
    if done.returncode != 0:
        raise Failed("%s exited %d" % (SPEED_BENCH, done.returncode))
    rate = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("run_type") == "aggregate":
            rate[(b["run_name"], b["aggregate_name"])] = b["sim_s_per_wall_s"]
    runs = json.loads(done.stdout)["benchmarks"][0].get("repetitions", 9)
    rows = ["| simulated s per wall s | host build, median | host build, best run | chip image, median | chip image, best run |",
            "|---|---|---|---|---|"]
    for label, name in SPEED_ROWS:
        cell = lambda target, agg: "%.3g" % rate[(name + "/" + target, agg)]
        rows.append("| %s | %s | %s | %s | %s |" % (label, cell("host", "median"), cell("host", "max"),
                                                    cell("image", "median"), cell("image", "max")))
    load = os.getloadavg()[0]
    rows += ["", "From one run of `build/bench/bench/sim_speed_bench` (the `bench` preset), %d runs of each, side by side;"
             " the load average was %.1f on %d cores." % (runs, load, os.cpu_count())]
    return rows


# ---- the README ----

def replace_block(text, name, rows):
    begin = re.search(r"^<!-- figures: %s begin.*-->\n" % re.escape(name), text, re.M)
    end = re.search(r"^<!-- figures: %s end -->$" % re.escape(name), text, re.M)
    if not begin or not end or end.start() < begin.end():
        raise Failed("README.md has no markers for %s" % name)
    return text[:begin.end()] + "\n".join(rows) + "\n" + text[end.start():]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--chip-log", required=True, help="the chip build's output, with its size lines")
    parser.add_argument("--speed", action="store_true", help="also the speed table (minutes)")
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 when the README differs")
    args = parser.parse_args()
    readme = os.path.join(ROOT, "README.md")
    old = open(readme).read()
    new = old
    try:
        blocks = [("sizes", lambda: sizes_table(args.chip_log)), ("sched-bench", sched_bench_table),
                  ("host-vs-image", host_vs_image_table)]
        if args.speed:
            blocks.append(("speed", speed_table))
        for name, make in blocks:
            new = replace_block(new, name, make())
    except (Failed, OSError, subprocess.TimeoutExpired) as failure:
        print("readme-figures: %s" % failure, file=sys.stderr)
        return 1
    if args.check:
        if new != old:
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(True), new.splitlines(True), "README.md", "measured"))
            print("readme-figures: README.md differs from what the build measures", file=sys.stderr)
            return 1
        print("readme-figures: README.md agrees with the build")
        return 0
    if new != old:
        with open(readme, "w") as f:
            f.write(new)
    print("readme-figures: README.md %s" % ("renewed" if new != old else "already agrees"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
