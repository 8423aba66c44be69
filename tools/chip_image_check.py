#!/usr/bin/env python3
"""Checks a linked chip image and prints its size line.

  chip_image_check.py [--map FILE --link-dir DIR --stack-bounds FILE] IMAGE.elf
  chip_image_check.py --explain build/chip/bin/PROGRAM.elf


Checks, each of which fails the build with a message naming what is wrong:
  load/run   every loaded section sits in real flash at the physical alias of
             its run address (.data: its image in program flash, where the
             reset routine copies it from); the reset entry is at 0xBFC00000
  vectors    the general exception entry is at EBase + 0x180; every
             interrupt routine (BOARD_ISR) has at EBase + 0x200 + 32 n a
             jump to it; every priority the firmware gives a vector
             (ipc_priority_bits) is the level its routine is built for
  fpu        no instruction of the floating-point unit, which the M4K lacks
  stack      the deepest call chain from reset, with the interrupt routines of
             each level on top, leaves at least 4 KB of the RAM above .bss
The stack check needs the link map and the compiler's call graphs
(-fcallgraph-info=su, one .ci file beside each object); without --map it is
skipped. --explain prints the deepest chain; it finds the map beside the
image, the directory the link ran in under the build directory and the
repository's runtime/stack_bounds.txt unless told.
"""
import argparse
import glob
import os
import re
import struct
import subprocess
import sys

# The set-up installs pyelftools for Debian's own interpreter; another python3
# first on PATH (a pyenv, a virtual environment) hands over to it.
DEBIAN_PYTHON = "/usr/bin/python3"
try:
    from elftools.common.exceptions import ELFError
    from elftools.elf.elffile import ELFFile
    from elftools.elf.sections import SymbolTableSection
except ImportError:
    if os.path.exists(DEBIAN_PYTHON) and os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON):
        os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
    sys.exit("chip_image_check.py: pyelftools is missing (scripts/setup.sh installs python3-pyelftools)")

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

PROGRAM_FLASH = (0x1D000000, 0x20000)
BOOT_FLASH = (0x1FC00000, 0xC00)
RAM = (0x00000000, 0x8000)
RESET_ADDRESS = 0xBFC00000
GENERAL_EXCEPTION_OFFSET = 0x180
VECTOR_OFFSET = 0x200
VECTOR_SPACING = 32
STACK_MARGIN = 4096
SHF_ALLOC = 0x2
SHF_EXECINSTR = 0x4

# Opcodes of the floating-point unit: COP1, COP1X, LWC1, LDC1, SWC1, SDC1.
FPU_OPCODES = {0x11: "cop1", 0x13: "cop1x", 0x31: "lwc1", 0x35: "ldc1", 0x39: "swc1", 0x3D: "sdc1"}


class CheckFailed(Exception):
    pass


def physical(address):
    return address & 0x1FFFFFFF


def inside(address, size, region):
    start, length = region
    return start <= address and address + size <= start + length


class Image:
    def __init__(self, path):
        self.path = path
        self.file = open(path, "rb")
        self.elf = ELFFile(self.file)
        self.sections = [s for s in self.elf.iter_sections()]
        self.segments = [s for s in self.elf.iter_segments() if s["p_type"] == "PT_LOAD"]
        self.symbols = {}
        self.functions = {}  # address -> name
        self.function_sizes = {}
        symtab = self.elf.get_section_by_name(".symtab")
        if not isinstance(symtab, SymbolTableSection):
            raise CheckFailed("the image has no symbol table")
        for sym in symtab.iter_symbols():
            if sym.name:
                self.symbols.setdefault(sym.name, sym["st_value"])
            if sym["st_info"]["type"] == "STT_FUNC" and sym.name:
                self.functions.setdefault(sym["st_value"], sym.name)
                self.function_sizes[sym.name] = sym["st_size"]

    def section(self, name):
        return self.elf.get_section_by_name(name)

    def load_address(self, section):
        for seg in self.segments:
            start = seg["p_vaddr"]
            if start <= section["sh_addr"] < start + max(seg["p_memsz"], 1):
                return section["sh_addr"] - start + seg["p_paddr"]
        return None

    def words_at(self, address, count):
        for s in self.sections:
            if s["sh_type"] == "SHT_NOBITS" or not (s["sh_flags"] & SHF_ALLOC):
                continue
            start = s["sh_addr"]
            if start <= address and address + 4 * count <= start + s["sh_size"]:
                data = s.data()[address - start: address - start + 4 * count]
                return list(struct.unpack("<%dI" % count, data))
        return None

    def code_sections(self):
        return [s for s in self.sections if s["sh_flags"] & SHF_EXECINSTR and s["sh_type"] != "SHT_NOBITS"]

    def symbol(self, name):
        if name not in self.symbols:
            raise CheckFailed("the image has no symbol %s" % name)
        return self.symbols[name]


