#!/usr/bin/env bash
# Installs what the build needs, then builds and runs every test twice:
# a plain build, and one with AddressSanitizer and UndefinedBehaviorSanitizer;
# then the engine's tests once more under ThreadSanitizer, for the walk's
# worker threads; then the Debian package from a Release build. Each build is
# a preset of CMakePresets.json (plain, sanitize, tsan, release).
#
# Every stage runs even when one before it failed; the run ends with one line
# per stage (pass or fail, the tests' counts, the time it took) and a verdict,
# and its status is 0 only when every stage passed.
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

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
summary=()
failed=()

# A build and its tests; the steps are chained by hand, as errexit does not
# hold inside a command whose status is tested.
run_suite() {
    local preset=$1
    cmake --preset "$preset" && cmake --build --preset "$preset" -j "$jobs" && ctest --preset "$preset" -j "$jobs"
}

run_package() {
    cmake --preset release && cmake --build --preset release -j "$jobs" &&
        tests/package/deb_test.sh build-package --install
}

# stage NAME TITLE COMMAND...: runs COMMAND with its output shown (and kept,
# for the counts) and notes the stage's line for the summary.
stage() {
    local name=$1 title=$2
    shift 2
    local started=$SECONDS status=0 log=$logs/$name.log
    echo "== $title"
    "$@" 2>&1 | tee "$log" || status=$?
    local took=$((SECONDS - started)) counts
    # ctest's own count ("100% tests passed, 0 tests failed out of 540") and
    # the tests it skipped; the package check is one script.
    counts=$(sed -En 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\2 tests, \1 failed/p' "$log" |
        tail -n 1)
    if [ -n "$counts" ]; then
        local skipped
        skipped=$(grep -c '(Skipped)$' "$log" || true)
        counts+=", $skipped skipped"
        # Where every outside part is required (CI), a test that skipped
        # proved nothing: the stage fails.
        if [ "${TAVRIK_REQUIRE_REAL_PARTS:-0}" = 1 ] && [ "$skipped" -gt 0 ] && [ $status -eq 0 ]; then
            status=1
            counts+=" ($(grep '(Skipped)$' "$log" | sed -E 's/^[[:space:]]*[0-9]+ - (.*) \(Skipped\)$/\1/' | tr '\n' ' ' | sed 's/ $//'))"
        fi
    elif [ "$name" = format ]; then
        counts="every C++ file as .clang-format says"
        [ $status -eq 0 ] || counts="$(grep -m 1 '^check-format: ' "$log" || tail -n 1 "$log")"
    elif [ "$name" = package ]; then
        counts="built, installed, checked, purged"
        [ $status -eq 0 ] || counts="stopped at: $(grep -m 1 '^FAIL: ' "$log" || tail -n 1 "$log")"
    else
        counts="no tests ran (the build failed)"
    fi
    local result=pass
    if [ $status -ne 0 ]; then
        result=FAIL
        failed+=("$name")
    fi
    summary+=("$(printf '%-9s %-4s  %s  (%dm%02ds)' "$name" "$result" "$counts" $((took / 60)) $((took % 60)))")
}

stage format "formatting (clang-format 14)" scripts/check-format.sh
stage plain "plain build" run_suite plain
stage sanitize "sanitizer build" run_suite sanitize
stage tsan "thread sanitizer build (engine and lister)" run_suite tsan
stage package "Debian package (Release build; installed with apt-get, checked, purged)" run_package

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
if [ ${#failed[@]} -eq 0 ]; then
    printf 'test.sh: PASS, every stage, in %dm%02ds\n' $((SECONDS / 60)) $((SECONDS % 60))
else
    printf 'test.sh: FAIL (%s) after %dm%02ds\n' "${failed[*]}" $((SECONDS / 60)) $((SECONDS % 60))
    exit 1
fi
