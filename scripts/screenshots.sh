#!/usr/bin/env bash
# Takes the README's pictures, docs/images/window.png and docs/images/tray-menu.png, from the real
# program on the integration tests' desktop (tools/screenshots.py). The program is a release build
# with the station on loopback in build-screenshots/, or the one ZELMORA_EXE names (built with
# STATION_ORIGIN=http://127.0.0.1:47613, as scripts/test.sh's build-test/ is).
set -euo pipefail
cd "$(dirname "$0")/.."
export STATION_ORIGIN=http://127.0.0.1:47613
scripts/deps.sh screenshots
if [ -z "${ZELMORA_EXE:-}" ]; then
    cmake -S . -B build-screenshots -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DSTATION_ORIGIN="$STATION_ORIGIN"
    cmake --build build-screenshots -j"$(nproc)" --target RadioZelmora
    export ZELMORA_EXE=$PWD/build-screenshots/RadioZelmora
fi
exec /usr/bin/python3 tools/screenshots.py docs/images
