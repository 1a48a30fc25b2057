#!/usr/bin/env bash
# The package's hand-written files are valid: the manual pages under
# mandoc -Tlint, the desktop entry under desktop-file-validate, the AppStream
# metainfo under appstreamcli, and the bash, zsh and fish completions load
# and complete options, STATES, files and folders.
#
# Usage: lint_package_files.sh SOURCE_DIR
# Exit 77 (a skip) when a checking tool is missing, unless
# TAVRIK_REQUIRE_REAL_PARTS=1, which makes that a failure.
set -euo pipefail
src=$(cd "$1" && pwd)
completion_lib=/usr/share/bash-completion/bash_completion

missing=()
for tool in mandoc desktop-file-validate appstreamcli zsh fish; do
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
for option in -0 -a -f -o --dot-names --masks --help --version; do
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
        try tavrik-list --d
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
--d=>--dot-names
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

# The same command lines in zsh and fish, each line with the candidates
# offered (sorted; zsh may offer one twice, as a file and as a folder).
lines=('tavrik-list --d' 'tavrik-list --no' 'tavrik-list -0P' 'tavrik-list -a ' 'tavrik-list -a +?-'
    'tavrik-list -d ' 'tavrik-list -o fi' 'tavrik-list f')
expected='tavrik-list --d=>--dot-names
tavrik-list --no=>--no-follow --no-pass
tavrik-list -0P=>-0PA -0PN -0PU -0Pa -0Pd -0Pf -0Ph -0Pj -0Po -0Px
tavrik-list -a =>+ - ? ??--??
tavrik-list -a +?-=>+?-+ +?-- +?-?
tavrik-list -d =>1 2 3 4 5 6 7 8 9
tavrik-list -o fi=>file
tavrik-list f=>folder'
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/folder" && touch "$scratch/file"
summarise() {
    # "== LINE" headers, then one candidate a line: LINE=>sorted unique candidates.
    awk '/^== / { if (n) print line "=>" words; line = substr($0, 4); words = ""; n = 1; next }
         { sub(/\t.*/, ""); sub(/\/$/, ""); if (!seen[line, $0]++) words = words (words == "" ? "" : " ") $0 }
         END { if (n) print line "=>" words }' |
        while IFS= read -r entry; do
            candidates=$(tr ' ' '\n' <<<"${entry#*=>}" | LC_ALL=C sort | tr '\n' ' ')
            echo "${entry%%=>*}=>${candidates% }"
        done
}

# zsh: as a user's Tab gets it (zsh_complete.zsh).
zsh_out=$(
    cd "$scratch" &&
        zsh -f "$src/tests/package/zsh_complete.zsh" "$src/packaging/zsh-completion" "$scratch/zsh.out" "${lines[@]}" \
            2>&1 | summarise
) || fail "the zsh completion does not run: $zsh_out"
[[ $zsh_out == "$expected" ]] || fail "zsh completion gave:
$zsh_out
expected:
$expected"

fish_out=$(
    cd "$scratch" && for line in "${lines[@]}"; do
        echo "== $line"
        fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$src/packaging/fish-completion/tavrik-list.fish" "$line"
    done 2>&1 | summarise
) || fail "the fish completion does not run: $fish_out"
[[ $fish_out == "$expected" ]] || fail "fish completion gave:
$fish_out
expected:
$expected"

exit $failed
