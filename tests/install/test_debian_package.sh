#!/usr/bin/env bash
# The Debian package, made as docs/HACKING.md says: debian/control and
# debian/changelog agree with the project (description, homepage, version);
# dpkg-buildpackage, run twice on copies of this checkout in two places, makes
# velkor and velkor-dbgsym the same bytes both times, lintian-clean, holding
# what the package must hold, stripped and hardened, installable here. The
# source package from a checkout with build folders in it is the one from a
# clean checkout, and lintian-clean.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/../e2e/lib.sh"
source_dir=$(cd "$here/../.." && pwd)
require_tools dpkg-buildpackage dh dpkg-parsechangelog dpkg-deb lintian readelf
cache() { sed -n "s/^CMAKE_PROJECT_$1:STATIC=//p" "$build/CMakeCache.txt"; }

echo "# debian/ against the project"
control="$source_dir/debian/control"
field() {  # name: the binary package's field, continuation lines as they stand
    awk -v f="$1" '/^Package: velkor$/ {p = 1} p && index($0, f ": ") == 1 {print substr($0, length(f) + 3); c = 1; next}
        p && c && /^ / {print; next} {c = 0}' "$control"
}
expect_eq "control's summary is the project's" "$(field Description | head -n1)" "$(cache DESCRIPTION)"
expect_eq "control's description is res/description.txt" "$(field Description | sed '1d; s/^ //; s/^\.$//')" \
    "$(cat "$source_dir/res/description.txt")"
# The README opens with the same text, up to its first picture.
expect_eq "README opens with res/description.txt" "$(sed -n '3,/^!\[/p' "$source_dir/README.md" | sed '$d' | sed '${/^$/d}')" \
    "$(cat "$source_dir/res/description.txt")"
