#!/usr/bin/env python3
"""The layout checker on small trees, one a case: what it must find, what it
must let pass, and where it must not look.

    checker_test.py tools/include-graph.py
"""

import importlib.util
import subprocess
import sys
import tempfile
from pathlib import Path

sys.dont_write_bytecode = True  # loading the checker writes nothing into the tree
CHECKER = Path(sys.argv[1]).resolve()
loading = importlib.util.spec_from_file_location("include_graph", CHECKER)
include_graph = importlib.util.module_from_spec(loading)
loading.loader.exec_module(include_graph)
# A word of the vocabulary, taken from the checker so that this file holds none.
WORD = include_graph.WAVE_OUT_WORDS.pattern.split("|")[0]

# The arrows of a tree that keeps the layout; each case adds to it.
CLEAN = {
    "module/Module.h": '#include "system/System.h"\n#include "xmloop/version.h"\n',
    "replay/Engine.h": '#include "mixer/Voice.h"\n#include "module/Module.h"\n',
    "player/Player.h": '#include "replay/Engine.h"\n#include <cstdint>\n',
    "platform/Sdl.h": '#include "player/Player.h"\n#include <SDL.h>\n',
    "platform/windows/Wave.cpp": f"#include <windows.h>\n// {WORD}DONE\n",
    "tests/windows/Check.cpp": f'#include "platform/Sdl.h"\n// {WORD}DONE\n',
    "tests/player/T.cpp": '#include "platform/Sdl.h"\n#include "cli/Os.h"\n',
    "build/player/Made.cpp": f'#include "platform/Sdl.h"\n// {WORD}DONE\n',
    "system/System.h": "",
    "song/Song.h": '#include "replay/Engine.h"\n#include "system/System.h"\n',
    "api/Song.cpp": '#include "song/Song.h"\n#include "platform/Sdl.h"\n',
    "app/main.cpp": '#include "xmloop/xmloop.h"\n#include "Local.h"\n',
    "app/Local.h": "",
    "include/xmloop/xmloop.h": '#include "xmloop/version.h"\n',
    "cli/main.cpp": '#include "xmloop/xmloop.h"\n',
}

