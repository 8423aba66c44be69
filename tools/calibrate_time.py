#!/usr/bin/env python3
"""Calibrates the host build's time model against the chip images.

The chip image on the emulated core is the reference clock. This measures
there what the host build charges for at its costed points (an interrupt
routine, a scheduler's call of a thread, the interpreter's tokens,
expressions, operands, statements and loop passes, a statement of the earlier
build, the drawing calls, a digit and a byte of output) and writes the figures to board/work_costs.h, each with the
measurement it came from. Run it after any change of the firmware or of the
core's cycle table (scripts/calibrate-time.sh builds what it needs first).

  tools/calibrate_time.py HOST_BIN CHIP_BIN OUTPUT_HEADER
"""
import collections
import functools
import os
import re
import subprocess
import sys
import tempfile

import vcd as vcd_trace

SYSCLK = 40_000_000
TONE_VECTOR, TICK_VECTOR = 8, 20

# Loop bodies for the interpreter's fit, each timed at two pass counts.
BASIC_BODIES = [
    "k = 1 ;",
    "k = k + 1 ;",
    "k = k + 1 ; j = 2 ;",
    "k = k + 1 + 1 + 1 + 1 ;",
    "k = ( k + 1 ) * 2 - k ;",
    "if k > 1 { j = 1 ; } ;",
    "if k < 1 { j = 1 ; } else { j = 2 ; } ;",
    "j = 0 ; while j < 4 { j = j + 1 ; } ;",
    "# a remark of a few words ;",
    "# a remark of many more words than the one before it, to be skipped ;",
]
PASSES = (200, 1200)
PRINT_PASSES = 300  # the print loop profiled for a digit and a byte of output

# Functions of the images, as the profile names them.
DRAW_CHAR = "tft_drawChar(short, short, unsigned char, unsigned short, unsigned short, unsigned char)"
WRITE_CHAR = "tft_write(unsigned char)"
FILL_RECT = "tft_fillRect(short, short, short, short, unsigned short)"
DRAW_PIXEL = "tft_drawPixel(short, short, unsigned short)"
FILL_CIRCLE_HELPER = "tft_fillCircleHelper(short, short, short, unsigned char, short, unsigned short)"
SHAPES = ("tft_fillCircle(short, short, short, unsigned short)",
          "tft_fillRoundRect(short, short, short, short, short, unsigned short)")
PRINT_NUMBER = "ubasic_current::(anonymous namespace)::print_number(int)"
PUTCHAR = "putchar"
BASIC_KINDS = ["token", "expression", "operand", "statement", "loop_pass", "skipped_char"]


