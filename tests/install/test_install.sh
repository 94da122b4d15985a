#!/usr/bin/env bash
# Installs the built program into a temporary prefix and packs it as a Debian
# package: every file is where a desktop looks for it, valid, the package is
# lintian-clean, stripped and hardened, its Depends bring a font for the Chinese
# texts, and it resolves on this system and runs. Version, date and description
# are checked against their one source: the project's version, the changelog's
# top entry and res/description.txt.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/../e2e/lib.sh"
require_tools desktop-file-validate appstreamcli appstream-util dpkg-parsechangelog dpkg-deb lintian man convert fc-list
source_dir="$here/../.."
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
release_date=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Date)" +%F)
release_time=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Date)" '+%F %H:%M')
description=$(cat "$source_dir/res/description.txt")

sanitized=no
grep -q '^VELKOR_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" && sanitized=yes

id=example.velkor.Velkor
summary='One window with a process chooser, sliders and two buttons'
homepage='http://www.velkor.example/'
files=(
    bin/velkor
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/velkor.svg
    share/doc/velkor/copyright
    share/doc/velkor/changelog.gz
    share/man/man1/velkor.1.gz
)
for size in 16 32 48 128 256; do files+=("share/icons/hicolor/${size}x${size}/apps/velkor.png"); done

# gzip's header: compressed best (extra flags 2), and no file name or time inside (-9n).
expect_gzip_9n() {  # what file
    local header
    header=$(od -An -tu1 -N9 "$2" | xargs)
    case "$header" in
        "31 139 8 0 0 0 0 0 2") pass "$1 is gzip -9n" ;;
        *) fail "$1 is not gzip -9n: header $header" ;;
    esac
}

echo "# cmake --install into a temporary prefix"
prefix="$work/prefix"
# Every rule is in the one default component: naming it keeps this install's list
# of files apart from install_manifest.txt, which cpack's installs in other tests rewrite.
cmake --install "$build" --prefix "$prefix" --component Unspecified >/dev/null || fail "cmake --install failed"
for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] && pass "installs $f" || fail "does not install $f"
done

echo "# the desktop entry and the metainfo"
entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$entry" >"$work/dfv.log" 2>&1 && [ ! -s "$work/dfv.log" ] \
    && pass "desktop-file-validate is silent" || { fail "desktop-file-validate complains"; cat "$work/dfv.log"; }
appstreamcli validate --no-net "$metainfo" >"$work/as.log" 2>&1 \
    && pass "appstreamcli validates the metainfo" || { fail "appstreamcli rejects the metainfo"; cat "$work/as.log"; }
# The homepage is on a reserved domain that never resolves, so neither looks it up.
appstream-util validate --nonet "$metainfo" >"$work/asu.log" 2>&1 \
    && pass "appstream-util validates the metainfo" || { fail "appstream-util rejects the metainfo"; cat "$work/asu.log"; }
entry_key() { sed -n "s/^$1=//p" "$entry"; }
# key | expected value
for row in "Name|Velkor" "Name\[zh_CN\]|VelkorVIP版" "Comment|$summary" \
    "Comment\[zh_CN\]|带进程选择框、三个滑块和两个按钮的小窗口" "GenericName|Slider Panel" \
    "GenericName\[zh_CN\]|滑块面板" "Keywords|process;slider;CPU;frequency;speed;" \
    "Keywords\[zh_CN\]|进程;滑块;频率;卡顿;加速;" "X-AppVersion|$version"; do
    expect_eq "desktop entry's ${row%%|*}" "$(entry_key "${row%%|*}")" "${row#*|}"
done
expect_eq "metainfo's release" "$(grep -o '<release .*/>' "$metainfo")" "<release version=\"$version\" date=\"$release_date\"/>"
expect_eq "metainfo's summaries" "$(sed -n 's/^ *<summary[^>]*>\(.*\)<\/summary>/\1/p' "$metainfo")" \
    "$summary"$'\n'"带进程选择框、三个滑块和两个按钮的小窗口"
expect_eq "metainfo's homepage" "$(sed -n 's/^ *<url type="homepage">\(.*\)<\/url>/\1/p' "$metainfo")" "$homepage"
expect_eq "metainfo's description paragraphs, English and Chinese" \
    "$(grep -c '<p>' "$metainfo") $(grep -c '<p xml:lang="zh_CN">' "$metainfo")" "2 2"
# The English paragraphs, one a line, against the description's.
paragraphs() { awk 'BEGIN {RS = ""} {gsub(/[ \n]+/, " "); sub(/^ /, ""); sub(/ $/, ""); print}'; }
expect_eq "metainfo's English description is the description" \
    "$(sed -n '/<p>/,/<\/p>/p' "$metainfo" | sed 's/<\/p>/\n/; s/<p>//' | sed "s/&amp;/\&/g; s/&lt;/</g; s/&gt;/>/g" | paragraphs)" \
    "$(paragraphs <<<"$description")"

