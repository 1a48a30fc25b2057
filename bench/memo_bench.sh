#!/usr/bin/env bash
# Builds the memo's benchmark in release mode and runs it: the memo against
# QPlainTextEdit, filled the same way, at 300,000 and 1,000,000 lines (time
# to take the lines, longest stall, resident bytes per line, select all +
# copy, a keystroke at the end, scrolling to the middle), as medians and
# ratios. Arguments go to the benchmark: [--runs N] [--lines N]...
# BUILD_DIR picks the build folder (default build-bench-window).
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD_DIR:-build-bench-window}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIK_TESTS=OFF -DTAVRIK_BENCH=ON >/dev/null
cmake --build "$build" --target memo_bench >/dev/null
uptime
exec "$build/bench/memo_bench" "$@"
