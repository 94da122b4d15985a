#!/usr/bin/env bash
# Installs the built program into a temporary prefix as `cmake --install` does
# for a user: every file is where a desktop looks for it, valid (the metainfo
# pedantically), and the font the package depends on draws its Chinese texts.
# Version, date and description are checked against their one source: the
# project's version, the changelog's entry of that version and res/description.txt.
# Uninstalling removes every file and every folder the install made, no other.
build=$1
here=$(cd "$(dirname "$0")" && pwd)
program=unused
. "$here/../e2e/lib.sh"
require_tools desktop-file-validate appstreamcli appstream-util dpkg-parsechangelog man convert fc-list
source_dir="$here/../.."
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
# Entries above it that only raised the package's suffix leave the program's release as it was.
release_date=$(date -u -d "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -f "$version" -t "$version" -S Date)" +%F)
description=$(cat "$source_dir/res/description.txt")

id=example.velkor.velkor
summary='One window with a process chooser, sliders and two buttons'
homepage='http://www.velkor.example/'
files=(
    bin/velkor
    share/applications/$id.desktop
    share/metainfo/$id.metainfo.xml
    share/icons/hicolor/scalable/apps/$id.svg
    share/doc/velkor/copyright
    share/doc/velkor/changelog
    share/man/man1/velkor.1
)
for size in 16 32 48 128 256; do files+=("share/icons/hicolor/${size}x${size}/apps/$id.png"); done

# Installs and uninstalls as the README says, but with the component's own
# manifest and record, so that a user's own install from this build stays
# uninstallable.
install_into() {  # prefix
    cmake --install "$build" --prefix "$1" --component Unspecified >/dev/null || fail "cmake --install into $1 failed"
}
uninstall() {
    cmake -D manifest="$build/install_manifest_Unspecified.txt" -D record="$build/install_made_folders_Unspecified.txt" \
        -P "$source_dir/res/install-folders.cmake" >"$work/uninstall.log" 2>&1 || { fail "uninstall failed"; cat "$work/uninstall.log"; }
}

echo "# cmake --install into a temporary prefix"
prefix="$work/prefix"
install_into "$prefix"
for f in "${files[@]}"; do
    [ -f "$prefix/$f" ] && pass "installs $f" || fail "does not install $f"
done

echo "# the desktop entry and the metainfo"
entry="$prefix/share/applications/$id.desktop"
metainfo="$prefix/share/metainfo/$id.metainfo.xml"
desktop-file-validate "$entry" >"$work/dfv.log" 2>&1 && [ ! -s "$work/dfv.log" ] \
    && pass "desktop-file-validate is silent" || { fail "desktop-file-validate complains"; cat "$work/dfv.log"; }
# Pedantic findings (P:) leave the exit code 0, as warnings and errors do not: the lines tell.
appstreamcli validate --pedantic --no-net "$metainfo" >"$work/as.log" 2>&1 && ! grep -q '^[EWP]: ' "$work/as.log" \
    && pass "appstreamcli validates the metainfo, pedantically" || { fail "appstreamcli finds fault with the metainfo"; cat "$work/as.log"; }
# The homepage is on a reserved domain that never resolves, so neither looks it up.
appstream-util validate --nonet "$metainfo" >"$work/asu.log" 2>&1 \
    && pass "appstream-util validates the metainfo" || { fail "appstream-util rejects the metainfo"; cat "$work/asu.log"; }
entry_key() { sed -n "s/^$1=//p" "$entry"; }
# key | expected value
for row in "Name|Velkor" "Name\[zh_CN\]|VelkorVIP版" "Comment|$summary" \
    "Comment\[zh_CN\]|带进程选择框、三个滑块和两个按钮的小窗口" "GenericName|Slider Panel" \
    "GenericName\[zh_CN\]|滑块面板" "Keywords|process;slider;CPU;frequency;speed;" \
    "Keywords\[zh_CN\]|进程;滑块;频率;卡顿;加速;" "X-AppVersion|$version" "Icon|$id"; do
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
expect_eq "copyright's licences" "$(sed -n 's/^License: //p' "$copyright" | sort | xargs)" "CC0-1.0 LicenseRef-proprietary"
# Every licence the metainfo declares, for the program and for the metainfo itself, has its stanza.
expect_eq "copyright covers the metainfo's licences" \
    "$(sed -n 's/^ *<\(project\|metadata\)_license>\(.*\)<\/.*/\2/p' "$metainfo" | sort | xargs)" \
    "$(sed -n 's/^License: //p' "$copyright" | sort | xargs)"
grep -q '^ Velkor comes with no licence\.' "$copyright" && pass "copyright says there is no licence" \
    || fail "copyright does not say there is no licence"
