#!/usr/bin/env bash
# Fails when a C++ file of the tree (tracked, or new and not ignored)
# drifts from .clang-format. The version is
# pinned: another clang-format formats some constructs differently, and the
# tree is formatted with Debian 12's.
#   scripts/check-format.sh         report the files that drift
#   scripts/check-format.sh --fix   reformat them in place
set -euo pipefail
cd "$(dirname "$0")/.."
pinned=14
tool=$(command -v "clang-format-$pinned" || true)
if [ -z "$tool" ]; then
    echo "check-format: clang-format-$pinned is missing (Debian: apt-get install clang-format-$pinned)" >&2
    exit 1
fi
# New files too: one not yet added would otherwise pass the check and
# reach a commit unformatted.
mapfile -t files < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
if [ "${1:-}" = --fix ]; then
    "$tool" -i "${files[@]}"
    exit 0
fi
drift=()
for file in "${files[@]}"; do
    "$tool" --dry-run --Werror "$file" >/dev/null 2>&1 || drift+=("$file")
done
if [ ${#drift[@]} -gt 0 ]; then
    echo "check-format: ${#drift[@]} file(s) drift from .clang-format (scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${drift[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files formatted"
