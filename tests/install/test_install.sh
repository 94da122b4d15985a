#!/usr/bin/env bash
# Installs the built program into a temporary prefix and packs it as a Debian
# package: every file is where a desktop looks for it, valid, and the package
# resolves on this system and runs.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/../e2e/lib.sh"

id=example.velkor.Velkor
files=(
    bin/velkor
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/velkor.svg
)
for size in 16 32 48 128 256; do files+=("share/icons/hicolor/${size}x${size}/apps/velkor.png"); done

echo "# cmake --install into a temporary prefix"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] && pass "installs $f" || fail "does not install $f"
done
desktop-file-validate "$prefix/share/applications/$id.desktop" && pass "desktop entry is valid" || fail "desktop entry is not valid"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" >"$work/as.log" 2>&1 \
    && pass "metainfo is valid" || { fail "metainfo is not valid"; cat "$work/as.log"; }
expect_eq "desktop entry's name" "$(sed -n 's/^Name=//p' "$prefix/share/applications/$id.desktop")" "Velkor"
expect_eq "desktop entry's version" "$(sed -n 's/^X-AppVersion=//p' "$prefix/share/applications/$id.desktop")" "1.0.0.0"
expect_eq "metainfo's release" "$(grep -o 'release version="[^"]*"' "$prefix/share/metainfo/$id.metainfo.xml")" 'release version="1.0.0.0"'

echo "# the Debian package"
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) || { fail "cpack failed"; cat "$work/cpack.log"; }
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n1)
if [ -n "$deb" ]; then
    listed=$(dpkg-deb -c "$deb")
    for f in "${files[@]}"; do
        case "$listed" in *"./usr/$f"*) pass "package holds /usr/$f" ;; *) fail "package lacks /usr/$f" ;; esac
    done
    expect_eq "package version" "$(dpkg-deb -f "$deb" Version)" "1.0.0.0"
    case "$(dpkg-deb -f "$deb" Depends)" in
        *libqt6widgets6*qt6-qpa-plugins*|*qt6-qpa-plugins*libqt6widgets6*) pass "package depends on the toolkit and its plugin" ;;
        *) fail "package depends: $(dpkg-deb -f "$deb" Depends)" ;;
    esac
    apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 && pass "apt-get can install the package" \
        || { fail "apt-get cannot install the package"; cat "$work/apt.log"; }

    dpkg-deb -x "$deb" "$work/root"
    program="$work/root/usr/bin/velkor"
    start_x 640x480
    start_program
    if window=$(wait_for_window "$started"); then
        pass "the packaged program shows its window"
        expect_key_exits "the packaged program exits 0" "$window" "$started" Escape
    else
        fail "the packaged program showed no window"
    fi
else
    fail "cpack made no .deb"
fi

finish