echo "# the copyright, the changelog and the manual page"
copyright="$prefix/share/doc/velkor/copyright"
expect_eq "copyright is machine-readable" "$(head -n1 "$copyright")" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
expect_eq "copyright's licence" "$(sed -n 's/^License: //p' "$copyright")" "LicenseRef-proprietary"
grep -q '^ Velkor comes with no licence\.' "$copyright" && pass "copyright says there is no licence" \
    || fail "copyright does not say there is no licence"
expect_gzip_9n "changelog.gz" "$prefix/share/doc/velkor/changelog.gz"
zcat "$prefix/share/doc/velkor/changelog.gz" >"$work/changelog"
expect_eq "changelog's latest version is the project's" "$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1)" "$version"
manpage="$prefix/share/man/man1/velkor.1.gz"
expect_gzip_9n "velkor.1.gz" "$manpage"
expect_eq "manual page's date and version" "$(zcat "$manpage" | sed -n 's/^\.TH VELKOR 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/p')" \
    "$release_date Velkor $version"
MANWIDTH=80 man --warnings -E UTF-8 -l "$manpage" >"$work/man.txt" 2>"$work/man.log"
[ ! -s "$work/man.log" ] && pass "the manual page renders without warnings" || { fail "man warns"; cat "$work/man.log"; }
# section | text it must hold
for row in "OPTIONS|takes no arguments and ignores any" "EXIT STATUS|0 The window was closed." \
    "EXIT STATUS|255 The window could not be built" "DESCRIPTION|http://www.velkor.example/god/" \
    "FILES|None: the program reads and writes no files"; do
    sed -n "/^${row%%|*}\$/,/^[A-Z]/p" "$work/man.txt" | tr -s ' \n' ' ' | grep -qF "${row#*|}" \
        && pass "manual page's ${row%%|*}: ${row#*|}" || fail "manual page's ${row%%|*} lacks '${row#*|}'"
done

expect_eq "manual page's description is the description" \
    "$(zcat "$manpage" | sed -n '/^\.SH DESCRIPTION/,/^\.SH/p' | grep -vxF -f - <(grep -v '^$' <<<"$description"))" ""

echo "# uninstall, as the README says"
xargs -d '\n' rm -f -- <"$build/install_manifest_Unspecified.txt"
expect_eq "nothing is left installed" "$(find "$prefix" ! -type d)" ""

