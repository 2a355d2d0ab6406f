#!/usr/bin/env python3
"""Writes what the bindings need from the public header, so that nothing
of the interface is typed twice:

  python/xmloop/_header.py   the constants, the structs and the song calls for ctypes
  web/package/header.js      the constants, the structs' wasm32 layout, the song calls
  web/exports.txt            the calls the WebAssembly module exports
  api/Layout.cpp             the layout the generator computed, asserted by the compiler

  tools/make-bindings.py           write them
  tools/make-bindings.py --check   say which of them differ from the header (exit 1)

The header is read as it is written: #define XMLOOP_* numbers, typedef
structs of fixed-width fields, and XMLOOP_API declarations. The song calls
are those before the section of the process-wide player (the song library
exports them; the player library the rest)."""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEADER = os.path.join(ROOT, "include", "xmloop", "xmloop.h")
PLAYER_SECTION = "(library xmloop_player)"
# Calls the WebAssembly module leaves out: it has no files, and no C caller
# to give callbacks.
NOT_IN_WASM = {"xmloop_open_file", "xmloop_open_io"}

# Field and argument types: (size, alignment) on wasm32, ctypes, the kind
# the JavaScript reads.
SCALARS = {
    "uint8_t": (1, "ctypes.c_uint8", "u8"),
    "int16_t": (2, "ctypes.c_int16", "i16"),
    "int32_t": (4, "ctypes.c_int32", "i32"),
    "uint32_t": (4, "ctypes.c_uint32", "u32"),
    "int64_t": (8, "ctypes.c_int64", "i64"),
    "uint64_t": (8, "ctypes.c_uint64", "u64"),
    "float": (4, "ctypes.c_float", "f32"),
    "double": (8, "ctypes.c_double", "f64"),
    "size_t": (None, "ctypes.c_size_t", "size"),
    "uintptr_t": (None, "ctypes.c_size_t", "size"),
    "int": (4, "ctypes.c_int", "i32"),
    "char": (1, "ctypes.c_char", "chars"),  # only as an array: text held in the struct
    "const char*": (None, "ctypes.c_char_p", "text"),
    "xmloop_cancel_function": (None, "ctypes.c_void_p", "ptr"),
    "xmloop_log_function": (None, "ctypes.c_void_p", "ptr"),
}


def strip_comments(text):
    return re.sub(r"/\*.*?\*/", " ", text, flags=re.S)


def number(expression, known):
    value = re.sub(r"(\d)u\b", r"\1", expression.strip())
    value = re.sub(r"\bXMLOOP_(\w+)", lambda m: str(known[m.group(1)]), value)
    if not re.fullmatch(r"[\d\s()<>+\-*|x]+", value):
        return None
    return int(eval(value))  # digits and operators only, checked above


def parse(text):
    song_part = text.split(PLAYER_SECTION)[0]
    code = strip_comments(text)
    constants = {}
    for name, value in re.findall(r"^#define XMLOOP_(\w+)[ \t]+(.+)$", code, re.M):
        if name in ("API", "XMLOOP_H") or value.strip().startswith("__"):
            continue
        parsed = number(value, constants)
        if parsed is not None:
            constants[name] = parsed
    structs = {}
    for name, body in re.findall(r"typedef struct xmloop_(\w+) \{(.*?)\} xmloop_\w+;", code, re.S):
        fields = []
        for line in body.split(";"):
            line = " ".join(line.split())
            if not line:
                continue
            pointer = re.fullmatch(r"(.+?) \(\*(\w+)\)\((.*)\)", line)
            if pointer:
                fields.append((pointer.group(2), "callback", 1, (pointer.group(1), split_args(pointer.group(3)))))
                continue
            field = re.fullmatch(r"(.+?)\s*(\w+)(?:\[(\d+)\])?", line)
            kind = field.group(1).replace(" *", "*").strip()
            fields.append((field.group(2), kind, int(field.group(3) or 1), None))
        structs[name] = fields
    calls = []
    song_code = strip_comments(song_part)
    for ret, name, args in re.findall(r"XMLOOP_API\s+([\w\s\*]+?)\s*\b(xmloop_\w+)\(([^)]*)\);", song_code):
        calls.append((name, normal(ret), split_args(args)))
    return constants, structs, calls


