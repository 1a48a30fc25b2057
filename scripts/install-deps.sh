#!/usr/bin/env bash
# Installs the Debian 12 packages that Tavrik needs, only those missing:
#   scripts/install-deps.sh run     building and running tavrik and tavrik-list
#   scripts/install-deps.sh [test]  that, and what the tests and checks need,
#                                   and the locale ja_JP.UTF-8 the tests run in
#   scripts/install-deps.sh bench   that, and the peers the benchmarks time
# Needs root (it uses sudo when you are not root) only when something is
# missing; with everything installed it changes nothing. Safe to run again.
set -euo pipefail

run_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev libwayland-dev
    libsmbclient-dev
    gettext qt6-translations-l10n fonts-noto-cjk
    qt6-wayland)
test_packages=(
    libgtest-dev libgmock-dev clang-format-14
    findutils time attr xauth xvfb x11-utils openbox xdotool
    samba smbclient libsmbclient ntfs-3g fuse3 libfuse3-dev
    samba-ad-dc samba-ad-provision krb5-user winbind iproute2
    mandoc desktop-file-utils appstream dpkg-dev file bash-completion zsh fish man-db lintian
    locales)
bench_packages=(
    bfs
    fd-find)
# The tests compare the Japanese texts under this locale.
test_locale=ja_JP.UTF-8
# Seconds apt waits for another package manager's lock (unattended-upgrades
# holds it for minutes on a freshly booted system) before it gives up.
lock_wait=300

case "${1:-test}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
    bench) wanted=("${run_packages[@]}" "${test_packages[@]}" "${bench_packages[@]}") ;;
    *) echo "usage: $0 [run|test|bench]" >&2; exit 2 ;;
esac

# apt-get update, waiting for the lock as long as install does: apt takes
# DPkg::Lock::Timeout for the dpkg lock only, not for the package lists'.
update_lists() {
    local deadline=$((SECONDS + lock_wait)) errors status
    errors=$(mktemp)
    while true; do
        status=0
        apt-get "$@" update 2>"$errors" || status=$?
        cat "$errors" >&2
        if [ $status -eq 0 ] || ! grep -q 'Could not get lock' "$errors" || [ $SECONDS -ge $deadline ]; then
            rm -f "$errors"
            return $status
        fi
        echo "install-deps: the package lists are locked by another program; waiting" >&2
        sleep 5
    done
}

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
# locale -a spells it ja_JP.utf8.
need_locale=false
if [ "${1:-test}" != run ]; then
    locales=$(locale -a 2>/dev/null || true)
    grep -qix 'ja_JP\.utf-\?8' <<<"$locales" || need_locale=true
fi
[ ${#missing[@]} -eq 0 ] && [ $need_locale = false ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        exec sudo "$0" "$@"
    fi
    echo "install-deps: something is missing; as root run:" >&2
    [ ${#missing[@]} -eq 0 ] || echo "  apt-get install ${missing[*]}" >&2
    [ $need_locale = false ] || echo "  localedef -i ja_JP -f UTF-8 $test_locale" >&2
    exit 1
fi
if [ ${#missing[@]} -gt 0 ]; then
    echo "install-deps: installing ${missing[*]}" >&2
    echo "install-deps: while another package manager holds its lock, waiting up to $((lock_wait / 60)) minutes" >&2
    export DEBIAN_FRONTEND=noninteractive
    update_lists
    apt-get -o DPkg::Lock::Timeout=$lock_wait install -y --no-install-recommends "${missing[@]}"
fi
if [ $need_locale = true ]; then
    echo "install-deps: generating the locale $test_locale" >&2
    localedef -i ja_JP -f UTF-8 "$test_locale"
fi
