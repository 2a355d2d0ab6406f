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


# The version node every call of the 1.0 interface is exported in.
VERSION_NODE = "XMLOOP_1.0"


def defined_symbols(library):
    """The symbols the library defines, each with the version node it is
    exported in (None for an unversioned one); the nodes themselves left out."""
    # The build's own nm: a cross build's library is the target's ELF.
    nm = os.environ.get("NM", "nm")
    out = subprocess.run([nm, "-D", "--defined-only", "--format=posix", library], check=True,
                         capture_output=True, text=True).stdout
    symbols = {}
    for line in out.splitlines():
        if not line.strip():
            continue
        name, kind = line.split()[:2]
        base, _, version = name.partition("@")
        version = version.lstrip("@") or None
        if kind == "A" and re.fullmatch(r"XMLOOP_\d+\.\d+", base):
            continue  # a version node's own symbol
        symbols[base] = version
    return symbols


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
        versions = defined_symbols(library)
        symbols = set(versions) - TOOLCHAIN
        extra = sorted(symbols - calls)
        missing = sorted(calls - symbols) if every_call else []
        unversioned = sorted(s for s in symbols & calls if versions[s] != VERSION_NODE)
        for symbol in extra:
            print(f"{name} exports {symbol}, which is not one of its calls in xmloop.h")
        for symbol in missing:
            print(f"{name} does not export {symbol}")
        for symbol in unversioned:
            print(f"{name} exports {symbol} in version {versions[symbol]}, not {VERSION_NODE}")
        failed |= bool(extra or missing or unversioned)
        print(f"{name}: {len(symbols & calls)} of its {len(calls)} calls exported, {len(extra)} other symbols")
    sys.exit(1 if failed else 0)


main()