# ---- load/run ----

def check_load_addresses(image):
    problems = []
    if image.elf.header["e_entry"] != RESET_ADDRESS:
        problems.append("entry point 0x%08x is not the reset address 0x%08x" % (image.elf.header["e_entry"], RESET_ADDRESS))
    loaded = []
    for s in image.sections:
        if not (s["sh_flags"] & SHF_ALLOC) or s["sh_size"] == 0:
            continue
        vma, size = s["sh_addr"], s["sh_size"]
        if s["sh_type"] == "SHT_NOBITS":
            if not inside(physical(vma), size, RAM):
                problems.append("%s (0x%08x, %d bytes) is not in RAM" % (s.name, vma, size))
            continue
        lma = image.load_address(s)
        if lma is None:
            problems.append("%s is in no loaded segment" % s.name)
            continue
        if not (inside(lma, size, PROGRAM_FLASH) or inside(lma, size, BOOT_FLASH)):
            problems.append("%s loads at 0x%08x (%d bytes), outside the chip's flash" % (s.name, lma, size))
        if inside(physical(vma), size, RAM):
            # Runs in RAM: the reset routine copies it from _data_load.
            if s.name == ".data":
                source = image.symbol("_data_load")
                if physical(source) != lma or image.symbol("_data_start") != vma:
                    problems.append(".data loads at 0x%08x but the reset routine copies 0x%08x to 0x%08x"
                                    % (lma, physical(source), image.symbol("_data_start")))
                if lma % 4:
                    problems.append(".data's flash image at 0x%08x is not word-aligned" % lma)
            else:
                problems.append("%s runs in RAM but nothing copies it there" % s.name)
        elif lma != physical(vma):
            problems.append("%s runs at 0x%08x but loads at 0x%08x, not its physical alias 0x%08x"
                            % (s.name, vma, lma, physical(vma)))
        loaded.append((lma, size, s.name))
    loaded.sort()
    for (a, n, name), (b, _, other) in zip(loaded, loaded[1:]):
        if a + n > b:
            problems.append("%s and %s overlap in flash at 0x%08x" % (name, other, b))
    if not any(lma == physical(RESET_ADDRESS) for lma, _, _ in loaded):
        problems.append("nothing is loaded at the reset address")
    if problems:
        raise CheckFailed("load/run: " + "; ".join(problems))


# ---- vectors and priorities ----

def records(image, name, fields):
    section = image.section(name)
    if section is None:
        return []
    data = section.data()
    size = 4 * fields
    return [struct.unpack("<%dI" % fields, data[i:i + size]) for i in range(0, len(data) - size + 1, size)]


def jump_target(word, address, opcodes=(0x02,)):
    if word >> 26 not in opcodes:  # j (and jal where asked)
        return None
    return ((address + 4) & 0xF0000000) | ((word & 0x03FFFFFF) << 2)


def check_vectors(image):
    problems = []
    ebase = image.symbol("_ebase")
    if image.symbols.get("chip_general_exception") != ebase + GENERAL_EXCEPTION_OFFSET:
        problems.append("the general exception entry is not at EBase + 0x180")
    routines = {}
    for vector, level, routine in records(image, ".board.isr", 3):
        name = image.functions.get(routine, "0x%08x" % routine)
        if vector in routines and routines[vector][1] != routine:
            problems.append("vector %d has two routines" % vector)
        routines[vector] = (level, routine)
        slot = ebase + VECTOR_OFFSET + VECTOR_SPACING * vector
        words = image.words_at(slot, 2)
        if words is None:
            problems.append("vector %d (0x%08x) is not in the image" % (vector, slot))
        elif jump_target(words[0], slot) != routine or words[1] != 0:
            problems.append("vector %d at 0x%08x does not jump to %s" % (vector, slot, name))
    for vector, level in records(image, ".board.ipc", 2):
        if vector not in routines:
            problems.append("vector %d is given priority %d but has no interrupt routine" % (vector, level))
        elif routines[vector][0] != level:
            name = image.functions.get(routines[vector][1], "?")
            problems.append("vector %d is given priority %d but %s is built for level %d"
                            % (vector, level, name, routines[vector][0]))
    if problems:
        raise CheckFailed("vectors: " + "; ".join(problems))
    return routines


# ---- floating-point instructions ----

