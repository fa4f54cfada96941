#!/bin/sh
# Builds Debian's xdg-desktop-portal-wlr from its upstream tarball with our change, all inside
# the build folder: unpacks TARBALL into WORK, applies PATCH, builds with meson and ninja, and
# copies the program to OUT. Nothing is installed.
# Usage: build.sh TARBALL PATCH WORK OUT
set -eu
tarball=$1 patch_file=$2 work=$3 out=$4
rm -rf "$work"
mkdir -p "$work/source"
tar -xf "$tarball" -C "$work/source" --strip-components=1
patch -d "$work/source" -p1 --quiet --forward < "$patch_file"
meson setup "$work/build" "$work/source" -Dman-pages=disabled -Dsystemd=disabled -Dsd-bus-provider=libsystemd \
  --buildtype=release > "$work/meson-setup.log" 2>&1 || { cat "$work/meson-setup.log" >&2; exit 1; }
ninja -C "$work/build" > "$work/ninja.log" 2>&1 || { cat "$work/ninja.log" >&2; exit 1; }
cp "$work/build/xdg-desktop-portal-wlr" "$out.tmp"
mv "$out.tmp" "$out"
