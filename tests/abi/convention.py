#!/usr/bin/env python3
"""Checks that every call of the public header follows the one
convention it states: int32_t for counts, indexes, settings and statuses;
a status from every call that can fail, the struct getters included;
struct_size first in every struct; the names of one family. Prints one line
per call that breaks a rule. Usage: convention.py XMLOOP_H"""
import importlib.util
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
loaded = importlib.util.spec_from_file_location("bindings", os.path.join(here, "..", "..", "tools", "make-bindings.py"))
bindings = importlib.util.module_from_spec(loaded)
loaded.loader.exec_module(bindings)
text = open(sys.argv[1], encoding="utf-8").read()
constants, structs, _ = bindings.parse(text)
# Every call of the header: the songs', the players' and the process-wide ones.
calls = bindings.parse(text.replace(bindings.PLAYER_SECTION, ""))[2]

# The types a song call may take or give: int32_t for every count, index,
# setting, code and status; the rest are sizes, frames, times and pointers.
ALLOWED = {"int32_t", "uint32_t", "size_t", "uint64_t", "double", "float", "void", "const char*", "char*",
           "int32_t*", "const void*", "void*", "int16_t*", "float*", "const uint8_t**", "xmloop_song*",
           "const xmloop_song*", "const xmloop_io*"}
ALLOWED |= {f"xmloop_{name}*" for name in structs} | {f"const xmloop_{name}*" for name in structs}
ALLOWED |= {"xmloop_player*", "const xmloop_player*", "xmloop_log_function", "xmloop_cancel_function", "uintptr_t", "uint64_t*"}
# Calls that cannot fail (given a song) and so give no status.
NO_STATUS = {"xmloop_close", "xmloop_restart", "xmloop_player_destroy", "xmloop_player_set_log"}
# What a call of each family must give.
RULES = [
    (r"xmloop_(set|select)_\w+", "int32_t", "a setter returns its status"),
    (r"xmloop_get_\w+", "int32_t", "a getter returns its status, or the value its setter set"),
    (r"xmloop_open_\w+", "xmloop_song*", "an opener returns the song or NULL"),
    (r"xmloop_player_create\w*", "xmloop_player*", "a maker returns the player or NULL"),
]

broken = []
for name, result, args in calls:
    for kind in [result] + args:
        if kind not in ALLOWED:
            broken.append(f"{name}: the type {kind} is not one the convention takes")
    if result == "void" and name not in NO_STATUS:
        broken.append(f"{name}: returns nothing, yet it can fail")
    for pattern, wanted, rule in RULES:
        if re.fullmatch(pattern, name) and result != wanted:
            broken.append(f"{name}: {rule} ({wanted}), not {result}")
    fills = [kind for kind in args if re.fullmatch(r"xmloop_(\w+)\*", kind) and kind[7:-1] in structs]
    if fills and not name.startswith("xmloop_get_"):
        broken.append(f"{name}: fills a struct, so its name is xmloop_get_*")
    if name.endswith("_seek_seconds") or name == "xmloop_get_info":
        broken.append(f"{name}: a move of the position is xmloop_set_position_*; info is xmloop_get_song_info")
for name, fields in structs.items():
    if not fields or fields[0][:2] != ("struct_size", "uint32_t"):
        broken.append(f"xmloop_{name}: its first field is not uint32_t struct_size")
for constant in ("SEEK_SET", "SEEK_CUR", "SEEK_END"):
    if constant not in constants:
        broken.append(f"XMLOOP_{constant}: the io callbacks' whence has no name")

for line in broken:
    print(line)
print(f"{len(calls)} calls and {len(structs)} structs checked: {len(broken)} break the convention")
sys.exit(1 if broken else 0)