def instructions(section):
    data = section.data()
    base = section["sh_addr"]
    for i in range(0, len(data) - 3, 4):
        yield base + i, struct.unpack_from("<I", data, i)[0]


def check_no_fpu(image):
    hits = []
    for section in image.code_sections():
        for address, word in instructions(section):
            opcode = word >> 26
            if opcode in FPU_OPCODES or (opcode == 0 and (word & 0x3F) == 0x01):  # movf/movt
                hits.append("0x%08x (%s)" % (address, FPU_OPCODES.get(opcode, "movci")))
    if hits:
        raise CheckFailed("fpu: floating-point instructions at %s%s" % (", ".join(hits[:8]), " ..." if len(hits) > 8 else ""))


# ---- stack ----

class CallGraph:
    """Frames and calls of the functions linked into one image."""

    def __init__(self):
        self.frames = {}  # node title -> bytes
        self.calls = {}   # node title -> set of titles
        self.globals = {}  # plain symbol -> title (for locals, "file:symbol")

    def read_ci(self, path):
        with open(path) as f:
            text = f.read()
        for title, label in re.findall(r'node: \{ title: "([^"]+)" label: "([^"]*)"', text):
            match = re.search(r"\\n(\d+) bytes \(([^)]*)\)", label)
            if not match:
                continue  # a function defined elsewhere
            if "dynamic" in match.group(2) and "bounded" not in match.group(2):
                raise CheckFailed("stack: %s has a frame of unbounded size" % title)
            frame = int(match.group(1))
            self.frames[title] = max(frame, self.frames.get(title, 0))
            self.calls.setdefault(title, set())
            self.globals.setdefault(title.rsplit(":", 1)[-1], title)
        for source, target in re.findall(r'edge: \{ sourcename: "([^"]+)" targetname: "([^"]+)"', text):
            self.calls.setdefault(source, set()).add(target.lstrip("*"))


def linked_objects(map_path, link_dir):
    objects = []
    with open(map_path) as f:
        text = f.read()
    for line in text.splitlines():
        member = re.match(r"^(\S+\.a)\(([^)]+)\)$", line)
        if member:
            archive = os.path.normpath(os.path.join(link_dir, member.group(1)))
            library = re.sub(r"^lib", "", os.path.basename(archive)[:-2])
            stem = re.sub(r"\.obj$|\.o$", "", member.group(2))
            found = glob.glob(os.path.join(os.path.dirname(archive), "CMakeFiles", library + ".dir", "**", stem + ".ci"),
                              recursive=True)
            objects.append((member.group(0), found[0] if found else None))
        loaded = re.match(r"^LOAD (\S+\.o(bj)?)$", line)
        if loaded:
            path = os.path.normpath(os.path.join(link_dir, loaded.group(1)))
            objects.append((path, re.sub(r"\.obj$|\.o$", "", path) + ".ci"))
    return objects


def decode_code(image, start, size):
    """Direct call targets, whether it calls indirectly, and its frame, from the code."""
    targets, indirect, frame = set(), False, 0
    for section in image.code_sections():
        base = section["sh_addr"]
        if not (base <= start < base + section["sh_size"]):
            continue
        previous = 0
        for address, word in instructions(section):
            if not (start <= address < start + size):
                continue
            loads_sp = previous >> 26 == 0x0F and (previous >> 16) & 31 == 29  # lui sp: setting sp, not a frame
            previous = word
            opcode = word >> 26
            if opcode in (0x02, 0x03):  # j, jal
                target = jump_target(word, address, (0x02, 0x03))
                if opcode == 0x03 or not (start <= target < start + size):
                    targets.add(target)
            elif opcode == 0 and (word & 0x3F) == 0x09:  # jalr
                indirect = True
            elif opcode == 0x09 and (word >> 21) & 31 == 29 and (word >> 16) & 31 == 29 and not loads_sp:
                imm = word & 0xFFFF
                if imm & 0x8000:
                    frame += 0x10000 - imm
    return targets, indirect, frame


def address_taken(image):
    """Functions whose address the program forms in code or keeps in data: the targets an indirect call may reach."""
    taken = set()
    starts = image.functions
    for s in image.sections:
        if s["sh_type"] == "SHT_NOBITS" or not (s["sh_flags"] & SHF_ALLOC):
            continue
        if s.name in (".reset", ".bev_exception", ".debug_exception", ".exception_vectors"):
            continue  # start-up and exception entries are not called through pointers
        if s["sh_flags"] & SHF_EXECINSTR:
            upper = {}
            for address, word in instructions(s):
                opcode, rs, rt = word >> 26, (word >> 21) & 31, (word >> 16) & 31
                if opcode == 0x0F:  # lui
                    upper[rt] = (word & 0xFFFF) << 16
                elif opcode in (0x09, 0x0D) and rs in upper:  # addiu / ori
                    low = word & 0xFFFF
                    if opcode == 0x09 and low & 0x8000:
                        low -= 0x10000
                    value = (upper[rs] + low) & 0xFFFFFFFF if opcode == 0x09 else upper[rs] | low
                    if value in starts:
                        taken.add(starts[value])
        else:
            data = s.data()
            for i in range(0, len(data) - 3, 4):
                value = struct.unpack_from("<I", data, i)[0]
                if value in starts:
                    taken.add(starts[value])
    return taken


