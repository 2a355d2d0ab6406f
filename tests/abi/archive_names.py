#!/usr/bin/env python3
"""Checks that the static archives keep their C++ out of the wrapper's namespace.

Usage: archive_names.py ARCHIVE [ARCHIVE...]

namespace xmloop is the C++ wrapper's (xmloop/xmloop.hpp), which is inline
and lives in the embedder's program; a program that links the archive and
includes the wrapper must not meet an engine name there. So every C++ name
an archive defines that mentions xmloop:: must be under xmloop::engine::,
including those inside a template's arguments (std::vector<xmloop::Cell>)."""
import os
import re
import subprocess
import sys

QUALIFIED = re.compile(r"(?<![\w:])xmloop::(\w+)")


def defined_names(archive):
    out = subprocess.run([os.environ.get("NM") or "nm", "-C", "--defined-only", "--format=posix", archive], check=True,
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        # posix format: "name type value size"; a demangled name has spaces,
        # so the type is the fourth field from the end (or third: no size).
        parts = line.rsplit(" ", 3)
        if len(parts) < 3 or line.endswith(":"):
            continue  # a member's heading
        yield parts[0] if len(parts) == 4 else line.rsplit(" ", 2)[0]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    failed = False
    for archive in sys.argv[1:]:
        engine, outside = 0, set()
        for name in defined_names(archive):
            namespaces = QUALIFIED.findall(name)
            engine += "engine" in namespaces
            if any(n != "engine" for n in namespaces):
                outside.add(name)
        for name in sorted(outside):
            print(f"{archive} defines {name}, outside xmloop::engine")
        if engine == 0:
            print(f"{archive}: no name under xmloop::engine found; is nm demangling?")
        failed |= bool(outside) or engine == 0
        print(f"{archive}: {engine} names under xmloop::engine, {len(outside)} elsewhere in xmloop")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
