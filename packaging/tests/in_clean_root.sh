#!/bin/sh
# Runs a command inside a Debian root folder (made by debootstrap), in mount and process
# namespaces of its own, so every mount made here ends with the command:
#   in_clean_root.sh ROOT ARCHIVES WHO [--hide FILE]... [--env NAME=VALUE]... -- COMMAND...
# ARCHIVES is laid over the root's apt package cache, so downloads are kept between runs. WHO is
# "root", or the numeric id of a user of the root, who runs COMMAND with a clean environment:
# HOME, USER, PATH, LANG and the --env entries. Each --hide FILE (a path inside the root) is
# taken out of its folder for the command: the folder is covered by an overlay whose upper layer
# holds a whiteout for it, so that opening it fails as for a file never installed (ENOENT) while
# the folder's other files stay as they are.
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
  mount --bind "$archives" "$root/var/cache/apt/archives"
  cp /etc/resolv.conf "$root/etc/resolv.conf"
  if [ -n "$hide" ]; then
    # The layers live on a tmpfs of this namespace only, covered in turn by the /tmp of the root.
    mount -t tmpfs layers "$root/tmp"
    folders=""
    for f in $hide; do
      folder=${f%/*} layer=$root/tmp/$(printf %s "${f%/*}" | tr / _)
      if [ ! -d "$layer" ]; then
        mkdir "$layer" "$layer/upper" "$layer/work"
        folders="$folders $folder"
      fi
      mknod "$layer/upper/${f##*/}" c 0 0
    done
    for folder in $folders; do
      layer=$root/tmp/$(printf %s "$folder" | tr / _)
      mount -t overlay hidden -o "lowerdir=$root$folder,upperdir=$layer/upper,workdir=$layer/work" "$root$folder"
    done
  fi
  mount -t tmpfs tmp "$root/tmp"
  if [ "$who" = root ]; then
    exec chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
  fi
  home=$(chroot "$root" getent passwd "$who" | cut -d: -f6)
  exec chroot --userspec="$who:$who" --groups="$who" "$root" /usr/bin/env -i HOME="$home" USER="$who" \
    PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 $extra "$@"' sh "$root" "$archives" "$who" "$hide" "$extra" "$@"
