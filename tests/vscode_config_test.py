#!/usr/bin/python3
"""The editor's ready configuration (.vscode/) does what it says: the task
that starts the board waiting for GDB, and the launch that attaches
gdb-multiarch to the image, run here with the very commands, arguments and
address the two files give (on a free port in place of theirs), reach the
image's main.

  vscode_config_test.py SOURCE_DIR
"""
import json
import os
import re
import socket
import subprocess
import sys
import unittest

SOURCE = None


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class EditorConfiguration(unittest.TestCase):
    def load(self, name):
        with open(os.path.join(SOURCE, ".vscode", name)) as f:
            return json.load(f)

    def expand(self, text, port):
        return text.replace("${workspaceFolder}", SOURCE).replace(":3333", ":%d" % port).replace("=3333", "=%d" % port)

    def test_the_task_starts_the_board_and_the_launch_attaches_gdb_to_the_image(self):
        launch = self.load("launch.json")["configurations"][0]
        tasks = {t["label"]: t for t in self.load("tasks.json")["tasks"]}
        task = tasks[launch["preLaunchTask"]]
        self.assertIn(task.get("dependsOn"), tasks, "the board's task builds first")
        self.assertTrue(task["isBackground"])
        ready = re.compile(task["problemMatcher"]["background"]["endsPattern"])
        port = free_port()
        self.assertIn(":3333", launch["miDebuggerServerAddress"])
        self.assertIn("--gdb=3333", task["args"], "the task and the launch name one port")

        board = subprocess.Popen([self.expand(task["command"], port)] + [self.expand(a, port) for a in task["args"]],
                                 cwd=self.expand(task["options"]["cwd"], port), stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            said = board.stderr.readline()
            self.assertRegex(said, ready, "the task's end pattern is what the board says when it waits")
            gdb = [launch["miDebuggerPath"], "-batch", "-nx", "-ex", "set confirm off",
                   "-ex", "target remote " + self.expand(launch["miDebuggerServerAddress"], port),
                   "-ex", "break main", "-ex", "continue", "-ex", "bt", "-ex", "kill",
                   self.expand(launch["program"], port)]
            done = subprocess.run(gdb, cwd=self.expand(launch["cwd"], port), capture_output=True, text=True, timeout=120)
            self.assertIn("in _reset ()", done.stdout, done.stdout + done.stderr)
            self.assertRegex(done.stdout, r"#0  main \(\) at .*basic2\.cpp", done.stdout + done.stderr)
            self.assertEqual(board.wait(timeout=60), 137, "gdb's kill ends the run")
        finally:
            if board.poll() is None:
                board.kill()
                board.wait()
            board.stderr.close()


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
