#!/usr/bin/env bash
# Prints the README's table of what each quick-start command installs on a fresh
# minimal Debian: the packages scripts/install-deps.sh names for it, counted by
# apt-get in that system without installing anything.
#   install-sizes.sh [SYSTEM]
# SYSTEM is a fresh `debootstrap --variant=minbase` system of this machine's
# release, left unchanged; without one, a temporary one is made (root and the
# Debian mirror needed, a minute).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

system=${1:-}
if [ -z "$system" ]; then
    [ "$(id -u)" -eq 0 ] || { echo "making a minimal system needs root; or give one: $0 SYSTEM" >&2; exit 1; }
    release=$(. /etc/os-release && echo "$VERSION_CODENAME")
    system=$(mktemp -d)
    trap 'rm -rf --one-file-system "$system"' EXIT
    debootstrap --variant=minbase "$release" "$system" >&2
fi

# MB as apt states it, with a thousands separator.
megabytes() {  # "N unit"
    awk '{v = $1; gsub(",", "", v); if ($2 == "kB") v /= 1000; else if ($2 == "GB") v *= 1000; printf "%d\n", v + 0.5}' <<<"$1" \
        | sed ':a; s/\B[0-9]\{3\}\>/,&/; ta; s/$/ MB/'
}
# Prints "packages | download | disk" of one command's packages.
count() {  # display (empty for none) use
    local packages out
    packages=$(env -u DISPLAY -u WAYLAND_DISPLAY ${1:+DISPLAY=$1} "$root/scripts/install-deps.sh" list "$2")
    # --assume-no says what it would do and answers no; its exit code says only that.
    # shellcheck disable=SC2086
    out=$(chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C \
        apt-get install --no-install-recommends --assume-no $packages 2>&1 || true)
    local installed download disk
    installed=$(sed -n 's/.* \([0-9]*\) newly installed.*/\1/p' <<<"$out")
    download=$(sed -n 's/^Need to get \([0-9.,]* [kMG]B\)\( of archives\|\/\).*/\1/p' <<<"$out")
    disk=$(sed -n 's/^After this operation, \([0-9.,]* [kMG]B\) of additional.*/\1/p' <<<"$out")
    if [ -z "$installed" ] || [ -z "$download" ] || [ -z "$disk" ]; then
        echo "apt-get in $system did not say what it would install:" >&2
        echo "$out" >&2
        exit 1
    fi
    echo "$installed | $(megabytes "$download") | $(megabytes "$disk")"
}

echo "| command | installs | packages | download | disk |"
echo "|---|---|---|---|---|"
echo "| \`scripts/run.sh\`, on a desktop | compiler, CMake, pkg-config, libxcb, libdbus, Qt 6 Widgets, a Chinese font | $(count :0 run) |"
echo "| \`scripts/run.sh\`, no display | that, and Xvfb, xdotool, x11-apps, ImageMagick | $(count '' run) |"
echo "| \`scripts/test.sh\` | that, and the test tools: fourteen window managers and compositors, XWayland, AT-SPI, an SSH server, the GTK theme and qt6ct, libSM, valgrind, lintian, debhelper, AppStream checkers, and debootstrap, with which two tests build minimal Debian systems | $(count '' test) |"
