#!/usr/bin/python3
"""Measures the documents' figures with the built programs and writes them
between their markers.

  readme_figures.py [--speed] [--check] [--chip-log FILE]

Each table sits between `<!-- figures: NAME begin ... -->` and
`<!-- figures: NAME end -->` in the document that shows it. The figures come
from the build itself:
  sizes           docs/flashing.md: the chip build's size lines (--chip-log: its output)
  time-agreement  docs/timing.md: the host build against the chip image (tools/time_agreement.py)
  held-out        README.md, docs/basic.md, docs/timing.md: the held-out BASIC programs' spread
  speed           docs/timing.md: (--speed) sim_speed_bench of the bench preset, nine runs
and each transcript from a run of the programs (tools/doc_transcripts.py):
  first-minutes   README.md: the first console session
  download, error docs/programs.md: a download, list and run; a program's mistake
  scenario        docs/ci.md: the example scenario, as the file holds it
  recording       docs/time-travel.md: a recorded session, its recording and its scenario
  gdb, profile    docs/debugging.md: a debugger session; a profile's head
  reverse         docs/time-travel.md: going back in a debugger session
--check writes nothing and exits 1 when a table differs from its document's.
"""
import argparse
import difflib
import json
import os
import re
import subprocess
import sys

import doc_transcripts

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(ROOT, "build/host/bin")
CHIP = os.path.join(ROOT, "build/chip/bin")
SPEED_BENCH = os.path.join(ROOT, "build/bench/bench/sim_speed_bench")
# The firmware programs, as the build lists them (cmake/programs.cmake).
PROGRAMS = tuple(subprocess.run(["cmake", "-P", os.path.join(ROOT, "cmake/programs.cmake")], stdout=subprocess.PIPE,
                                check=True, text=True).stdout.split())


class Failed(Exception):
    pass


def grouped(n):
    """41704 -> '41 704', the documents' way of writing bytes."""
    return "{:,}".format(n).replace(",", " ")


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


