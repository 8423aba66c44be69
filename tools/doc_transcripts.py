"""The documents' transcripts, each made by running the built programs as
the text around it says: a console session, a debugger session, a profile.
Each function returns the block's lines (indented as Markdown code)."""
import os
import re
import socket
import subprocess
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HOST = os.path.join(ROOT, "build/host/bin")
CHIP = os.path.join(ROOT, "build/chip/bin")
ESCAPE = re.compile(r"\x1b\[[0-9;]*[A-Za-z]")


class Failed(Exception):
    pass


def code_block(text):
    """Plain text as a Markdown code block: each line indented, no trailing blanks."""
    lines = [line.rstrip() for line in text.splitlines()]
    while lines and not lines[-1]:
        lines.pop()
    return ["    " + line if line else "" for line in lines]


def console_text(raw):
    """The console's bytes as a reader sees them: no terminal codes, no CRs."""
    return ESCAPE.sub("", raw.decode("latin-1")).replace("\r", "")


def run(command, stdin=b"", timeout=120, merged=False):
    """The command's result; MERGED: its standard error in its output, as a terminal shows them."""
    done = subprocess.run(command, input=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT if merged else subprocess.PIPE, timeout=timeout, cwd=ROOT)
    if done.returncode != 0:
        raise Failed("%s exited %d: %s" % (" ".join(command), done.returncode,
                                             (done.stdout if merged else done.stderr).decode()[-300:]))
    return done


def example(name):
    with open(os.path.join(ROOT, "examples", name), "rb") as f:
        return f.read()


def console_session(keys, seconds):
    """basic_console's output for KEYS typed from power-on, from the first prompt on."""
    text = console_text(run([os.path.join(HOST, "basic_console"), "--run-for=%g" % seconds], keys).stdout)
    start = text.find("cmd>")
    if start < 0:
        raise Failed("basic_console showed no prompt: %r" % text[-200:])
    return text[start:]


# ---- the transcripts ----

def first_minutes():
    """The README's first session: the uptime, a tone, a download and a run."""
    return code_block(console_session(b"t\rf 440\rd\r" + example("count.bas") + b"@b 3\r", 3))


def download_session():
    return code_block(console_session(b"d\r" + example("count.bas") + b"@l\rb 3\r", 3))


def error_session():
    return code_block(console_session(b"d\rprint 'one' ;\nprint 1 +;\n@b\rl\r", 3))


def example_scenario():
    """The example scenario file as it is."""
    with open(os.path.join(ROOT, "examples/scenarios/basic_console.yaml")) as f:
        return code_block("# examples/scenarios/basic_console.yaml\n" + f.read())


RECORDED_KEYS = b"f 440\r"


def recorded_session():
    """A piped session under --record and --record-scenario: the recording and the scenario as they are written,
    after the commands that made and played them (the replay must give the same console bytes)."""
    program = os.path.join(HOST, "basic_console")
    with tempfile.TemporaryDirectory() as scratch:
        recording, scenario = os.path.join(scratch, "session.rec"), os.path.join(scratch, "session.yaml")
        made = run([program, "--run-for=1.5", "--keys=1:7", "--record=" + recording, "--record-scenario=" + scenario],
                   RECORDED_KEYS).stdout
        if run([program, "--replay=" + recording]).stdout != made:
            raise Failed("the replay of the recorded session showed other console bytes")
        run([program, "--scenario=" + scenario])
        with open(recording) as f:
            lines = f.read().splitlines()
        with open(scenario) as f:
            yaml = f.read()
    # The hashes change with every build of the program: named, not shown.
    shown = [re.sub(r"build-id:[0-9a-f]+", "build-id:(the build ID of build/host/bin/basic_console)", line)
             for line in lines]
    shown = [re.sub(r"^sha256 [0-9a-f]{64}$", "sha256 (the SHA-256 of the lines above)", line) for line in shown]
    commands = ("$ printf 'f 440\\r' | build/host/bin/basic_console --run-for=1.5 --keys=1:7 \\\n"
                "      --record=build/session.rec --record-scenario=build/session.yaml >/dev/null\n"
                "$ cat build/session.rec\n")
    return code_block(commands + "\n".join(shown) + "\n$ cat build/session.yaml\n" + yaml)


GDB_COMMANDS = ("break Timer2Handler", "continue", "bt", "delete", "watch time_tick_millsec", "continue", "stepi",
                "monitor time", "info registers sr cause bad pc", "detach")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Going back in the same session: to the tone routine's entry before, a step
