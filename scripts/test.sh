#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice:
# a plain build, and one with AddressSanitizer and UndefinedBehaviorSanitizer;
# then the engine's tests once more under ThreadSanitizer, for the walk's
# worker threads.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
jobs=$(nproc)
# A test that lacks an outside part (smbd, ntfs-3g, root, /dev/fuse) fails here
# instead of skipping: CI has them all.
export TAVRIK_REQUIRE_REAL_PARTS=1

run_suite() {
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DTAVRIK_WERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

echo "== plain build"
run_suite build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "== sanitizer build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTAVRIK_SANITIZE=ON
echo "== thread sanitizer build (engine and lister)"
TSAN_OPTIONS=halt_on_error=1 \
    run_suite build-tsan -DCMAKE_BUILD_TYPE=Debug -DTAVRIK_TSAN=ON -DTAVRIK_WINDOW=OFF
echo "== Debian package (Release build; installed with apt-get, checked, purged)"
cmake -S . -B build-package -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIK_WERROR=ON -DTAVRIK_TESTS=OFF
cmake --build build-package -j "$jobs"
tests/package/deb_test.sh build-package --install
