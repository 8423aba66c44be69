"""The runner's pin traces (--trace=FILE.vcd) read by signal name, as the
file declares them: a pin is found by its name in the file ("RA0_status")
or by its port pin ("RA0"), whatever code the file gives it and whichever
pins --trace-pins chose."""


class MissingSignal(Exception):
    pass


def pin_changes(path, *names):
    """Each named pin's changes after its initial level, as (time in ns, high),
    one list a pin in the order asked. The levels of the $dumpvars block and
    those at time 0 are the initial ones."""
    codes, changes, t, initial = {}, {}, None, False
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "$var" and len(words) >= 5:
                code, name = words[3], words[4]
                codes[name] = codes[name.split("_")[0]] = code
            elif words[0] == "$dumpvars":
                initial = True
            elif words[0] == "$end":
                initial = False
            elif words[0].startswith("#"):
                t = int(words[0][1:])
            elif words[0][0] in "01" and not initial and t:
                changes.setdefault(words[0][1:], []).append((t, words[0][0] == "1"))
    wanted = []
    for name in names:
        if name not in codes:
            raise MissingSignal("%s traces no pin %s" % (path, name))
        wanted.append(changes.get(codes[name], []))
    return wanted
