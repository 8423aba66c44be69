#!/usr/bin/env python3
"""The chip images as built, and the post-link check on images broken on
purpose: each check must pass the real images and fail its broken one.

  chip_image_test.py BIN_DIR BUILD_DIR SOURCE_DIR
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

from elftools.elf.elffile import ELFFile
from unicorn import UC_ARCH_MIPS, UC_HOOK_CODE, UC_MODE_LITTLE_ENDIAN, UC_MODE_MIPS32, Uc
from unicorn.mips_const import UC_MIPS_REG_A0

PROGRAMS = {  # program: the directory its link ran in
    "basic_console": "apps/basic2",
    "basic_console_early": "apps/basic",
    "sched_demo": "apps/test_sched",
    "sched_bench": "apps/sched_measure",
}
CONFIG_WORDS = [0xFFFFFFFF, 0xFFF9FFD9, 0xFF74CFD9, 0x7FFFFFFB]
BANNER = b"...protothreads 1_3_0 07/18/18..."
U2STA, U2TXREG = 0x1F806210, 0x1F806220  # physical
SPI1STAT, SPI2STAT = 0x1F805810, 0x1F805A10
SFR_BASE, SFR_SIZE = 0x1F800000, 0x100000


def boot(path, instructions=20000000):
    """Runs an image from reset on Unicorn's MIPS32 core over a register file
    that only answers "transmitter idle" and "SPI buffer empty", until the
    start-up banner has gone out on UART2. Returns the UART bytes and a reader
    of RAM words by symbol."""
    with open(path, "rb") as f:
        elf = ELFFile(f)
        symbols = {s.name: s["st_value"] for s in elf.get_section_by_name(".symtab").iter_symbols() if s.name}
        segments = [(s["p_paddr"], s.data()) for s in elf.iter_segments() if s["p_type"] == "PT_LOAD" and s["p_filesz"]]
    uc = Uc(UC_ARCH_MIPS, UC_MODE_MIPS32 | UC_MODE_LITTLE_ENDIAN)
    uc.mem_map(0x1D000000, 0x20000)
    uc.mem_map(0x1FC00000, 0x1000)
    uc.mem_map(0x00000000, 0x8000)
    uart = bytearray()
    stopped = []

    def read(engine, offset, size, data):
        address = SFR_BASE + offset
        return 0x110 if address == U2STA else 0x8 if address in (SPI1STAT, SPI2STAT) else 0

    def write(engine, offset, size, value, data):
        if SFR_BASE + offset == U2TXREG:
            uart.append(value & 0xFF)
            if BANNER in uart:
                engine.emu_stop()

    def halted(engine, address, size, data):
        stopped.append(address)
        engine.emu_stop()

    uc.mmio_map(SFR_BASE, SFR_SIZE, read, None, write, None)
    for address, data in segments:
        uc.mem_write(address, data)
    for halt in ("chip_exit_halt", "chip_exception_halt"):
        uc.hook_add(UC_HOOK_CODE, halted, begin=symbols[halt], end=symbols[halt])
    uc.emu_start(0xBFC00000, 0, count=instructions)

    def ram_words(name, count):
        data = uc.mem_read(symbols[name] & 0x1FFFFFFF, 4 * count)
        return list(struct.unpack("<%di" % count, bytes(data)))

    def call(name, a0=0):
        """Runs from symbol NAME with $a0 = a0 until a halt; returns where it stopped."""
        stopped.clear()
        uc.reg_write(UC_MIPS_REG_A0, a0)
        uc.emu_start(symbols[name], 0, count=1000)
        return [n for n in ("chip_exit_halt", "chip_exception_halt") if symbols[n] in stopped]

    return bytes(uart), stopped, ram_words, call


def host_sine_table():
    """The tone table as the host build computes it, with the host's sinf."""
    libm = ctypes.CDLL(ctypes.util.find_library("m"))
    libm.sinf.restype = ctypes.c_float
    libm.sinf.argtypes = [ctypes.c_float]
    table = []
    for i in range(256):
        angle = ctypes.c_float(ctypes.c_float(ctypes.c_float(float(i)).value * ctypes.c_float(6.283).value).value
                               * 0.00390625).value
        table.append(int(ctypes.c_float(libm.sinf(angle) * ctypes.c_float(2047.0).value).value))
    return table


