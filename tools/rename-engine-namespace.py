#!/usr/bin/env python3
"""Moves the engine from namespace xmloop into xmloop::engine.

namespace xmloop belongs to the C++ wrapper (include/xmloop/xmloop.hpp):
with the engine beside it, the wrapper's names hid the engine's (its
xmloop::MixerPath() against the engine's enum) and an embedder of the static
library met every internal name. The rename is mechanical, so it is a script
that can be run again over a tree that other branches have changed since:

    python3 tools/rename-engine-namespace.py [ROOT]      (default: this tree)
    python3 tools/rename-engine-namespace.py --check     (exit 1 if it would change)

It is idempotent: a second run changes nothing. What it does, in every
tracked C++ file (and the generators that write C++):
  - namespace xmloop            -> namespace xmloop::engine
    (openings, closing comments, using-directives; namespaces nested in the
    engine's, such as xmloop::test, become xmloop::engine::test)
  - xmloop::Name                -> xmloop::engine::Name
    except the programs' own namespaces (cli, app, the tools' generators) and,
    in a file that includes the wrapper, the names the wrapper declares
  - a file with `using namespace xmloop;` that names app:: or cli:: gets a
    namespace alias for each beside its using-directive
  - a program file (namespace xmloop::cli or ::app) that includes an engine
    header gets a using-directive for the engine after its first opening, as
    it found the engine's names in the enclosing namespace before.
The wrapper header itself is left alone, and CMake target names
(xmloop::xmloop, xmloop::player in CMake files) are not C++ and not touched.
"""

import argparse
import pathlib
import re
import subprocess
import sys

ENGINE = "engine"
WRAPPER = "include/xmloop/xmloop.hpp"
# Namespaces under xmloop that are not the engine's: the programs' own and
# the engine's new one.
OWN = {ENGINE, "cli", "app", "art", "sincgen", "sinegen", "songgen"}
PROGRAMS = ("cli", "app")
CPP_SUFFIXES = {".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".inl", ".mm", ".ipp"}
# Files that are not C++ but write C++ the engine is built from.
GENERATORS = {"cmake/EmbedResources.cmake"}
SKIP = {WRAPPER, "tools/rename-engine-namespace.py"}
# Directories whose headers are the engine's (a program including one of
# them reaches engine names).
ENGINE_DIRS = ("api/", "mixer/", "module/", "platform/", "player/", "replay/", "song/", "system/",
               "tests/support/", "tests/player/", "tests/replay/", "tests/mixer/")

BARE_NAMESPACE = re.compile(r"\bnamespace(\s+)(::)?xmloop\b(?!::)")
NESTED_NAMESPACE = re.compile(r"\bnamespace(\s+)(::)?xmloop::(\w+)")
QUALIFIED = re.compile(r"(?<![\w:])(::)?xmloop::(\w+)\b")
PROGRAM_OPENING = re.compile(r"^namespace xmloop::(%s)(::\w+)* \{\n" % "|".join(PROGRAMS), re.M)
ENGINE_INCLUDE = re.compile(r'^\s*#\s*include\s+"(%s)' % "|".join(re.escape(d) for d in ENGINE_DIRS), re.M)
USING_DIRECTIVE = re.compile(r"^([ \t]*)using namespace xmloop::%s;\n" % ENGINE, re.M)
USING_ENGINE = "using namespace ::xmloop::%s;  // the engine's names, as inside it\n" % ENGINE


def wrapper_names(root):
    """The names declared directly in the wrapper's namespace xmloop."""
    text = (root / WRAPPER).read_text()
    names, depth = set(), 0
    for line in text.splitlines():
        code = re.sub(r"//.*", "", line)
        if depth == 1:
            m = re.match(r"\s*(?:class|struct|union|namespace|enum(?:\s+class)?)\s+(\w+)", code)
            if m:
                names.add(m.group(1))
            else:
                m = re.match(r"\s*(?:inline|constexpr|static)\b[^(=]*?\b(\w+)\s*[(=]", code)
                if m:
                    names.add(m.group(1))
            m = re.match(r"\s*using\s+(\w+)\s*=", code)
            if m:
                names.add(m.group(1))
        depth += code.count("{") - code.count("}")
    return names


def rename(text, in_wrapper_user, wrapper):
    def nested(m):
        name = m.group(3)
        if name in OWN:
            return m.group(0)
        return "namespace%s%sxmloop::%s::%s" % (m.group(1), m.group(2) or "", ENGINE, name)

    text = NESTED_NAMESPACE.sub(nested, text)
    text = BARE_NAMESPACE.sub(lambda m: "namespace%s%sxmloop::%s" % (m.group(1), m.group(2) or "", ENGINE), text)

    def qualified(m):
        name = m.group(2)
        if name in OWN or (in_wrapper_user and name in wrapper):
            return m.group(0)
        return "%sxmloop::%s::%s" % (m.group(1) or "", ENGINE, name)

    # Namespace lines were handled above; the rest are qualified names.
    out = []
    for line in text.splitlines(keepends=True):
        if re.search(r"\bnamespace\s+(::)?xmloop\b", line):
            out.append(line)
        else:
            out.append(QUALIFIED.sub(qualified, line))
    text = "".join(out)

    # A file that took in all of xmloop and names a program's namespace
    # relative to it (app::ControlKind) keeps those names through an alias.
    for program in PROGRAMS:
        alias = "namespace %s = ::xmloop::%s;\n" % (program, program)
        if alias in text or not re.search(r"(?<![\w:])%s::" % program, text):
            continue
        m = USING_DIRECTIVE.search(text)
        if m:
            text = text[: m.end()] + m.group(1) + alias + text[m.end():]

    if ENGINE_INCLUDE.search(text) and USING_ENGINE not in text:
        m = PROGRAM_OPENING.search(text)
        if m:
            text = text[: m.end()] + "\n" + USING_ENGINE + text[m.end():]
    return text


def tracked_files(root):
    out = subprocess.run(["git", "-C", str(root), "ls-files"], check=True, capture_output=True, text=True)
    return [p for p in out.stdout.splitlines() if p]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("root", nargs="?", default=str(pathlib.Path(__file__).resolve().parent.parent))
    parser.add_argument("--check", action="store_true", help="change nothing; exit 1 if a file would change")
    args = parser.parse_args()
    root = pathlib.Path(args.root).resolve()
    wrapper = wrapper_names(root)

    changed = []
    for rel in tracked_files(root):
        path = root / rel
        if rel in SKIP or not path.is_file():
            continue
        if path.suffix not in CPP_SUFFIXES and rel not in GENERATORS:
            continue
        text = path.read_text()
        if "xmloop" not in text:
            continue
        uses_wrapper = '"xmloop/xmloop.hpp"' in text or "<xmloop/xmloop.hpp>" in text
        new = rename(text, uses_wrapper, wrapper)
        if new != text:
            changed.append(rel)
            if not args.check:
                path.write_text(new)
    for rel in changed:
        print(("would change " if args.check else "changed ") + rel)
    return 1 if args.check and changed else 0


if __name__ == "__main__":
    sys.exit(main())
