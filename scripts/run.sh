#!/usr/bin/env bash
# Builds the program (release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF ${STATION_ORIGIN:+-DSTATION_ORIGIN="$STATION_ORIGIN"}
cmake --build build -j"$(nproc)" --target RadioZelmora
exec build/RadioZelmora "$@"
