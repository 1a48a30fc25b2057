#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice:
# a plain build, and one with AddressSanitizer and UndefinedBehaviorSanitizer;
# then the engine's tests once more under ThreadSanitizer, for the walk's
# worker threads; then the Debian package from a Release build. Each build is
# a preset of CMakePresets.json (plain, sanitize, tsan, release).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
# As root, a test that lacks an outside part (smbd, ntfs-3g, /dev/fuse, a
# mount) fails here instead of skipping: CI runs as root and has them all. As
# a user, the tests that need root (mounting an NTFS image, a bind mount) skip
# and say why.
if [ "$(id -u)" -eq 0 ]; then
    export TAVRIK_REQUIRE_REAL_PARTS=${TAVRIK_REQUIRE_REAL_PARTS:-1}
fi

run_suite() {
    local preset=$1
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs"
}

echo "== plain build"
run_suite plain
echo "== sanitizer build"
run_suite sanitize
echo "== thread sanitizer build (engine and lister)"
run_suite tsan
echo "== Debian package (Release build; installed with apt-get, checked, purged)"
cmake --preset release
cmake --build --preset release -j "$jobs"
tests/package/deb_test.sh build-package --install
