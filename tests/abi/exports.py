#!/usr/bin/env python3
"""Checks what a shared library of xmloop exports against the public header.

Usage: exports.py HEADER LIBRARY [LIBRARY...] [--every-call]

A library is libxmloop (the song calls) or libxmloop_player (the calls of
the header's player section). Every symbol it defines in its dynamic table
must be one of its calls in the header: an engine internal, a standard
library template or a helper left visible fails. With --every-call each of
its calls must be there too (a call the header promises but the library
does not give)."""
import os
import re
import subprocess
import sys

# Symbols the toolchain itself may put into the dynamic table of a shared
# library, whatever it exports: none, on the toolchains we build with (the
# linker's section markers __bss_start, _edata and _end appear without a
# version script, and ours hides them).
TOOLCHAIN = set()

PLAYER_SECTION = "Players (library xmloop_player)"


def header_calls(header):
    text = open(header, encoding="utf-8").read()
    split = text.index(PLAYER_SECTION)
    call = re.compile(r"XMLOOP_API\s[^;(]*?\b(xmloop_\w+)\s*\(")
    return set(call.findall(text[:split])), set(call.findall(text[split:]))


def defined_symbols(library):
    # The build's own nm: a cross build's library is the target's ELF.
    nm = os.environ.get("NM", "nm")
    out = subprocess.run([nm, "-D", "--defined-only", "--format=posix", library], check=True,
                         capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def main():
    args = [a for a in sys.argv[1:] if a != "--every-call"]
    every_call = "--every-call" in sys.argv
    if len(args) < 2:
        sys.exit(__doc__)
    song_calls, player_calls = header_calls(args[0])
    assert len(song_calls) > 30 and len(player_calls) > 5, "the header's calls were not found"
    failed = False
    for library in args[1:]:
        name = os.path.basename(library)
        calls = player_calls if name.startswith("libxmloop_player") else song_calls
        symbols = defined_symbols(library) - TOOLCHAIN
        extra = sorted(symbols - calls)
        missing = sorted(calls - symbols) if every_call else []
        for symbol in extra:
            print(f"{name} exports {symbol}, which is not one of its calls in xmloop.h")
        for symbol in missing:
            print(f"{name} does not export {symbol}")
        failed |= bool(extra or missing)
        print(f"{name}: {len(symbols & calls)} of its {len(calls)} calls exported, {len(extra)} other symbols")
    sys.exit(1 if failed else 0)


main()
