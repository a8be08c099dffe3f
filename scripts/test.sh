#!/usr/bin/env bash
# Builds everything the tests need, then runs every test ring; prints how long each step took.
#
# Builds, one after the other on every core, all through ccache (a clean clone elsewhere finds what
# an earlier run compiled; no test result is ever reused):
#   build-windows-test  the Windows program cross-built with its tests and the recording browser view
#   build-windows       the Windows release build, as the README makes it
#   build-package       both installers (scripts/package.sh), from a Linux release build
#   build-test          the Linux test build (station on loopback, shortened waits; built as the
#                       package is, so that it takes nearly all from the cache)
#   build-asan          the Linux test build with AddressSanitizer and UndefinedBehaviorSanitizer
# Rings, each on desktops, buses, ports and folders of its own:
#   wine     the Windows program's tests under Wine
#   package  the Debian package installed, started and purged; the Windows installer under Wine
#   linux    unit, integration (X11), Wayland (sway, GNOME Shell), page and script tests (build-test)
#   asan     the unit and integration tests in build-asan
# The wine and package rings run side by side while the Linux test builds compile (at a lower
# priority); once the builds and the package ring are done, the linux and asan rings run side by
# side, the wine ring maybe still beside them. The package ring installs the program into the
# system, where the integration tests' program would find its menu entry, so it never runs beside
# those two. Arguments go to the linux ring's ctest (e.g. -R test_tray).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
scripts/deps.sh test

export CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
# Paths inside the tree count relative to it; Debian's flags map the tree's own path away too.
export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true CCACHE_IGNOREOPTIONS='-ffile-prefix-map=*'
loopback=http://127.0.0.1:47613
# Integration modules side by side in each ring: they mostly wait, but a page load takes a core, and
# two rings run at once: two each on a small machine, four from eight cores up.
# Without root they share the machine's network and take the station's port in turn: one at a time.
jobs=2
[ "$(nproc)" -lt 8 ] || jobs=4
[ "$(id -u)" -eq 0 ] || jobs=1

work=$(mktemp -d "${TMPDIR:-/tmp}/zelmora-test.XXXXXX")
# A failed build ends the run, once the rings already started have ended (their own clean-up runs).
trap 'wait; rm -rf "$work"' EXIT
steps=()

# step NAME COMMAND...: runs a step with its output to the terminal; a failed build ends the run.
step() {
    local name=$1 start=$SECONDS
    shift
    echo "== $name"
    "$@"
    steps+=("$name|$((SECONDS - start))|ok")
}

# ring NAME COMMAND...: runs a ring with its output to a log, printed whole once it ends.
ring() {
    local name=$1 start=$SECONDS status=0
    shift
    echo "== $name ring started"
    "$@" > "$work/$name.log" 2>&1 || status=$?
    {
        flock 9
        echo "== $name ring ($((SECONDS - start)) s, exit $status)"
        cat "$work/$name.log"
    } 9> "$work/print.lock"
    echo "$name|$((SECONDS - start))|$status" > "$work/$name.ring"
}

linux_ring() { cd build-test && ctest --output-on-failure --timeout 900 -j"$jobs" "$@"; }
# Not the recovery module: it waits out outages, and its code runs under the sanitizers here anyway
# (the timers and the listener's intent in the unit and Linux tests, the page watches in the other
# integration modules).
asan_ring() {
    cd build-asan && UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --timeout 900 -j"$jobs" \
        -L 'unit|integration' -E '^integration\.test_recovery'
}
wine_ring() { cd build-windows-test && ctest --output-on-failure --timeout 900 -L wine; }
package_ring() { tests/package/run.sh --built; }

# The Windows program: a test build whose browser view records instead of rendering (Wine has no
# WebView2 runtime), and the release build as the README makes it; then both installers.
step build-windows-test scripts/build-windows.sh build-windows-test -DBUILD_TESTING=ON -DSTATION_ORIGIN=$loopback
step build-windows scripts/build-windows.sh build-windows
step build-package scripts/package.sh

# The Wine and package rings need nothing more: they run while the Linux test builds compile, which
# yield the processor to them.
rings=$SECONDS
ring wine wine_ring &
ring package package_ring &
package=$!
# The test build is built as the package is (Debian's flags, Release), so that all but the few objects
# that know the station's address or the test pages come from the cache.
step build-test eval '(. packaging/debian/flags.sh &&
    cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON -DZELMORA_TEST_TIMINGS=ON \
        -DSTATION_ORIGIN=$loopback -DEXTRA_UI_DIR="$root/tests/fixtures/ui") &&
    nice -n 10 cmake --build build-test -j"$(nproc)"'
step build-asan eval 'cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON -DZELMORA_SANITIZE=ON \
        -DZELMORA_TEST_TIMINGS=ON -DSTATION_ORIGIN=$loopback -DEXTRA_UI_DIR="$root/tests/fixtures/ui" &&
    nice -n 10 cmake --build build-asan -j"$(nproc)" --target unit_tests linux_tests RadioZelmora x_map_watch'
# Once the package ring has removed the program from the system again (the integration tests' program
# would find its menu entry); the wine ring may still run.
wait "$package"
ring linux linux_ring "$@" &
ring asan asan_ring &
wait
steps+=("rings, from the first|$((SECONDS - rings))|")

# What ran, how long it took, and the tests' count: CTest's tests, and each ring that is not CTest's
# as one.
echo
echo "| step | seconds | result |"
echo "|---|---|---|"
passed=0 failed=0 rings_failed=0
for line in "${steps[@]}"; do IFS='|' read -r name seconds result <<< "$line"; echo "| $name | $seconds | $result |"; done
for name in wine package linux asan; do
    IFS='|' read -r _ seconds status < "$work/$name.ring"
    echo "| $name ring | $seconds | exit $status |"
    [ "$status" -eq 0 ] || rings_failed=$((rings_failed + 1))
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$work/$name.log" | tail -1 || true)
    if [ -n "$summary" ]; then
        read -r total bad <<< "$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2 \1/' <<< "$summary")"
        passed=$((passed + total - bad)) failed=$((failed + bad))
    elif [ "$status" -eq 0 ]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
done
echo
echo "tests: $passed passed, $failed failed"
[ "$rings_failed" -eq 0 ]
