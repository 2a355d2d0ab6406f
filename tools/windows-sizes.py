#!/usr/bin/env python3
"""The size report of the Windows programs: section sizes and where the bytes come from.

    windows-sizes.py EXE [EXE ...]

For each executable: its sections as the cross toolchain's objdump gives them,
the sum of all but the resources (.rsrc), and that sum split by origin from
the linker's map beside it (EXE without .exe, plus .map):
  engine    the engine's folders (module/, replay/, mixer/, player/ and
            the song interface api/) or, in a program linked against it,
            the engine library libxmloop.a
  system    our layers on the system: platform/, system/, libxmloop_player.a
  program   the program's own objects
  runtime   everything else the linker brought: the C and C++ runtimes,
            libgcc, the start-up code, import stubs
The origins count the input sections the map lists; alignment padding
between them is left out, so they add up to a little less than the sections.
"""

import os
import re
import subprocess
import sys

OBJDUMP = "x86_64-w64-mingw32-objdump"
ENGINE_FOLDERS = ("/module/", "/replay/", "/mixer/", "/player/", "/api/")
SYSTEM_FOLDERS = ("/platform/", "/system/")


def sections(exe):
    """(name, size) of every section, in file order."""
    out = subprocess.run([OBJDUMP, "-h", exe], capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        fields = line.split()
        if len(fields) >= 7 and fields[0].isdigit():
            found.append((fields[1], int(fields[2], 16)))
    return found


def origin(source):
    if "libxmloop.a(" in source:
        return "engine"
    if "libxmloop_player.a(" in source:
        return "system"
    if source.endswith(".obj") and "(" not in source:
        # After the target's object folder: the source's path from the
        # target's own folder, each "__/" a step up from it.
        relative = re.sub(r"^.*\.dir/", "", source.replace("\\", "/"))
        if not relative.startswith("__/"):
            return "program"
        path = "/" + re.sub(r"^(__/)+", "", relative)
        if any(path.startswith(folder) for folder in ENGINE_FOLDERS):
            return "engine"
        if any(path.startswith(folder) for folder in SYSTEM_FOLDERS):
            return "system"
        return "program"
    return "runtime"


INPUT = re.compile(r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def origins(map_path):
    """Bytes per origin over the output sections other than .rsrc and the debug ones."""
    totals = dict.fromkeys(("engine", "system", "program", "runtime"), 0)
    with open(map_path, errors="replace") as file:
        lines = file.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("Linker script and memory map"))
    output = None
    pending = None  # an input section name on its own line
    for line in lines[start + 1:]:
        if line and not line[0].isspace():
            output = line.split()[0]
            pending = None
            continue
        counted = output is not None and output.startswith(".") and output != ".rsrc" \
            and not output.startswith(".debug")
        match = INPUT.match(line)
        if match and (match.group(1) or pending):
            name = match.group(1) or pending
            pending = None
            if counted and not name.startswith("*"):
                totals[origin(match.group(3).strip())] += int(match.group(2), 16)
            continue
        stripped = line.strip()
        pending = stripped if line.startswith(" ") and not line.startswith("  ") and len(stripped.split()) == 1 \
            else None
    return totals


def report(exe):
    found = sections(exe)
    code_and_data = sum(size for name, size in found if name != ".rsrc")
    print(f"{exe}: {os.path.getsize(exe):,} bytes; {code_and_data:,} of code and data besides the resources")
    print("  " + "  ".join(f"{name} {size:,}" for name, size in found))
    map_path = os.path.splitext(exe)[0] + ".map"
    if os.path.exists(map_path):
        totals = origins(map_path)
        print("  from: " + "  ".join(f"{name} {size:,}" for name, size in totals.items()))


def main():
    if len(sys.argv) < 2:
        print(__doc__.strip().split("\n\n")[1].strip(), file=sys.stderr)
        return 2
    for exe in sys.argv[1:]:
        if not os.path.exists(exe):
            print(f"windows-sizes: {exe} does not exist (make windows builds it)", file=sys.stderr)
            return 1
        report(exe)
    return 0


if __name__ == "__main__":
    sys.exit(main())
