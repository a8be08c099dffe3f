#!/usr/bin/env bash
# Builds a release binary with the benchmarks and runs them side by side under Xvfb: the program,
# the engine's floor (bench/reference), a bare GStreamer playbin and Chromium's app window. Prints
# Markdown tables: start-up, idle and size; the program's and the engine's cold start and first paint
# on headless sway (a Wayland compositor); then playing a radio stream with the window hidden, into a
# private PipeWire server's null sink; then a soak of ours and Chromium playing side by side.
#   bench/run.sh [--runs N] [--idle SECONDS] [--playback SECONDS] [--soak MINUTES] [--soak-window MINUTES]
#                [--sections startup,paint,wayland,playback,soak]
#   bench/run.sh --quick                         a few minutes: 1 run, short playback, a 3-minute soak
# By default 5 runs, 10 s of idle, 5 interleaved playback rounds of 30 s per program and a 60-minute
# soak (its growth fitted over the last 45 minutes): about an hour and a half.
# The build goes to $BENCH_BUILD_DIR (build-bench by default); the station is a loopback server on
# $STATION_ORIGIN's port (http://127.0.0.1:47613 by default), so nothing else may listen there
# meanwhile (the script waits for the port).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BENCH_BUILD_DIR:-build-bench}
origin=${STATION_ORIGIN:-http://127.0.0.1:47613}

scripts/deps.sh bench

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DZELMORA_BENCH=ON -DSTATION_ORIGIN="$origin" >&2
cmake --build "$build" -j"$(nproc)" --target RadioZelmora ReferenceWindow serve_local_request_bench bundle_size \
    x_window_probe wayland_paint_probe link_floor >&2  # stdout is the table's
STATION_ORIGIN="$origin" PYTHONDONTWRITEBYTECODE=1 exec /usr/bin/python3 bench/run_bench.py "$build" "$@"
