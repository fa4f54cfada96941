#!/usr/bin/python3
"""Checks the published input schemas: every object's keys in ascending byte
order, and the root of each document as the tool list publishes it.

Usage: schema_key_order.py GOLDEN_DIR
"""
import json
import pathlib
import sys

META_SCHEMA = "https://json-schema.org/draft/2020-12/schema"
EXPECTED_DOCUMENTS = 28


class OrderError(Exception):
    pass


def ordered_pairs(pairs):
    keys = [k.encode("utf-8") for k, _ in pairs]
    if keys != sorted(keys) or len(set(keys)) != len(keys):
        raise OrderError("keys out of byte order: " + ", ".join(k for k, _ in pairs))
    return dict(pairs)


def main():
    folder = pathlib.Path(sys.argv[1])
    paths = sorted(folder.glob("*.json"))
    failures = []
    if len(paths) != EXPECTED_DOCUMENTS:
        failures.append(f"{len(paths)} documents, expected {EXPECTED_DOCUMENTS}")
    for path in paths:
        try:
            doc = json.loads(path.read_text(encoding="utf-8"), object_pairs_hook=ordered_pairs)
        except (OrderError, ValueError) as e:
            failures.append(f"{path.name}: {e}")
            continue
        if doc.get("$schema") != META_SCHEMA:
            failures.append(f"{path.name}: $schema is {doc.get('$schema')!r}")
        if doc.get("type") != "object":
            failures.append(f"{path.name}: root type is {doc.get('type')!r}")
        for key in ("title", "description"):
            if key in doc:
                failures.append(f"{path.name}: root has {key!r}")
    for f in failures:
        print(f, file=sys.stderr)
    if failures:
        return 1
    print(f"{len(paths)} documents in byte order")
    return 0


if __name__ == "__main__":
    sys.exit(main())
