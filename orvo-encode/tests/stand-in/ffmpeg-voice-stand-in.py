#!/usr/bin/python3
# A stand-in for ffmpeg's voice clean-up run: speaks its command line (WAV on
# standard input, "-af" filter chain, 16-bit WAV on standard output) and writes
# the source's samples back unfiltered, the way ffmpeg writes to a pipe: RIFF
# and data sizes left at 0xFFFFFFFF, an "LIST" chunk before the data.
#
# ORVO_STAND_IN_FFMPEG picks a fault to inject:
#   same (default)  the frame count and rate the filter chain asks for
#   frame-more      one frame more
#   frame-less      one frame less
#   other-rate      the header names a rate one above the asked one
#   other-channels  mono for stereo and stereo for mono
#   fail            writes half a header and exits with status 1
# ORVO_STAND_IN_LOG, when set, names a file that receives the arguments, one
# per line; ORVO_STAND_IN_STDIN one that receives the bytes read from standard input.
import os
import re
import struct
import sys

args = sys.argv[1:]
mode = os.environ.get("ORVO_STAND_IN_FFMPEG", "same")
log = os.environ.get("ORVO_STAND_IN_LOG")
if log:
    with open(log, "w", encoding="utf-8") as f:
        f.write("".join(a + "\n" for a in args))

data = sys.stdin.buffer.read()
keep = os.environ.get("ORVO_STAND_IN_STDIN")
if keep:
    with open(keep, "wb") as f:
        f.write(data)

out = sys.stdout.buffer
if mode == "fail":
    out.write(b"RIFF\xff\xff\xff\xffWAVE")
    out.flush()
    sys.exit(1)

if len(data) < 12 or data[0:4] != b"RIFF" or data[8:12] != b"WAVE":
    sys.stderr.write("pipe:0: Invalid data found when processing input\n")
    sys.exit(1)
pos, channels, samples = 12, None, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
    body = pos + 8
    if tag == b"fmt ":
        channels = struct.unpack("<H", data[body + 2:body + 4])[0]
    elif tag == b"data":
        end = len(data) if size in (0, 0xFFFFFFFF) else min(len(data), body + size)
        samples = data[body:end]
        break
    pos = body + size + (size & 1)
if channels is None or samples is None:
    sys.stderr.write("pipe:0: no audio stream\n")
    sys.exit(1)

chain = args[args.index("-af") + 1]
rate = int(re.findall(r"aresample=(\d+)", chain)[-1])
frames = int(re.search(r"atrim=end_sample=(\d+)", chain).group(1))
if mode == "frame-more":
    frames += 1
elif mode == "frame-less":
    frames -= 1
elif mode == "other-rate":
    rate += 1
elif mode == "other-channels":
    want = 2 if channels == 1 else 1
    mono = [samples[i:i + 2] for i in range(0, len(samples) - 1, 2 * channels)]
    samples = b"".join(s * want for s in mono)
    channels = want

block = 2 * channels
samples = samples[: len(samples) // block * block]
pcm = (samples + b"\0" * (frames * block))[: frames * block]
info = b"INFO" + b"ISFT" + struct.pack("<I", 14) + b"Lavf59.27.100\0"
header = (b"RIFF" + b"\xff\xff\xff\xff" + b"WAVE" + b"fmt " + struct.pack("<IHHIIHH", 16, 1, channels, rate,
          rate * block, block, 16) + b"LIST" + struct.pack("<I", len(info)) + info + b"data" + b"\xff\xff\xff\xff")
out.write(header)
out.write(pcm)
out.flush()
