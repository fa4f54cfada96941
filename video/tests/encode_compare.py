#!/usr/bin/python3
"""Encodes synthetic clips made here with `plenk-encode` and requires, for every case:
ffmpeg decodes the stream (-xerror) to exactly the encoder's reconstruction, `plenk-decode` does
too, ffprobe reports the High profile and the right picture count, and the stream and the
reconstruction are the same at 1 and at 8 threads.

    encode_compare.py PLENK_ENCODE PLENK_DECODE WORKDIR

A covering subset runs by default (few pictures per clip); ORVO_ENCODE_FULL=1 runs the whole
table: every clip at every size, QP 10, 26 and 40, CRF 18 and 30 with AQ 0 and 0.6, 1 and 4 slices.
ORVO_ENCODE_SHARD=I/N runs only every N-th case starting at the I-th (0-based).
Beyond the export's settings, every preset with 2 and 3 B-frames, Baseline with CAVLC, and High 10 at
9 and 10 bits (checked with ffmpeg only) run as a subset, or whole with ORVO_ENCODE_FULL=1.
"""

import itertools
import os
import shutil
import subprocess
import sys
import tempfile

ENCODE, DECODE = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="plenk-encode-", dir=sys.argv[3] if len(sys.argv) > 3 else None)
FULL = os.environ.get("ORVO_ENCODE_FULL") == "1"
failures = []

CLIPS = {
    "static-text": "testsrc=size={s}:rate=30,loop=loop=-1:size=1:start=0",
    "scrolling-text": "testsrc=size={s}:rate=30,scroll=vertical=0.02",
    "pointer": ("color=c=0xd8d8d8:size={s}:rate=30[bg];color=c=0x101010:size=10x14:rate=30[p];"
                "[bg][p]overlay=x='mod(3+n*7,W-10)':y='mod(2+n*5,H-14)'"),
    "gradient": "gradients=size={s}:rate=30:speed=0.03",
    "noise": "nullsrc=size={s}:rate=30,geq=lum='random(1)*255':cb='random(2)*255':cr='random(3)*255'",
    "camera-pan": "testsrc2=size={s}:rate=30,scroll=horizontal=0.01,noise=alls=8:allf=t",
}
SIZES = ["64x64", "176x144", "1366x768", "1920x1080"]
MODES = [["--qp", "10"], ["--qp", "26"], ["--qp", "40"],
         ["--crf", "18", "--aq", "0"], ["--crf", "18", "--aq", "0.6"],
         ["--crf", "30", "--aq", "0"], ["--crf", "30", "--aq", "0.6"]]

# The CI subset: every clip, size, mode and slice count at least once, both output forms.
SUBSET = [
    ("static-text", "64x64", 0, 1, "264", 4),
    ("scrolling-text", "176x144", 1, 4, "mp4", 5),
    ("pointer", "176x144", 4, 1, "264", 5),
    ("gradient", "64x64", 5, 4, "mp4", 4),
    ("noise", "64x64", 2, 1, "mp4", 3),
    ("camera-pan", "176x144", 6, 4, "264", 5),
    ("pointer", "1366x768", 3, 4, "264", 2),
    ("camera-pan", "1920x1080", 1, 1, "mp4", 2),
    # frame_num wraps after 256 reference pictures, pic_order_cnt_lsb after 128 pictures.
    ("pointer", "64x64", 2, 1, "264", 300),
]
# Beyond the export's settings: every preset with B-frames, Baseline (CAVLC), and 9 and 10 bits per
# sample (the reconstruction then holds 16-bit little-endian samples). The CI runs the rows marked
# True; ORVO_ENCODE_FULL=1 runs them all.
PRESETS = ["speed", "balanced", "quality"]
HIGH10 = {10: "yuv420p10le", 9: "yuv420p9le"}


def extra_cases():
    rows = []
    for i, (preset, bframes) in enumerate(itertools.product(PRESETS, (2, 3))):
        for j, (name, size, mode, slices, frames) in enumerate([
                ("camera-pan", "176x144", 4, 4, 9), ("scrolling-text", "64x64", 1, 1, 10),
                ("pointer", "176x144", 6, 1, 11), ("static-text", "1366x768", 2, 4, 7)]):
            ext = "mp4" if (i + j) % 2 else "264"
            extra = ["--preset", preset, "--bframes", str(bframes)]
            rows.append((j < 2, (name, size, mode, slices, ext, frames, extra, "yuv420p", "High")))
    for i, preset in enumerate(PRESETS):
        for j, (name, size, mode, slices, frames) in enumerate([
                ("camera-pan", "176x144", 0, 1, 6), ("scrolling-text", "64x64", 5, 4, 6),
                ("noise", "64x64", 2, 1, 4), ("pointer", "1366x768", 1, 4, 4)]):
            ext = "mp4" if (i + j) % 2 else "264"
            extra = ["--preset", preset, "--profile", "baseline"]
            rows.append((j < 2, (name, size, mode, slices, ext, frames, extra, "yuv420p", "Constrained Baseline")))
    for i, (preset, depth, bframes) in enumerate(itertools.product(PRESETS, (10, 9), (0, 2))):
        for j, (name, size, mode, slices, frames) in enumerate([
                ("camera-pan", "176x144", 3, 1, 6), ("gradient", "64x64", 0, 4, 7), ("noise", "64x64", 2, 1, 4)]):
            ext = "mp4" if (i + j) % 2 else "264"
            extra = ["--preset", preset, "--bframes", str(bframes), "--profile", "high10", "--bit-depth", str(depth)]
            rows.append((j == 0 and (i % 3 == 0 or bframes), (name, size, mode, slices, ext, frames, extra,
                                                               HIGH10[depth], "High 10")))
    return [case for ci, case in rows if ci or FULL]


