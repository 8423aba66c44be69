#!/usr/bin/python3
"""The tools' VCD reader (tools/vcd.py) finds a pin by its name, not by the
code the file gives it: the same run traced with --trace-pins in another
order gives the same changes of RA0 and RB1, and a pin not traced is an
error that names it.

  vcd_reader_test.py HOST_BIN
"""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import vcd  # noqa: E402

HOST_BIN = None


class VcdReader(unittest.TestCase):
    def trace(self, scratch, name, *pins):
        path = os.path.join(scratch, name)
        args = [os.path.join(HOST_BIN, "sched_demo"), "--run-for=2.5", "--trace=" + path]
        if pins:
            args.append("--trace-pins=" + ",".join(pins))
        subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True, timeout=120)
        return path

    def test_pins_are_found_by_name_whatever_their_code(self):
        with tempfile.TemporaryDirectory(dir=os.environ.get("TEST_TMPDIR")) as scratch:
            whole = self.trace(scratch, "whole.vcd")
            chosen = self.trace(scratch, "chosen.vcd", "RB1", "RA0")
            ra0, rb1 = vcd.pin_changes(whole, "RA0", "RB1_tft_cs")
            self.assertGreaterEqual(len(ra0), 2, "sched_demo toggles RA0 once a second")
            self.assertGreater(len(rb1), 10)
            self.assertEqual(vcd.pin_changes(chosen, "RA0_status", "RB1"), [ra0, rb1])
            with self.assertRaisesRegex(vcd.MissingSignal, "no pin RB4"):
                vcd.pin_changes(chosen, "RB4")


if __name__ == "__main__":
    HOST_BIN = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
