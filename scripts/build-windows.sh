#!/usr/bin/env bash
# Builds the Windows program on this Debian machine with mingw-w64, installing what that needs.
#   scripts/build-windows.sh                       the release program: build-windows/RadioZelmora.exe
#   scripts/build-windows.sh DIR [CMAKE OPTIONS]   another build folder, e.g. a test build:
#                                                  scripts/build-windows.sh build-windows-test -DBUILD_TESTING=ON
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-windows}
shift || true

scripts/deps.sh windows
brotli_source=$(scripts/brotli-source.sh)
webview2_sdk=$(scripts/webview2-sdk.sh)

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DBROTLI_SOURCE_DIR="$brotli_source" \
      -DWEBVIEW2_SDK_DIR="$webview2_sdk" "$@"
cmake --build "$build" -j"$(nproc)"
