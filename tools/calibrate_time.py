#!/usr/bin/env python3
"""Calibrates the host build's time model against the chip images.

The chip image on the emulated core is the reference clock. This measures
there what the host build charges for at its costed points (board/work.h's
kinds of work) and writes board/work_costs.h, each figure with the
measurement it came from. Every host run it makes is given the whole table
it has so far (HOST_WORK_COSTS), so the table it writes does not depend on
the one it starts from. scripts/calibrate-time.sh builds what it needs first.

The interpreter's costs are fitted to BASIC loop bodies that vary one factor
at a time (BASIC_BODIES): the image's cycles a pass against the host's count
of each kind of work a pass; the fit prints each cost with its residual and
the worst body. The held-out programs of the agreement test are not used.

  tools/calibrate_time.py HOST_BIN CHIP_BIN OUTPUT_HEADER
"""
import collections
import concurrent.futures
import functools
import os
import re
import subprocess
import sys
import tempfile

import vcd as vcd_trace

SYSCLK = 40_000_000
TONE_VECTOR, TICK_VECTOR = 8, 20
LATA = "q = (0 - 16504) * 65536 + 24624 ;"  # poked with 0: RA0, which times the loop, stays low
PORTA = "p = (0 - 16504) * 65536 + 24608 ;"

# Loop bodies for the interpreter's fit, (set-up, body): each varies one
# factor from the one before it or from the first.
BASIC_BODIES = [
    ("", "k = 1 ;"),
    ("", "k = 1 ; k = 1 ;"),
    ("", "k = 1    ;"),
    ("", "k          =          1          ;"),
    ("", "k = 1234567 ;"),
    ("", "k = -123456 ;"),
    ("", "k = k ;"),
    ("", "k = k + 1 ;"),
    ("", "k = k + 1 + 1 + 1 + 1 ;"),
    ("", "k = k * 3 * 3 ;"),
    ("", "k = k / 3 ;"),
    ("", "k = k % 3 / 3 ;"),
    ("", "k = ( k ) ;"),
    ("", "k = ( ( ( k ) ) ) ;"),
    ("", "e = 1 ;"),
    ("", "p = p ;"),
    ("", "w = d + o + r ;"),
    ("", "if 1 > 0 { j = 1 ; } ;"),
    ("", "if 1 < 0 { j = 1 ; } ;"),
    ("", "if 1 < 0 { j = 1 ; j = 1 ; j = 1 ; } ;"),
    ("", "if 1 > 0 { j = 1 ; } else { j = 2 ; } ;"),
    ("", "if 1 < 0 { j = 1 ; } else { j = 2 ; } ;"),
    ("", "if 1 < 0 { print 'ok' ; } ;"),
    ("", "if 1 < 0 { print 'a string of thirty characters ok' ; } ;"),
    ("", "# a remark of a few words ;"),
    ("", "# a remark of many more words than the one before it, to be skipped over ;"),
    ("", "# a remark longer still: it goes on and on, word after word, so that the characters it takes to pass over "
         "are many more than those of the two remarks before it ;"),
    ("", "j = 0 ; while j < 1 { j = j + 1 ; } ;"),
    ("", "j = 0 ; while j < 4 { j = j + 1 ; } ;"),
    ("", "j = 0 ; while j < 4 = 1 { j = j + 1 ; } ;"),
    ("", "for j = 1 to 1 { k = 1 ; } ;"),
    ("", "for j = 1 to 4 { k = 1 ; } ;"),
    ("", "for j = 5 to 1 { k = 1 ; } ;"),
    (PORTA, "peek p, v ;"),
    (LATA, "poke q, 0 ;"),
    ("", "outputA 2, -1 ;"),
    ("", "if 1 > 0 { if 1 > 0 { k = 1 ; } ; } ;"),
]
PASSES = (200, 1200)
PRINT_PASSES = 300  # the print loop profiled for a digit
# UART2's transmitter switched off (U2STACLR = UTXEN): standard output finds
# the line idle at once and the byte goes nowhere, so that a print's work
# shows without the 38400-baud line's time, which hides it otherwise.
TX_OFF = "u = (0 - 16512) * 65536 + 25108 ; poke u, 1024 ;"
PRINT_OFF = (f"{TX_OFF} k = 1234567 * 1000 + 890 ;", "print k ;")
PRINT_OFF_BYTES = 12  # ten digits, CR and LF

