#!/usr/bin/env python3
"""Renders the first second of an XM song through the shared library with
ctypes and prints its loudest sample. Usage: peak.py LIBXMLOOP.so SONG.xm"""
import ctypes
import sys

if len(sys.argv) != 3:
    sys.exit("usage: peak.py LIBXMLOOP.so SONG.xm")
lib = ctypes.CDLL(sys.argv[1])
lib.xmloop_open_file.restype = ctypes.c_void_p
lib.xmloop_open_file.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_size_t]
lib.xmloop_render.restype = ctypes.c_size_t
lib.xmloop_render.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int16), ctypes.c_size_t]
lib.xmloop_title.restype = ctypes.c_char_p
lib.xmloop_title.argtypes = [ctypes.c_void_p]
lib.xmloop_close.argtypes = [ctypes.c_void_p]

reason = ctypes.create_string_buffer(200)
error = ctypes.c_int(0)
song = lib.xmloop_open_file(sys.argv[2].encode(), ctypes.byref(error), reason, len(reason))
if not song:
    sys.exit(f"{sys.argv[2]}: {reason.value.decode()}")
frames = 44100
buffer = (ctypes.c_int16 * (frames * 2))()
got = lib.xmloop_render(song, buffer, frames)
samples = list(buffer[: got * 2])
title = lib.xmloop_title(song).decode("latin-1")
lib.xmloop_close(song)
print(f'"{title}": {got} frames, peak {max(abs(s) for s in samples)}')
