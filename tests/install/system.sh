# Shared by the tests that build a minimal Debian system with debootstrap, after
# tests/e2e/lib.sh: the checks that skip such a test (exit 77) with the reason,
# the mirror, and the system's folder, let go of on exit.

skip() { echo "SKIPPED: $*"; exit 77; }

# Skips unless a minimal system of the release can be made here; sets $mirror
# and $system, and unmounts and removes the system on exit.
need_system() {  # release
    [ "$(id -u)" -eq 0 ] || skip "building a minimal system needs root"
    require_tools debootstrap wget
    [ -e "/usr/share/debootstrap/scripts/$1" ] || skip "debootstrap cannot make a $1 system"
    # VELKOR_DEBIAN_MIRROR, or this machine's own Debian mirror as apt is set up to use it.
    mirror=${VELKOR_DEBIAN_MIRROR:-}
    [ -n "$mirror" ] || mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
    [ -n "$mirror" ] || mirror=$(awk '$1 == "deb" && $2 ~ /^http/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
    mirror=${mirror:-http://deb.debian.org/debian}
    wget -q -T 10 -t 1 --spider "$mirror/dists/$1/InRelease" || skip "the Debian mirror $mirror cannot be reached"
    system="$work/system"
    # Whatever is mounted in the system is let go before the folder is removed.
    trap 'stop_all; grep -o " ${system}[^ ]*" /proc/mounts | sort -r | xargs -r umount -l; rm -rf --one-file-system "$work"' EXIT
}

# debootstrap's minbase of the release into $system; true when it was made.
make_system() {  # release
    echo "# debootstrap --variant=minbase $1 from $mirror"
    local started_at=$SECONDS made
    timeout -k 10 300 debootstrap --variant=minbase "$1" "$system" "$mirror" >"$work/debootstrap.log" 2>&1
    made=$?
    # A mirror too slow to deliver a minimal system in five minutes says nothing of the program.
    { [ $made -eq 124 ] || [ $made -eq 137 ]; } && skip "the Debian mirror $mirror did not deliver a minimal system within 300 s"
    if [ $made -ne 0 ]; then
        tail -n 20 "$work/debootstrap.log"
        fail "debootstrap did not make a minimal $1 system"
        return 1
    fi
    echo "  made in $((SECONDS - started_at)) s"
}

# This build's Debian package, made by cpack; sets $deb, or fails the test at once.
pack() {  # build folder
    if ! (cd "$work" && cpack --config "$1/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1); then
        cat "$work/cpack.log"
        fail "cpack failed"
        finish
        exit
    fi
    deb=$(ls "$work"/pkg/*.deb | head -n1)
}
