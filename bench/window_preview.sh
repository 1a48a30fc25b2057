#!/usr/bin/env bash
# Builds the window's benchmark in release mode and runs it on a
# 100,000-entry tree: side by side in alternating runs, the walk
# (tavrik-list -o FILE), the window's memo taking the same lines alone, and
# "Preview" in the real window (offscreen), as medians; then "Preview" into
# memos that already hold many lines. The machine's load is printed with them.
# Arguments go to the benchmark: [--dir DIR] [--runs N] [--entries N] [--once]
# (one Preview, its time and the memory the memo keeps per line);
# BUILD_DIR picks the build folder (default build-bench-window).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench-window}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIK_TESTS=OFF -DTAVRIK_BENCH=ON >/dev/null
cmake --build "$build" --target window_preview_bench tavrik-list >/dev/null
uptime
exec "$build/bench/window_preview_bench" --lister "$build/src/cli/tavrik-list" "$@"
