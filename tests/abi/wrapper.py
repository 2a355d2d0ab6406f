#!/usr/bin/env python3
"""Checks that the C++ wrapper calls every call of the C header, but those
the header marks as going. Usage: wrapper.py XMLOOP_H XMLOOP_HPP"""
import re
import sys

header, wrapper = (open(path, encoding="utf-8").read() for path in sys.argv[1:3])
declarations = re.findall(r"((?:/\*(?:(?!\*/).)*\*/\s*)?)XMLOOP_API\s[^;(]*?\b(xmloop_\w+)\s*\(", header, re.S)
calls = {name for comment, name in declarations if "Going:" not in comment}
assert len(calls) > 40, "the header's calls were not found"
missing = sorted(name for name in calls if not re.search(rf"\b{name}\s*\(", wrapper))
for name in missing:
    print(f"xmloop.hpp does not call {name}")
print(f"xmloop.hpp calls {len(calls) - len(missing)} of the header's {len(calls)} calls")
sys.exit(1 if missing else 0)
