#!/usr/bin/env bash
# Installs, from Debian's packages, whatever of the build and test tools is missing.
set -euo pipefail

packages=(
    build-essential cmake pkg-config libxcb1-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-damage0-dev
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libqt6test6
    fonts-wqy-microhei
    xvfb xauth xdotool x11-utils x11-apps imagemagick openbox wmctrl
    mutter kwin-x11 kwin-style-breeze xfwm4 xwayland dbus-daemon
    desktop-file-utils appstream dpkg-dev valgrind procps
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