expect_eq "control's homepage is the project's" "$(sed -n 's/^Homepage: //p' "$control")" "$(cache HOMEPAGE_URL)"
changelog() { dpkg-parsechangelog -l "$source_dir/debian/changelog" "$@"; }
# The package's version is the program's, or that with a suffix raised for each change of the package alone.
package_version=$(changelog -S Version)
project_version=$(cache VERSION)
[[ $package_version =~ ^${project_version//./\\.}(\+[1-9][0-9]*)?$ ]] \
    && pass "changelog's top entry $package_version is the project's version, or it with a package suffix" \
    || fail "changelog's top entry $package_version is neither the project's version $project_version nor it with a suffix +N"
previous_version=$(changelog -o 1 -c 1 -S Version)
if [ -n "$previous_version" ]; then
    dpkg --compare-versions "$package_version" gt "$previous_version" \
        && pass "changelog's top version $package_version is greater than the one below it" \
        || fail "changelog's top version $package_version is not greater than the one below it, $previous_version"
fi
# The README's and the guide's commands name the files this version makes.
expect_eq "the package files the README and docs/HACKING.md name are this version's" \
    "$(grep -ohE 'velkor(-dbgsym)?_[0-9][0-9A-Za-z.+~]*(_|\.tar)' "$source_dir/README.md" "$source_dir/docs/HACKING.md" \
        | sed -E 's/^[^_]*_//; s/(_|\.tar)$//' | sort -u)" "$package_version"
expect_eq "copyright's source is the project's homepage" \
    "$(sed -n 's/^Source: //p' "$source_dir/debian/copyright")" "$(cache HOMEPAGE_URL)"

# The checkout's files as git sees them, committed or not, and nothing built;
# outside git, or where git is not installed, the tree but for build folders.
copy_checkout() {  # destination
    mkdir -p "$1"
    if [ -e "$source_dir/.git" ] && command -v git >/dev/null; then
        git -C "$source_dir" ls-files -z --cached --others --exclude-standard \
            | (cd "$source_dir" && tar --null -T - -cf -) | tar -C "$1" -xf -
    else
        tar -C "$source_dir" --exclude='./build*' --exclude='./obj-*' --exclude='./.git' -cf - . | tar -C "$1" -xf -
    fi
}
build_package() {  # folder
    copy_checkout "$1/velkor"
    (cd "$1/velkor" && env -u SOURCE_DATE_EPOCH DEB_BUILD_OPTIONS="nocheck parallel=4" \
        dpkg-buildpackage -us -uc -b >"$1/build.log" 2>&1) || { fail "dpkg-buildpackage failed in $1"; tail -n 30 "$1/build.log"; }
}

echo "# dpkg-buildpackage twice, the second time under a path with a space"
first="$work/first"
second="$work/second build"
build_package "$first"
sleep 1
build_package "$second"
version=$package_version
arch=$(dpkg --print-architecture)
for p in velkor velkor-dbgsym; do
    deb="${p}_${version}_${arch}.deb"
    if [ -f "$first/$deb" ] && [ -f "$second/$deb" ]; then
        expect_eq "$deb is the same bytes from both builds" "$(sha256sum <"$second/$deb")" "$(sha256sum <"$first/$deb")"
    else
        fail "dpkg-buildpackage did not make $deb"
    fi
done

changes="$first/velkor_${version}_${arch}.changes"
lintian --pedantic --display-info --fail-on none "$changes" 2>&1 | grep -v '^running with root privileges' >"$work/lintian.tags"
[ ! -s "$work/lintian.tags" ] && pass "lintian --pedantic reports nothing on the .changes" || { fail "lintian reports:"; cat "$work/lintian.tags"; }

echo "# what the package holds"
deb="$first/velkor_${version}_${arch}.deb"
[ -f "$deb" ] || { finish; exit; }
id=example.velkor.velkor
expected="-rwxr-xr-x ./usr/bin/velkor
-rw-r--r-- ./usr/share/applications/$id.desktop
-rw-r--r-- ./usr/share/doc/velkor/changelog.gz
-rw-r--r-- ./usr/share/doc/velkor/copyright"
for size in 128x128 16x16 256x256 32x32 48x48; do
    expected+=$'\n'"-rw-r--r-- ./usr/share/icons/hicolor/$size/apps/$id.png"
done
expected+="
-rw-r--r-- ./usr/share/icons/hicolor/scalable/apps/$id.svg
-rw-r--r-- ./usr/share/man/man1/velkor.1.gz
-rw-r--r-- ./usr/share/metainfo/$id.metainfo.xml"
expect_eq "the package's files and their modes" \
    "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $1, $6}' | LC_ALL=C sort)" "$(LC_ALL=C sort <<<"$expected")"
expect_eq "the package's folders are those of its files" \
    "$(dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $6 != "./" {print $6}' | LC_ALL=C sort | xargs)" \
    "$(awk '{print $2}' <<<"$expected" | while read -r f; do d=${f%/*}; while [ "$d" != . ]; do echo "$d/"; d=${d%/*}; done; done | LC_ALL=C sort -u | xargs)"
release_time=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Date)" '+%F %H:%M')
expect_eq "every time stamp in the package is the release's" \
    "$(dpkg-deb -c "$deb" | awk '{print $4, $5}' | sort -u)" "$release_time"
# field | what it holds
while IFS='|' read -r name value; do
    expect_eq "package's $name" "$(dpkg-deb -f "$deb" "$name")" "$value"
done <<ROWS
Version|$version
Section|utils
Homepage|$(cache HOMEPAGE_URL)
Recommends|xdg-utils
ROWS
expect_eq "package's summary" "$(dpkg-deb -f "$deb" Description | head -n1)" "$(cache DESCRIPTION)"
expect_eq "package's description" "$(dpkg-deb -f "$deb" Description | sed '1d; s/^ //; s/^\.$//')" \
    "$(cat "$source_dir/res/description.txt")"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *libqt6widgets6*qt6-qpa-plugins*|*qt6-qpa-plugins*libqt6widgets6*) pass "package depends on the toolkit and its plugin" ;;
    *) fail "package depends: $depends" ;;
