#!/usr/bin/env bash
# Installs what building and running need (only what is missing), builds the
# two programs, tavrik and tavrik-list, and the helper they list shares with,
# tavrik-smb-helper, without the tests in build-run/, and starts the window.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh run
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVRIK_TESTS=OFF
cmake --build build-run --target tavrik tavrik-list tavrik-smb-helper
exec build-run/src/ui/tavrik "$@"