# Functions of the images, as the profile names them.
DRAW_CHAR = "tft_drawChar(short, short, unsigned char, unsigned short, unsigned short, unsigned char)"
WRITE_CHAR = "tft_write(unsigned char)"
FILL_RECT = "tft_fillRect(short, short, short, short, unsigned short)"
DRAW_PIXEL = "tft_drawPixel(short, short, unsigned short)"
FILL_CIRCLE = "tft_fillCircle(short, short, short, unsigned short)"
FILL_CIRCLE_HELPER = "tft_fillCircleHelper(short, short, short, unsigned char, short, unsigned short)"
SHAPES = (FILL_CIRCLE, "tft_fillRoundRect(short, short, short, short, short, unsigned short)")
PRINT_NUMBER = "ubasic_current::(anonymous namespace)::print_number(int)"
TONE_SETUP = "tone_setup_dac()"  # the sine table is filled inline there
SINE_ENTRIES = 256


class Calibration:
    def __init__(self, host_bin, chip_bin, header):
        self.host_bin, self.chip_bin, self.header = host_bin, chip_bin, header
        self.kinds = work_kinds(host_bin)
        self.costs = {name: 0 for name, _ in self.kinds}  # what is not measured yet charges nothing
        self.notes = {}
        self.tmp = tempfile.mkdtemp(prefix="calibrate-")
        self.pool = concurrent.futures.ThreadPoolExecutor(max_workers=len(os.sched_getaffinity(0)))

    # ---- running the two targets ----
    def board(self, image, stdin, seconds, *extra):
        args = [os.path.join(self.host_bin, "board"), os.path.join(self.chip_bin, image + ".elf"),
                "--fast", f"--run-for={seconds}", *extra]
        run = subprocess.run(args, input=stdin.encode(), capture_output=True, timeout=600)
        if run.returncode != 0:
            sys.exit(f"calibrate: {' '.join(args)} ended with status {run.returncode}: {run.stderr.decode()}")
        return run.stdout.decode(errors="replace").replace("\r", ""), run.stderr.decode(errors="replace")

    def host_env(self, **changes):
        """The host's environment: the whole table so far, with `changes`."""
        costs = dict(self.costs, **changes)
        return dict(os.environ, HOST_WORK_COSTS=",".join(f"{k}={v}" for k, v in costs.items()))

    def host_costs(self, *args, **changes):
        run = subprocess.run([os.path.join(self.host_bin, "host-costs"), *args], capture_output=True, text=True,
                             timeout=600, env=self.host_env(**changes))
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
        one, two = self.pool.map(lambda s: self.image_vectors(image, s), (1, 2))
        load = 0.0
        for v, (entries, each) in two.items():
            rate = entries - one.get(v, (0, 0))[0]  # entries in the second simulated second
            load += rate * each / SYSCLK
        return load

    def profile(self, image, stdin, seconds):
        path = os.path.join(self.tmp, f"{image}-{seconds}.callgrind")
        self.board(image, stdin, seconds, f"--profile={path}")
        return Profile(path)

    def set(self, name, value, note):
        if value < 0:
            sys.exit(f"calibrate: {name} comes out below zero ({value:.1f}): {note}")
        self.costs[name] = round(value)
        self.notes[name] = note

    # ---- the figures ----
    def interrupts(self):
        image = self.image_vectors("basic_console", 1)
        host = self.host_costs("interrupts", Interrupt=0, ToneSample=0)
        bare = {v: host[f"vector_{v}_cycles"] / host[f"vector_{v}_entries"] for v in (TONE_VECTOR, TICK_VECTOR)}
        # The tick routine only clears its flag and counts: what it costs beyond
        # the host's register write is the entry and the exit.
        entry_exit = image[TICK_VECTOR][1] - bare[TICK_VECTOR]
        self.set("Interrupt", entry_exit, f"Timer5Handler, the millisecond tick: {image[TICK_VECTOR][1]:.1f} cycles "
                                          f"from entry to eret on the image, less the host's {bare[TICK_VECTOR]:.1f} "
                                          f"of register costs inside it")
        tone = image[TONE_VECTOR][1] - bare[TONE_VECTOR] - self.costs["Interrupt"]
        self.set("ToneSample", tone, f"Timer2Handler, the tone: {image[TONE_VECTOR][1]:.1f} cycles a sample on the "
                                     f"image, less the host's {bare[TONE_VECTOR]:.1f} and the entry and exit")

    def thread_call(self):
        out, _ = self.board("sched_bench", "c\r", 2.5)
        m = re.search(r"counts 1,2,3,total (\d+) (\d+) (\d+) (\d+)", out)
        if not m:
            sys.exit("calibrate: sched_bench printed no counts")
        total = int(m.group(4))
        # Per four passes the counters run 4 + 2 + 1 times and the console once.
        calls = total * 8 / 7
        load = self.interrupt_load("sched_bench")
        self.set("ThreadCall", SYSCLK * (1 - load) / calls,
                 f"sched_bench on the image: one 'c' counts {total}, so {calls:.0f} thread calls a second with "
                 f"{load:.2%} of the cycles in interrupts")

    def host_program(self, program, stdin, seconds, *extra, **changes):
        """A run of the host build of `program`, with the table so far and `changes`."""
        args = [os.path.join(self.host_bin, program), "--fast", f"--run-for={seconds}", *extra]
        run = subprocess.run(args, input=stdin.encode(), capture_output=True, timeout=600,
                             env=self.host_env(**changes))
        if run.returncode != 0:
            sys.exit(f"calibrate: {' '.join(args)} ended with status {run.returncode}: {run.stderr.decode()}")
        return run.stdout.decode(errors="replace").replace("\r", "")

    def basic_pass_cycles(self, setup, body, host=False, **changes):
        """The image's cycles of work (interrupts taken out) per pass of a loop around `body`;
        with `host`, the host build's, with the table so far and `changes`."""
        def run(n):
            program = f"{setup} outputA 1, 0 ; for i = 1 to {n} {{ {body} }} ; outputA 1, 1 ;"
            vcd = os.path.join(self.tmp, f"trace-{abs(hash((setup, body, host)))}-{n}.vcd")
            args = (f"d\r{program}@b\r", 2 + n * 0.0005, f"--trace={vcd}", "--trace-pins=RA0")
            if host:
                self.host_program("basic_console", *args, **changes)
            else:
                self.board("basic_console", *args)
            interval = ra0_low_interval(vcd)
            os.unlink(vcd)
            return interval
        times = [run(n) for n in PASSES]
        per_pass_ns = (times[1] - times[0]) / (PASSES[1] - PASSES[0])
        return per_pass_ns * SYSCLK / 1e9 * (1 - self.console_load)

    def basic_pass_counts(self, setup, body):
        def run(n):
            path = os.path.join(self.tmp, f"work-{abs(hash((setup, body)))}-{n}.bas")
            with open(path, "w") as f:
                f.write(f"{setup} for i = 1 to {n} {{ {body} }} ;")
            return self.host_costs("work", path)
        counts = [run(n) for n in PASSES]
        kinds = [name for name, _ in self.kinds]
        return {k: (counts[1][k] - counts[0][k]) / (PASSES[1] - PASSES[0]) for k in kinds}

    def interpreter(self):
        self.console_load = self.interrupt_load("basic_console")
        counts = list(self.pool.map(lambda b: self.basic_pass_counts(*b), BASIC_BODIES))
        targets = list(self.pool.map(lambda b: self.basic_pass_cycles(*b), BASIC_BODIES))
        # The interpreter's kinds are those the bodies do, in the list's order.
        fitted = [name for name, _ in self.kinds if any(c[name] for c in counts)]
        rows = [[c[k] for k in fitted] for c in counts]
        fit = nonnegative_least_squares(rows, targets)
        off = [(sum(a * x for a, x in zip(row, fit)) - t) / t for row, t in zip(rows, targets)]
        print("calibrate: the interpreter's bodies, image cycles a pass, host model, residual")
        for (setup, body), t, o in zip(BASIC_BODIES, targets, off):
            print(f"  {t:8.1f} {t * (1 + o):8.1f} {o:+6.1%}  {body}")
        for j, (kind, value) in enumerate(zip(fitted, fit)):
            uses = [i for i, r in enumerate(rows) if r[j]]
            worst = max(uses, key=lambda i: abs(off[i]))
            rms = (sum(off[i] ** 2 for i in uses) / len(uses)) ** 0.5
            self.set(kind, value,
                     f"fit to {len(BASIC_BODIES)} BASIC loop bodies that vary one factor at a time, in basic_console "
                     f"on the image (cycles a pass, interrupts taken out): {len(uses)} bodies do it, residual "
                     f"{rms:.1%} rms, worst {off[worst]:+.1%} ('{BASIC_BODIES[worst][1]}')")

    def early_step(self):
        source = open(os.path.join(os.path.dirname(__file__), "..", "apps", "basic", "basic.cpp")).read()
        program = re.search(r'const char program\[\d+\] =\s*"([^"]*)"', source).group(1)
        # Its delay ends at the same millisecond on both targets; the steps
        # that differ are those of the rest.
        program = re.sub(r"delay\s*\(?\s*\d+\s*\)?\s*;", "", program)
        path = os.path.join(self.tmp, "early.bas")
        with open(path, "w") as f:
            f.write(program)
        steps = self.host_costs("work", "--early", path)["EarlyStep"]
        image_ms = self.early_benchmark_ms("board")
        host_ms = self.early_benchmark_ms("host", EarlyStep=0)
        self.set("EarlyStep", (image_ms - host_ms) * (SYSCLK / 1000) / steps,
                 f"basic_console_early's benchmark: {image_ms} ms on the image over {steps} statement-thread calls, "
                 f"less the host's {host_ms} ms without them")

    def early_benchmark_ms(self, target, **changes):
        if target == "board":
            out, _ = self.board("basic_console_early", "", 8)
        else:
            run = subprocess.run([os.path.join(self.host_bin, "basic_console_early"), "--fast", "--run-for=8"],
                                 stdin=subprocess.DEVNULL, capture_output=True, timeout=600,
                                 env=self.host_env(**changes))
            out = run.stdout.decode(errors="replace").replace("\r", "")
        m = re.search(r"done\n+(\d+)\n", out)
        if not m:
            sys.exit(f"calibrate: basic_console_early on the {target} printed no benchmark time")
        return int(m.group(1))

    def drawing(self):
        """sched_demo's drawing on the image against the host's cycles for the same calls."""
        prof = self.profile("sched_demo", "", 6)
        glyph = prof.self_per_call(DRAW_CHAR) + prof.self_per_call(WRITE_CHAR)
        self.set("Glyph", glyph, f"sched_demo on the image: tft_write and tft_drawChar's own cycles, {glyph:.0f} a "
                                 f"character over {prof.calls[DRAW_CHAR]} characters")
        self.set("CircleWalk", prof.self_per_call(FILL_CIRCLE_HELPER),
                 f"sched_demo on the image: tft_fillCircleHelper's own cycles a call "
                 f"({prof.calls[FILL_CIRCLE_HELPER]} calls, radii 1 and 4)")
        shape_calls = sum(prof.calls[f] for f in SHAPES)
        shape = sum(prof.self[f] for f in SHAPES) / shape_calls
        self.set("Shape", shape, f"sched_demo on the image: tft_fillCircle and tft_fillRoundRect's own cycles, "
                                 f"{shape:.1f} a call over {shape_calls} calls")
        # A character's size-2 cells are 2 x 2 boxes, its size-1 cells pixels,
        # each taken with the tone's samples that cut into it on both targets:
        # how much of a sample the wire's waits hide depends on where the
        # work falls between the frames, so a call's cycles without the
        # samples would leave the host's drawing short by what its waits hide.
        # The waits on the wire and on the core timer (which counts every two
        # cycles) make the host's cycles no straight line of the costs: from
        # nothing, step to where the host's call takes the image's, each step
        # the shortfall less the samples' share of the time.
        load = self.interrupt_load("sched_demo")
        for name, callee, key, what in (("BoxFrames", FILL_RECT, "box_2x2_cycles", "2 x 2 box"),
                                        ("PixelFrames", DRAW_PIXEL, "pixel_cycles", "pixel")):
            calls, image_each = prof.call_cycles(DRAW_CHAR, callee)
            cost, seen = 0, set()
            while cost not in seen:
                seen.add(cost)
                host = self.host_costs("draw", **{name: cost})
                host_each = host[key] / host["calls"]
                cost = max(0, round(cost + (image_each - host_each) * (1 - load)))
            self.set(name, cost, f"sched_demo on the image: a character's {what} {image_each:.0f} cycles a call "
                                 f"({calls} calls, the tone's samples in them); the host's, the register accesses, "
                                 f"the samples and this, {host_each:.0f}")

    def output(self):
        """A print loop's profile on the image, print_number's own cycles; then a print loop
        with the transmitter off on both targets, for what a byte costs beyond the host's
        register accesses."""
        prof = self.profile("basic_console", f"d\rfor i = 1 to {PRINT_PASSES} {{ print i ; }} ;@b\r", 3)
        digits = sum(len(str(i)) for i in range(1, PRINT_PASSES + 1))
        if prof.calls[PRINT_NUMBER] != PRINT_PASSES:
            sys.exit(f"calibrate: the print loop called print_number {prof.calls[PRINT_NUMBER]} times, "
                     f"not {PRINT_PASSES}")
        self.set("Digit", prof.self[PRINT_NUMBER] / digits,
                 f"basic_console on the image: print_number's own cycles over the {digits} digits of 1 to "
                 f"{PRINT_PASSES}")
        image, host = self.pool.map(lambda host: self.basic_pass_cycles(*PRINT_OFF, host=host, OutputByte=0),
                                    (False, True))
        self.set("OutputByte", (image - host) / PRINT_OFF_BYTES,
                 f"basic_console with UART2's transmitter off, '{PRINT_OFF[1]}' of a ten-digit k: {image:.0f} "
                 f"cycles a pass on the image, less the host's {host:.0f} without it, over its {PRINT_OFF_BYTES} "
                 f"bytes (the transmitter's waits, the line's, hide it at 38400 baud)")

    def sine_table(self):
        prof = self.profile("sched_bench", "", 0.04)
        if prof.calls[TONE_SETUP] != 1:
            sys.exit(f"calibrate: sched_bench's start-up called tone_setup_dac {prof.calls[TONE_SETUP]} times")
        image = prof.inclusive(TONE_SETUP) - prof.in_interrupts(TONE_SETUP)
        host = self.host_costs("tone-setup", SineEntry=0)["tone_setup_cycles"]
        self.set("SineEntry", (image - host) / SINE_ENTRIES,
                 f"sched_bench's start-up on the image: tone_setup_dac's {image:.0f} cycles (sinf in soft float "
                 f"included), less the host's {host} without the table, over its {SINE_ENTRIES} entries")

    def write(self):
        missing = [name for name, _ in self.kinds if name not in self.notes]
        if missing:
            sys.exit(f"calibrate: nothing measures {', '.join(missing)}")
        write_header(self.header, self.kinds, self.costs, self.notes)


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
        """Calls from caller to callee, and their inclusive cycles each, the interrupt routines
        that cut into them included."""
        n, cycles = self.edges.get((caller, callee), (0, 0))
        if not n:
            sys.exit(f"calibrate: the profile shows no call from {caller} to {callee}")
        return n, cycles / n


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


