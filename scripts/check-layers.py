#!/usr/bin/env python3
"""Checks that no source file includes a header from a layer it does not build on.

The rules come from the build (RULES, one line per layer: "folder: allowed folders..."), so the
order is stated once, in CMakeLists.txt. Prints every offending include and exits 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')


def main(rules_file: str, source_root: str) -> int:
    rules = {}
    for line in pathlib.Path(rules_file).read_text().splitlines():
        folder, _, allowed = line.partition(":")
        rules[folder.strip()] = set(allowed.split())
    root = pathlib.Path(source_root)
    offences = []
    for folder, allowed in rules.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                match = INCLUDE.match(line)
                if match and match.group(1) in rules and match.group(1) not in allowed:
                    offences.append(f"{path.relative_to(root)}:{number}: {folder}/ may not include "
                                    f"{match.group(1)}/ (it builds on: {' '.join(sorted(allowed))})")
    for offence in offences:
        print(offence)
    print(f"layers: {len(rules)} folders checked, {len(offences)} includes against the order")
    return 1 if offences else 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: check-layers.py RULES SOURCE_ROOT")
    sys.exit(main(sys.argv[1], sys.argv[2]))
