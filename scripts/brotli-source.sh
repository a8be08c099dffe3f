#!/usr/bin/env bash
# Unpacks Debian's brotli source package once and prints the folder. No Debian package carries a
# mingw build of Brotli's decoder, so the Windows build compiles it from this source.
set -euo pipefail
cd "$(dirname "$0")/.."
dest=$PWD/.deps
version=1.0.9
folder=$dest/brotli-$version
if [ -f "$folder/c/include/brotli/decode.h" ]; then echo "$folder"; exit 0; fi

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
# Source entries derived from the machine's own Debian entries (same mirrors and suites), only
# when it has none. The security archive is left out: its pool does not carry every source it lists.
sources=/etc/apt/sources.list.d/radiozelmora-deb-src.sources
fetch() { (cd "$work" && apt-get source -qq brotli/bookworm >&2); }
mkdir -p "$dest"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if ! fetch 2>/dev/null; then
    {
        for file in /etc/apt/sources.list.d/*.sources; do
            [ -e "$file" ] && [ "$file" != "$sources" ] || continue
            awk 'BEGIN { RS = ""; ORS = "\n\n" }
                 /Types:[^\n]*deb/ && !/debian-security/ { sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$file"
        done
    } | "${sudo[@]}" tee "$sources" >/dev/null
    # The one-line form, for machines that still list their mirrors that way.
    one_line=$(grep -hE '^deb ' /etc/apt/sources.list 2>/dev/null | grep -v security | sed 's/^deb /deb-src /' || true)
    if [ -n "$one_line" ]; then
        printf '%s\n' "$one_line" | "${sudo[@]}" tee "${sources%.sources}.list" >/dev/null
    fi
    "${sudo[@]}" apt-get update -qq >&2
    fetch
fi
rm -rf "$folder"
mv "$work/brotli-$version" "$folder"
echo "$folder"
