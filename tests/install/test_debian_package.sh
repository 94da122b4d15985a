#!/usr/bin/env bash
# The Debian source package: debian/control and debian/changelog agree with the
# project (description, homepage, version), and dpkg-buildpackage, run twice on
# copies of this checkout in two places, makes velkor and velkor-dbgsym the same
# bytes both times, lintian-clean, holding what cpack's package holds.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/../e2e/lib.sh"
source_dir=$(cd "$here/../.." && pwd)
require_tools dpkg-buildpackage dh dpkg-parsechangelog dpkg-deb lintian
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
expect_eq "changelog's top entry is the project's version" \
    "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)" "$(cache VERSION)"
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
version=$(cache VERSION)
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

echo "# the same files as cpack's package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1) || { fail "cpack failed"; cat "$work/cpack.log"; }
listing() { dpkg-deb -c "$1" | awk '$6 != "./" {print $1, $6}' | sort; }
expect_eq "the package holds what cpack's holds, with the same modes" \
    "$(listing "$first/velkor_${version}_${arch}.deb")" "$(listing "$work/cpack/velkor_${version}_${arch}.deb")"
for f in Depends Recommends Section Homepage Description; do
    # The library versions come from different sources: symbols files for dh, shlibs for cpack.
    strip_versions() { sed 's/ ([^)]*)//g' | tr ',' '\n' | sed 's/^ *//' | sort; }
    expect_eq "$f is cpack's" "$(dpkg-deb -f "$first/velkor_${version}_${arch}.deb" "$f" | strip_versions)" \
        "$(dpkg-deb -f "$work/cpack/velkor_${version}_${arch}.deb" "$f" | strip_versions)"
done

finish
