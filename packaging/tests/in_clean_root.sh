#!/bin/sh
# Runs a command inside a Debian root folder (made by debootstrap), in mount and process
# namespaces of its own, so every mount made here ends with the command:
#   in_clean_root.sh ROOT ARCHIVES WHO [--hide FILE]... [--env NAME=VALUE]... -- COMMAND...
# ARCHIVES is laid over the root's apt package cache, so downloads are kept between runs. WHO is
# "root", or the numeric id of a user of the root, who runs COMMAND with a clean environment:
# HOME, USER, PATH, LANG and the --env entries. Each --hide FILE (a path inside the root) is
# covered with /dev/null, as if the library there were never installed.
set -eu
root=$1 archives=$2 who=$3
shift 3
hide="" extra=""
while [ "$#" -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --hide) hide="$hide $2"; shift 2 ;;
    --env) extra="$extra $2"; shift 2 ;;
    *) echo "in_clean_root.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ "$#" -gt 0 ] && shift
exec unshare --mount --pid --fork --kill-child /bin/sh -c '
  set -eu
  root=$1 archives=$2 who=$3 hide=$4 extra=$5
  shift 5
  mount --make-rprivate /
  mount -t proc proc "$root/proc"
  mount --rbind /dev "$root/dev"
  mount -t tmpfs tmp "$root/tmp"
  mount --bind "$archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  for f in $hide; do mount --bind /dev/null "$root$f"; done
  if [ "$who" = root ]; then
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
  fi
  home=$(chroot "$root" getent passwd "$who" | cut -d: -f6)
  exec chroot --userspec="$who:$who" --groups="$who" "$root" /usr/bin/env -i HOME="$home" USER="$who" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 $extra "$@"' sh "$root" "$archives" "$who" "$hide" "$extra" "$@"
