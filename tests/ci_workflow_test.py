#!/usr/bin/python3
"""docs/ci-workflow.yml does what docs/ci.md says: its steps after the
set-up and the build, run here as the job runs them (bash, in the source
tree, after the build this test runs beside), pass, and its BASIC step
fails on a program with an error.

  ci_workflow_test.py SOURCE_DIR
"""
import os
import subprocess
import sys
import unittest

import yaml

SOURCE = None


class CiWorkflow(unittest.TestCase):
    def steps(self):
        with open(os.path.join(SOURCE, "docs", "ci-workflow.yml")) as f:
            workflow = yaml.safe_load(f)
        (job,) = workflow["jobs"].values()
        return {step.get("name"): step for step in job["steps"]}

    def run_step(self, script):
        return subprocess.run(["bash", "-c", script], cwd=SOURCE, capture_output=True, text=True, timeout=600)

    def test_the_scenario_and_basic_steps_pass(self):
        steps = self.steps()
        self.assertEqual(steps["set-up"]["run"], "scripts/setup.sh --for=run")
        for name in ("scenarios", "a BASIC program fails the job on any error"):
            done = self.run_step(steps[name]["run"])
            self.assertEqual(done.returncode, 0, name + ": " + done.stderr)

    def test_the_basic_step_fails_on_an_error(self):
        script = self.steps()["a BASIC program fails the job on any error"]["run"]
        done = self.run_step(script.replace("$(cat examples/count.bas)", "print 1 / 0 ;"))
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("--fail-text: ' at line ' seen", done.stderr)


if __name__ == "__main__":
    SOURCE = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1] + sys.argv[2:], verbosity=2)
