#!/usr/bin/env bash
# Installs, from Debian's packages, whatever is missing of what one use needs:
#   install-deps.sh run    build the program and start it (the default)
#   install-deps.sh test   that, and every tool the tests use
#   install-deps.sh list run|test   prints those packages, installed or not
# Says what it will install first; as a user without sudo it prints the command
# for root to run instead and fails.
set -euo pipefail

# Building and running: compiler, CMake, the toolkit, libdbus, a font for the Chinese texts.
run_packages=(
    build-essential cmake pkg-config libxcb1-dev libx11-dev libdbus-1-dev
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
    fonts-wqy-microhei
)
# With no display, the program is shown on a virtual X server and photographed.
headless_packages=(xvfb xdotool x11-apps imagemagick)
test_packages=(
    libqt6test6 libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-damage0-dev
    xvfb xauth xdotool x11-utils x11-apps imagemagick openbox wmctrl
    desktop-file-utils appstream appstream-util dpkg-dev lintian man-db debootstrap fontconfig fonts-dejavu-core
    valgrind procps
    iproute2 wget  # ss counts the program's X connections; the minimal-system tests reach the mirror
    debhelper  # the Debian source package is built by the suite
    mutter kwin-x11 kwin-style-breeze xfwm4 xwayland python3-pyatspi at-spi2-core dbus-daemon dbus-bin
    dbus-x11  # dbus-launch: the buses test checks that no session bus is ever started for the program
    openssh-server openssh-client xdg-utils  # the buses test's ssh -X row, with the real opener
    # Dark desktops' palettes (GTK, qt6ct, the Adwaita style) and a session manager of the tests' own.
    qt6-gtk-platformtheme qt6ct adwaita-qt6 libsm-dev libice-dev
    # the desktop test's further desktops: i3, fluxbox, awesome, ctwm, twm, herbstluftwm, xmonad, bspwm, sway (its keys, its tree, its Wayland clients), KDE Plasma on Wayland, weston
    i3-wm fluxbox awesome ctwm twm herbstluftwm xmonad bspwm sway wtype jq qt6-wayland x11-xserver-utils kwin-wayland weston
)

use=${1:-run}
listing=no
if [ "$use" = list ]; then
    listing=yes
    use=${2:-run}
fi
case $use in
    run)
        packages=("${run_packages[@]}")
        [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || packages+=("${headless_packages[@]}")
        ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    *) echo "usage: $0 [list] [run|test]" >&2; exit 2 ;;
esac
if [ $listing = yes ]; then
    echo "${packages[*]}"
    exit 0
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

command="apt-get install --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
    sudo=()
elif command -v sudo >/dev/null; then
    sudo=(sudo)
else
    echo "Velkor needs these Debian packages to $use, not installed yet: ${missing[*]}" >&2
    echo "There is no sudo here: as root, run" >&2
    echo "    $command" >&2
    exit 1
fi
echo "Installing the Debian packages Velkor needs to $use: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