class Calibration:
    def __init__(self, host_bin, chip_bin, header):
        self.host_bin, self.chip_bin, self.header = host_bin, chip_bin, header
        self.costs = read_header(header)
        self.notes = {}
        self.tmp = tempfile.mkdtemp(prefix="calibrate-")

    # ---- running the two targets ----
    def board(self, image, stdin, seconds, *extra):
        args = [os.path.join(self.host_bin, "board"), os.path.join(self.chip_bin, image + ".elf"),
                "--fast", f"--run-for={seconds}", *extra]
        run = subprocess.run(args, input=stdin.encode(), capture_output=True, timeout=600)
        if run.returncode != 0:
            sys.exit(f"calibrate: {' '.join(args)} ended with status {run.returncode}: {run.stderr.decode()}")
        return run.stdout.decode(errors="replace").replace("\r", ""), run.stderr.decode(errors="replace")

    def host_costs(self, *args):
        run = subprocess.run([os.path.join(self.host_bin, "host-costs"), *args], capture_output=True, text=True,
                             timeout=600)
        if run.returncode != 0:
            sys.exit(f"calibrate: host-costs {' '.join(args)}: {run.stderr}")
        # What the program prints comes first; the figures are "name value" lines.
        return {m.group(1): int(m.group(2)) for m in re.finditer(r"^(\w+) (\d+)$", run.stdout, re.M)}

    def image_vectors(self, image, seconds):
        _, err = self.board(image, "", seconds, "--isr-cycles")
        found = {}
        for m in re.finditer(r"vector (\d+): (\d+) entries, ([\d.]+) cycles each", err):
            found[int(m.group(1))] = (int(m.group(2)), float(m.group(3)))
        return found

    def interrupt_load(self, image):
        """The share of the image's cycles its interrupt routines take, from two run lengths."""
        one, two = self.image_vectors(image, 1), self.image_vectors(image, 2)
        load = 0.0
        for v, (entries, each) in two.items():
            rate = entries - one.get(v, (0, 0))[0]  # entries in the second simulated second
            load += rate * each / SYSCLK
        return load

    def profile(self, image, stdin, seconds):
        path = os.path.join(self.tmp, image + ".callgrind")
        self.board(image, stdin, seconds, f"--profile={path}")
        return Profile(path)

    # ---- the figures ----
    def interrupts(self):
        image = self.image_vectors("basic_console", 1)
        host = self.host_costs("interrupts")
        host_each = {v: host[f"vector_{v}_cycles"] / host[f"vector_{v}_entries"] for v in (TONE_VECTOR, TICK_VECTOR)}
        # The tick routine only clears its flag and counts: what it costs beyond
        # the host's register write is the entry and the exit.
        old_entry_exit = self.costs["kInterruptEntry"] + self.costs["kInterruptExit"]
        entry_exit = old_entry_exit + image[TICK_VECTOR][1] - host_each[TICK_VECTOR]
        entry_exit = max(0, round(entry_exit))
        self.costs["kInterruptEntry"] = (entry_exit + 1) // 2
        self.costs["kInterruptExit"] = entry_exit // 2
        note = (f"Timer5Handler, the millisecond tick: {image[TICK_VECTOR][1]:.1f} cycles from entry to eret "
                f"on the image, less the host's register costs inside it")
        self.notes["kInterruptEntry"] = self.notes["kInterruptExit"] = note
        tone = self.costs["kToneSample"] + image[TONE_VECTOR][1] - host_each[TONE_VECTOR] - (
            entry_exit - old_entry_exit)
        self.costs["kToneSample"] = max(0, round(tone))
        self.notes["kToneSample"] = (f"Timer2Handler, the tone: {image[TONE_VECTOR][1]:.1f} cycles a sample on the "
                                     f"image, less what the host charges besides")

    def thread_call(self):
        out, _ = self.board("sched_bench", "c\r", 2.5)
        m = re.search(r"counts 1,2,3,total (\d+) (\d+) (\d+) (\d+)", out)
        if not m:
            sys.exit("calibrate: sched_bench printed no counts")
        total = int(m.group(4))
        # Per four passes the counters run 4 + 2 + 1 times and the console once.
        calls = total * 8 / 7
        load = self.interrupt_load("sched_bench")
        self.costs["kThreadCall"] = round(SYSCLK * (1 - load) / calls)
        self.notes["kThreadCall"] = (f"sched_bench on the image: one 'c' counts {total}, so {calls:.0f} thread "
                                     f"calls a second with {load:.2%} of the cycles in interrupts")

    def basic_pass_cycles(self, body):
        """The image's cycles of work (interrupts taken out) per pass of a loop around `body`."""
        times = []
        for n in PASSES:
            program = f"outputA 1, 0 ; for i = 1 to {n} {{ {body} }} ; outputA 1, 1 ;"
            vcd = os.path.join(self.tmp, "trace.vcd")
            self.board("basic_console", f"d\r{program}@b\r", 2 + n * 0.0005, f"--trace={vcd}")
            times.append(ra0_low_interval(vcd))
        per_pass_ns = (times[1] - times[0]) / (PASSES[1] - PASSES[0])
        return per_pass_ns * SYSCLK / 1e9 * (1 - self.console_load)

    def basic_pass_counts(self, body):
        counts = []
        for n in PASSES:
            path = os.path.join(self.tmp, "work.bas")
            with open(path, "w") as f:
                f.write(f"for i = 1 to {n} {{ {body} }} ;")
            counts.append(self.host_costs("work", path))
        return {k: (counts[1][k] - counts[0][k]) / (PASSES[1] - PASSES[0]) for k in BASIC_KINDS}

    def interpreter(self):
        self.console_load = self.interrupt_load("basic_console")
        rows, targets = [], []
        for body in BASIC_BODIES:
            counts = self.basic_pass_counts(body)
            rows.append([counts[k] for k in BASIC_KINDS])
            targets.append(self.basic_pass_cycles(body))
        fit = nonnegative_least_squares(rows, targets)
        worst = max(abs(sum(a * x for a, x in zip(row, fit)) - t) / t for row, t in zip(rows, targets))
        for kind, value in zip(BASIC_KINDS, fit):
            name = "k" + "".join(part.capitalize() for part in kind.split("_"))
            self.costs[name] = round(value)
            self.notes[name] = (f"fit to {len(BASIC_BODIES)} BASIC loops in basic_console on the image "
                                f"(cycles a pass, interrupts taken out); worst loop off by {worst:.1%}")

    def early_step(self):
        source = open(os.path.join(os.path.dirname(__file__), "..", "apps", "basic", "basic.cpp")).read()
        program = re.search(r'const char program\[\d+\] =\s*"([^"]*)"', source).group(1)
        # Its delay ends at the same millisecond on both targets; the steps
        # that differ are those of the rest.
        program = re.sub(r"delay\s*\(?\s*\d+\s*\)?\s*;", "", program)
        path = os.path.join(self.tmp, "early.bas")
        with open(path, "w") as f:
            f.write(program)
        steps = self.host_costs("work", "--early", path)["early_step"]
        image_ms = self.early_benchmark_ms("board")
        host_ms = self.early_benchmark_ms("host")
        step = self.costs["kEarlyStep"] + (image_ms - host_ms) * (SYSCLK / 1000) / steps
        self.costs["kEarlyStep"] = max(0, round(step))
        self.notes["kEarlyStep"] = (f"basic_console_early's benchmark: {image_ms} ms on the image over {steps} "
                                    f"statement-thread calls, less what the host charges besides")

    def early_benchmark_ms(self, target):
        if target == "board":
            out, _ = self.board("basic_console_early", "", 8)
        else:
            run = subprocess.run([os.path.join(self.host_bin, "basic_console_early"), "--fast", "--run-for=8"],
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=600)
            out = run.stdout.decode(errors="replace").replace("\r", "")
        m = re.search(r"done\n+(\d+)\n", out)
        if not m:
            sys.exit(f"calibrate: basic_console_early on the {target} printed no benchmark time")
        return int(m.group(1))

    def drawing(self):
        """sched_demo's drawing on the image against the host's cycles for the same calls."""
        prof = self.profile("sched_demo", "", 6)
        glyph = prof.self_per_call(DRAW_CHAR) + prof.self_per_call(WRITE_CHAR)
        self.costs["kGlyph"] = round(glyph)
        self.notes["kGlyph"] = (f"sched_demo on the image: tft_write and tft_drawChar's own cycles, "
                                f"{glyph:.0f} a character over {prof.calls[DRAW_CHAR]} characters")
        walk = prof.self_per_call(FILL_CIRCLE_HELPER)
        self.costs["kCircleWalk"] = round(walk)
        self.notes["kCircleWalk"] = (f"sched_demo on the image: tft_fillCircleHelper's own cycles a call "
                                     f"({prof.calls[FILL_CIRCLE_HELPER]} calls, radii 1 and 4)")
        shape_calls = sum(prof.calls[f] for f in SHAPES)
        shape = sum(prof.self[f] for f in SHAPES) / shape_calls
        self.costs["kShape"] = round(shape)
        self.notes["kShape"] = (f"sched_demo on the image: tft_fillCircle and tft_fillRoundRect's own cycles, "
                                f"{shape:.1f} a call over {shape_calls} calls")
        host = self.host_costs("draw")
        # The character's size-2 cells are 2 x 2 boxes, its size-1 cells pixels.
        for name, callee, host_cycles, what in (("kBoxFrames", FILL_RECT, host["box_2x2_cycles"], "2 x 2 box"),
                                               ("kPixelFrames", DRAW_PIXEL, host["pixel_cycles"], "pixel")):
            calls, image_each = prof.call_cycles(DRAW_CHAR, callee)
            host_each = host_cycles / host["calls"]
            # The pixel's pacing waits on the core timer, which counts every two
            # cycles: within a cycle of the image's the figure stays, or a re-run
            # would move it back and forth.
            if abs(image_each - host_each) > 1:
                self.costs[name] = max(0, round(self.costs[name] + image_each - host_each))
            self.notes[name] = (f"sched_demo on the image: a character's {what} {image_each:.0f} cycles a call "
                                f"({calls} calls, interrupts taken out), less the host's {host_each:.0f} besides")

    def output(self):
        """A print loop's profile on the image: print_number's and putchar's own cycles."""
        prof = self.profile("basic_console", f"d\rfor i = 1 to {PRINT_PASSES} {{ print i ; }} ;@b\r", 3)
        digits = sum(len(str(i)) for i in range(1, PRINT_PASSES + 1))
        if prof.calls[PRINT_NUMBER] != PRINT_PASSES:
            sys.exit(f"calibrate: the print loop called print_number {prof.calls[PRINT_NUMBER]} times, "
                     f"not {PRINT_PASSES}")
        self.costs["kDigit"] = round(prof.self[PRINT_NUMBER] / digits)
        self.notes["kDigit"] = (f"basic_console on the image: print_number's own cycles over the {digits} digits "
                                f"of 1 to {PRINT_PASSES}")
        self.costs["kOutputByte"] = round(prof.self_per_call(PUTCHAR))
        self.notes["kOutputByte"] = (f"basic_console on the image: putchar's own cycles a byte over "
                                     f"{prof.calls[PUTCHAR]} bytes (the wait for the transmitter is the line "
                                     f"rate's, which the host's UART keeps)")

    def write(self):
        write_header(self.header, work_kinds(self.host_bin), self.costs, self.notes)


