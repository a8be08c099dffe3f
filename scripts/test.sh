#!/usr/bin/env bash
# Builds a test build (station on loopback) and runs every test: unit, integration, page; then the
# Windows program, cross-built, with its tests under Wine (build-windows-test) and its release build
# (build-windows); then both installers (build-package); then the unit and integration tests again in
# a sanitizer build (build-asan).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
cmake -S . -B build-test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
      -DSTATION_ORIGIN=http://127.0.0.1:47613 -DEXTRA_UI_DIR="$PWD/tests/fixtures/ui"
cmake --build build-test -j"$(nproc)"
cd build-test
ctest --output-on-failure --timeout 900 "$@"
cd ..

# The Windows program: a test build whose browser view records instead of rendering (Wine has no
# WebView2 runtime) with its tests under Wine, and the release build as the README makes it.
scripts/build-windows.sh build-windows-test -DBUILD_TESTING=ON -DSTATION_ORIGIN=http://127.0.0.1:47613
(cd build-windows-test && ctest --output-on-failure --timeout 900 -L wine)
scripts/build-windows.sh build-windows

# Both installers built and tested for real: the Debian package installed, started from its menu
# entry and purged; the Windows installer under Wine.
tests/package/run.sh

# The unit and integration tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; this adds a few minutes, mostly building.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZELMORA_SANITIZE=ON \
      -DSTATION_ORIGIN=http://127.0.0.1:47613 -DEXTRA_UI_DIR="$PWD/tests/fixtures/ui"
cmake --build build-asan -j"$(nproc)" --target unit_tests linux_tests RadioZelmora
cd build-asan
# Not the recovery module: it waits out real outages for about five minutes, and its code runs under
# the sanitizers here anyway (the timers and the listener's intent in the unit and Linux tests, the
# page watches in the other integration modules).
UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 900 -L 'unit|integration' \
      -E '^integration\.test_recovery$'