def read_bounds(path):
    bounds = []
    if not path:
        return bounds
    with open(path) as f:
        lines = f.readlines()
    for number, line in enumerate(lines, 1):
        line = line.split("#", 1)[0].split()
        if not line:
            continue
        if len(line) < 2 or not line[0].isdigit():
            raise CheckFailed("stack: %s:%d: want a depth and the functions of one recursion" % (path, number))
        bounds.append((int(line[0]), line[1:]))
    return bounds


def strongly_connected(nodes, calls):
    index, low, on_stack, stack, result, counter = {}, {}, set(), [], [], [0]

    def visit(root):
        work = [(root, iter(sorted(calls.get(root, ()))))]
        index[root] = low[root] = counter[0]
        counter[0] += 1
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            advanced = False
            for child in children:
                if child not in index:
                    index[child] = low[child] = counter[0]
                    counter[0] += 1
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(calls.get(child, ())))))
                    advanced = True
                    break
                if child in on_stack:
                    low[node] = min(low[node], index[child])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == node:
                        break
                result.append(group)

    for n in sorted(nodes):
        if n not in index:
            visit(n)
    return result


def stack_usage(image, map_path, link_dir, bounds_path, routines, explain=False):
    graph = CallGraph()
    for member, ci in linked_objects(map_path, link_dir):
        if ci and os.path.exists(ci):
            graph.read_ci(ci)
    # Functions with no call graph of their own (the assembly start-up and
    # exit) are read from the code.
    taken = address_taken(image)

    def title_of(symbol):
        if symbol in graph.frames:
            return symbol
        candidates = [t for t in graph.frames if t.rsplit(":", 1)[-1] == symbol]
        return max(candidates, key=lambda t: graph.frames[t]) if candidates else symbol

    indirect_targets = {title_of(name) for name in taken}
    pending = ["chip_start"] + [image.functions[r] for _, r in routines.values()]
    seen = set()
    calls = {}
    while pending:
        node = pending.pop()
        if node in seen:
            continue
        seen.add(node)
        if node in graph.frames:
            out = set()
            for target in graph.calls.get(node, ()):
                out |= indirect_targets if target == "__indirect_call" else {title_of(target)}
        else:
            symbol = node.rsplit(":", 1)[-1]
            if symbol not in image.symbols or symbol not in image.function_sizes:
                raise CheckFailed("stack: no stack figure for %s (called but not in any call graph)" % node)
            targets, indirect, frame = decode_code(image, image.symbols[symbol], image.function_sizes[symbol])
            graph.frames[node] = frame
            out = {title_of(image.functions.get(t, "0x%08x" % t)) for t in targets}
            if indirect:
                out |= indirect_targets
        calls[node] = out
        pending.extend(out - seen)

    bounds = read_bounds(bounds_path)
    depth_of = {}
    groups = strongly_connected(seen, calls)
    group_of = {}
    for group in groups:
        for member in group:
            group_of[member] = tuple(sorted(group))
        recursive = len(group) > 1 or group[0] in calls.get(group[0], ())
        if not recursive:
            continue
        depth = None
        for bound, names in bounds:
            if all(any(n == m or re.search(r"\d%s[A-Z]" % re.escape(n), m) or m.endswith(":" + n) for n in names)
                   for m in group):
                depth = bound
        if depth is None:
            raise CheckFailed("stack: recursion with no bound in %s: %s" % (bounds_path, " ".join(sorted(group))))
        for member in group:
            depth_of[member] = depth

    cost, deepest_exit = {}, {}

    def worst(node):
        group = group_of[node]
        if group in cost:
            return cost[group]
        cost[group] = 0  # cycles are only through the group itself
        inside_frames = sum(graph.frames.get(m, 0) for m in group)
        levels = depth_of.get(node, 1)
        exits = [(worst(t), t) for m in group for t in calls.get(m, ()) if group_of[t] != group]
        deepest = max(exits) if exits else (0, None)
        deepest_exit[group] = deepest[1]
        cost[group] = levels * inside_frames + deepest[0]
        return cost[group]

    def chain(node):
        steps = []
        while node is not None:
            group = group_of[node]
            frames = sum(graph.frames.get(m, 0) for m in group)
            steps.append("%s %d%s" % (" + ".join(demangled(group)), frames,
                                      " x%d" % depth_of[node] if node in depth_of else ""))
            node = deepest_exit[group]
        return steps

    sys.setrecursionlimit(10000)
    thread = worst("chip_start")
    if explain:
        print("deepest chain from reset:\n  " + "\n  ".join(chain("chip_start")))
    per_level = {}
    for level, routine in routines.values():
        per_level[level] = max(per_level.get(level, 0), worst(image.functions[routine]))
    return thread, sum(per_level.values())


