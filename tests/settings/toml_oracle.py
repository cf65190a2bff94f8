#!/usr/bin/env python3
"""Python's tomllib as an independent judge of a settings save.

toml_oracle.py BEFORE AFTER EDITS_JSON
EDITS_JSON is a list of [dotted key, value]; an empty list means the file must mean what it meant.
Exit 0: AFTER is valid TOML and means BEFORE with the edits applied. Exit 3: BEFORE is no valid
TOML, so nothing is promised. Exit 1: anything else, with the reason on standard output.
A leading byte-order mark is skipped (tomllib itself does not; TOML readers commonly do)."""
import json
import sys
import tomllib


def load(path):
    data = open(path, 'rb').read()
    if data.startswith(b'\xef\xbb\xbf'):
        data = data[3:]
    return tomllib.loads(data.decode('utf-8'))


def main():
    before_path, after_path, edits = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    try:
        expected = load(before_path)
    except (tomllib.TOMLDecodeError, UnicodeDecodeError, RecursionError):
        return 3
    for key, value in edits:
        table = expected
        *parents, last = key.split('.')
        for part in parents:
            table = table.setdefault(part, {})
        table[last] = value
    try:
        after = load(after_path)
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as error:
        print('saved file is not valid TOML:', error)
        return 1
    if after != expected:
        print('saved file means something else:', json.dumps(after, default=str)[:2000])
        return 1
    return 0


sys.exit(main())
