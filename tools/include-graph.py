#!/usr/bin/env python3
"""Draws which top-level folder includes which, and checks that every include
runs down the floors of the layout and that each layer keeps to its own words.

    tools/include-graph.py [--root DIR] [--dot] [--pending TEXT ...]

Prints one line per including folder (the folders it includes, with the
number of #include lines), or a Graphviz drawing with --dot, then one line per
fault, and exits 1 when there is a fault. The faults:
  - an include that runs up the floors (FLOORS, lowest first): a folder may
    include its own floor's files and those of the floors below it;
  - a program (cli/, app/, web/, python/, examples/) including anything but
    the public header: the programs are clients of the library like any other.
    The window program (app/) may also include platform/: our layers for
    the system it is written for (dialogs, embedded resources), which it
    calls on Linux where on Windows it calls the system's own;
  - a folder that includes, or is included, and stands on no floor;
  - two folders that include each other, and longer rounds of folders;
  - a wave-out word anywhere but platform/windows/ and tests/windows/.
A fault whose line contains a text of PENDING or of --pending is printed as
pending and does not fail the check: for a fault that a change on its way
removes. tests/, tools/ and bench/ may include anything: they are not read as
includers (they are still searched for wave-out words).
"""

import argparse
import os
import re
import sys
from collections import defaultdict
from pathlib import Path

# The floors, lowest first, each with its folders. The system services sit
# under the model because every floor of the engine may use them; the
# platform sits on the player, whose device interface it implements, and
# under the interface, which picks the platform's default device.
FLOORS = [
    ("the public header", ("include",)),
    ("the system services", ("system",)),
    ("the model", ("module",)),
    ("the mixer", ("mixer",)),
    ("the replay", ("replay",)),
    ("the song layer", ("song",)),
    ("the player", ("player",)),
    ("the platform", ("platform",)),
    ("the interface", ("api",)),
    ("the programs", ("app", "cli", "web", "python", "examples")),
]
FLOOR_OF = {folder: level for level, (_, folders) in enumerate(FLOORS) for folder in folders}
PROGRAMS = FLOORS[-1][1]
PUBLIC = FLOORS[0][1][0]
# The window program is written for the system's dialog manager and
# resources; on Linux our layers in platform/ stand in for them.
SYSTEM_OF_PROGRAM = {"app": "platform"}
# Today's exceptions, each a text of its faults' lines, until the change that
# removes it lands.
PENDING = []
NOT_INCLUDERS = {"tests", "tools", "bench"}
SOURCE_ENDINGS = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx",
                  ".inl", ".inc", ".ipp", ".m", ".mm", ".rc", ".in"}
SKIPPED_DIRS = {".git", "node_modules", "__pycache__", ".cache"}
# The vocabulary of the Windows wave-out interface, which lives in
# platform/windows/ alone (and in the Windows tests, which drive it).
WAVE_OUT_WORDS = re.compile(
    r"WHDR_|WaveHeader|waveOut|PrepareHeader|UnprepareHeader|WAVEFORMATEX|HWAVEOUT|MMSYSERR")
WAVE_OUT_HOMES = ("platform/windows/", "tests/windows/")
LARGEST_TEXT = 1 << 20
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')


def is_build_tree(path):
    return path.name.startswith("build") or (path / "CMakeCache.txt").exists()


def walk_files(root):
    """Every file below root, as a path relative to it, build trees and
    version-control folders left out."""
    for directory, subdirs, files in os.walk(root):
        here = Path(directory)
        subdirs[:] = sorted(d for d in subdirs
                            if d not in SKIPPED_DIRS and not is_build_tree(here / d))
        for name in sorted(files):
            yield (here / name).relative_to(root)


def resolve(root, includer, name, folders):
    """The top-level folder an include names, or None when it is outside the
    tree (the system's and the libraries' headers)."""
    for base in (includer.parent, Path("."), Path("include")):
        candidate = os.path.normpath(base / name)
        if not candidate.startswith("..") and (root / candidate).is_file():
            parts = Path(candidate).parts
            return parts[0] if len(parts) > 1 else None
    # Not there (yet, or made by the build, like xmloop/version.h): the
    # first part of the name says where it belongs.
    first = Path(name).parts[0]
    if len(Path(name).parts) > 1:
        if first in folders:
            return first
        if (root / "include" / first).is_dir():
            return "include"
    return None


def read_includes(root, files):
    """(includer folder, target folder, where, what) for every include that
    crosses from one top-level folder to another."""
    folders = {p.name for p in root.iterdir() if p.is_dir()}
    for path in files:
        parts = path.parts
        if len(parts) < 2 or parts[0] in NOT_INCLUDERS or path.suffix not in SOURCE_ENDINGS:
            continue
        try:
            text = (root / path).read_text(encoding="utf-8", errors="replace")
        except OSError:
            continue
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1) or match.group(2)
            target = resolve(root, path, name, folders)
            if target and target != parts[0]:
                yield parts[0], target, f"{path.as_posix()}:{number}", name