esac
expect_eq "package depends on a CJK font, with alternatives" "$(tr ',' '\n' <<<"$depends" | grep -m1 'fonts-' | xargs)" \
    "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei"
apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 && pass "apt-get can install the package" \
    || { fail "apt-get cannot install the package"; cat "$work/apt.log"; }

echo "# the packaged binary: stripped and hardened"
dpkg-deb -x "$deb" "$work/root"
binary="$work/root/usr/bin/velkor"
# what % command that succeeds when the binary has it % whether it must
while IFS='%' read -r what check must; do
    if eval "$check" >/dev/null 2>&1; then has=yes; else has=no; fi
    expect_eq "the binary: $what" "$has" "$must"
done <<'ROWS'
a symbol table%readelf -SW "$binary" | grep -q '\.symtab'%no
the compiler's note (.comment)%readelf -SW "$binary" | grep -q '\.comment'%no
position independence%readelf -hW "$binary" | grep -q 'Type: *DYN'%yes
read-only relocations%readelf -lW "$binary" | grep -q GNU_RELRO%yes
binding at start%readelf -dW "$binary" | grep -Eq 'BIND_NOW|FLAGS_1.* NOW'%yes
the stack protector%readelf --dyn-syms -W "$binary" | grep -q ' __stack_chk_fail'%yes
ROWS
# The program makes no libc call whose size the compiler cannot check, so the binary shows no __*_chk: the flags tell.
grep -q -- '-D_FORTIFY_SOURCE=2' "$first/build.log" && pass "the sources are compiled with _FORTIFY_SOURCE=2" \
    || fail "the sources are not compiled with _FORTIFY_SOURCE=2"

echo "# the source package, from a clean checkout and from one with build folders"
source_package() {  # folder: builds its source package; prints the tarball's listing
    (cd "$1/velkor" && env -u SOURCE_DATE_EPOCH dpkg-buildpackage -us -uc -S >"$1/source.log" 2>&1) \
        || { fail "dpkg-buildpackage -S failed in $1"; tail -n 30 "$1/source.log" >&2; }
    tar -tf "$1/velkor_${version}.tar.xz" 2>/dev/null | LC_ALL=C sort
}
clean="$work/clean"
used="$work/used"
copy_checkout "$clean/velkor"
copy_checkout "$used/velkor"
# What the quick start, the suite and a build by hand leave: a CMake cache, objects, a built program.
for folder in build build-sanitize build-debug; do
    mkdir -p "$used/velkor/$folder/CMakeFiles/velkor.dir"
    echo "CMAKE_HOME_DIRECTORY:INTERNAL=$used/velkor" >"$used/velkor/$folder/CMakeCache.txt"
    : >"$used/velkor/$folder/CMakeFiles/velkor.dir/main.cpp.o"
    cp "$binary" "$used/velkor/$folder/velkor"
done
clean_listing=$(source_package "$clean")
used_listing=$(source_package "$used")
grep -q 'velkor/CMakeLists.txt' <<<"$clean_listing" && pass "the source package holds the sources" \
    || fail "the source package lacks CMakeLists.txt"
expect_eq "the source package from a used checkout is the clean one's" "$used_listing" "$clean_listing"
# The package follows Debian 12's policy; a later release's lintian knows a later one.
lintian --pedantic --display-info --fail-on none --suppress-tags out-of-date-standards-version \
    "$used/velkor_${version}_source.changes" 2>&1 \
    | grep -v '^running with root privileges' >"$work/lintian-source.tags"
[ ! -s "$work/lintian-source.tags" ] && pass "lintian --pedantic reports nothing on the used checkout's source package" \
    || { fail "lintian reports on the source package:"; cat "$work/lintian-source.tags"; }

finish
