#!/usr/bin/env python3
"""Renders the first second of an XM song with the Python package and
prints its loudest sample. Usage: peak.py SONG.xm
(pip install ./python; XMLOOP_LIBRARY=/path/to/libxmloop.so.1 when the
library is not where the system looks.)"""
import array
import sys

import xmloop

if len(sys.argv) != 2:
    sys.exit("usage: peak.py SONG.xm")
try:
    with xmloop.Song(sys.argv[1]) as song:
        samples = array.array("h", song.render(44100))
        print(f'"{song.title}": {len(samples) // 2} frames, peak {max(abs(s) for s in samples)}')
except xmloop.Error as error:
    sys.exit(f"{sys.argv[1]}: {error.reason}")