def demangled(names):
    """The functions' names as the source spells them (binutils' c++filt); as
    they are where it cannot be run."""
    names = list(names)
    try:
        done = subprocess.run(["c++filt"], input="\n".join(names), stdout=subprocess.PIPE, text=True, check=True)
    except (OSError, subprocess.CalledProcessError):
        return names
    shown = done.stdout.splitlines()
    return shown if len(shown) == len(names) else names


def size_line(image, name, stack=None):
    ram_used = image.symbol("_bss_end") - 0xA0000000
    flash_used = image.symbol("_flash_end") - PROGRAM_FLASH[0]
    line = "%s: flash %d of %d bytes (%.1f%%), RAM %d of %d bytes (.data and .bss)" % (
        name, flash_used, PROGRAM_FLASH[1], 100.0 * flash_used / PROGRAM_FLASH[1], ram_used, RAM[1])
    if stack is not None:
        thread, interrupts = stack
        free = image.symbol("_stack_top") - image.symbol("_bss_end")
        line += ", stack %d (threads %d + interrupts %d) of %d bytes left, margin %d" % (
            thread + interrupts, thread, interrupts, free, free - thread - interrupts)
    return line


def find_link_inputs(parser, args, name):
    """What --explain needs and was not given: the map beside the image, the
    directory the link ran in (where CMake keeps NAME.dir), the bounds file."""
    if not os.path.isfile(args.image):
        parser.error("no such file: %s" % args.image)
    args.map = args.map or os.path.splitext(args.image)[0] + ".map"
    if not os.path.isfile(args.map):
        parser.error("--explain needs the image's link map (--map FILE; %s is not there)" % args.map)
    if not args.link_dir:
        build = os.path.dirname(os.path.dirname(os.path.abspath(args.map)))
        found = glob.glob(os.path.join(build, "**", "CMakeFiles", name + ".dir"), recursive=True)
        if len(found) != 1:
            parser.error("--explain needs the directory the link ran in (--link-dir DIR): no single "
                         "CMakeFiles/%s.dir under %s" % (name, build))
        args.link_dir = os.path.dirname(os.path.dirname(found[0]))
    args.stack_bounds = args.stack_bounds or os.path.join(REPOSITORY, "runtime", "stack_bounds.txt")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("image")
    parser.add_argument("--map", help="the link map of the image")
    parser.add_argument("--link-dir", help="the directory the link ran in (paths in the map are relative to it)")
    parser.add_argument("--stack-bounds", help="the recursion depths the stack figure may count")
    parser.add_argument("--explain", action="store_true", help="print the deepest call chain")
    args = parser.parse_args()
    name = os.path.basename(args.image).rsplit(".", 1)[0]
    if args.explain:
        find_link_inputs(parser, args, name)
    for path in (args.image, args.map, args.stack_bounds):
        if path and not os.path.isfile(path):
            parser.error("no such file: %s" % path)
    try:
        try:
            image = Image(args.image)
        except ELFError as error:
            raise CheckFailed("not an ELF image (%s)" % error)
        check_load_addresses(image)
        routines = check_vectors(image)
        check_no_fpu(image)
        stack = None
        if args.map:
            stack = stack_usage(image, args.map, args.link_dir or os.path.dirname(args.map), args.stack_bounds, routines, args.explain)
            free = image.symbol("_stack_top") - image.symbol("_bss_end")
            if free - sum(stack) < STACK_MARGIN:
                raise CheckFailed("stack: worst case %d bytes leaves %d of the %d bytes above .bss, under the %d-byte margin"
                                  % (sum(stack), free - sum(stack), free, STACK_MARGIN))
        print(size_line(image, name, stack))
    except CheckFailed as failure:
        print("%s: %s: %s" % (os.path.basename(sys.argv[0]), args.image, failure), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
