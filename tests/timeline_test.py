#!/usr/bin/env python3
"""The runner's --timeline, read as a trace viewer reads it: the file is JSON
in the Chrome trace event format with every field the format asks of each
event, on both targets; known events stand at known times (a key at 1.0 s and
the panel's line written after it, the tone's routine every 10.025 us and as
long as --isr-cycles says, a download's bytes on UART2); both targets give the
same decoded traffic; SIGTERM leaves whole JSON; the limit holds; bad values
are refused.

  tests/timeline_test.py HOST_BIN CHIP_BIN EXAMPLES_DIR GUEST_DIR [unittest options]
"""
import json
import os
import pty
import re
import select
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

HOST_BIN = CHIP_BIN = EXAMPLES = GUESTS = ""
CYCLES_PER_US = 40
# The fields the format asks of each kind of event (its "ph").
REQUIRED = {
    "X": {"name", "ph", "ts", "dur", "pid", "tid"},
    "i": {"name", "ph", "ts", "pid", "tid", "s"},
    "C": {"name", "ph", "ts", "pid", "args"},
    "M": {"name", "ph", "pid", "tid", "args"},
}


def command(target, program):
    if target == "host":
        return [os.path.join(HOST_BIN, program)]
    return [os.path.join(HOST_BIN, "board"), os.path.join(CHIP_BIN, program + ".elf")]


def run(target, program, *options, stdin=b""):
    """Runs to its end; the process's result and the timeline's JSON."""
    with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
        path = os.path.join(tmp, "run.json")
        done = subprocess.run(command(target, program) + ["--fast", f"--timeline={path}", *options],
                              input=stdin, capture_output=True, timeout=300)
        with open(path) as f:
            return done, json.load(f)


def events(trace, tid=None, ph=None, name=None):
    return [e for e in trace["traceEvents"]
            if (tid is None or e.get("tid") == tid) and (ph is None or e["ph"] == ph)
            and (name is None or e["name"] == name)]


def track(trace, title):
    """The thread id of the track named `title` (its start)."""
    for e in events(trace, ph="M", name="thread_name"):
        if e["args"]["name"].startswith(title):
            return e["tid"]
    raise AssertionError(f"no track named {title!r}")


class Format(unittest.TestCase):
    def test_every_event_has_the_fields_of_its_kind(self):
        for target in ("host", "image"):
            with self.subTest(target=target):
                done, trace = run(target, "basic_console", "--run-for=1.2", "--keys=1.0:7", stdin=b"t\r")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(trace["displayTimeUnit"], "ns")
                kinds = set()
                for e in trace["traceEvents"]:
                    kinds.add(e["ph"])
                    self.assertLessEqual(REQUIRED[e["ph"]], set(e), e)
                    self.assertIsInstance(e["name"], str)
                    if "ts" in e:
                        self.assertGreaterEqual(e["ts"], 0)
                    if "dur" in e:
                        self.assertGreaterEqual(e["dur"], 0)
                self.assertEqual(kinds, set(REQUIRED))
                self.assertEqual(trace["otherData"]["dropped_events"], "0")