echo "# the Debian package"
pack() {  # folder
    (cd "$work" && env -u SOURCE_DATE_EPOCH cpack --config "$build/CPackConfig.cmake" -B "$1" >"$work/cpack.log" 2>&1) \
        || { fail "cpack failed"; cat "$work/cpack.log"; }
}
pack "$work/pkg"
deb=$(ls "$work"/pkg/*.deb 2>/dev/null | head -n1)
if [ -z "$deb" ]; then
    fail "cpack made no .deb"
    finish
    exit
fi
listed=$(dpkg-deb -c "$deb")
for f in "${files[@]}"; do
    case "$listed" in *"./usr/$f"*) pass "package holds /usr/$f" ;; *) fail "package lacks /usr/$f" ;; esac
done
expect_eq "package version" "$(dpkg-deb -f "$deb" Version)" "$version"
expect_eq "package summary" "$(dpkg-deb -f "$deb" Description | head -n1)" "$summary"
expect_eq "package description" "$(dpkg-deb -f "$deb" Description | sed -n '2,$p' | sed 's/^ //; s/^\.$//')" "$description"
expect_eq "every time stamp in the package is the release's" \
    "$(dpkg-deb -c "$deb" | awk '{print $4, $5}' | sort -u)" "$release_time"
sleep 1
pack "$work/pkg2"
expect_eq "a second pack is the same bytes" "$(sha256sum <"$work"/pkg2/*.deb)" "$(sha256sum <"$deb")"
expect_eq "package homepage" "$(dpkg-deb -f "$deb" Homepage)" "$homepage"
depends=$(dpkg-deb -f "$deb" Depends)
case "$depends" in
    *libqt6widgets6*qt6-qpa-plugins*|*qt6-qpa-plugins*libqt6widgets6*) pass "package depends on the toolkit and its plugin" ;;
    *) fail "package depends: $depends" ;;
esac
font_group=$(tr ',' '\n' <<<"$depends" | grep -m1 'fonts-' | xargs)
expect_eq "package depends on a CJK font, with alternatives" "$font_group" \
    "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei"
expect_eq "package recommends the launcher" "$(dpkg-deb -f "$deb" Recommends)" "xdg-utils"

lintian --pedantic --display-info --fail-on none "$deb" >"$work/lintian.log" 2>&1
grep -v '^running with root privileges' "$work/lintian.log" >"$work/lintian.tags"
[ ! -s "$work/lintian.tags" ] && pass "lintian --pedantic reports nothing" || { fail "lintian reports:"; cat "$work/lintian.tags"; }

apt-get install --simulate "$deb" >"$work/apt.log" 2>&1 && pass "apt-get can install the package" \
    || { fail "apt-get cannot install the package"; cat "$work/apt.log"; }

echo "# the packaged binary: stripped and hardened"
dpkg-deb -x "$deb" "$work/root"
program="$work/root/usr/bin/velkor"
readelf -SW "$program" | grep -q '\.symtab' && fail "the binary keeps its symbol table" || pass "the binary is stripped"
readelf -SW "$program" | grep -q '\.comment' && fail "the binary keeps the compiler's note" || pass "the binary has no .comment"
readelf -hW "$program" | grep -q 'Type: *DYN' && pass "the binary is position-independent" || fail "the binary is not PIE"
readelf -lW "$program" | grep -q GNU_RELRO && pass "the binary has read-only relocations" || fail "the binary lacks RELRO"
readelf -dW "$program" | grep -Eq 'BIND_NOW|FLAGS_1.* NOW' && pass "the binary binds at start (now)" || fail "the binary lacks BIND_NOW"
readelf --dyn-syms -W "$program" | grep -q ' __stack_chk_fail' && pass "the binary has the stack protector" \
    || fail "the binary lacks the stack protector"
# The program makes no libc call whose size the compiler cannot check, so the binary shows no __*_chk: the flags tell.
fortified=no
grep -qs -- '-D_FORTIFY_SOURCE=2' "$build/CMakeFiles/velkor_platform.dir/flags.make" "$build/build.ninja" && fortified=yes
if [ $sanitized = yes ]; then
    expect_eq "sanitizer build: not fortified, ASan checks those calls" "$fortified" no
else
    expect_eq "the sources are compiled with _FORTIFY_SOURCE=2" "$fortified" yes
fi

echo "# the Chinese texts with only the fonts the Depends bring"
chinese='VelkorVIP版查找进程：CPU：频率：卡顿：开启加速高级设置错误运行时出错!错误信息：载入启动窗口失败'
codepoints=$(printf %s "$chinese" | iconv -f UTF-8 -t UTF-32LE | od -An -tx4 -v | xargs -n1 | sed 's/^0*//' | sort -u | xargs)
# A fontconfig that sees only the font files of these packages, and their own settings.
fonts_of() {  # name package...
    local conf="$work/fonts-$1.conf" dir="$work/fonts-$1" p f
    shift
    mkdir -p "$dir"
    {
        echo '<?xml version="1.0"?><!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd"><fontconfig>'
        echo "<dir>$dir</dir><cachedir>$work/fc-cache</cachedir>"
        for p in "$@"; do
            while read -r f; do
                case $f in
                    *.ttf|*.ttc|*.otf) [ -f "$f" ] && ln -sf "$f" "$dir/" ;;
                    /etc/fonts/conf.d/*.conf) echo "<include ignore_missing=\"yes\">$f</include>" ;;
                esac
            done < <(dpkg -L "$p" 2>/dev/null)
        done
        echo '</fontconfig>'
    } >"$conf"
    echo "$conf"
}
font_package=${font_group%% *}
dpkg -s "$font_package" >/dev/null 2>&1 || fail "$font_package, the first font the package depends on, is not installed here"
deps_conf=$(fonts_of depends "$font_package")
# What a minimal Debian system has without it: the toolkit's libraries bring fontconfig's own choice.
tofu_conf=$(fonts_of minimal fonts-dejavu-core)
covering=$(FONTCONFIG_FILE=$deps_conf fc-list ":charset=$codepoints" file | sed 's/: *$//' | xargs -rn1 basename)
[ -n "$covering" ] && pass "fonts from the Depends hold every character of the texts: $covering" \
    || fail "no font from the Depends ($font_package) holds every character of the texts"
[ -z "$(FONTCONFIG_FILE=$tofu_conf fc-list ":charset=$codepoints" file)" ] \
    && pass "a minimal system's font does not (the check can fail)" || fail "the minimal font holds the texts too"

# The label "查找进程：" as the packaged program draws it: sets $colours and $pixels.
draw_label() {  # fontconfig file
    local shot="$work/label-$(basename "$1" .conf).png"
    colours=0 pixels=none
    FONTCONFIG_FILE=$1 start_program
    if ! window=$(wait_for_window "$started"); then
        fail "the packaged program showed no window with $(basename "$1")"
        return
    fi
    sleep 0.5
    xwd -silent -id "$window" | convert xwd:- -crop 64x24+12+11 +repage "$shot"
    expect_key_exits "the packaged program exits 0 with $(basename "$1")" "$window" "$started" Escape
    colours=$(convert "$shot" -format '%k' info:)
    pixels=$(convert "$shot" rgb:- | md5sum | cut -d' ' -f1)
}
start_x 640x480
draw_label "$tofu_conf"
tofu=$pixels
draw_label "$deps_conf"
[ "$colours" -gt 1 ] && pass "the label is drawn ($colours colours)" || fail "the label is blank"
[ "$pixels" != "$tofu" ] && pass "the label is drawn otherwise than as boxes" \
    || fail "with the Depends' fonts the label looks as it does with no Chinese font"

echo "# the packaged program with the system's fonts"
start_program
if window=$(wait_for_window "$started"); then
    pass "the packaged program shows its window"
    expect_key_exits "the packaged program exits 0" "$window" "$started" Escape
else
    fail "the packaged program showed no window"
fi

finish
