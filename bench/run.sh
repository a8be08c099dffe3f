#!/usr/bin/env bash
# Builds a release binary with the benchmarks and runs them side by side under Xvfb: the program,
# the engine's floor (bench/reference) and Chromium's app window. Prints one Markdown table.
#   bench/run.sh [--runs N] [--idle SECONDS]     5 runs and 10 s of idle measurement by default
# The build goes to $BENCH_BUILD_DIR (build-bench by default); the station is a loopback server on
# port 47613, so nothing else may listen there meanwhile (the script waits for the port).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
origin=http://127.0.0.1:47613

scripts/deps.sh bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZELMORA_BENCH=ON -DSTATION_ORIGIN="$origin" >&2
cmake --build "$build" -j"$(nproc)" --target RadioZelmora ReferenceWindow serve_local_request_bench bundle_size \
    x_window_probe link_floor >&2  # stdout is the table's
STATION_ORIGIN="$origin" PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 bench/run_bench.py "$build" "$@"