class KnownEvents(unittest.TestCase):
    def test_a_key_at_one_second_and_the_panel_line_after_it(self):
        for target in ("host", "image"):
            with self.subTest(target=target):
                _, trace = run(target, "basic_console", "--run-for=1.5", "--keys=1.0:7:50")
                [key] = events(trace, track(trace, "keypad"), "X")
                # The keypad takes a press at the cycle after the one it is given at.
                self.assertEqual((key["name"], key["dur"]), ("7", 50000.0))
                self.assertIn(key["ts"], (1000000.0, 1000000.025))
                [item] = events(trace, track(trace, "run"), "i", "--keys")
                self.assertEqual((item["ts"], item["args"]["detail"]), (1000000.0, "7"))
                # The keypad thread scans every 30 ms; the console then writes
                # the key's line: a window and its pixels, all after the press.
                panel = track(trace, "SPI1: panel")
                after = [e for e in events(trace, panel, "X") if 1000000 < e["ts"] < 1100000]
                self.assertTrue(any(e["name"].startswith("CASET") for e in after))
                writes = [e for e in after if e["name"].startswith("RAMWR")]
                self.assertTrue(writes)
                self.assertTrue(all(e["args"]["pixels"] > 0 for e in writes))

    def test_the_tone_routine_every_10_025_us_as_long_as_isr_cycles_says(self):
        done, trace = run("image", "basic_console", "--run-for=0.5", "--isr-cycles")
        figure = re.search(r"vector 8: (\d+) entries, ([\d.]+) cycles each", done.stderr.decode())
        tone = events(trace, track(trace, "interrupt vector 8"), "X")
        self.assertEqual({e["name"] for e in tone}, {"Timer2Handler"})
        # The routine still running when the run ended is drawn as far as it got.
        whole = tone[:int(figure.group(1))]
        mean = statistics.fmean(e["dur"] for e in whole) * CYCLES_PER_US
        self.assertAlmostEqual(mean, float(figure.group(2)), delta=0.05)
        starts = [e["ts"] for e in whole]
        self.assertAlmostEqual((starts[-1] - starts[0]) / (len(starts) - 1), 10.025, delta=0.001)
        self.assertAlmostEqual(statistics.median(b - a for a, b in zip(starts, starts[1:])), 10.025, delta=0.3)

    def test_a_download_byte_by_byte_on_uart2(self):
        with open(os.path.join(EXAMPLES, "count.bas"), "rb") as f:
            program = f.read()
        for target in ("host", "image"):
            with self.subTest(target=target):
                _, trace = run(target, "basic_console", "--run-for=1.5", stdin=b"d\r" + program + b"@l\r")
                received = events(trace, track(trace, "UART2 received"), "i")
                got = bytes(e["args"]["byte"] for e in received)
                self.assertEqual(got, b"d\r" + program + b"@l\r")
                times = [e["ts"] for e in received]
                self.assertEqual(times, sorted(times))
                # 38400 8N1 (the divisor makes it 38462): a byte each 260 us at the most.
                self.assertGreaterEqual(min(b - a for a, b in zip(times, times[1:])), 259.9)
                lines = [e["name"] for e in events(trace, track(trace, "UART2 received"), "X")]
                self.assertIn("print 'counted to ' a ;", lines)
                sent = [e["name"] for e in events(trace, track(trace, "UART2 sent"), "X")]
                self.assertIn("for i = 1 to a {", sent)  # the listing


class BothTargets(unittest.TestCase):
    def test_the_same_decoded_traffic_on_both(self):
        runs = {t: run(t, "basic_console", "--run-for=1.2", "--keys=0.5:3", stdin=b"f 440\r")[1]
                for t in ("host", "image")}
        # What may differ at the end of the run: a scan of the keypad, the
        # slices of the last moments.
        margins = {"SPI1: panel": 20, "SPI2: expander": 8, "UART2 sent": 2, "UART2 received": 0, "keypad": 0}
        for title, margin in margins.items():
            with self.subTest(track=title):
                # Which scan of the keypad sees the key depends on the times of
                # each build's turns: the expander's traffic is compared up to it.
                until = 500000 if title == "SPI2: expander" else float("inf")
                names = {t: [e["name"] for e in events(tr, track(tr, title), "X") if e["ts"] < until]
                         for t, tr in runs.items()}
                self.assertTrue(names["image"])
                common = min(len(names["host"]), len(names["image"])) - margin
                self.assertGreater(common, 0)
                self.assertEqual(names["host"][:common], names["image"][:common])
        threads = {t: {e["name"] for e in events(tr, track(tr, "scheduler"), "X")} for t, tr in runs.items()}
        self.assertEqual(threads["host"], threads["image"])
        self.assertIn("protothread_key", threads["image"])
        vectors = {t: {e["name"] for e in tr["traceEvents"] if 10 <= e.get("tid", 0) < 100 and e["ph"] == "X"}
                   for t, tr in runs.items()}
        self.assertEqual(vectors["host"], vectors["image"])
        self.assertEqual(vectors["image"], {"Timer2Handler", "Timer5Handler"})

    def test_the_dac_words_counted_per_second_or_each(self):
        _, counted = run("host", "basic_console", "--run-for=2.5")
        per_second = [e["args"]["value"] for e in events(counted, ph="C", name="DAC words per second")]
        self.assertEqual(len(per_second), 3)
        # 40 MHz / 401, less the periods whose request waited past the next.
        self.assertAlmostEqual(per_second[1], 99751, delta=100)
        self.assertFalse(events(counted, track(counted, "SPI2: DAC"), "X"))
        _, each = run("host", "basic_console", "--run-for=0.2", "--timeline-dac")
        words = events(each, track(each, "SPI2: DAC"), "X")
        self.assertGreater(len(words), 15000)
        self.assertRegex(words[-1]["name"], r"^A \d+$")
        self.assertTrue(events(each, ph="C", name="RB4_dac_cs"))


