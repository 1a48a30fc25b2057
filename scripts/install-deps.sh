#!/usr/bin/env bash
# Installs the Debian 12 packages that Tavrik needs, only those missing:
#   scripts/install-deps.sh run     building and running tavrik and tavrik-list
#   scripts/install-deps.sh [test]  that, and what the tests and checks need
# Needs root (it uses sudo when you are not root) only when something is
# missing; with everything installed it changes nothing. Safe to run again.
set -euo pipefail

run_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev libxcb1-dev
    fonts-noto-cjk)
test_packages=(
    libgtest-dev libgmock-dev
    findutils time attr xauth xvfb x11-utils openbox xdotool
    samba smbclient ntfs-3g fuse3
    mandoc desktop-file-utils appstream dpkg-dev file bash-completion man-db)

case "${1:-test}" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
    if command -v sudo >/dev/null; then
        exec sudo "$0" "$@"
    fi
    echo "install-deps: missing packages; as root run: apt-get install ${missing[*]}" >&2
    exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends "${missing[@]}"
