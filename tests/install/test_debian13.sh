#!/usr/bin/env bash
# Debian 13 (trixie, Qt 6.8) from a Debian 12 machine: a minimal trixie made by
# debootstrap from this machine's mirror takes this machine's package without
# recommends and runs it; then the README's test command, run as root on a copy
# of this checkout in root's home, installs what it needs and runs the whole
# suite there, both halves, so that every run on Debian 12 proves Debian 13 too.
# Exits 77 (skipped) where it cannot: not root, no debootstrap, not on Debian
# 12, or no mirror to reach.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
program=chroot
. "$here/../e2e/lib.sh"
. "$here/system.sh"

release=trixie
# On Debian 13 itself the suite runs there already, and no Debian 12 package is made.
host=$(. /etc/os-release 2>/dev/null && echo "${VERSION_CODENAME:-}")
[ "$host" = bookworm ] || skip "this machine is ${host:-not Debian}, not Debian 12"
need_system "$release"

# Runs a command in the system with a clean environment, within a bound.
inside() {  # seconds command...
    local bound=$1
    shift
    timeout -k 10 "$bound" chroot "$system" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
took() { echo "  $1 in $((SECONDS - started_at)) s"; }
# Prints the log's end and fails the test at once.
give_up() {  # what log
    tail -n 30 "$2"
    fail "$1"
    finish
    exit
}

pack "$build"
make_system "$release" || { finish; exit; }
cp /etc/resolv.conf "$system/etc/resolv.conf" 2>/dev/null

echo "# the Debian 12 package on Debian 13, with what it depends on, no more"
cp "$deb" "$system/tmp/velkor.deb"
started_at=$SECONDS
inside 300 apt-get install -y -q --no-install-recommends /tmp/velkor.deb >"$work/apt.log" 2>&1 \
    || give_up "apt-get cannot install the Debian 12 package on $release" "$work/apt.log"
pass "apt-get installs the Debian 12 package on $release ($((SECONDS - started_at)) s)"
inside 60 dpkg-query -W -f='${Status}' xdg-utils 2>/dev/null | grep -q 'install ok installed' \
    && fail "the recommended launcher came along" || pass "no recommends came along"
# On this machine's X server, which the system reaches through the abstract socket.
start_x 640x480
start_program "$system" /usr/bin/velkor
if id=$(wait_for_window "$started"); then
    pass "the installed program shows its window on $release"
    expect_key_exits "the installed program exits 0 on Esc" "$id" "$started" Escape
else
    fail "the installed program showed no window on $release"
    tail -n 20 "$work/program.log"
fi
stop_x
inside 300 apt-get purge -y -q velkor >/dev/null 2>&1

echo "# the README's test command, on $release"
mkdir -p "$system/root/velkor"
# A copy of the checkout as it stands, uncommitted changes and all, without its builds.
if git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
    git -C "$source_dir" ls-files -co --exclude-standard -z \
        | tar -C "$source_dir" --null -T - --ignore-failed-read -cf - | tar -xf - -C "$system/root/velkor"
else
    tar -C "$source_dir" --exclude='./build*' -cf - . | tar -xf - -C "$system/root/velkor"
fi
for fs in proc sys dev/shm; do mkdir -p "$system/$fs"; done
mount -t proc proc "$system/proc" && mount -t sysfs sysfs "$system/sys" && mount --bind /dev "$system/dev" \
    && mount --bind /dev/pts "$system/dev/pts" && mount -t tmpfs tmpfs "$system/dev/shm" \
    || give_up "the system's /proc, /sys and /dev cannot be mounted" /proc/mounts
chmod 1777 "$system/tmp"
# Its first step on its own, so that the time it takes is told apart.
started_at=$SECONDS
inside 600 /root/velkor/scripts/install-deps.sh test >"$work/deps.log" 2>&1 \
    || give_up "the test tools do not install on $release" "$work/deps.log"
took "installed"
started_at=$SECONDS
# Kept where CI keeps the build: the whole run, for a failure's full story.
log="$build/debian13-suite.log"
if inside 1500 /root/velkor/scripts/test.sh >"$log" 2>&1; then
    pass "the whole suite passes on $release, both halves"
else
    # Each failing test's own lines, with the log ends they quote, then the summaries.
    grep -E '^([0-9]+: )?FAIL|^([0-9]+: )? +\| |\*\*\*Failed|\*\*\*Timeout|\*\*\*Exception|^== ' "$log" | head -n 120
    tail -n 30 "$log"
    fail "the whole suite fails on $release (all of it in $log)"
fi
grep -E '^== |tests passed' "$log" | sed 's/^/  /'
took "tested"
warnings=$(grep -c 'warning:' "$log")
expect_eq "no compiler warning on $release" "$warnings" 0
[ "$warnings" -eq 0 ] || grep -A3 'warning:' "$log" | head -n 60

finish
