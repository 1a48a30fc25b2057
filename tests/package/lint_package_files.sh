#!/usr/bin/env bash
# The package's hand-written files are valid: the manual pages under
# mandoc -Tlint, the desktop entry under desktop-file-validate, the AppStream
# metainfo under appstreamcli, and the bash completion loads and completes
# options, STATES and folders.
#
# Usage: lint_package_files.sh SOURCE_DIR
# Exit 77 (a skip) when a checking tool is missing, unless
# TAVRIK_REQUIRE_REAL_PARTS=1, which makes that a failure.
set -euo pipefail
src=$(cd "$1" && pwd)
completion_lib=/usr/share/bash-completion/bash_completion

missing=()
for tool in mandoc desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || missing+=("$tool")
done
[[ -r $completion_lib ]] || missing+=("bash-completion")
if ((${#missing[@]} > 0)); then
    echo "missing: ${missing[*]}"
    [[ ${TAVRIK_REQUIRE_REAL_PARTS:-} == 1 ]] && exit 1
    exit 77
fi

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# mandoc -Tlint, all levels. The two pages name each other; until they are
# installed mandoc cannot find them, which is the one note let through.
lint_pages() {
    local out
    out=$(mandoc -Tlint "$@" 2>&1) || true
    out=$(grep -v -e 'STYLE: referenced manual not found: Xr tavrik\(-list\)\? 1' -e 'mandoc\.db' <<<"$out" || true)
    [[ -z $out ]] || fail "mandoc -Tlint: $out"
}
lint_pages "$src/packaging/man/tavrik.1" "$src/packaging/man/tavrik-list.1"
# Every option of the program has its entry in the page.
for option in -0 -a -f -o --masks --help --version; do
    grep -Eq "^\.It .*Fl ${option#-}( |\$)" "$src/packaging/man/tavrik-list.1" ||
        fail "tavrik-list.1 does not describe $option"
done

desktop-file-validate "$src/src/ui/resources/tavrik.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$src/packaging/io.github.tavrik.Tavrik.metainfo.xml" || fail "appstreamcli validate"

# The completion, in a fresh bash as an interactive shell would load it.
completion_out=$(
    cd "$(mktemp -d)" && mkdir folder && touch file &&
        bash --norc --noprofile -c '
        source "$1" && source "$2" || exit 1
        complete -p tavrik-list || exit 1
        compopt() { :; }  # only valid inside a real completion
        try() {
            COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            COMP_LINE="${COMP_WORDS[*]}"; COMP_POINT=${#COMP_LINE}; COMPREPLY=()
            _tavrik_list
            echo "${COMP_WORDS[*]: -1}=>${COMPREPLY[*]}"
        }
        try tavrik-list --m
        try tavrik-list --no
        try tavrik-list -d ""
        try tavrik-list -a ""
        try tavrik-list -a "+?-"
        try tavrik-list -a "\?\?--\?"
        try tavrik-list -a "??--??"
        try tavrik-list -o fi
        try tavrik-list -A fi
        try tavrik-list --authentication-file fi
        try tavrik-list f
        ' bash "$completion_lib" "$src/packaging/bash-completion/tavrik-list" 2>&1
) || fail "the completion does not load: $completion_out"
expected='complete -F _tavrik_list tavrik-list
--m=>--max-depth --masks
--no=>--no-follow --no-pass
=>1 2 3 4 5 6 7 8 9
=>??--?? - + ?
+?-=>+?-- +?-+ +?-?
\?\?--\?=>??--?- ??--?+ ??--??
??--??=>
fi=>file
fi=>file
fi=>file
f=>folder'
[[ $completion_out == "$expected" ]] || fail "completion gave:
$completion_out
expected:
$expected"

exit $failed