def work_kinds(host_bin):
    """The kinds of work of the table (board/work.h's list), in its order: (Name, what)."""
    run = subprocess.run([os.path.join(host_bin, "host-costs"), "kinds"], capture_output=True, text=True, check=True)
    return [tuple(line.split(" ", 1)) for line in run.stdout.splitlines()]


def write_header(path, kinds, costs, notes):
    lines = [
        "// Generated by scripts/calibrate-time.sh from the chip images on the emulated",
        "// core; do not edit. After a change of the firmware or of the core's cycle",
        "// table (sim/m4k/cycle_costs.h), run the script again. SYSCLK cycles, one a",
        "// kind of work of board/work.h, each with the measurement it comes from.",
        "// None fits to zero: an operator, a division, a block, a parenthesis and an",
        "// outputA showed no cost of their own on the image beyond what they are made",
        "// of (tokens, operands, register writes), so they are no kinds of their own.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace board::work_cost {",
        "",
    ]
    for name, what in kinds:
        lines.append(f"// {what} -- {notes[name]}")
        lines.append(f"constexpr std::uint32_t k{name} = {costs[name]};")
    lines += ["", "}  // namespace board::work_cost", ""]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    if len(sys.argv) != 4:
        print("usage: calibrate_time.py HOST_BIN CHIP_BIN HEADER", file=sys.stderr)
        sys.exit(2)
    cal = Calibration(*sys.argv[1:4])
    # In this order: each step's host runs charge what the steps before it found.
    cal.interrupts()
    cal.thread_call()
    cal.interpreter()
    cal.output()
    cal.sine_table()
    cal.drawing()
    cal.early_step()
    cal.write()
    for name, _ in cal.kinds:
        print(f"calibrate: {name} = {cal.costs[name]}  ({cal.notes[name]})")


if __name__ == "__main__":
    main()
