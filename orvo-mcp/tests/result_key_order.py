#!/usr/bin/python3
"""Checks tool result values as a client read them: every object at every
depth has its keys in ascending byte order.

Usage: result_key_order.py LOG
LOG holds one JSON value a line (the text items and the structured contents
of the answers); an empty log is a failure, since it shows nothing.
"""
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from schema_key_order import OrderError, ordered_pairs  # noqa: E402


def main():
    lines = pathlib.Path(sys.argv[1]).read_text(encoding="utf-8").splitlines()
    failures = []
    for number, line in enumerate(lines, 1):
        try:
            json.loads(line, object_pairs_hook=ordered_pairs)
        except (OrderError, ValueError) as e:
            failures.append(f"line {number}: {e}: {line[:200]}")
    for f in failures:
        print(f, file=sys.stderr)
    if not lines:
        print("no result values were logged", file=sys.stderr)
        return 1
    if failures:
        return 1
    print(f"{len(lines)} result values in byte order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