# back, the tick's change undone, and a snapshot of the point reached.
REVERSE_COMMANDS = ("break Timer2Handler", "continue", "continue", "monitor time", "reverse-continue", "monitor time",
                    "stepi", "stepi", "info registers pc sp", "reverse-stepi", "info registers pc sp", "delete",
                    "watch time_tick_millsec", "continue", "reverse-continue", "monitor history",
                    "monitor snapshot build/back.snap", "detach")


def gdb_transcript(commands):
    """gdb-multiarch in batch mode against board --gdb, each command shown at a (gdb) prompt."""
    image = os.path.join(CHIP, "basic_console.elf")
    port = free_port()
    board = subprocess.Popen([os.path.join(HOST, "board"), image, "--gdb=%d" % port, "--run-for=1"],
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=ROOT)
    try:
        if b"waiting for a debugger" not in board.stderr.readline():
            raise Failed("board --gdb did not wait for a debugger")
        command = ["gdb-multiarch", "-batch", "-nx", "-ex", "set pagination off", "-ex", "set confirm off",
                   "-ex", "set width 0", "-ex", "echo (gdb) target remote :3333\\n",
                   "-ex", "target remote 127.0.0.1:%d" % port]
        for c in commands:
            command += ["-ex", "echo (gdb) %s\\n" % c, "-ex", c]
        text = run(command + [image], merged=True).stdout.decode()
    finally:
        board.stderr.close()
        if board.wait(timeout=120) != 0:
            raise Failed("board --gdb exited %d" % board.returncode)
    text = text.replace(ROOT + "/", "")
    # Left out as GDB's layout rather than the session's: the blank line
    # before each stop, the detach note.
    text = re.sub(r"\(gdb\) ((reverse-)?continue)\n\n", r"(gdb) \1\n", text)
    text = re.sub(r"\[Inferior 1 \(Remote target\) detached\]\n", "", text)
    return code_block(text)


def gdb_session():
    return gdb_transcript(GDB_COMMANDS)


def reverse_session():
    return gdb_transcript(REVERSE_COMMANDS)


PROFILE_FUNCTIONS = 9


def profile_sample():
    """callgrind_annotate's head over two simulated seconds with a tone, and --isr-cycles' tone line."""
    with tempfile.TemporaryDirectory() as scratch:
        profile = os.path.join(scratch, "callgrind.out.board")
        board = run([os.path.join(HOST, "board"), os.path.join(CHIP, "basic_console.elf"), "--run-for=2",
                     "--send=0:f 440\\r", "--profile=" + profile, "--isr-cycles"])
        annotated = run(["callgrind_annotate", profile]).stdout.decode().splitlines()
    start = next((i for i, line in enumerate(annotated) if "PROGRAM TOTALS" in line), None)
    if start is None:
        raise Failed("callgrind_annotate printed no totals")
    rows = [line for line in annotated[start:] if line.strip()]
    tone = re.search(r"^.*vector 8:.*$", board.stderr.decode(), re.M)
    if not tone:
        raise Failed("board --isr-cycles named no tone vector")
    lines = code_block("\n".join(rows[:4 + PROFILE_FUNCTIONS]))
    return lines + ["", "and the tone routine's line of `--isr-cycles` on standard error:", ""] + code_block(tone.group(0))


def coverage_totals():
    """scripts/coverage.sh's totals over the example runs."""
    out = run([os.path.join(ROOT, "scripts/coverage.sh")], timeout=600).stdout.decode()
    totals = [line.strip() for line in out.splitlines() if re.match(r"^ *(lines|functions|branches)\.*:", line)]
    if len(totals) != 3:
        raise Failed("scripts/coverage.sh printed no totals")
    return code_block("\n".join(totals))


def budget_scenario():
    """basic_console's budget file as it is."""
    with open(os.path.join(ROOT, "examples/scenarios/basic_console.budget.yaml")) as f:
        return code_block("# examples/scenarios/basic_console.budget.yaml\n" + f.read())


def failing_budget():
    """The line of the tone routine's budget with a bound it cannot keep, and the run's status."""
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "tight.yaml")
        with open(path, "w") as f:
            f.write("name: a tight budget\nversion: 1\nsteps:\n  - write-serial: \"f 440\\r\"\n"
                    "  - wait-serial: \"DDS increment\"\n  - expect-cycles: {function: Timer2Handler, max: 200}\n")
        done = subprocess.run([os.path.join(HOST, "board"), os.path.join(CHIP, "basic_console.elf"),
                               "--scenario=" + path], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=120, cwd=ROOT)
    if done.returncode != 1:
        raise Failed("the tight budget ended with status %d" % done.returncode)
    line = done.stderr.decode().strip().splitlines()[-1].replace(path, "tight.yaml")
    return code_block("$ build/host/bin/board build/chip/bin/basic_console.elf --scenario=tight.yaml\n" + line +
                      "\n$ echo $?\n1")

