#!/usr/bin/env bash
# scripts/install-deps.sh as root and as a user with and without sudo, with a
# dpkg-query that reports chosen packages missing and an apt-get and a sudo that
# only note how they were called. The PATH holds nothing else, so no real sudo.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../e2e/lib.sh"
# A copy that nobody can read, wherever the checkout lies (/root is 0700).
script="$work/install-deps.sh"
cp "$here/../../scripts/install-deps.sh" "$script"
chmod 644 "$script"

run_list="build-essential cmake pkg-config libxcb1-dev libx11-dev libdbus-1-dev qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins fonts-wqy-microhei"
headless_list="xvfb xdotool x11-apps imagemagick"

tools="$work/tools"
mkdir -p "$tools"
for t in bash env grep id cat; do ln -s "$(command -v "$t")" "$tools/$t"; done
real_query=$(command -v dpkg-query)
# Reports as missing the packages named in $work/missing ("all" for every one).
cat >"$tools/dpkg-query" <<FAKE
#!$(command -v bash)
p=\${!#}
if grep -qx -e "\$p" -e all "$work/missing" 2>/dev/null; then echo 'unknown ok not-installed'; exit 1; fi
exec "$real_query" "\$@"
FAKE
printf '#!%s\necho "apt-get $*" >>"%s/calls"\n' "$(command -v bash)" "$work" >"$tools/apt-get"
printf '#!%s\necho "sudo $*" >>"%s/calls"\n' "$(command -v bash)" "$work" >"$tools/sudo"
chmod 755 "$tools"/dpkg-query "$tools"/apt-get "$tools"/sudo
chmod 755 "$work"
: >"$work/calls"
chmod 666 "$work/calls"

# Runs the script as root or as nobody (the current user where that is not root),
# with only the fake tools, and sudo only when asked.
run_script() {  # as(root|user) sudo(yes|no) display use
    local path="$tools/nosudo"
    mkdir -p "$path"
    for t in "$tools"/*; do [ "${t##*/}" = sudo ] || [ -e "$path/${t##*/}" ] || ln -s "$t" "$path/"; done
    [ "$2" = yes ] && path=$tools
    # shellcheck disable=SC2086  # "list run" is two words
    local cmd=(env -i "PATH=$path" "DISPLAY=$3" bash "$script" $4)
    : >"$work/calls"
    if [ "$1" = user ] && [ "$(id -u)" -eq 0 ]; then
        cmd=(setpriv --reuid=nobody --regid=nogroup --clear-groups "${cmd[@]}")
    fi
    out=$("${cmd[@]}" 2>"$work/err")
    rc=$?
    err=$(cat "$work/err")
    calls=$(cat "$work/calls")
}

if [ "$(id -u)" -ne 0 ]; then
    echo "# not root: the cases as root are left out"
else
    echo "# root, everything installed: installs nothing, says nothing"
    : >"$work/missing"
    for use in run test; do
        run_script root no "" $use
        expect_eq "$use: exit code" "$rc" 0
        expect_eq "$use: output" "$out$err" ""
        expect_eq "$use: no apt-get" "$calls" ""
    done

    echo "# root, one package missing: says so, then installs it alone"
    echo fonts-wqy-microhei >"$work/missing"
    run_script root no "" run
    expect_eq "exit code" "$rc" 0
    expect_eq "says what it installs" "$out" "Installing the Debian packages Velkor needs to run: fonts-wqy-microhei"
    expect_eq "apt-get calls" "$calls" $'apt-get update -qq\napt-get install -y -qq --no-install-recommends fonts-wqy-microhei'
fi

echo "# a user without sudo: the command to run, and a failure"
echo fonts-wqy-microhei >"$work/missing"
run_script user no "" run
[ "$rc" -ne 0 ] && pass "exits non-zero ($rc)" || fail "exits 0 without installing"
expect_eq "no apt-get" "$calls" ""
expect_eq "message" "$err" "Velkor needs these Debian packages to run, not installed yet: fonts-wqy-microhei
There is no sudo here: as root, run
    apt-get install --no-install-recommends fonts-wqy-microhei"

echo "# what each use asks for, everything missing"
echo all >"$work/missing"
# display | use | packages the command names
for row in ":0|run|$run_list" "|run|$run_list $headless_list"; do
    IFS='|' read -r display use expected <<<"$row"
    run_script user no "$display" "$use"
    expect_eq "$use with display '$display'" "$(sed -n 's/^ *apt-get install --no-install-recommends //p' <<<"$err")" "$expected"
done
run_script user no ":0" test
asked=" $(sed -n 's/^ *apt-get install --no-install-recommends //p' <<<"$err") "
for p in $run_list xvfb lintian debootstrap appstream-util valgrind debhelper; do
    case $asked in *" $p "*) pass "test asks for $p" ;; *) fail "test does not ask for $p" ;; esac
done

echo "# list: the packages of a use, installed or not, and nothing asked of apt-get"
: >"$work/missing"
# display | use | what it prints
for row in ":0|list run|$run_list" "|list run|$run_list $headless_list"; do
    IFS='|' read -r display use expected <<<"$row"
    run_script user no "$display" "$use"
    expect_eq "$use with display '$display'" "$out" "$expected"
    expect_eq "$use with display '$display': no apt-get" "$calls" ""
done
run_script user no ":0" "list test"
case " $out " in *" debootstrap "*" wget "*) pass "list test names the test tools" ;; *) fail "list test: $out" ;; esac

echo "# a user with sudo: says what it installs, then installs through sudo"
echo fonts-wqy-microhei >"$work/missing"
run_script user yes ":0" run
expect_eq "exit code" "$rc" 0
expect_eq "says what it installs" "$out" "Installing the Debian packages Velkor needs to run: fonts-wqy-microhei"
expect_eq "sudo calls" "$calls" $'sudo apt-get update -qq\nsudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends fonts-wqy-microhei'

run_script user no ":0" debug
expect_eq "an unknown use is refused" "$rc" 2

finish
