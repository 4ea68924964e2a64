#!/usr/bin/env bash
# Redraws the application icons from one drawing; the outputs are committed, so building never needs this.
# Needs ImageMagick's convert and the DejaVu fonts.
set -euo pipefail
cd "$(dirname "$0")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A rounded indigo tile with a white "Q": drawn once at 1024 px, every size is scaled from it.
convert -size 1024x1024 xc:none \
  -fill '#4f46e5' -draw 'roundrectangle 64,64 959,959 200,200' \
  -fill white -font DejaVu-Sans-Bold -pointsize 700 -gravity center -annotate +0-20 'Q' \
  "$work/master.png"

scale() { convert "$work/master.png" -resize "$1x$1" -strip -define png:color-type=6 "PNG32:$2"; }
scale 32 32x32.png
scale 128 128x128.png
scale 256 128x128@2x.png
scale 512 "$work/512.png"
for size in 16 24 48 64; do scale "$size" "$work/$size.png"; done
convert "$work/16.png" "$work/24.png" 32x32.png "$work/48.png" "$work/64.png" 128x128.png 128x128@2x.png icon.ico

# ICNS: "icns", the file length, then one element per PNG (type, element length, the PNG itself),
# lengths big-endian. ImageMagick cannot write it.
be32() { printf "%08x" "$1" | sed 's/../\\x&/g' | xargs -0 printf; }
element() { printf '%s' "$1"; be32 $(( $(stat -c %s "$2") + 8 )); cat "$2"; }
{
  element ic07 128x128.png
  element ic08 128x128@2x.png
  element ic09 "$work/512.png"
} > "$work/body"
{ printf 'icns'; be32 $(( $(stat -c %s "$work/body") + 8 )); cat "$work/body"; } > icon.icns