CASES = [
    # (what, files added, arguments, exit status, lines the output must hold,
    # or with "not: " a text it must not hold)
    ("a tree that keeps the layout", {}, [], 0,
     ["app      -> include 1", "module   -> include 1, system 1", "song     -> replay 1, system 1"]),
    ("a program including the engine, the player and another program",
     {"cli/main.cpp": '#include "xmloop/xmloop.h"\n#include "replay/Engine.h"\n'
                      '#include "../player/Player.h"\n#include "app/Local.h"\n'}, [], 1,
     ["fault: cli/main.cpp:2: the program cli/ includes replay/Engine.h: the programs use only the public header",
      "fault: cli/main.cpp:3: the program cli/ includes ../player/Player.h:",
      "fault: cli/main.cpp:4: the program cli/ includes app/Local.h:"]),
    ("the window program on its system's layers, and another program on them",
     {"app/Window.cpp": '#include "platform/gtk/Dialog.h"\n', "platform/gtk/Dialog.h": "",
      "cli/Play.cpp": '#include "platform/gtk/Dialog.h"\n'}, [], 1,
     ["fault: cli/Play.cpp:1: the program cli/ includes platform/gtk/Dialog.h:", "not: fault: app/"]),
    ("includes that run up the floors, one floor or several",
     {"mixer/Voice.cpp": '#include "replay/Channel.h"\n', "replay/Channel.h": "",
      "replay/Seek.cpp": '#include "song/Song.h"\n', "module/Load.cpp": '#include "../api/Song.h"\n',
      "api/Song.h": "", "player/Player.cpp": '#include <cstring>\n#  include "platform/Sdl.h"\n'}, [], 1,
     ["fault: mixer/Voice.cpp:1: mixer/ (the mixer) includes replay/Channel.h of replay/ (the replay), a floor above it",
      "fault: replay/Seek.cpp:1: replay/ (the replay) includes song/Song.h of song/ (the song layer), a floor above",
      "fault: module/Load.cpp:1: module/ (the model) includes ../api/Song.h of api/ (the interface), a floor above",
      "fault: player/Player.cpp:2: player/ (the player) includes platform/Sdl.h of platform/ (the platform)"]),
    ("a folder on no floor, including or included",
     {"extra/Thing.cpp": '#include "module/Module.h"\n', "mixer/Mix.cpp": '#include "cmake/Made.h"\n',
      "cmake/Made.h": ""}, [], 1,
     ["fault: extra/Thing.cpp:1: extra/ includes module/Module.h, and extra/ stands on no floor",
      "fault: mixer/Mix.cpp:1: mixer/ includes cmake/Made.h, and cmake/ stands on no floor"]),
    ("two folders that include each other",
     {"mixer/Voice.cpp": '#include "replay/Channel.h"\n', "replay/Channel.h": ""}, [], 1,
     ["fault: mixer/ and replay/ include each other: mixer/Voice.cpp:1 includes replay/Channel.h;"
      " replay/Engine.h:1 includes mixer/Voice.h"]),
    ("a round of three folders",
     {"cli/Os.h": '#include "app/Local.h"\n', "app/Local.h": '#include "include/xmloop/xmloop.h"\n',
      "include/xmloop/xmloop.h": '#include "cli/Os.h"\n'}, [], 1,
     ["fault: a round of includes app/ -> include/ -> cli/ -> app/:"]),
    ("a wave-out word in the player and in a test",
     {"player/Device.h": f"uint32_t {WORD}DONE = 1;\n", "tests/player/Fake.cpp": f"// {WORD}\n"},
     [], 1,
     [f"fault: player/Device.h:1: the wave-out word {WORD} outside platform/windows/",
      f"fault: tests/player/Fake.cpp:1: the wave-out word {WORD} outside"]),
    ("a pending fault shown but not failed",
     {"player/Player.cpp": '#include "platform/Sdl.h"\n'},
     ["--pending", "includes platform/Sdl.h", "--pending", "gone"], 0,
     ["pending: player/Player.cpp:1: player/ (the player) includes platform/Sdl.h",
      "note: nothing is pending on 'gone' any more"]),
    ("the drawing for Graphviz, the faulty arrows in red",
     {"player/Player.cpp": '#include "platform/Sdl.h"\n'}, ["--dot"], 1,
     ['"player" -> "platform" [label="1", color=red', '"player" -> "replay" [label="1"];']),
]


def run_case(what, added, arguments, status, expected):
    with tempfile.TemporaryDirectory() as directory:
        root = Path(directory)
        (root / "CMakeLists.txt").write_text("")
        for name, text in {**CLEAN, **added}.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            (root / name).write_text(text)
        result = subprocess.run([sys.executable, str(CHECKER), "--root", str(root), *arguments],
                                capture_output=True, text=True)
    output = result.stdout + result.stderr
    problems = [f"exit {result.returncode}, not {status}"] if result.returncode != status else []
    # "not: TEXT" is a text that no line may hold.
    absent = [line[len("not: "):] for line in expected if line.startswith("not: ")]
    problems += [f"no line holds: {line}" for line in expected if not line.startswith("not: ") and line not in output]
    problems += [f"a line holds: {text}" for text in absent if text in output]
    if status == 0:
        problems += [f"a fault where there is none: {line}"
                     for line in output.splitlines() if line.startswith("fault:")]
    for problem in problems:
        print(f"{what}: {problem}")
    if problems:
        print(f"--- the checker said:\n{output}---")
    return not problems


def main():
    results = [run_case(*case) for case in CASES]
    print(f"{results.count(True)} of {len(results)} cases as expected")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
