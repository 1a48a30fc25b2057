#!/usr/bin/env bash
# Renders the program icon (src/ui/resources/icons/tavrik.svg) to the PNG
# sizes that the window and the icon theme use. The PNGs are committed, so
# building never needs this; run it after changing the drawing.
# Needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/../src/ui/resources/icons"

for size in 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" tavrik.svg --output "tavrik-$size.png"
done
