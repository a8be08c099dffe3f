#!/usr/bin/env bash
# Builds a release binary with the benchmarks and runs them side by side under Xvfb: the program,
# the engine's floor (bench/reference), a bare GStreamer playbin and Chromium's app window. Prints
# Markdown tables: start-up, idle and size; then playing a radio stream with the window hidden; then
# the program's and the floor's cold start and first paint on headless sway (a Wayland compositor).
#   bench/run.sh [--runs N] [--idle SECONDS] [--playback SECONDS] [--soak MINUTES] [--sections LIST]
#   bench/run.sh --quick                         a few minutes: 1 run, short playback, a 3-minute soak
# By default 5 runs, 10 s of idle, 2 × 60 s of playback and a 30-minute soak: about 50 minutes.
# The build goes to $BENCH_BUILD_DIR (build-bench by default); the station is a loopback server on
# port 47613, so nothing else may listen there meanwhile (the script waits for the port).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
origin=http://127.0.0.1:47613

scripts/deps.sh bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZELMORA_BENCH=ON -DSTATION_ORIGIN="$origin" >&2
cmake --build "$build" -j"$(nproc)" --target RadioZelmora ReferenceWindow serve_local_request_bench bundle_size \
    x_window_probe wayland_paint_probe link_floor >&2  # stdout is the table's
STATION_ORIGIN="$origin" PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 bench/run_bench.py "$build" "$@"