EXTRA = extra_cases()


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def text(r):
    return r.stderr.decode(errors="replace").strip()


clips = {}


def clip(name, size, frames):
    key = (name, size, frames)
    if key in clips:
        return clips[key]
    path = os.path.join(WORK, "%s-%s-%d.yuv" % (name, size, frames))
    r = run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", CLIPS[name].format(s=size), "-frames:v", str(frames),
             "-pix_fmt", "yuv420p", "-f", "rawvideo", "-y", path])
    if r.returncode != 0:
        raise SystemExit("cannot make clip %s: %s" % (name, text(r)))
    clips[key] = path
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def check_case(name, size, mode, slices, ext, frames, extra=(), pix_fmt="yuv420p", profile="High"):
    case = "%s %s %s slices=%d %s.%s" % (name, size, " ".join(MODES[mode]), slices, " ".join(extra), ext)
    src = clip(name, size, frames)
    w, h = size.split("x")
    outs = {}
    for threads in ("1", "8"):
        out = os.path.join(WORK, "out-%s.%s" % (threads, ext))
        recon = os.path.join(WORK, "recon-%s.yuv" % threads)
        r = run([ENCODE, "--size", size, "--fps", "30", *MODES[mode], "--slices", str(slices), *extra, "--threads", threads,
                 "--recon", recon, src, out])
        if r.returncode != 0:
            failures.append("%s: plenk-encode (%s threads) failed: %s" % (case, threads, text(r)))
            return
        outs[threads] = (read(out), read(recon), out)
    stream, recon, path = outs["1"]
    if outs["8"][0] != stream:
        failures.append("%s: the stream differs between 1 and 8 threads" % case)
    if outs["8"][1] != recon:
        failures.append("%s: the reconstruction differs between 1 and 8 threads" % case)
    expected_len = int(w) * int(h) * 3 // 2 * frames * (2 if pix_fmt.endswith("le") else 1)
    if len(recon) != expected_len:
        failures.append("%s: reconstruction of %d bytes, expected %d" % (case, len(recon), expected_len))
    ref = run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "rawvideo", "-pix_fmt", pix_fmt, "-"])
    if ref.returncode != 0:
        failures.append("%s: ffmpeg does not decode the stream: %s" % (case, text(ref)))
    elif ref.stdout != recon:
        failures.append("%s: ffmpeg's pictures differ from the reconstruction at byte %d (%d against %d bytes)" %
                        (case, first_difference(ref.stdout, recon), len(ref.stdout), len(recon)))
    ours = os.path.join(WORK, "ours.yuv")
    r = run([DECODE, path, ours]) if pix_fmt == "yuv420p" else None  # our decoder is 8-bit only
    if r is None:
        pass
    elif r.returncode != 0:
        failures.append("%s: plenk-decode failed: %s" % (case, text(r)))
    elif read(ours) != recon:
        failures.append("%s: plenk-decode's pictures differ from the reconstruction at byte %d" %
                        (case, first_difference(read(ours), recon)))
    probe = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                 "stream=profile,nb_read_frames", "-of", "csv=p=0", path])
    got = probe.stdout.decode().strip()
    if got != "%s,%d" % (profile, frames):
        failures.append("%s: ffprobe reports %r, expected '%s,%d'" % (case, got, profile, frames))
    print("%-60s %9d bytes" % (case, len(stream)), flush=True)


def main():
    if FULL:
        cases = [(n, s, m, sl, "mp4" if (i % 2) else "264", 6)
                 for i, (n, s, m, sl) in enumerate(itertools.product(CLIPS, SIZES, range(len(MODES)), (1, 4)))]
    else:
        cases = SUBSET
    cases = cases + EXTRA
    # ORVO_ENCODE_SHARD=I/N runs every N-th case from the I-th, so the full table can run in parallel.
    shard = os.environ.get("ORVO_ENCODE_SHARD")
    if shard:
        index, count = (int(x) for x in shard.split("/"))
        cases = cases[index::count]
    for c in cases:
        check_case(*c)
    for f in failures:
        print("FAIL " + f)
    if not failures:
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