class Endings(unittest.TestCase):
    def test_sigterm_leaves_whole_json(self):
        for target in ("host", "image"):
            with self.subTest(target=target), \
                    tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
                path = os.path.join(tmp, "run.json")
                # Endless input (NULs, which the console drops): the run goes
                # on until the signal.
                with open("/dev/zero", "rb") as zeros:
                    process = subprocess.Popen(command(target, "basic_console") + ["--fast", f"--timeline={path}"],
                                               stdin=zeros, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
                deadline = time.monotonic() + 60
                while (not os.path.exists(path) or os.path.getsize(path) < 1 << 20) and time.monotonic() < deadline:
                    time.sleep(0.05)
                process.send_signal(signal.SIGTERM)
                self.assertEqual(process.wait(timeout=60), 128 + signal.SIGTERM)
                process.stderr.close()
                with open(path) as f:
                    trace = json.load(f)
                last = events(trace, track(trace, "run"), "i")[-1]
                self.assertEqual(last["name"], f"end: exit status {128 + signal.SIGTERM}")

    def test_a_reset_from_the_menu_goes_on_in_the_same_file(self):
        # The host program starts its runner again; the image runner resets in its process.
        for target in ("host", "image"):
            with self.subTest(target=target):
                self.reset_from_the_menu(target)

    def reset_from_the_menu(self, target):
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
            path = os.path.join(tmp, "run.json")
            # At a terminal, as a person runs it: Ctrl-] r resets, Ctrl-] q quits.
            master, slave = pty.openpty()
            process = subprocess.Popen(command(target, "basic_console") + [f"--timeline={path}"],
                                       stdin=slave, stdout=slave, stderr=slave, close_fds=True)
            os.close(slave)
            seen = b""

            def wait_for(text):
                nonlocal seen
                deadline = time.monotonic() + 60
                while text not in seen and time.monotonic() < deadline:
                    if select.select([master], [], [], 0.1)[0]:
                        seen += os.read(master, 65536)
                self.assertIn(text, seen)
                seen = seen[seen.index(text) + len(text):]

            try:
                wait_for(b"cmd>")
                os.write(master, b"\x1d")
                wait_for(b"> ")
                os.write(master, b"r")
                wait_for(b"cmd>")  # the board started again
                os.write(master, b"\x1d")
                wait_for(b"> ")
                os.write(master, b"q")
                self.assertEqual(process.wait(timeout=60), 0)
            finally:
                process.kill()
                os.close(master)
            with open(path) as f:
                trace = json.load(f)
        notes = [e["name"] for e in events(trace, track(trace, "run"), "i")]
        self.assertEqual(notes, ["start: power-on", "reset", "reset: power-on again", "end: exit status 0"])
        # The second board's times go on from the reset's.
        reset, again = [e["ts"] for e in events(trace, track(trace, "run"), "i")][1:3]
        self.assertEqual(reset, again)
        self.assertEqual(int(trace["otherData"]["events"]), len(trace["traceEvents"]))

    def test_a_timeout_ends_it_whole(self):
        done, trace = run("host", "basic_console", "--timeout=0.3")
        self.assertEqual(done.returncode, 42)
        notes = [e["name"] for e in events(trace, track(trace, "run"), "i")]
        self.assertEqual(notes[-2:], ["note", "end: exit status 42"])

    def test_a_fault_of_the_image_ends_it_whole(self):
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
            path = os.path.join(tmp, "run.json")
            # A fetch from RAM that is not executable: a bus error at once.
            done = subprocess.run([os.path.join(HOST_BIN, "board"), os.path.join(GUESTS, "wild_1.elf"),
                                   f"--timeline={path}", "--run-for=1"], input=b"", capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 1)
            with open(path) as f:
                trace = json.load(f)
        notes = events(trace, track(trace, "run"), "i")
        self.assertEqual([e["name"] for e in notes], ["start: power-on", "note", "end: exit status 1"])
        self.assertIn("general exception", notes[1]["args"]["detail"])

    def test_an_earlier_file_is_written_over_whole(self):
        # A longer file of that name: replaced when it has one name, emptied
        # when another name shares it (which then reads the new timeline).
        for linked in (False, True):
            with self.subTest(linked=linked), tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
                path, other = os.path.join(tmp, "run.json"), os.path.join(tmp, "other.json")
                with open(path, "wb") as f:
                    f.write(b"x" * (8 << 20))
                if linked:
                    os.link(path, other)
                done = subprocess.run(command("host", "basic_console") + ["--fast", f"--timeline={path}",
                                                                          "--run-for=0.1"],
                                      input=b"", capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                for name in (path, other) if linked else (path,):
                    with open(name) as f:
                        trace = json.load(f)
                    self.assertEqual(int(trace["otherData"]["events"]), len(trace["traceEvents"]))

    def test_a_full_disk_is_a_failure_named_with_its_cause(self):
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as tmp:
            path = os.path.join(tmp, "run.json")
            os.symlink("/dev/full", path)
            done = subprocess.run(command("host", "basic_console") + ["--fast", f"--timeline={path}", "--run-for=0.5"],
                                  input=b"", capture_output=True, timeout=60)
        self.assertEqual(done.returncode, 3)
        self.assertIn(f"--timeline: cannot write {path}: No space left on device\n", done.stderr.decode())

    def test_the_limit_holds(self):
        done, trace = run("host", "basic_console", "--run-for=0.5", "--timeline-limit=1000")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(len(trace["traceEvents"]), 1000)
        self.assertIn("limit was reached", trace["traceEvents"][-1]["name"])
        self.assertGreater(int(trace["otherData"]["dropped_events"]), 10000)


class BadValues(unittest.TestCase):
    def test_refused_before_the_run(self):
        cases = [
            (["--timeline-limit=0", "--timeline=x.json"], "--timeline-limit: '0' is not a whole number"),
            (["--timeline-limit=12x", "--timeline=x.json"], "--timeline-limit: '12x' is not a whole number"),
            (["--timeline-limit=-5", "--timeline=x.json"], "--timeline-limit: '-5' is not a whole number"),
            (["--timeline=x.txt"], "--timeline: 'x.txt': the file is a JSON; give a name ending in .json"),
            (["--timeline=/"], "--timeline"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                done = subprocess.run(command("host", "basic_console") + options, input=b"",
                                      capture_output=True, timeout=60)
                self.assertEqual(done.returncode, 2)
                self.assertIn(message, done.stderr.decode())


if __name__ == "__main__":
    HOST_BIN, CHIP_BIN, EXAMPLES, GUESTS = sys.argv[1:5]
    unittest.main(argv=[sys.argv[0]] + sys.argv[5:], verbosity=2)