expect_eq "the installed changelog's latest version is the package's" \
    "$(dpkg-parsechangelog -l "$prefix/share/doc/velkor/changelog" -S Version 2>&1)" \
    "$(dpkg-parsechangelog -l "$source_dir/debian/changelog" -S Version)"
manpage="$prefix/share/man/man1/velkor.1"
expect_eq "manual page's date and version" "$(sed -n 's/^\.TH VELKOR 1 \([^ ]*\) "\([^"]*\)".*/\1 \2/p' "$manpage")" \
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
    "$(sed -n '/^\.SH DESCRIPTION/,/^\.SH/p' "$manpage" | grep -vxF -f - <(grep -v '^$' <<<"$description"))" ""

echo "# the Chinese texts with only the fonts the package depends on"
program="$prefix/bin/velkor"
depends=$(sed -n '/^Package: velkor$/,/^$/p' "$source_dir/debian/control" | sed -n '/^Depends:/,/^[^ ]/{/^Depends:/p; /^ /p}' | tr -d '\n')
font_group=$(tr ',' '\n' <<<"${depends#Depends:}" | grep -m1 'fonts-' | xargs)
expect_eq "the package depends on a CJK font, with alternatives" "$font_group" \
    "fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei"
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
[ -n "$covering" ] && pass "fonts of the Depends hold every character of the texts: $covering" \
    || fail "no font of the Depends ($font_package) holds every character of the texts"
[ -z "$(FONTCONFIG_FILE=$tofu_conf fc-list ":charset=$codepoints" file)" ] \
    && pass "a minimal system's font does not (the check can fail)" || fail "the minimal font holds the texts too"

# The label "查找进程：" as the installed program draws it: sets $colours and $pixels.
draw_label() {  # fontconfig file
    local shot="$work/label-$(basename "$1" .conf).png"
    colours=0 pixels=none
    FONTCONFIG_FILE=$1 start_program
    if ! window=$(wait_for_window "$started"); then
        fail "the installed program showed no window with $(basename "$1")"
        return
    fi
    sleep 0.5
    xwd -silent -id "$window" | convert xwd:- -crop 64x24+12+11 +repage "$shot"
    expect_key_exits "the installed program exits 0 with $(basename "$1")" "$window" "$started" Escape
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

echo "# the installed program with the system's fonts"
start_program
if window=$(wait_for_window "$started"); then
    pass "the installed program shows its window"
    expect_key_exits "the installed program exits 0" "$window" "$started" Escape
else
    fail "the installed program showed no window"
fi


echo "# a configure where pkg-config finds no libxcb stops, and says why"
mkdir -p "$work/no-pkgconfig"
PKG_CONFIG_LIBDIR="$work/no-pkgconfig" PKG_CONFIG_PATH= cmake -S "$source_dir" -B "$work/no-xcb" -DBUILD_TESTING=OFF \
    -DVELKOR_BUILD_BENCH=OFF >"$work/no-xcb.log" 2>&1
configured=$?
[ $configured -ne 0 ] && grep -q "libxcb's headers are missing" "$work/no-xcb.log" \
    && pass "configure stops without libxcb's headers, naming them" \
    || { fail "configure without libxcb's headers: exit $configured"; tail -n 5 "$work/no-xcb.log"; }

echo "# uninstall: every file the install wrote, and the folders it made once empty"
uninstall
[ ! -e "$prefix" ] && pass "nothing is left of an install into a new prefix" \
    || { fail "left after uninstalling:"; find "$prefix"; }
# name | what the prefix holds before the install, made in it | what is left after the uninstall
while IFS='|' read -r name before left; do
    p="$work/prefix $name"
    mkdir -p "$p"
    (cd "$p" && eval "$before")
    install_into "$p"
    case $name in
        "installed twice") install_into "$p" ;;
        "a file added since") touch "$p/share/icons/hicolor/48x48/apps/other.png" ;;
    esac
    uninstall
    # The prefix was there before: it stays, as "." of the listing.
    expect_eq "uninstall, $name: what is left" "$(cd "$p" 2>/dev/null && find . | sort | xargs)" "$left"
    rm -rf "$p"
done <<'ROWS'
installed twice|true|.
another program's entry|mkdir -p share/applications && touch share/applications/other.desktop|. ./share ./share/applications ./share/applications/other.desktop
an empty folder made before|mkdir -p share/man/man1|. ./share ./share/man ./share/man/man1
a file added since|true|. ./share ./share/icons ./share/icons/hicolor ./share/icons/hicolor/48x48 ./share/icons/hicolor/48x48/apps ./share/icons/hicolor/48x48/apps/other.png
ROWS

finish
