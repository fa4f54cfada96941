#!/bin/sh
# A stand-in "ffmpeg" that only leaves a mark in the folder it was started in:
# a program that finds it there has run a program from the current folder.
echo ran > ffmpeg-stand-in-ran
exit 1