def normal(kind):
    kind = " ".join(kind.replace("*", " * ").split()).replace(" *", "*")
    return kind


def split_args(args):
    args = args.strip()
    if args in ("", "void"):
        return []
    result = []
    for arg in args.split(","):
        arg = normal(arg)
        match = re.fullmatch(r"(.*?)\s*\b(\w+)", arg)
        result.append(normal(match.group(1)) if match and match.group(1) else arg)
    return result


# ---- Layout on wasm32 (and any 32-bit target): pointers of 4 bytes.
def field_size(kind, pointer):
    if kind.endswith("*") and kind != "const char*" or kind in ("callback",):
        return pointer
    size = SCALARS[kind][0]
    return pointer if size is None else size


def layout(fields, pointer):
    offset, align_max, placed = 0, 1, []
    for name, kind, count, _ in fields:
        size = field_size(kind, pointer)
        offset = (offset + size - 1) // size * size
        placed.append((name, offset, kind, count))
        offset += size * count
        align_max = max(align_max, size)
    return placed, (offset + align_max - 1) // align_max * align_max


def js_kind(kind):
    if kind == "callback":
        return "fn"
    if kind.endswith("*") and kind != "const char*":
        return "ptr"
    return SCALARS[kind][2]


def ctypes_type(kind, structs):
    if kind == "void":
        return "None"
    if kind in SCALARS:
        return SCALARS[kind][1]
    base = kind.replace("const ", "")
    if base == "char*":
        return "ctypes.c_char_p"
    if base == "const uint8_t**" or base == "uint8_t**":
        return "ctypes.POINTER(ctypes.POINTER(ctypes.c_uint8))"
    match = re.fullmatch(r"xmloop_(\w+)\*", base)
    if match and match.group(1) in structs:
        return f"ctypes.POINTER({class_name(match.group(1))})"
    if base.endswith("*") and base[:-1] in SCALARS and base[:-1] not in ("uint8_t", "int16_t", "float"):
        return f"ctypes.POINTER({SCALARS[base[:-1]][1]})"
    return "ctypes.c_void_p"  # the song, byte buffers, frames


def class_name(name):
    return "".join(part.capitalize() for part in name.split("_"))


GENERATED = "Generated by tools/make-bindings.py from include/xmloop/xmloop.h: do not edit."


def python_module(constants, structs, calls):
    out = [f'"""The header\'s constants, structs and song calls for ctypes. {GENERATED}"""', "import ctypes", ""]
    for name, value in constants.items():
        out.append(f"{name} = {value}")
    out.append("")
    for name, fields in structs.items():
        for field, kind, _, signature in fields:
            if kind == "callback":
                ret, args = signature
                types = ", ".join(ctypes_type(a, structs) for a in [ret] + args)
                out.append(f"{name.upper()}_{field.upper()} = ctypes.CFUNCTYPE({types})")
        out.append("")
        out.append(f"class {class_name(name)}(ctypes.Structure):")
        out.append("    _fields_ = [")
        for field, kind, count, _ in fields:
            kind_text = f"{name.upper()}_{field.upper()}" if kind == "callback" else ctypes_type(kind, structs)
            if count > 1:
                kind_text += f" * {count}"
            out.append(f'        ("{field}", {kind_text}),')
        out.append("    ]")
        out.append("")
        out.append(f"    def __init__(self, *args, **kwargs):")
        out.append(f"        super().__init__(*args, **kwargs)")
        out.append(f"        self.struct_size = ctypes.sizeof(self)")
        out.append("")
    out.append("")
    out.append("# Every song call: its result and its arguments.")
    out.append("CALLS = {")
    for name, ret, args in calls:
        types = ", ".join(ctypes_type(a, structs) for a in args)
        out.append(f'    "{name}": ({ctypes_type(ret, structs)}, [{types}]),')
    out.append("}")
    return "\n".join(out) + "\n"


