#!/usr/bin/python3
"""Recomputes every line of tick_dump with exact integers and fractions."""
import math
import struct
import subprocess
import sys
from fractions import Fraction

TPS = 254_016_000_000
MAX = 2**63 - 1
MIN = -(2**63)


def sat(v):
    return max(MIN, min(MAX, v))


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def from_units(v, r):
    return 0 if r == 0 else sat(trunc_div(v * TPS, r))


def floor_units(t, r):
    return sat((t * r) // TPS)


def round_units(t, n, d):
    if n == 0:
        return 0
    x = Fraction(t * d, n * TPS)
    return sat(math.floor(x + Fraction(1, 2)))


def div(t, d):
    if d == 0:
        return 0
    return sat(trunc_div(t, d))


def f64(bits):
    return struct.unpack("<d", struct.pack("<Q", int(bits, 16)))[0]


def secs_from(x):
    if math.isnan(x):
        return 0
    if math.isinf(x):
        return MAX if x > 0 else MIN
    # The product is formed in double arithmetic, then rounded half away from zero.
    p = x * float(TPS)
    if math.isinf(p):
        return MAX if p > 0 else MIN
    f = Fraction(p)
    r = math.floor(abs(f) + Fraction(1, 2))
    return sat(r if f >= 0 else -r)


def main():
    out = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    bad = 0
    lines = out.splitlines()
    for line in lines:
        op, *args = line.split()
        if op == "secs_from":
            want = secs_from(f64(args[0]))
            got = int(args[1])
        elif op == "secs_to":
            want = struct.unpack("<Q", struct.pack("<d", float(int(args[0])) / float(TPS)))[0]
            got = int(args[1], 16)
        else:
            nums = [int(a) for a in args]
            *ins, got = nums
            want = {
                "from_units": from_units,
                "floor": floor_units,
                "round": round_units,
                "div": div,
                "add": lambda a, b: sat(a + b),
                "sub": lambda a, b: sat(a - b),
            }[op](*ins)
        if want != got:
            bad += 1
            if bad <= 20:
                print(f"mismatch: {line} (expected {want})")
    print(f"{len(lines)} conversions checked, {bad} mismatches")
    if len(lines) < 1000 or bad:
        sys.exit(1)


if __name__ == "__main__":
    main()
