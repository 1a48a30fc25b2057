#!/usr/bin/env bash
# The Debian package, built and taken apart: `cpack -G DEB` in a Release build
# folder makes tavrik_<version>_<arch>.deb; its control fields carry the
# dependencies dpkg-shlibdeps found; lintian finds no error and no warning in
# it; unpacked with dpkg-deb -x it holds exactly the expected files, and the
# unpacked programs, pages, desktop entry and metainfo work and validate.
#
# With --install it is also installed with apt-get, checked where a user
# meets it (the commands, man, the completion loaded on demand) and purged
# again, leaving the machine as it was. That needs root (or sudo) and a
# machine without another tavrik package installed.
#
# Usage: deb_test.sh BUILD_DIR [--install]
set -euo pipefail
build=$(cd "$1" && pwd)
install=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
as_root() {
    if [[ $(id -u) -eq 0 ]]; then "$@"; else sudo "$@"; fi
}

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || fail "no project version in $build/CMakeCache.txt"
arch=$(dpkg --print-architecture)
deb=$build/tavrik_${version}_${arch}.deb

echo "== cpack -G DEB in $build"
rm -f "$build"/tavrik_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
[[ -f $deb ]] || fail "no $(basename "$deb"); made: $(cd "$build" && ls ./*.deb 2>/dev/null)"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tavrik ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version)"
[[ $(field Architecture) == "$arch" ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for library in libc6 libstdc++6 libqt6core6 libqt6widgets6; do
    [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] ||
        fail "Depends lacks $library: $depends"
done
echo "Depends: $depends"
# smb:// paths load libsmbclient at run time: recommended, not a dependency.
recommends=$(field Recommends)
for package in qt6-translations-l10n qt6-wayland libsmbclient; do
    [[ ", $recommends," == *", $package,"* ]] || fail "Recommends lacks $package: $recommends"
done
echo "Recommends: $recommends"

echo "== lintian"
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh test installs it)"
# Root gets a note that it is not recommended; the tags are what counts.
lint=$(lintian --display-info --fail-on error,warning "$deb" 2>&1) || fail "lintian:
$lint"
bad_tags=$(grep -E '^[EW]: ' <<<"$lint" || true)
[[ -z $bad_tags ]] || fail "lintian:
$bad_tags"
grep -E '^[A-Z]: ' <<<"$lint" || true
echo "lintian: no error or warning"

unpacked=$(mktemp -d)
cleanup_unpacked() { rm -rf "$unpacked"; }
trap cleanup_unpacked EXIT
dpkg-deb -x "$deb" "$unpacked"

expected_files="usr/bin/tavrik
usr/bin/tavrik-list
usr/libexec/tavrik/tavrik-smb-helper
usr/share/applications/tavrik.desktop
usr/share/bash-completion/completions/tavrik-list
usr/share/doc/tavrik/changelog.gz
usr/share/doc/tavrik/copyright
usr/share/icons/hicolor/128x128/apps/tavrik.png
usr/share/icons/hicolor/256x256/apps/tavrik.png
usr/share/icons/hicolor/48x48/apps/tavrik.png
usr/share/icons/hicolor/64x64/apps/tavrik.png
usr/share/icons/hicolor/scalable/apps/tavrik.svg
usr/share/locale/ja/LC_MESSAGES/tavrik.mo
usr/share/man/man1/tavrik-list.1.gz
usr/share/man/man1/tavrik.1.gz
usr/share/metainfo/io.github.tavrik.Tavrik.metainfo.xml
usr/share/zsh/vendor-completions/_tavrik-list
usr/share/fish/vendor_completions.d/tavrik-list.fish"
files=$(cd "$unpacked" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[[ $files == "$(LC_ALL=C sort <<<"$expected_files")" ]] || fail "package contents:
$files
expected:
$expected_files"

for program in bin/tavrik bin/tavrik-list libexec/tavrik/tavrik-smb-helper; do
    description=$(file -b "$unpacked/usr/$program")
    [[ $description == ELF*executable* && $description == *stripped* && $description != *"not stripped"* ]] ||
        fail "$program: $description"
    ! ldd "$unpacked/usr/$program" | grep -q 'not found' || fail "$program: a library is missing"
done
for page in tavrik tavrik-list; do
    [[ $(file -b --mime-type "$unpacked/usr/share/man/man1/$page.1.gz") == application/gzip ]] ||
        fail "$page.1.gz is not gzip"
done

# The unpacked lister lists.
[[ $("$unpacked/usr/bin/tavrik-list" --version) == "tavrik-list $version" ]] || fail "tavrik-list --version"
mkdir -p "$unpacked/probe/sub" && touch "$unpacked/probe/sub/a.txt"
[[ $("$unpacked/usr/bin/tavrik-list" -f '%1:s' "$unpacked/probe" | LC_ALL=C sort | tr '\n' ' ') == "a.txt sub " ]] ||
    fail "the unpacked tavrik-list does not list"

# The messages: the catalogue beside the programs, the locale's language.
# (The Japanese locale is the tests' own, scripts/install-deps.sh makes it.)
expect_messages() {
    local program=$1 got
    for case in "ja_JP.UTF-8:ﾌｧｲﾙが見つかりません." "C.UTF-8:File not found."; do
        got=$(LC_ALL=${case%%:*} LANGUAGE= "$program" /nonexistent 2>&1 >/dev/null || true)
        [[ $got == "tavrik-list: /nonexistent: ${case#*:}" ]] || fail "$program under ${case%%:*}: '$got'"
    done
}
expect_messages "$unpacked/usr/bin/tavrik-list"
# The copyright file holds the licence of LICENSE.
license_text=$(sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE")
copyright_text=$(sed -n '/^ Permission is hereby granted/,$p' "$unpacked/usr/share/doc/tavrik/copyright" |
    sed -e 's/^ //' -e 's/^\.$//')
[[ $license_text == "$copyright_text" ]] || fail "the copyright file's licence differs from LICENSE"

# The files as packed validate too (the pages compressed).
desktop-file-validate "$unpacked/usr/share/applications/tavrik.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$unpacked/usr/share/metainfo/io.github.tavrik.Tavrik.metainfo.xml" >/dev/null ||
    fail "appstreamcli validate"
for page in tavrik tavrik-list; do
    out=$(mandoc -Tlint "$unpacked/usr/share/man/man1/$page.1.gz" 2>&1 | grep -v -e 'Xr tavrik' -e 'mandoc\.db' || true)
    [[ -z $out ]] || fail "mandoc -Tlint $page.1.gz: $out"
done
echo "package contents as expected: $(basename "$deb")"

[[ $install == --install ]] || exit 0

echo "== apt-get install ./$(basename "$deb")"
if dpkg-query -W -f '${Status}' tavrik 2>/dev/null | grep -q 'ok installed'; then
    fail "a tavrik package is installed already; this test would replace it (remove it first)"
fi
# Docker-like images keep manual pages out (dpkg path-exclude). Such an
# image would install the package without its pages; the test lets ours in,
# and says so, so that what it checks is the package.
apt_options=()
for config in /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d/*; do
    [[ -f $config ]] || continue
    while read -r keyword pattern; do
        if [[ $keyword == path-exclude && /usr/share/man/man1/tavrik-list.1.gz == $pattern ]]; then
            echo "note: $config excludes $pattern; installing with --path-include for the manual pages"
            apt_options=(-o "DPkg::Options::=--path-include=/usr/share/man/man1/tavrik*")
        fi
    done <"$config"
done

purge() { as_root apt-get purge -y tavrik >/dev/null || true; }
trap 'purge; cleanup_unpacked' EXIT
(cd "$build" && as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y "${apt_options[@]}" "./$(basename "$deb")")

[[ $(command -v tavrik-list) == /usr/bin/tavrik-list ]] || fail "tavrik-list is not /usr/bin/tavrik-list"
[[ $(command -v tavrik) == /usr/bin/tavrik ]] || fail "tavrik is not /usr/bin/tavrik"
[[ $(tavrik-list --version) == "tavrik-list $version" ]] || fail "installed tavrik-list --version"
expect_messages tavrik-list
# The window starts and says why it cannot show without a display.
set +e
window_out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM tavrik 2>&1)
window_status=$?
set -e
[[ $window_status -eq 1 && -n $window_out ]] || fail "tavrik without a display: status $window_status, '$window_out'"
# --version needs none.
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM tavrik --version) == "tavrik $version" ]] ||
    fail "tavrik --version without a display"
for page in tavrik tavrik-list; do
    [[ $(man -w "$page") == /usr/share/man/man1/$page.1.gz ]] || fail "man -w $page: $(man -w "$page" 2>&1)"
done
MANPAGER=cat MANWIDTH=80 man tavrik-list 2>/dev/null | grep -q 'STATES' || fail "man tavrik-list shows no STATES"
completion=$(bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    source /usr/share/bash-completion/completions/tavrik-list && complete -p tavrik-list' 2>&1) ||
    fail "the completion does not load: $completion"
[[ $completion == "complete -F _tavrik_list tavrik-list" ]] || fail "completion: $completion"
# As an interactive shell finds it: loaded on demand by bash-completion.
on_demand=$(bash --norc --noprofile -c '
    source /usr/share/bash-completion/bash_completion
    _completion_loader tavrik-list; complete -p tavrik-list' 2>&1) || true
[[ $on_demand == "complete -F _tavrik_list tavrik-list" ]] || fail "completion on demand: $on_demand"
# zsh and fish find theirs where Debian's shells look, with no set-up.
for shell in zsh fish; do
    command -v $shell >/dev/null || fail "$shell is missing (scripts/install-deps.sh test installs it)"
done
zsh_function=$(zsh -f -c 'autoload -U compinit && compinit -u -D && print -r -- $_comps[tavrik-list]' 2>&1) || true
[[ $zsh_function == _tavrik-list ]] || fail "zsh does not find the completion: $zsh_function"
# (fish without its configuration has no completion path at all: a home of
# its own keeps the user's out instead.)
fish_home=$unpacked/fish-home
fish_offers=$(HOME=$fish_home XDG_CONFIG_HOME=$fish_home/.config XDG_DATA_HOME=$fish_home/.local/share \
    fish -c 'complete -C "tavrik-list --dot"' 2>&1) || true
[[ $fish_offers == --dot-names* ]] || fail "fish does not find the completion: $fish_offers"

echo "== apt-get purge tavrik"
as_root apt-get purge -y tavrik >/dev/null
trap cleanup_unpacked EXIT
for path in /usr/bin/tavrik /usr/bin/tavrik-list /usr/share/man/man1/tavrik-list.1.gz \
    /usr/share/bash-completion/completions/tavrik-list /usr/share/metainfo/io.github.tavrik.Tavrik.metainfo.xml \
    /usr/share/zsh/vendor-completions/_tavrik-list /usr/share/fish/vendor_completions.d/tavrik-list.fish \
    /usr/share/locale/ja/LC_MESSAGES/tavrik.mo /usr/share/doc/tavrik; do
    [[ ! -e $path ]] || fail "$path is left after the purge"
done
echo "installed, checked and purged"
