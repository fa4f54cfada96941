#!/usr/bin/python3
"""Decodes CAVLC and CABAC streams made here with Debian's x264 and ffmpeg with `plenk-decode` at
1, 3, 8 and 16 threads and requires its output to equal ffmpeg's decoded pictures byte for byte.

    decode_compare.py PLENK_DECODE WORKDIR
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
WORK = tempfile.mkdtemp(prefix="plenk-decode-", dir=sys.argv[2] if len(sys.argv) > 2 else None)
failures = []


def run(cmd, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def check(r, what):
    assert r.returncode == 0, "%s: %s" % (what, r.stderr.decode(errors="replace"))
    return r


def source(name, size, frames, filters=""):
    path = os.path.join(WORK, name + ".y4m")
    check(run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25%s" % (size, filters),
               "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "yuv4mpegpipe", "-y", path]), name)
    return path


def noisy_source(name, size, frames):
    """Test pattern with its left half replaced by noise that no prediction can follow."""
    w, h = (int(v) for v in size.split("x"))
    path = os.path.join(WORK, name + ".y4m")
    check(run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-f", "lavfi", "-i",
               "nullsrc=size=%dx%d:rate=25,geq=lum='random(1)*255':cb='random(2)*255':cr=128" % (w // 2, h),
               "-filter_complex", "[0][1]overlay=0:0,format=yuv420p", "-frames:v", str(frames),
               "-f", "yuv4mpegpipe", "-y", path]), name)
    return path


def screen_source(name, size, frames):
    """Screen-like content: a text pattern that scrolls, with a small dark pointer moving over it."""
    path = os.path.join(WORK, name + ".y4m")
    check(run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=%s:rate=25,scroll=vertical=0.01" % size,
               "-f", "lavfi", "-i", "color=c=black:size=6x10:rate=25", "-filter_complex",
               "[0][1]overlay=x='10+t*60':y='5+t*30',format=yuv420p", "-frames:v", str(frames),
               "-f", "yuv4mpegpipe", "-y", path]), name)
    return path


def camera_source(name, size, frames):
    """Camera-like content: a slowly moving fractal with temporal sensor noise."""
    path = os.path.join(WORK, name + ".y4m")
    check(run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "mandelbrot=size=%s:rate=25" % size, "-vf",
               "noise=alls=10:allf=t,format=yuv420p", "-frames:v", str(frames), "-f", "yuv4mpegpipe", "-y", path]),
          name)
    return path


def x264(name, src, *args, cabac=False):
    out = os.path.join(WORK, name + ".264")
    entropy = [] if cabac else ["--no-cabac"]
    check(run(["x264", "--quiet", "--no-progress", *entropy, *args, "-o", out, src]), name)
    return out


def x264_cabac(name, src, *args):
    return x264(name, src, *args, cabac=True)


def ffmpeg_x264(name, size, frames, params, ext, bsf=None, cabac=False):
    out = os.path.join(WORK, name + "." + ext)
    cmd = ["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=25" % size, "-frames:v", str(frames),
           "-pix_fmt", "yuv420p", "-c:v", "libx264", "-x264-params", ("cabac=1:" if cabac else "cabac=0:") + params]
    if bsf:
        cmd += ["-bsf:v", bsf]
    check(run(cmd + (["-f", "h264"] if ext == "264" else []) + ["-y", out]), name)
    return out


def pcm_macroblocks(path):
    """I_PCM macroblocks in ffmpeg's macroblock-type dump (marked P in intra pictures)."""
    r = run(["ffmpeg", "-hide_banner", "-debug", "mb_type", "-i", path, "-f", "null", "-"])
    count, intra = 0, False
    for line in r.stderr.decode(errors="replace").splitlines():
        text = re.sub(r"^\[h264 @ [^\]]*\] ?", "", line)
        if text.startswith("New frame, type:"):
            intra = text.strip().endswith("I")
        elif intra and re.fullmatch(r"(\s*\S+)+\s*", text) and not ":" in text:
            count += text.split().count("P")
    return count


