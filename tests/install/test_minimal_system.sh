#!/usr/bin/env bash
# The Debian package on a minimal system of this machine's own Debian release
# (debootstrap's minbase) with nothing but what its Depends bring: it installs
# without recommends, starts on this machine's X server and draws its Chinese
# texts. Exits 77 (skipped) where it cannot build the system: not root, no
# debootstrap, not a Debian release, or no mirror to reach.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=chroot
. "$here/../e2e/lib.sh"
. "$here/system.sh"

# The package is built against this machine's libraries: a system of the same release.
release=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ -n "$release" ] || skip "/etc/os-release names no release for debootstrap"
need_system "$release"
pack "$build"
make_system "$release" || { finish; exit; }

echo "# the README's install sizes, counted on the fresh system"
# The README counts on Debian 12; another release's figures say nothing of its table.
if [ "$release" != bookworm ]; then
    echo "  not compared: the README's table is Debian 12's, this system is $release"
elif counted=$("$here/../../scripts/install-sizes.sh" "$system" 2>"$work/sizes.log"); then
    expect_eq "the README's table of what the quick start installs" \
        "$(grep '^| `scripts/' "$here/../../README.md")" "$(grep '^| `scripts/' <<<"$counted")"
else
    cat "$work/sizes.log"
    fail "scripts/install-sizes.sh cannot count on the minimal system"
fi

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