def find_wave_out_words(root, files, exempt):
    for path in files:
        posix = path.as_posix()
        if posix.startswith(WAVE_OUT_HOMES) or (root / path).resolve() == exempt:
            continue
        try:
            data = (root / path).read_bytes()
        except OSError:
            continue
        if len(data) > LARGEST_TEXT or b"\0" in data:
            continue
        for number, line in enumerate(data.decode("utf-8", "replace").splitlines(), 1):
            word = WAVE_OUT_WORDS.search(line)
            if word:
                yield f"{posix}:{number}: the wave-out word {word.group(0)} outside platform/windows/"


def rounds(edges):
    """Every round of three or more folders (each folder once), starting
    from its smallest name so that each is found once."""
    found = []

    def walk(start, path):
        for target in sorted(edges.get(path[-1], ())):
            if target == start and len(path) >= 3:
                found.append(path + [start])
            elif target > start and target not in path:
                walk(start, path + [target])

    for start in sorted(edges):
        walk(start, [start])
    return found


def floor_fault(source, target):
    """How an include from the folder source into the folder target breaks
    the floors (a function of the included name), or None when it keeps them."""
    if source in PROGRAMS:
        if target == PUBLIC or SYSTEM_OF_PROGRAM.get(source) == target:
            return None
        return lambda what: f"the program {source}/ includes {what}: the programs use only the public header"
    for folder in (source, target):
        if folder not in FLOOR_OF:
            return lambda what, folder=folder: (f"{source}/ includes {what}, and {folder}/ stands on no floor:"
                                                " place it in FLOORS")
    if FLOOR_OF[target] <= FLOOR_OF[source]:
        return None
    below, above = FLOORS[FLOOR_OF[source]][0], FLOORS[FLOOR_OF[target]][0]
    return lambda what: f"{source}/ ({below}) includes {what} of {target}/ ({above}), a floor above it"


def check(root, includes, wave_out_faults):
    edges = defaultdict(dict)  # includer -> target -> [(where, what)]
    for source, target, where, what in includes:
        edges[source].setdefault(target, []).append((where, what))

    def first(source, target):
        where, what = edges[source][target][0]
        return f"{where} includes {what}"

    faults = []  # (line, the arrows it is about)
    for a in sorted(edges):
        for b in sorted(edges[a]):
            if a < b and a in edges.get(b, {}):
                faults.append((f"{a}/ and {b}/ include each other: {first(a, b)}; {first(b, a)}",
                               {(a, b), (b, a)}))
    for cycle in rounds({a: set(t) for a, t in edges.items()}):
        steps = list(zip(cycle, cycle[1:]))
        faults.append((f"a round of includes {' -> '.join(f + '/' for f in cycle)}: "
                       + "; ".join(first(a, b) for a, b in steps), set(steps)))
    for source in sorted(edges):
        for target, places in sorted(edges[source].items()):
            fault = floor_fault(source, target)
            faults += [(f"{where}: {fault(what)}", {(source, target)}) for where, what in places if fault]
    return edges, faults + [(line, set()) for line in wave_out_faults]


def draw(edges, faulty):
    width = max((len(a) for a in edges), default=0)
    for source in sorted(edges):
        targets = ", ".join(f"{t} {len(p)}" for t, p in sorted(edges[source].items()))
        print(f"{source:<{width}} -> {targets}")


def draw_dot(edges, faulty):
    print("digraph includes {")
    print("  rankdir=TB; node [shape=box];")
    for source in sorted(edges):
        for target, places in sorted(edges[source].items()):
            colour = ", color=red, fontcolor=red" if (source, target) in faulty else ""
            print(f'  "{source}" -> "{target}" [label="{len(places)}"{colour}];')
    print("}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", type=Path, default=Path(__file__).resolve().parent.parent,
                        help="the source tree (default: the one this script is in)")
    parser.add_argument("--dot", action="store_true", help="a Graphviz drawing in place of the lines")
    parser.add_argument("--pending", action="append", default=[], metavar="TEXT",
                        help="a fault whose line contains TEXT is pending: shown, but not failed")
    args = parser.parse_args()
    root = args.root.resolve()
    if not (root / "CMakeLists.txt").is_file():
        print(f"include-graph: {root} is not the source tree (no CMakeLists.txt)", file=sys.stderr)
        return 2

    files = list(walk_files(root))
    edges, faults = check(root, read_includes(root, files),
                          find_wave_out_words(root, files, Path(__file__).resolve()))
    faulty = set().union(*(arrows for _, arrows in faults))
    (draw_dot if args.dot else draw)(edges, faulty)

    pending = PENDING + args.pending
    failing = 0
    for fault, _ in faults:
        if any(text in fault for text in pending):
            print(f"pending: {fault}", file=sys.stderr)
        else:
            print(f"fault: {fault}", file=sys.stderr)
            failing += 1
    for text in pending:
        if not any(text in fault for fault, _ in faults):
            print(f"note: nothing is pending on '{text}' any more: drop it from the check", file=sys.stderr)
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main())