def compare(case, path):
    ref = run(["ffmpeg", "-v", "error", "-flags", "unaligned", "-i", path, "-f", "rawvideo", "-"])
    if ref.returncode != 0 or not ref.stdout:
        failures.append("%s: ffmpeg does not decode the stream" % case)
        return
    for threads in ("1", "3", "8", "16"):
        out = os.path.join(WORK, "%s-%s.yuv" % (case, threads))
        # The thread option may stand after the file names or before them.
        r = run([TOOL, path, out, "--threads", threads] if threads == "1" else [TOOL, "--threads", threads, path, out])
        if r.returncode != 0:
            failures.append("%s (%s threads): status %d: %s" % (case, threads, r.returncode,
                                                                r.stderr.decode(errors="replace").strip()))
            continue
        with open(out, "rb") as f:
            ours = f.read()
        if ours != ref.stdout:
            at = next((i for i, (a, b) in enumerate(zip(ours, ref.stdout)) if a != b), min(len(ours), len(ref.stdout)))
            failures.append("%s (%s threads): %d bytes, ffmpeg %d; first difference at byte %d" %
                            (case, threads, len(ours), len(ref.stdout), at))
    print("%-24s %8d bytes" % (case, len(ref.stdout)))


def main():
    odd = source("odd", "178x100", 10, ",fade=in:0:10")
    small = source("small", "64x48", 8)
    noisy = noisy_source("noisy", "64x48", 3)
    cases = [
        ("baseline-refs-slices", x264("baseline", odd, "--profile", "baseline", "--ref", "4", "--slices", "4")),
        ("main-spatial", x264("spatial", odd, "--profile", "main", "--bframes", "3", "--direct", "spatial",
                              "--weightb", "--ref", "3")),
        ("main-temporal", x264("temporal", odd, "--profile", "main", "--bframes", "3", "--direct", "temporal",
                               "--b-pyramid", "normal", "--ref", "3")),
        ("high-8x8dct-weightp", x264("high", odd, "--profile", "high", "--8x8dct", "--bframes", "3", "--weightp", "2",
                                     "--partitions", "all", "--ref", "4", "--subme", "9")),
        ("constrained-intra", x264("cip", odd, "--constrained-intra", "--slices", "4", "--bframes", "2")),
        ("cqm-jvt", x264("jvt", odd, "--cqm", "jvt", "--8x8dct", "--bframes", "2", "--weightp", "2")),
        ("full-range", x264("pc", small, "--range", "pc", "--bframes", "2")),
        ("p-sub8x8-partitions", x264("sub8x8", small, "--profile", "baseline", "--bframes", "0", "--partitions", "all",
                                "--ref", "2")),
        ("crop-left-top", ffmpeg_x264("crop", "80x48", 6, "bframes=2", "264",
                                      "h264_metadata=crop_left=6:crop_top=4")),
        ("mp4-bframes", ffmpeg_x264("mp4b", "74x44", 10, "bframes=3:ref=3:b-pyramid=normal", "mp4")),
        ("mp4-weightp-8x8dct", ffmpeg_x264("mp4w", "96x64", 8, "bframes=0:weightp=2:8x8dct=1:ref=2", "mp4")),
    ]
    pcm = x264("pcm", noisy, "--qp", "1", "--no-psy", "--bframes", "0")
    if pcm_macroblocks(pcm) == 0:
        failures.append("i-pcm: x264 coded no I_PCM macroblock")
    cases.append(("i-pcm", pcm))

    # CABAC: the x264 matrix.
    screen = screen_source("screen", "96x64", 12)
    camera = camera_source("camera", "80x48", 8)
    cases += [
        ("cabac-default", x264_cabac("c-default", odd)),
        ("cabac-ultrafast", x264_cabac("c-ultrafast", small, "--preset", "ultrafast", "--cabac")),
    ]
    for preset in ("superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"):
        cases.append(("cabac-" + preset, x264_cabac("c-" + preset, small, "--preset", preset)))
    cases += [
        ("cabac-pyramid", x264_cabac("c-pyramid", odd, "--bframes", "3", "--b-pyramid", "normal")),
        ("cabac-temporal", x264_cabac("c-temporal", odd, "--bframes", "3", "--direct", "temporal", "--ref", "3")),
        ("cabac-weightb", x264_cabac("c-weightb", odd, "--bframes", "3", "--weightb")),
        ("cabac-weightp", x264_cabac("c-weightp", odd, "--weightp", "2", "--bframes", "0")),
        ("cabac-cqm-jvt", x264_cabac("c-jvt", odd, "--cqm", "jvt", "--8x8dct")),
        ("cabac-8x8dct", x264_cabac("c-8x8dct", odd, "--8x8dct", "--partitions", "all")),
        ("cabac-ref4", x264_cabac("c-ref4", odd, "--ref", "4", "--bframes", "2")),
        ("cabac-slices", x264_cabac("c-slices", odd, "--slices", "4", "--bframes", "2")),
        ("cabac-partitions", x264_cabac("c-parts", small, "--partitions", "all", "--bframes", "0", "--ref", "2")),
        ("cabac-constrained-intra", x264_cabac("c-cip", odd, "--constrained-intra", "--slices", "2")),
        ("cabac-screen", x264_cabac("c-screen", screen, "--profile", "high", "--bframes", "3", "--ref", "4")),
        ("cabac-camera", x264_cabac("c-camera", camera, "--tune", "film", "--bframes", "2")),
        ("cabac-mp4", ffmpeg_x264("c-mp4", "74x44", 10, "bframes=3:ref=3:b-pyramid=normal", "mp4", cabac=True)),
    ]
    # Large enough for blocks well inside the reference and blocks whose motion leaves it.
    wide = source("wide", "352x288", 12)
    # Many slices, most of them ending inside a macroblock row: their slices decode on several
    # threads at once, with intra prediction kept inside each slice and the filter across them.
    cases.append(("cabac-many-slices", x264_cabac("c-many-slices", wide, "--slice-max-mbs", "37", "--bframes", "0",
                                                  "--keyint", "6", "--ref", "2")))
    # Slices of whole rows with the filter off: each slice's rows form a run of the row pipeline
    # of their own, deblocked and published by whichever thread decodes them.
    cases.append(("cabac-row-slices-unfiltered", x264_cabac("c-row-slices", wide, "--slices", "6", "--no-deblock",
                                                            "--bframes", "2", "--ref", "2")))
    cases.append(("cabac-wide-motion", x264_cabac("c-wide", wide, "--bframes", "3", "--ref", "4", "--me", "umh",
                                                  "--merange", "64", "--weightp", "2")))
    cpcm = x264_cabac("c-pcm", noisy, "--qp", "1", "--no-psy", "--bframes", "0")
    if pcm_macroblocks(cpcm) == 0:
        failures.append("cabac-i-pcm: x264 coded no I_PCM macroblock")
    cases.append(("cabac-i-pcm", cpcm))
    for case, path in cases:
        compare(case, path)
    # Command lines refused with the usage text and status 2.
    out = os.path.join(WORK, "refused.yuv")
    for args in (["--threads", "2", odd, out, "--threads", "2"], [odd, out, "--threads"], [odd, out, out],
                 ["--threads", "0", odd, out], [odd]):
        r = run([TOOL, *args])
        if r.returncode != 2 or b"usage:" not in r.stderr:
            failures.append("command line %s: status %d" % (" ".join(args), r.returncode))
    for f in failures:
        print("FAIL " + f)
    if not failures:
        shutil.rmtree(WORK, ignore_errors=True)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
