#!/usr/bin/env python3
"""Checks every tracked C and C++ source against the per-layer include table.

Usage: scripts/check-includes.py [table]   (default: scripts/include-table.txt)
Prints each include a layer may not make, and each source outside every layer; exit status 1 when
there is any, else 0. Quoted includes are repository paths ("engine/Brastel.h"); angle includes
are system headers, of which a "std" layer may use only the standard library's (no dot, no slash).
"""

import fnmatch
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
STANDARD_HEADER = re.compile(r"^[a-z_]+$")


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) < 3 or fields[1] not in ("std", "any"):
                sys.exit(f"{path}:{number}: want <folder> <std|any> <layers...>")
            folder, system, allowed = fields[0].rstrip("/"), fields[1], fields[2:]
            rows.append((folder, system, [] if allowed == ["-"] else allowed))
    return rows


def row_of(path, rows):
    """The row whose folder is the longest one holding `path`, or None."""
    best = None
    for row in rows:
        if path.startswith(row[0] + "/") and (best is None or len(row[0]) > len(best[0])):
            best = row
    return best


def matches(include, pattern):
    if pattern == "*":
        return True
    if any(c in pattern for c in "*?["):
        return fnmatch.fnmatchcase(include, pattern)
    return include.startswith(pattern.rstrip("/") + "/")


def allowed(include, row):
    folder, _, patterns = row
    if include.startswith(folder + "/"):
        return True
    refused = [p[1:] for p in patterns if p.startswith("!")]
    if any(matches(include, p) for p in refused):
        return False
    return any(matches(include, p) for p in patterns if not p.startswith("!"))


def main():
    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True,
                          text=True, check=True).stdout.strip()
    os.chdir(root)
    table = sys.argv[1] if len(sys.argv) > 1 else "scripts/include-table.txt"
    rows = [row for row in read_table(table) if os.path.isdir(row[0])]
    files = subprocess.run(["git", "ls-files"], capture_output=True, text=True,
                           check=True).stdout.split()
    faults = []
    for path in files:
        if not path.endswith(SOURCE_SUFFIXES) or not os.path.isfile(path):
            continue
        row = row_of(path, rows)
        if row is None:
            faults.append(f"{path}: in no layer of {table}")
            continue
        with open(path, encoding="utf-8", errors="replace") as source:
            for number, line in enumerate(source, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                kind, name = m.groups()
                if kind == "<":
                    if row[1] == "std" and not STANDARD_HEADER.match(name):
                        faults.append(f"{path}:{number}: {row[0]}/ includes <{name}>, "
                                      "not of the standard library")
                elif not allowed(name, row):
                    faults.append(f"{path}:{number}: {row[0]}/ may not include \"{name}\"")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