def held_out_spread():
    """The held-out programs' host / image, as the agreement test measures it: one sentence."""
    done = subprocess.run([sys.executable, os.path.join(ROOT, "tools/time_agreement.py"), HOST, CHIP, "--spread"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    if done.returncode != 0 or not done.stdout:
        raise Failed("time_agreement.py --spread exited %d: %s" % (done.returncode, done.stderr.decode()[-300:]))
    return done.stdout.decode().splitlines()


def time_agreement_table():
    """The host build against the image, as the agreement test measures it."""
    done = subprocess.run([sys.executable, os.path.join(ROOT, "tools/time_agreement.py"), HOST, CHIP, "--markdown"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    rows = done.stdout.decode().splitlines()
    if done.returncode != 0 or len(rows) < 3:
        raise Failed("time_agreement.py exited %d: %s" % (done.returncode, done.stderr.decode()[-300:]))
    return rows


# Each row: its label, its speed benchmark, and its HostInstructions case.
SPEED_ROWS = (("`basic_console` with a 440 Hz tone", "BM_BasicConsoleTone", "basic_console_tone"),
              ("`sched_bench` idle", "BM_SchedBenchIdle", "sched_bench_idle"))


def speed_table():
    done = subprocess.run([SPEED_BENCH, "--benchmark_format=json",
                           "--benchmark_filter=BM_(BasicConsoleTone|SchedBenchIdle|HostInstructions)/"],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=3600)
    if done.returncode != 0:
        raise Failed("%s exited %d" % (SPEED_BENCH, done.returncode))
    rate, host_per_guest = {}, {}
    for b in json.loads(done.stdout)["benchmarks"]:
        name = b["run_name"].split("/iterations")[0]  # "BM_SchedBenchIdle/host"
        if b.get("run_type") == "aggregate":
            rate[(name, b["aggregate_name"])] = b["sim_s_per_wall_s"]
        elif name.startswith("BM_HostInstructions/") and "host_per_guest_instruction" in b:
            host_per_guest[name.split("/")[1]] = b["host_per_guest_instruction"]
    runs = json.loads(done.stdout)["benchmarks"][0].get("repetitions", 9)
    rows = ["| simulated s per wall s | host build, median | host build, best run | chip image, median | chip image, best run "
            "| chip image, host instructions per instruction |",
            "|---|---|---|---|---|---|"]
    for label, name, counted in SPEED_ROWS:
        cell = lambda target, agg: "%.3g" % rate[(name + "/" + target, agg)]
        if counted not in host_per_guest:
            raise Failed("no HostInstructions figure for %s (valgrind?)" % counted)
        rows.append("| %s | %s | %s | %s | %s | %.1f |" % (label, cell("host", "median"), cell("host", "max"),
                                                           cell("image", "median"), cell("image", "max"),
                                                           host_per_guest[counted]))
    load = os.getloadavg()[0]
    rows += ["", "From one run of `build/bench/bench/sim_speed_bench` (the `bench` preset), %d runs of each, side by side;"
             " the load average was %.1f on %d cores. The last column is callgrind's count (`HostInstructions`), the"
             " same on any load." % (runs, load, os.cpu_count())]
    return rows


# ---- the documents ----

def replace_block(text, document, name, rows):
    begin = re.search(r"^<!-- figures: %s begin.*-->\n" % re.escape(name), text, re.M)
    end = re.search(r"^<!-- figures: %s end -->$" % re.escape(name), text, re.M)
    if not begin or not end or end.start() < begin.end():
        raise Failed("%s has no markers for %s" % (document, name))
    return text[:begin.end()] + "\n".join(rows) + "\n" + text[end.start():]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--chip-log", required=True, help="the chip build's output, with its size lines")
    parser.add_argument("--speed", action="store_true", help="also the speed table (minutes)")
    parser.add_argument("--check", action="store_true", help="write nothing; exit 1 when a document differs")
    args = parser.parse_args()
    # (document, block, how it is made), in the order they are measured.
    blocks = [("docs/flashing.md", "sizes", lambda: sizes_table(args.chip_log)),
              ("docs/timing.md", "time-agreement", time_agreement_table)]
    spread = []  # measured once, shown in three documents
    for document in ("README.md", "docs/basic.md", "docs/timing.md"):
        blocks.append((document, "held-out", lambda: spread or spread.extend(held_out_spread()) or spread))
    if args.speed:
        blocks.append(("docs/timing.md", "speed", speed_table))
    blocks += [("README.md", "first-minutes", doc_transcripts.first_minutes),
               ("docs/programs.md", "download", doc_transcripts.download_session),
               ("docs/programs.md", "error", doc_transcripts.error_session),
               ("docs/ci.md", "scenario", doc_transcripts.example_scenario),
               ("docs/time-travel.md", "recording", doc_transcripts.recorded_session),
               ("docs/debugging.md", "gdb", doc_transcripts.gdb_session),
               ("docs/debugging.md", "profile", doc_transcripts.profile_sample),
               ("docs/time-travel.md", "reverse", doc_transcripts.reverse_session),
               ("docs/coverage.md", "totals", doc_transcripts.coverage_totals),
               ("docs/coverage.md", "budget", doc_transcripts.budget_scenario),
               ("docs/coverage.md", "budget-failing", doc_transcripts.failing_budget)]
    old, new = {}, {}
    try:
        for document, name, make in blocks:
            if document not in old:
                old[document] = new[document] = open(os.path.join(ROOT, document)).read()
            new[document] = replace_block(new[document], document, name, make())
    except (Failed, doc_transcripts.Failed, OSError, subprocess.TimeoutExpired) as failure:
        print("readme-figures: %s" % failure, file=sys.stderr)
        return 1
    differing = [document for document in old if new[document] != old[document]]
    if args.check:
        for document in differing:
            sys.stdout.writelines(difflib.unified_diff(
                old[document].splitlines(True), new[document].splitlines(True), document, "measured"))
            print("readme-figures: %s differs from what the build measures" % document, file=sys.stderr)
        if differing:
            return 1
        print("readme-figures: %s agree with the build" % ", ".join(old))
        return 0
    for document in differing:
        with open(os.path.join(ROOT, document), "w") as f:
            f.write(new[document])
    for document in old:
        print("readme-figures: %s %s" % (document, "renewed" if document in differing else "already agrees"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