def read_hex(path):
    """Bytes of an Intel HEX file by physical address."""
    memory, base = {}, 0
    with open(path) as f:
        lines = f.read().split()
    for line in lines:
        count, address, kind = int(line[1:3], 16), int(line[3:7], 16), int(line[7:9], 16)
        data = bytes.fromhex(line[9:9 + 2 * count])
        if kind == 0:
            for i, b in enumerate(data):
                memory[base + address + i] = b
        elif kind == 4:
            base = int.from_bytes(data, "big") << 16
    return memory


class ChipImages(unittest.TestCase):
    def image(self, program):
        return os.path.join(BIN, program + ".elf")

    def check(self, elf, program="sched_bench", bounds=None):
        command = [sys.executable, CHECK, "--map", os.path.join(BIN, program + ".map"),
                   "--link-dir", os.path.join(BUILD, PROGRAMS[program]),
                   "--stack-bounds", bounds or os.path.join(SOURCE, "runtime", "stack_bounds.txt"), elf]
        return subprocess.run(command, capture_output=True, text=True)

    def broken_copy(self, program="sched_bench"):
        path = os.path.join(self.scratch, program + ".elf")
        shutil.copy(self.image(program), path)
        return path

    def patch_word(self, path, address, word=None, section=None, offset_in_section=0):
        with open(path, "r+b") as f:
            elf = ELFFile(f)
            for s in elf.iter_sections():
                if section is not None and s.name == section:
                    position = s["sh_offset"] + offset_in_section
                    break
                if section is None and s["sh_addr"] <= address < s["sh_addr"] + s["sh_size"] and s["sh_type"] != "SHT_NOBITS":
                    position = s["sh_offset"] + address - s["sh_addr"]
                    break
            else:
                self.fail("no section holds 0x%08x" % address)
            f.seek(position)
            f.write(struct.pack("<I", word))

    def symbol(self, path, name):
        with open(path, "rb") as f:
            for sym in ELFFile(f).get_section_by_name(".symtab").iter_symbols():
                if sym.name == name:
                    return sym["st_value"]
        self.fail("no symbol " + name)

    def setUp(self):
        self.scratch = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.scratch)

    # ---- the real images ----

    def test_every_image_passes_and_reports_its_size(self):
        for program in PROGRAMS:
            result = self.check(self.image(program), program)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertRegex(result.stdout, r"^%s: flash \d+ of 131072 bytes .* margin \d+" % program)

    def test_explain_runs_as_a_command_and_names_the_chain_as_the_source_does(self):
        # As a user runs it: the script itself, finding the map and the rest beside the image.
        done = subprocess.run([CHECK, "--explain", self.image("basic_console")], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        chain = done.stdout.split("deepest chain from reset:\n", 1)[1].split("\nbasic_console:")[0]
        self.assertIn("  protothread_serial(pt*) ", chain)
        self.assertIn("ubasic_current::statement()", chain)
        self.assertNotIn("_Z", chain)

    def test_hex_holds_config_words_reset_entry_and_program_flash(self):
        for program in PROGRAMS:
            memory = read_hex(os.path.join(BIN, program + ".hex"))
            words = [int.from_bytes(bytes(memory[0x1FC00BF0 + 4 * i + j] for j in range(4)), "little")
                     for i in range(4)]
            self.assertEqual(words, CONFIG_WORDS, program)
            self.assertIn(0x1FC00000, memory, program + ": no reset entry")
            program_flash = [a for a in memory if 0x1D000000 <= a < 0x1D020000]
            self.assertEqual(min(program_flash), 0x1D000000, program)
            self.assertFalse([a for a in memory if not (0x1D000000 <= a < 0x1D020000 or 0x1FC00000 <= a < 0x1FC00C00)],
                             program + ": bytes outside the chip's flash")

    def test_objdump_shows_no_floating_point_instruction(self):
        for program in PROGRAMS:
            listing = subprocess.run(["mipsel-linux-gnu-objdump", "-d", self.image(program)], capture_output=True,
                                     text=True, check=True).stdout
            self.assertIn("<main>:", listing)
            fpu = [line for line in listing.splitlines() if re.search(r"\$f\d|\bfcc\d|\b(lwc1|swc1|ldc1|sdc1)\b", line)]
            self.assertEqual(fpu, [], program)

    def test_basic_console_uses_well_under_half_the_flash(self):
        used = self.symbol(self.image("basic_console"), "_flash_end") - 0x1D000000
        self.assertLess(used, 0x20000 // 2 * 3 // 4)

    def test_every_image_starts_up_to_its_banner_with_the_hosts_sine_table(self):
        expected = host_sine_table()
        for program in PROGRAMS:
            uart, stopped, ram_words, _ = boot(self.image(program))
            self.assertEqual(stopped, [], program + " stopped")
            self.assertEqual(uart, b"\x1b[2J\x1b[H\x1b[0m\x1b[7m" + BANNER, program)
            self.assertEqual(ram_words("sin_table", 256), expected, program)
            self.assertEqual(ram_words("phase_incr_main", 1), [17179870], program + ": .data not copied")
            self.assertEqual(ram_words("chip_stop_record", 2), [0, 0], program)

    def test_exit_and_exceptions_stop_where_the_stop_record_says(self):
        _, _, ram_words, call = boot(self.image("basic_console"))
        self.assertEqual(call("exit", 3), ["chip_exit_halt"])
        self.assertEqual(ram_words("chip_stop_record", 2), [1, 3])
        self.assertEqual(call("chip_general_exception"), ["chip_exception_halt"])
        self.assertEqual(ram_words("chip_stop_record", 1), [2])

    # ---- each check fails its broken image ----

    def assertFailsWith(self, result, text):
        self.assertNotEqual(result.returncode, 0, result.stdout)
        self.assertIn(text, result.stderr)

    def test_misplaced_rodata_fails_the_load_address_check(self):
        path = self.broken_copy()
        subprocess.run(["mipsel-linux-gnu-objcopy", "--change-section-lma", ".rodata+16", path], check=True,
                       capture_output=True)
        self.assertFailsWith(self.check(path), "load/run: .rodata runs at")

    def test_a_vector_that_jumps_elsewhere_fails_the_vector_check(self):
        path = self.broken_copy()
        slot = self.symbol(path, "_ebase") + 0x200 + 32 * 20  # Timer5
        target = self.symbol(path, "chip_start")
        self.patch_word(path, slot, 0x08000000 | ((target >> 2) & 0x03FFFFFF))
        self.assertFailsWith(self.check(path), "vectors: vector 20 at 0x%08x does not jump to Timer5Handler" % slot)

    def test_another_priority_than_the_routine_level_fails_the_vector_check(self):
        path = self.broken_copy()
        with open(path, "rb") as f:
            records = ELFFile(f).get_section_by_name(".board.ipc").data()
        index = [struct.unpack_from("<I", records, i)[0] for i in range(0, len(records), 8)].index(20)
        self.patch_word(path, 0, 3, section=".board.ipc", offset_in_section=8 * index + 4)
        self.assertFailsWith(self.check(path), "vector 20 is given priority 3 but Timer5Handler is built for level 2")

    def test_a_floating_point_instruction_fails_the_fpu_check(self):
        path = self.broken_copy()
        main = self.symbol(path, "main")
        self.patch_word(path, main, 0x46020000)  # add.s $f0, $f0, $f2
        self.assertFailsWith(self.check(path), "fpu: floating-point instructions at 0x%08x (cop1)" % main)

    def test_too_deep_a_recursion_fails_the_stack_check(self):
        bounds = os.path.join(self.scratch, "bounds.txt")
        with open(bounds, "w") as f:
            f.write("300 expr term factor\n33 statement run_block_body\n")
        self.assertFailsWith(self.check(self.image("basic_console"), "basic_console", bounds), "under the 4096-byte margin")
        with open(bounds, "w") as f:
            f.write("33 statement run_block_body\n")
        self.assertFailsWith(self.check(self.image("basic_console"), "basic_console", bounds), "recursion with no bound")


if __name__ == "__main__":
    BIN, BUILD, SOURCE = sys.argv[1:4]
    CHECK = os.path.join(SOURCE, "tools", "chip_image_check.py")
    unittest.main(argv=sys.argv[:1] + sys.argv[4:], verbosity=2)