class Profile:
    """A callgrind profile of the image: each function's own cycles, calls, and the calls between them."""

    def __init__(self, path):
        ids, self.self, self.calls = {}, collections.Counter(), collections.Counter()
        self.edges = collections.defaultdict(lambda: [0, 0])
        fn = callee = calls = None
        with open(path) as f:
            for line in f:
                m = re.match(r"(c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
                if m:
                    if m.group(3):
                        ids[m.group(2)] = m.group(3)
                    if m.group(1) == "fn":
                        fn = ids[m.group(2)]
                    else:
                        callee = ids[m.group(2)]
                    continue
                if line.startswith("calls="):
                    calls = int(line[6:].split()[0])
                    continue
                m = re.match(r"^\S+ (\d+)$", line)
                if m and fn:
                    if calls is None:
                        self.self[fn] += int(m.group(1))
                    else:
                        edge = self.edges[(fn, callee)]
                        edge[0] += calls
                        edge[1] += int(m.group(1))
                        self.calls[callee] += calls
                        calls = None
        self.callees = collections.defaultdict(list)
        for (caller, callee), (n, cycles) in self.edges.items():
            self.callees[caller].append((callee, cycles))

    def self_per_call(self, fn):
        if not self.calls[fn]:
            sys.exit(f"calibrate: the profile shows no call of {fn}")
        return self.self[fn] / self.calls[fn]

    @functools.lru_cache(maxsize=None)
    def inclusive(self, fn):
        return self.self[fn] + sum(c for _, c in self.callees[fn])

    @functools.lru_cache(maxsize=None)
    def in_interrupts(self, fn):
        """The cycles of interrupt routines within fn's inclusive cycles; an interrupt
        is a call of its routine from what it cut into, so each callee passes on its share."""
        return sum(c if callee.endswith("Handler") else c * self.in_interrupts(callee) / max(1, self.inclusive(callee))
                   for callee, c in self.callees[fn])

    def call_cycles(self, caller, callee):
        """Calls from caller to callee, and their inclusive cycles each with the interrupts taken out."""
        n, cycles = self.edges.get((caller, callee), (0, 0))
        if not n:
            sys.exit(f"calibrate: the profile shows no call from {caller} to {callee}")
        share = self.in_interrupts(callee) / max(1, self.inclusive(callee))
        return n, cycles * (1 - share) / n


def ra0_low_interval(vcd):
    """Nanoseconds from RA0's first fall to the rise after it."""
    changes = vcd_trace.pin_changes(vcd, "RA0")[0]
    fell = next((t for t, high in changes if not high), None)
    rose = next((t for t, high in changes if high and fell is not None and t > fell), None)
    if rose is None:
        sys.exit(f"calibrate: {vcd} shows no low pulse on RA0")
    return rose - fell


def nonnegative_least_squares(rows, targets):
    """Least squares, refitted without every figure that comes out negative."""
    free = list(range(len(rows[0])))
    while True:
        x = least_squares([[r[j] for j in free] for r in rows], targets)
        if all(v >= 0 for v in x):
            full = [0.0] * len(rows[0])
            for j, v in zip(free, x):
                full[j] = v
            return full
        free = [j for j, v in zip(free, x) if v >= 0]


def least_squares(rows, targets):
    n = len(rows[0])
    a = [[sum(r[i] * r[j] for r in rows) for j in range(n)] + [sum(r[i] * t for r, t in zip(rows, targets))]
         for i in range(n)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        if abs(a[col][col]) < 1e-12:
            sys.exit("calibrate: the loops do not separate the interpreter's figures")
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                a[r] = [x - f * y for x, y in zip(a[r], a[col])]
    return [a[i][n] / a[i][i] for i in range(n)]


UNMEASURED = "not measured: no image shows it"


def read_header(path):
    costs = {}
    with open(path) as f:
        for m in re.finditer(r"constexpr std::uint32_t (k\w+) = (\d+);", f.read()):
            costs[m.group(1)] = int(m.group(2))
    return costs


def work_kinds(host_bin):
    """The kinds of work of the table (board/work.h's list), in its order: (kName, what)."""
    run = subprocess.run([os.path.join(host_bin, "host-costs"), "kinds"], capture_output=True, text=True, check=True)
    return [("k" + name, what) for name, what in (line.split(" ", 1) for line in run.stdout.splitlines())]


def write_header(path, kinds, costs, notes):
    lines = [
        "// Generated by scripts/calibrate-time.sh from the chip images on the emulated",
        "// core; do not edit. After a change of the firmware or of the core's cycle",
        "// table (sim/m4k/cycle_costs.h), run the script again. SYSCLK cycles.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace board::work_cost {",
        "",
    ]
    for name, what in kinds:
        lines.append(f"// {what} -- {notes.get(name, UNMEASURED)}")
        lines.append(f"constexpr std::uint32_t {name} = {costs[name]};")
    lines += ["", "}  // namespace board::work_cost", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    if len(sys.argv) != 5 or sys.argv[4] not in ("first", "second"):
        sys.exit("usage: calibrate_time.py HOST_BIN CHIP_BIN HEADER first|second")
    cal = Calibration(*sys.argv[1:4])
    if sys.argv[4] == "first":
        # The host's own figures these use (register costs, the tone's wire
        # time) do not depend on the figures written here.
        cal.interrupts()
        cal.thread_call()
        cal.interpreter()
        cal.drawing()
        cal.output()
    else:
        # Needs a host build with the first figures: it compares whole runs.
        cal.notes = read_notes(cal.header)
        cal.early_step()
    cal.write()
    for name, _ in work_kinds(cal.host_bin):
        print(f"calibrate: {name} = {cal.costs[name]}  ({cal.notes.get(name, UNMEASURED)})")


def read_notes(path):
    notes, last = {}, None
    with open(path) as f:
        for line in f:
            m = re.match(r"// .*? -- (.*)$", line)
            if m:
                last = m.group(1)
            m = re.match(r"constexpr std::uint32_t (k\w+) =", line)
            if m and last and last != UNMEASURED:
                notes[m.group(1)] = last
    return notes


if __name__ == "__main__":
    main()
