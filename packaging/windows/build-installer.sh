#!/usr/bin/env bash
# Builds the per-user Windows installer with Debian's NSIS from a release build of the Windows
# program (RadioZelmora.exe and WebView2Loader.dll):
#   packaging/windows/build-installer.sh WINDOWS_BUILD_DIR OUT_DIR
# The version is the project's, read from that build. Prints the installer's path.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(realpath "$1")
out=$(realpath -m "$2")

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "build-installer.sh: no project version in $build/CMakeCache.txt" >&2; exit 1; }
mkdir -p "$out"
setup=$out/RadioZelmora-$version-setup.exe
makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DPROGRAM_DIR="$build" -DICON="$root/icons/icon.ico" \
    -DOUTFILE="$setup" "$here/installer.nsi" >&2
echo "$setup"
