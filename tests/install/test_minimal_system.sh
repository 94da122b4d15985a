#!/usr/bin/env bash
# The Debian package on a minimal Debian 12 (debootstrap's minbase) with nothing
# but what its Depends bring: it installs without recommends, starts on this
# machine's X server and draws its Chinese texts. Exits 77 (skipped) where it
# cannot build the system: not root, no debootstrap, or no mirror to reach.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=chroot
. "$here/../e2e/lib.sh"

skip() { echo "SKIPPED: $*"; exit 77; }
[ "$(id -u)" -eq 0 ] || skip "building a minimal system needs root"
require_tools debootstrap
# VELKOR_DEBIAN_MIRROR, or this machine's own Debian mirror as apt is set up to use it.
mirror=${VELKOR_DEBIAN_MIRROR:-}
[ -n "$mirror" ] || mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
[ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 ~ /^http/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
mirror=${mirror:-http://deb.debian.org/debian}
wget -q -T 10 -t 1 --spider "$mirror/dists/bookworm/InRelease" || skip "the Debian mirror $mirror cannot be reached"

system="$work/system"
# Whatever debootstrap leaves mounted is let go before the folder is removed.
trap 'stop_all; grep -o " ${system}[^ ]*" /proc/mounts | sort -r | xargs -r umount -l; rm -rf --one-file-system "$work"' EXIT

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; finish; exit; }
deb=$(ls "$work"/pkg/*.deb | head -n1)

echo "# debootstrap --variant=minbase bookworm from $mirror"
started_at=$SECONDS
timeout -k 10 300 debootstrap --variant=minbase bookworm "$system" "$mirror" >"$work/debootstrap.log" 2>&1
made=$?
# A mirror too slow to deliver a minimal system in five minutes says nothing of the package.
{ [ $made -eq 124 ] || [ $made -eq 137 ]; } && skip "the Debian mirror $mirror did not deliver a minimal system within 300 s"
if [ $made -ne 0 ]; then
    tail -n 20 "$work/debootstrap.log"
    fail "debootstrap did not make a minimal system"
    finish
    exit
fi
echo "  made in $((SECONDS - started_at)) s"

echo "# the package installed with what it depends on, no more"
cp "$deb" "$system/tmp/velkor.deb"
started_at=$SECONDS
if timeout -k 10 300 chroot "$system" env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends /tmp/velkor.deb >"$work/apt.log" 2>&1; then
    pass "apt-get installs the package on a minimal system ($((SECONDS - started_at)) s)"
else
    tail -n 20 "$work/apt.log"
    fail "apt-get cannot install the package on a minimal system"
    finish
    exit
fi
installed() { chroot "$system" dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
installed xdg-utils && fail "the recommended launcher came along" || pass "no recommends came along"
installed fonts-wqy-microhei && pass "the first font of the Depends came along" || fail "no CJK font came along"

# The label "查找进程：" as the installed program draws it on this machine's X server: sets $pixels.
draw_label() {  # what
    local shot="$work/label.png"
    pixels=none
    start_program "$system" /usr/bin/velkor
    if ! window=$(wait_for_window "$started"); then
        fail "the installed program showed no window $1"
        return
    fi
    sleep 0.5
    xwd -silent -id "$window" | convert xwd:- -crop 64x24+12+11 +repage "$shot"
    expect_key_exits "the installed program exits 0 $1" "$window" "$started" Escape
    pixels=$(convert "$shot" rgb:- | md5sum | cut -d' ' -f1)
}
start_x 640x480
draw_label "with the fonts it depends on"
drawn=$pixels
# Without the font the minimal system draws boxes: the check can tell them apart.
chroot "$system" dpkg --purge --force-depends fonts-wqy-microhei >/dev/null 2>&1
draw_label "without a CJK font"
[ "$drawn" != none ] && [ "$drawn" != "$pixels" ] && pass "the Chinese label is drawn, not as boxes" \
    || fail "the Chinese label looks as it does with no CJK font"

finish
