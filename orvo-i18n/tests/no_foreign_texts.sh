#!/bin/sh
# The texts built into the programs (their read-only data, not their symbol
# names) name no other system's parts: no macOS or Mac, Finder, System Settings,
# .app bundle or ScreenCaptureKit, in either language. Arguments: the programs.
set -u
pattern='macOS|\bMac\b|Finder|System Settings|\.app\b|ScreenCaptureKit|Системн(і|их) параметр'
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
found=0
for program in "$@"; do
    if ! objcopy -O binary --only-section=.rodata "$program" "$work/rodata" || [ ! -s "$work/rodata" ]; then
        echo "cannot read the texts of $program" >&2
        exit 2
    fi
    hits=$(grep -a -o -E ".{0,50}($pattern).{0,30}" "$work/rodata" | tr -c '[:print:]\n' '.')
    if [ -n "$hits" ]; then
        printf '%s:\n%s\n' "$program" "$hits"
        found=1
    fi
done
exit $found
