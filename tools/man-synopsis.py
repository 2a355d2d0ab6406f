#!/usr/bin/env python3
"""Writes the SYNOPSIS of doc/xmloop-cli.1 from the options the built
xmloop-cli takes (each command's --help), so that the manual's list of
options is the tool's own. With --check, changes nothing and exits 1 when
the manual's synopsis is not what the tool gives.

    tools/man-synopsis.py build/cli/xmloop-cli doc/xmloop-cli.1 [--check]
"""
import re
import subprocess
import sys

COMMANDS = ["info", "render", "play"]
OPTION = re.compile(r"^  (-[-A-Za-z0-9,]+)(?: (\S+))?\s{2,}")


def roff(text):
    return text.replace("-", "\\-")


def options_of(cli, command):
    """(names, value) of each option, in the help's order, --help left out."""
    shown = subprocess.run([cli, command, "--help"], capture_output=True, text=True, check=True).stdout
    shown = shown.split("Keys while playing:")[0]
    found = []
    for line in shown.splitlines():
        match = OPTION.match(line)
        if not match or match.group(1) == "-h,--help":
            continue
        found.append((match.group(1).split(","), match.group(2)))
    return found


def synopsis(cli):
    lines = [".SH SYNOPSIS"]
    for command in COMMANDS:
        lines += [f".B xmloop-cli {command}", ".I FILE..."]
        for names, value in options_of(cli, command):
            named = " | ".join(roff(name) for name in names)
            lines += [f".RB [ {named}", f".IR {value} ]"] if value else [f".RB [ {named} ]"]
        lines.append(".br")
    lines.append(".B xmloop-cli \\-\\-version")
    return "\n".join(lines) + "\n"


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    cli, manual = sys.argv[1], sys.argv[2]
    text = open(manual, encoding="utf-8").read()
    start = text.index(".SH SYNOPSIS\n")
    end = text.index(".SH DESCRIPTION\n")
    wanted = text[:start] + synopsis(cli) + text[end:]
    if "--check" in sys.argv[3:]:
        if wanted != text:
            sys.exit(f"{manual}: its synopsis is not the options {cli} takes: run tools/man-synopsis.py {cli} {manual}")
        return
    open(manual, "w", encoding="utf-8").write(wanted)


if __name__ == "__main__":
    main()
