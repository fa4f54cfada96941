#!/usr/bin/python3
"""Bursts of sound in a WAV file, measured with sox.

    bursts.py FILE [THRESHOLD_DB] [MIN_GAP_MS]

Decodes FILE with `sox FILE -t dat -` (time and one column per channel),
takes the RMS of the channel mean in windows of 10 ms, and calls a window
loud when its RMS is within THRESHOLD_DB (default 35) of the loudest
window's. Loud runs closer than MIN_GAP_MS (default 120) merge, so the short
closures inside a word do not split it. Prints a JSON list of [start, end]
pairs in seconds, the end being the end of the last loud window.
"""

import json
import math
import subprocess
import sys


def windows(path):
    """The rate and the RMS of every whole 10 ms window of the channel mean."""
    proc = subprocess.run(["sox", path, "-t", "dat", "-"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          check=False)
    if proc.returncode != 0:
        sys.exit("sox could not read %s: %s" % (path, proc.stderr.decode(errors="replace")))
    rate = None
    samples = []
    for line in proc.stdout.decode().splitlines():
        line = line.strip()
        if not line:
            continue
        if line.startswith(";"):
            if line.startswith("; Sample Rate"):
                rate = int(line.split()[-1])
            continue
        columns = line.split()[1:]
        samples.append(sum(float(c) for c in columns) / len(columns))
    if rate is None:
        sys.exit("sox gave no sample rate for %s" % path)
    size = rate // 100
    rms = []
    for start in range(0, len(samples) - size + 1, size):
        block = samples[start:start + size]
        rms.append(math.sqrt(sum(s * s for s in block) / size))
    return rms


def bursts(rms, threshold_db, min_gap_ms):
    loudest = max(rms, default=0.0)
    if loudest <= 0.0:
        return []
    floor = loudest * 10.0 ** (-threshold_db / 20.0)
    runs = []
    for i, level in enumerate(rms):
        if level < floor:
            continue
        if runs and i - runs[-1][1] <= min_gap_ms // 10:
            runs[-1][1] = i + 1
        else:
            runs.append([i, i + 1])
    return [[a / 100.0, b / 100.0] for a, b in runs]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    threshold_db = float(sys.argv[2]) if len(sys.argv) > 2 else 35.0
    min_gap_ms = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    print(json.dumps(bursts(windows(sys.argv[1]), threshold_db, min_gap_ms)))


if __name__ == "__main__":
    main()
