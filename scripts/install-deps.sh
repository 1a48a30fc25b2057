#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running Tavrik need.
# Run as root (or through sudo); safe to run again.
set -euo pipefail

if [ "$(id -u)" -ne 0 ]; then
    exec sudo "$0" "$@"
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config \
    qt6-base-dev qt6-base-dev-tools libgl-dev \
    libgtest-dev libgmock-dev \
    findutils time attr xauth xvfb x11-utils \
    fonts-noto-cjk \
    samba smbclient ntfs-3g fuse3 \
    mandoc desktop-file-utils appstream dpkg-dev file bash-completion
