#!/usr/bin/env python3
"""Writes tests/unity_groups.cmake: the unit-test sources of each area in groups compiled as one
file each (a unity build), so that the headers they share are parsed once a group.

Files of one group must not define the same name at file scope (their helpers live in anonymous
namespaces, which one compiled file shares): a file's names are read from its lines that begin at
the first column (functions, variables, types, aliases, macros; a file whose code is in a namespace
named after the file keeps all but its macros to itself), and a file joins the first group
of its area that has none of its names and room left, among those whose files bring in the same
namespaces with `using namespace` (a name brought in would meet another file's own). The names of
the test folder's own headers a file includes count as its names against the other files of the
group (a header included twice is read once: its names meet only the other files' own). Files the
list does not name (new ones) are compiled alone until the list is written again; the build of
the tests shows a clash the reading missed:

    scripts/unity_groups.py
"""
import os
import re
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TESTS = os.path.join(TOP, "tests")
# A group's size: enough files for the headers' parse to be shared (every compiled file pays about
# a second before its own code: the precompiled header's load, GoogleTest's common templates), few
# enough that the build keeps every processor busy and that a change to one file recompiles a few
# others (a group of 3,000 lines compiles in some 15 s).
MAX_FILES = 10
MAX_LINES = 3000

SKIP = re.compile(r"^(TEST|TYPED_TEST|INSTANTIATE_|REGISTER_|GTEST_|namespace|extern|#include|#if|#endif|#else|#elif|#pragma|//|/\*|\*|\}|\{|\)|public:|private:|protected:)")
IDENT = r"[A-Za-z_][A-Za-z0-9_]*"


def names_of(path):
    names = set()
    spaces = set()
    # A file whose code after its includes is in a namespace named after the file (README.md)
    # brings only its macros into the group.
    own = "namespace " + os.path.basename(path).rsplit(".", 1)[0]
    inside = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            if not line or line[0] in " \t\n":
                continue
            m = re.match(r"#\s*define\s+(" + IDENT + ")", line)
            if m:
                names.add(m.group(1))
                continue
            if line.rstrip() in (own, own + " {"):
                inside = True
            if inside:
                continue
            m = re.match(r"using\s+namespace\s+([A-Za-z0-9_:]+)", line)
            if m:
                spaces.add(m.group(1))
                continue
            if SKIP.match(line):
                continue
            m = re.match(r"using\s+(" + IDENT + r")\s*=\s*(.*?);", line)
            if m:
                # The same alias of the same type may be declared again: it is kept apart by its text.
                names.add(m.group(1) + "=" + re.sub(r"\s+", "", m.group(2)))
                continue
            m = re.match(r"(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(" + IDENT + ")", line)
            if m:
                names.add(m.group(1))
                continue
            # A function declared without its body (a header's, or one a test defines for the
            # library) may be declared again and defined once.
            if re.match(r"[^=]*\)\s*(const\s*)?(noexcept\s*)?;\s*$", line):
                continue
            # A function: the name before the first '('; a variable: the name before '=', '{' or '['.
            head = re.split(r"[(=\[{;,]", line, 1)[0]
            words = re.findall(IDENT, head)
            if words and words[-1] not in ("operator", "const", "noexcept"):
                names.add(words[-1])
            # Further declarators of the line ("A = 1, B = 2"), outside its parentheses (a
            # parameter's default value is no name of the file).
            outside = line
            while re.search(r"\([^()]*\)", outside):
                outside = re.sub(r"\([^()]*\)", "", outside)
            outside = outside.split("(", 1)[0]
            names.update(re.findall("(" + IDENT + r")\s*(?:=[^=]|\{|\[)", outside))
    # Its namespaces brought in are its own too: it fits a group of any.
    return names, None if inside else frozenset(spaces)


def headers_of(path):
    """The test folder's own headers a file includes (by a quoted name, beside it or from tests/)."""
    found = set()
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = re.match(r'#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            for base in (os.path.dirname(path), TESTS):
                header = os.path.join(base, m.group(1))
                if os.path.isfile(header):
                    found.add(os.path.normpath(header))
                    break
    return found


def header_names(path, seen=None):
    """The names the test folder's headers included by a file define, those they include too."""
    seen = set() if seen is None else seen
    names = set()
    for header in headers_of(path) - seen:
        seen.add(header)
        names |= names_of(header)[0] | header_names(header, seen)
    return names


def lines_of(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return sum(1 for _ in f)


def groups_of(area):
    files = sorted(f for f in os.listdir(area) if f.endswith("_test.cpp"))
    groups = []  # [files, names, lines, namespaces brought in, names of the headers included]
    for name in files:
        path = os.path.join(area, name)
        names, spaces = names_of(path)
        included = header_names(path)
        size = lines_of(path)
        for group in groups:
            if (None not in (group[3], spaces) and group[3] != spaces or len(group[0]) >= MAX_FILES or
                    group[2] + size > MAX_LINES or group[1] & names or group[4] & names or
                    group[1] & included):
                continue
            if group[3] is None:
                group[3] = spaces
            group[0].append(name)
            group[1] |= names
            group[2] += size
            group[4] |= included
            break
        else:
            groups.append([[name], set(names), size, spaces, set(included)])
    return [g[0] for g in groups if len(g[0]) > 1]


def main():
    out = [
        "# Written by scripts/unity_groups.py: the unit-test sources of each area compiled together, a",
        "# group a file (tests/CMakeLists.txt). Files not named here are compiled alone.",
    ]
    for area in sorted(os.listdir(TESTS)):
        path = os.path.join(TESTS, area)
        if not os.path.isdir(path):
            continue
        for index, group in enumerate(groups_of(path)):
            out.append(f"quarn_unity_group({area} {index} {' '.join(group)})")
    with open(os.path.join(TESTS, "unity_groups.cmake"), "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
