#!/usr/bin/python3
"""Compares `plenk-h264 headers` with ffmpeg's trace_headers on streams made here with
Debian's x264 and ffmpeg, and checks the decoder's refusals with their texts.

    trace_headers_compare.py PLENK_H264 H264_REWRITE WORKDIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TOOL, REWRITE = sys.argv[1], sys.argv[2]
WORK = tempfile.mkdtemp(prefix="plenk-h264-", dir=sys.argv[3] if len(sys.argv) > 3 else None)
TITLES = ("Sequence Parameter Set", "Picture Parameter Set", "Slice Header")
IGNORED = re.compile(r"^(forbidden_zero_bit|rbsp_stop_one_bit|rbsp_alignment_zero_bit|cabac_alignment_one_bit|"
                     r"reserved_zero_2bits|delta_scale\[\d+\])$")
LINE = re.compile(r"^\d+\s+(\S+)\s+[01]*\s*=\s*(-?\d+)$")
failures = []


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def source(name, size, frames, pix="yuv420p", filters=""):
    path = os.path.join(WORK, name + ".y4m")
    r = run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25%s" % (size, filters), "-frames:v",
             str(frames), "-pix_fmt", pix, "-f", "yuv4mpegpipe", "-strict", "-1", "-y", path])
    assert r.returncode == 0, r.stderr
    return path


def x264(name, src, *args):
    out = os.path.join(WORK, name + ".264")
    r = run(["x264", "--quiet", "--no-progress", *args, "-o", out, src])
    assert r.returncode == 0, r.stderr
    return out


def ffmpeg_x264(name, size, frames, params, pix="yuv420p", ext="264"):
    out = os.path.join(WORK, name + "." + ext)
    r = run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v",
             str(frames), "-pix_fmt", pix, "-c:v", "libx264", "-x264-params", params] +
            (["-f", "h264"] if ext == "264" else []) + ["-y", out])
    assert r.returncode == 0, r.stderr
    return out


def scaling_list(deltas, size):
    """Entries of one coded list from its delta_scale values (None: the default list)."""
    entries, last, nxt, it = [], 8, 8, iter(deltas)
    for j in range(size):
        if nxt != 0:
            nxt = (last + next(it) + 256) % 256
            if j == 0 and nxt == 0:
                return None
        entries.append(last if nxt == 0 else nxt)
        last = entries[-1]
    return entries


def ffmpeg_sections(path):
    r = run(["ffmpeg", "-hide_banner", "-i", path, "-c:v", "copy", "-bsf:v", "trace_headers", "-f", "null", "-"])
    # A movie's parameter sets are only in its configuration record (ffmpeg's "Extradata");
    # an Annex B stream's extradata repeats the in-band ones and is skipped.
    movie = path.endswith(".mp4")
    sections, cur, started = [], None, False
    for raw in r.stderr.splitlines():
        m = re.match(r"^\[trace_headers @ [^\]]*\] (.*)$", raw.strip())
        if not m:
            continue
        text = m.group(1).strip()
        if text.startswith("Packet:") or (movie and text == "Extradata"):
            started = True
            continue
        if not started:
            continue
        lm = LINE.match(text)
        if lm is None:
            cur = [] if text in TITLES else None
            if cur is not None:
                sections.append((text, cur))
            continue
        if cur is not None:
            cur.append((lm.group(1), int(lm.group(2))))
    # Scaling lists: the delta_scale values after each present flag become one entry list.
    out = []
    for title, fields in sections:
        rebuilt, i = [], 0
        while i < len(fields):
            name, value = fields[i]
            rebuilt.append((name, value))
            i += 1
            fm = re.match(r"^(seq|pic)_scaling_list_present_flag\[(\d+)\]$", name)
            if fm and value == 1:
                idx = int(fm.group(2))
                deltas = []
                while i < len(fields) and fields[i][0].startswith("delta_scale["):
                    deltas.append(fields[i][1])
                    i += 1
                entries = scaling_list(deltas, 16 if idx < 6 else 64)
                rebuilt.append(("scaling_list[%d]" % idx, "default" if entries is None else ",".join(map(str, entries))))
        out.append((title, [(n, v) for n, v in rebuilt if not IGNORED.match(n)]))
    return out


def our_sections(path):
    r = run([TOOL, "headers", path])
    sections, error = [], None
    for line in r.stdout.splitlines():
        if line.startswith("error: "):
            error = line[len("error: "):]
        elif line in TITLES:
            sections.append((line, []))
        else:
            name, _, value = line.partition(" = ")
            value = value if "," in value else int(value)
            sections[-1][1].append((name, value))
    return sections, error, r.returncode


def compare(case, path, refusal=None):
    ours, error, rc = our_sections(path)
    theirs = ffmpeg_sections(path)
    if refusal is None:
        if rc != 0 or error is not None:
            failures.append("%s: tool failed (%s): %s" % (case, rc, error))
            return
        if len(ours) != len(theirs):
            failures.append("%s: %d sections, ffmpeg has %d" % (case, len(ours), len(theirs)))
    else:
        if error != refusal or rc != 1:
            failures.append("%s: expected refusal %r, got %r (status %d)" % (case, refusal, error, rc))
        theirs = theirs[:len(ours)]
    if not ours:
        failures.append("%s: no headers printed" % case)
    for k, ((t1, f1), (t2, f2)) in enumerate(zip(ours, theirs)):
        if t1 != t2 or f1 != f2:
            for j in range(max(len(f1), len(f2))):
                a = f1[j] if j < len(f1) else None
                b = f2[j] if j < len(f2) else None
                if a != b:
                    failures.append("%s: section %d (%s): ours %s, ffmpeg %s" % (case, k, t1, a, b))
                    break
            else:
                failures.append("%s: section %d: title %s vs %s" % (case, k, t1, t2))
    print("%-28s %3d sections%s" % (case, len(ours), "" if refusal is None else ", refused"))


def names_in(path):
    ours, _, _ = our_sections(path)
    return {n for _, f in ours for n, _ in f}


def main():
    odd = source("odd", "178x100", 12)
    small = source("small", "64x48", 8)
    fading = source("fading", "96x64", 12, filters=",fade=in:0:12")
    l16 = ",".join(str(6 + 3 * k) for k in range(16))
    l64 = ",".join(str(8 + k) for k in range(64))

    cases = {
        "baseline": x264("baseline", odd, "--profile", "baseline", "--ref", "4", "--slices", "3"),
        "main-pyramid": x264("main", odd, "--profile", "main", "--bframes", "3", "--b-pyramid", "normal",
                             "--ref", "3"),
        "high-cqm-jvt": x264("high-jvt", odd, "--profile", "high", "--cqm", "jvt", "--bframes", "2",
                             "--weightp", "2", "--slices", "2"),
        "high-cqm-lists": x264("high-lists", small, "--cqm4iy", l16, "--cqm4ic", l16, "--cqm8i", l64,
                               "--cqm8p", l64, "--bitrate", "300", "--vbv-maxrate", "300", "--vbv-bufsize", "600",
                               "--nal-hrd", "vbr"),
        "intra-keyint-1": x264("keyint1", odd, "--keyint", "1"),
        "weighted-fade": x264("fade", fading, "--weightp", "2", "--bframes", "0", "--ref", "3", "--sar", "5:7",
                              "--range", "pc", "--colorprim", "bt470bg"),
        "ffmpeg-x264": ffmpeg_x264("ffmpeg", "35x19", 10,
                                   "ref=5:bframes=3:b-pyramid=strict:slices=4:weightb=1:overscan=crop:"
                                   "colorprim=bt709:transfer=bt709:colormatrix=bt709:sar=4/3"),
        "mp4-ffmpeg-x264": ffmpeg_x264("movie", "74x44", 8, "ref=3:bframes=2:b-pyramid=normal:weightp=2:cabac=0",
                                       ext="mp4"),
        "mp4-cabac": ffmpeg_x264("movie-cabac", "64x48", 6, "bframes=3:slices=2", ext="mp4"),
    }
    scaled = os.path.join(WORK, "rule-b.264")
    r = run([REWRITE, "scaling", cases["high-cqm-jvt"], scaled])
    assert r.returncode == 0, r.stderr
    cases["rewritten-rule-b"] = scaled
    for case, path in cases.items():
        compare(case, path)

    # What the corpus must have exercised for the comparison to mean anything.
    seen = set()
    for path in cases.values():
        seen |= names_in(path)
    for needed in ("frame_crop_right_offset", "bitstream_restriction_flag", "direct_spatial_mv_pred_flag",
                   "memory_management_control_operation", "modification_of_pic_nums_idc", "abs_diff_pic_num_minus1",
                   "luma_weight_l0[0]", "cpb_cnt_minus1", "scaling_list[0]", "scaling_list[7]", "sar_width",
                   "colour_primaries"):
        if needed not in seen:
            failures.append("corpus never printed %s" % needed)
    keyint1 = our_sections(cases["intra-keyint-1"])[0]
    if ("bitstream_restriction_flag", 0) not in keyint1[0][1]:
        failures.append("intra-keyint-1: expected an SPS without bitstream restriction")

    # P slices whose PPS has a list-1 default above 16 decode (list 1 is only B slices').
    p_only = x264("p-only", small, "--bframes", "0", "--ref", "2")
    l1 = os.path.join(WORK, "l1-default-17.264")
    r = run([REWRITE, "l1default", p_only, l1, "16"])
    assert r.returncode == 0, r.stderr
    compare("pps-l1-default-17", l1)
    r = run(["ffmpeg", "-v", "error", "-i", l1, "-f", "null", "-"])
    if r.returncode != 0 or r.stderr.strip():
        failures.append("ffmpeg does not decode the l1-default stream: " + r.stderr)

    refusals = [
        ("high10", ffmpeg_x264("high10", "64x48", 2, "bframes=0", pix="yuv420p10le"),
         "unsupported: bit depth luma 10 chroma 10 (only 8-bit is implemented)"),
        ("yuv422", ffmpeg_x264("yuv422", "64x48", 2, "bframes=0", pix="yuv422p"),
         "unsupported: chroma_format_idc 2 (only 4:2:0 is implemented)"),
        ("interlaced", x264("interlaced", small, "--tff"), "unsupported: interlaced (field / MBAFF) coding"),
    ]
    for case, path, text in refusals:
        compare(case, path, refusal=text)

    shutil.rmtree(WORK, ignore_errors=True)
    for f in failures:
        print("FAIL " + f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
