#!/usr/bin/env bash
# Takes docs/screenshot.png: builds tavrik if needed, starts it on a virtual X
# screen (Xvfb) in a small sample tree, waits for its window and grabs it.
# There is no window manager on that screen, so the picture shows the
# window's client area without a title bar.
#
#   scripts/screenshot.sh [OUT.png]     (default docs/screenshot.png)
#
# TAVRIK_BUILD_DIR picks the build folder (default: build).
# Needs xvfb (xvfb-run) and x11-utils (xwininfo), see scripts/install-deps.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
out=$(realpath -m "${1:-docs/screenshot.png}")
build=$(realpath -m "${TAVRIK_BUILD_DIR:-build}")
title="Tavrik ver 1.0"

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target tavrik

grab="$build/screen_grab"
if [ ! -x "$grab" ] || [ scripts/screen_grab.cpp -nt "$grab" ]; then
    # shellcheck disable=SC2046  # pkg-config's flags are meant to split
    g++ -std=c++20 -O2 -fPIC scripts/screen_grab.cpp -o "$grab" $(pkg-config --cflags --libs Qt6Gui)
fi

# A small tree to start in, so that the directory list shows something
# ordinary rather than wherever this script was run from.
demo="${TMPDIR:-/tmp}/tavrik-demo"
rm -rf "$demo"
for dir in Archive docs music photos reports src tests "tax 2025" .cache; do
    mkdir -p "$demo/projects/$dir"  # .cache is hidden: not listed
done

mkdir -p "$(dirname "$out")"
export TAVRIK_GRAB="$grab" TAVRIK_BIN="$build/src/ui/tavrik" TAVRIK_OUT="$out" TAVRIK_TITLE="$title"
export TAVRIK_START="$demo/projects"
xvfb-run --auto-servernum --server-args="-screen 0 1024x480x24" bash -c '
    set -euo pipefail
    cd "$TAVRIK_START"
    "$TAVRIK_BIN" &
    app=$!
    trap "kill $app 2>/dev/null || true" EXIT
    for _ in $(seq 100); do
        if info=$(xwininfo -name "$TAVRIK_TITLE" 2>/dev/null) && grep -q "IsViewable" <<<"$info"; then
            break
        fi
        sleep 0.1
    done
    grep -q "IsViewable" <<<"${info:-}" || { echo "screenshot: no window \"$TAVRIK_TITLE\"" >&2; exit 1; }
    sleep 1  # let it paint
    field() { sed -n "s/^ *$1: *\\(-\\?[0-9]*\\).*/\\1/p" <<<"$info"; }
    "$TAVRIK_GRAB" "$(field "Absolute upper-left X")" "$(field "Absolute upper-left Y")" \
        "$(field Width)" "$(field Height)" "$TAVRIK_OUT"
'
rm -rf "$demo"
echo "wrote ${out#"$repo"/}"
