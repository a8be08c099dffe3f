#!/usr/bin/env bash
# Builds a test build (station on loopback) and runs every test: unit, integration, page.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
      -DSTATION_ORIGIN=http://127.0.0.1:47613 -DEXTRA_UI_DIR="$PWD/tests/fixtures/ui"
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure --timeout 900 "$@"
