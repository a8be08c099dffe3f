#!/bin/sh
# Renders the artwork in tools/art/zelmora.svg into the committed images:
#   ui/logo.png                      start page logo, 240 x 240 RGBA
#   icons/32x32.png                  window and tray icon
#   icons/128x128.png, 128x128@2x.png
#   icons/icon.ico                   16, 24, 32, 48, 64, 256 px, each a PNG-compressed 32 bpp entry
#   icons/icon.icns
# Sizes up to 32 px use the #icon-small artboard (drawn for small grids), larger ones #icon.
# Debian packages: librsvg2-bin (rsvg-convert), icoutils (icotool), icnsutils (png2icns).
# Safe to re-run: every output is rewritten from the drawing.
set -eu

root=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
art=$root/tools/art/zelmora.svg

for tool in rsvg-convert:librsvg2-bin icotool:icoutils png2icns:icnsutils; do
    if ! command -v "${tool%%:*}" >/dev/null 2>&1; then
        echo "make_art.sh: ${tool%%:*} not found (apt-get install ${tool#*:})" >&2
        exit 1
    fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# render ID SIZE OUT: one artboard at SIZE x SIZE pixels, 8-bit RGBA.
render() {
    rsvg-convert --export-id="$1" --width="$2" --height="$2" --format=png \
        --output="$3" "$art"
}

# icon SIZE OUT: the icon artboard that suits SIZE.
icon() {
    if [ "$1" -le 32 ]; then render icon-small "$1" "$2"; else render icon "$1" "$2"; fi
}

for size in 16 24 32 48 64 128 256 512; do
    icon "$size" "$work/$size.png"
done

mkdir -p "$root/ui" "$root/icons"
render logo 240 "$root/ui/logo.png"
cp "$work/32.png" "$root/icons/32x32.png"
cp "$work/128.png" "$root/icons/128x128.png"
cp "$work/256.png" "$root/icons/128x128@2x.png"

# --raw stores each PNG as it is, so every entry stays PNG-compressed with its alpha.
icotool --create --output="$work/icon.ico" \
    --raw="$work/16.png" --raw="$work/24.png" --raw="$work/32.png" \
    --raw="$work/48.png" --raw="$work/64.png" --raw="$work/256.png"
mv "$work/icon.ico" "$root/icons/icon.ico"

png2icns "$work/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" \
    "$work/128.png" "$work/256.png" "$work/512.png" >/dev/null
mv "$work/icon.icns" "$root/icons/icon.icns"
