#!/usr/bin/python3
"""speedcmp.py (../shared/tools) at cubic: xmloop-cli `--interpolation cubic`
against openmpt123's cubic (`--filter 4`); the xmp column stays its linear.

    tools/speedcmp-cubic.py XMLOOP_CLI [--runs N] [--json] FILE...
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "tools"))
import speedcmp  # noqa: E402

linear_commands = speedcmp.commands


def cubic_commands(cli, song, out, sinc=False):
    argv = linear_commands(cli, song, out, sinc)
    argv["xmloop"] = [cli, "render", song, "-o", out, "--interpolation", "cubic"]
    openmpt = argv["openmpt"]
    openmpt[openmpt.index("--filter") + 1] = "4"
    return argv


speedcmp.commands = cubic_commands
speedcmp.main()