def js_module(constants, structs, calls):
    out = [f"// {GENERATED}", "", "export const numbers = Object.freeze({"]
    for name, value in constants.items():
        out.append(f"  {name}: {value},")
    out.append("});")
    out.append("")
    out.append("// The structs as the wasm32 module lays them out: [field, offset, kind, count].")
    out.append("export const structs = Object.freeze({")
    for name, fields in structs.items():
        placed, size = layout(fields, 4)
        out.append(f"  {name}: {{")
        out.append(f"    size: {size},")
        out.append("    fields: [")
        for field, offset, kind, count in placed:
            out.append(f"      ['{field}', {offset}, '{js_kind(kind)}', {count}],")
        out.append("    ],")
        out.append("  },")
    out.append("});")
    out.append("")
    out.append("// The song calls: [result kind, argument kinds].")
    out.append("export const calls = Object.freeze({")
    for name, ret, args in calls:
        if name in NOT_IN_WASM:
            continue
        kinds = ", ".join(f"'{call_kind(a)}'" for a in args)
        out.append(f"  {name}: ['{call_kind(ret)}', [{kinds}]],")
    out.append("});")
    return "\n".join(out) + "\n"


def call_kind(kind):
    if kind == "void":
        return "void"
    if kind.endswith("*") and kind != "const char*":
        return "ptr"
    return SCALARS[kind][2] if kind in SCALARS else "ptr"


def exports(calls):
    names = ["malloc", "free"] + [name for name, _, _ in calls if name not in NOT_IN_WASM]
    return f"# {GENERATED}\n" + "\n".join(names) + "\n"


def layout_check(structs):
    out = [f"// {GENERATED}",
           "// The layout the bindings were given, as the compiler lays the structs out: a",
           "// build whose structs differ from it does not compile. P is a pointer's size.",
           "#include <cstddef>", "", '#include "xmloop/xmloop.h"', "", "namespace {", "",
           "constexpr size_t P = sizeof(void*);", "static_assert(P == 4 || P == 8);", ""]
    for name, fields in structs.items():
        narrow, narrow_size = layout(fields, 4)
        wide, wide_size = layout(fields, 8)
        size = str(narrow_size) if narrow_size == wide_size else f"(P == 8 ? {wide_size} : {narrow_size})"
        out.append(f"static_assert(sizeof(xmloop_{name}) == {size});")
        for (field, off4, _, _), (_, off8, _, _) in zip(narrow, wide):
            value = str(off4) if off4 == off8 else f"(P == 8 ? {off8} : {off4})"
            out.append(f"static_assert(offsetof(xmloop_{name}, {field}) == {value});")
        out.append("")
    out.append("}  // namespace")
    return "\n".join(out) + "\n"


def outputs():
    with open(HEADER, encoding="utf-8") as header:
        constants, structs, calls = parse(header.read())
    return {
        "python/xmloop/_header.py": python_module(constants, structs, calls),
        "web/package/header.js": js_module(constants, structs, calls),
        "web/exports.txt": exports(calls),
        "api/Layout.cpp": layout_check(structs),
    }


def main(argv):
    check = "--check" in argv
    stale = []
    for path, text in outputs().items():
        full = os.path.join(ROOT, path)
        current = open(full, encoding="utf-8").read() if os.path.exists(full) else None
        if current == text:
            continue
        if check:
            stale.append(path)
            continue
        with open(full + ".part", "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(full + ".part", full)
    if stale:
        print("make-bindings: not made from the header as it is now (run tools/make-bindings.py): "
              + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
