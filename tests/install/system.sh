# Shared by the tests that build a minimal Debian system with debootstrap, after
# tests/e2e/lib.sh: the checks that skip such a test (exit 77) with the reason,
# the mirror, and the system's folder, let go of on exit.

skip() { echo "SKIPPED: $*"; exit 77; }

# Skips unless a minimal system of the release can be made here; sets $mirror
# and $system, and unmounts and removes the system on exit.
need_system() {  # release
    [ "$(id -u)" -eq 0 ] || skip "building a minimal system needs root"
    require_tools debootstrap wget dpkg-buildpackage dh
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

# The Debian package of the build's checkout, made by dpkg-buildpackage from a copy
# of it (what git tracks or would, uncommitted changes and all, and no build);
# sets $deb, or fails the test at once.
pack() {  # build folder
    local source_dir jobs
    source_dir=$(sed -n 's/^velkor_SOURCE_DIR:STATIC=//p' "$1/CMakeCache.txt")
    mkdir -p "$work/pkg/velkor"
    if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
        git -C "$source_dir" ls-files -co --exclude-standard -z \
            | tar -C "$source_dir" --null -T - --ignore-failed-read -cf - | tar -xf - -C "$work/pkg/velkor"
    else
        tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -xf - -C "$work/pkg/velkor"
    fi
    jobs=$(nproc); [ "$jobs" -gt 8 ] && jobs=8
    if ! (cd "$work/pkg/velkor" && DEB_BUILD_OPTIONS="nocheck parallel=$jobs" \
        dpkg-buildpackage -us -uc -b >"$work/pack.log" 2>&1); then
        tail -n 30 "$work/pack.log"
        fail "dpkg-buildpackage failed"
        finish
        exit
    fi
    deb=$(ls "$work"/pkg/velkor_*.deb | head -n1)
}
