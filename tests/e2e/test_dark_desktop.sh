#!/usr/bin/env bash
# The real program under the palettes desktops give it, each from a home folder
# of the test's own: GTK's Adwaita-dark through Qt's GTK platform theme (named,
# and picked by Qt itself on GNOME), KDE's Breeze Dark from a kdeglobals, qt6ct's
# darker scheme, the Adwaita-dark style, and light Adwaita. Measured from the
# window's pixels: the labels' text against its ground, and the sliders' ticks.
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/lib.sh"

# Prints "ink ground ratio" for a rectangle of a picture: the ground is its
# commonest colour, the ink the colour of most contrast to it (WCAG 2's ratio).
contrast_in() {  # picture left top width height
    convert "$1" -crop "$4x$5+$2+$3" +repage -alpha off -depth 8 txt:- | awk '
        function lin(v) { v /= 255; return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ^ 2.4 }
        function lum(c, k) { split(c, k, ","); return 0.2126 * lin(k[1]) + 0.7152 * lin(k[2]) + 0.0722 * lin(k[3]) }
        # ImageMagick 7 writes a grey picture one value a pixel, "(239)": made "239,239,239".
        NR > 1 { c = $2; gsub(/[()]/, "", c); if (c !~ /,/) c = c "," c "," c; n[c]++ }
        END {
            for (c in n) if (n[c] > most) { most = n[c]; ground = c }
            lg = lum(ground)
            best = 1; ink = ground
            for (c in n) {
                l = lum(c)
                r = l > lg ? (l + 0.05) / (lg + 0.05) : (lg + 0.05) / (l + 0.05)
                if (r > best) { best = r; ink = c }
            }
            printf "%s %s %.2f\n", ink, ground, best
        }'
}
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# The labels' rectangles in the client area, and the first slider's tick rows.
labels=("12 11 64 24" "10 46 38 16" "10 74 38 16" "10 103 38 16")
ticks="49 56 194 4"

# Shows the window under the environment given, photographs it, and checks it.
check_desktop() {  # name light|dark env...
    local name=$1 kind=$2 id shot="$work/$1.png" rect got
    shift 2
    # GTK's accessibility bridge, which the GTK theme starts, keeps two strings to
    # the end (atk_bridge_adaptor_init, GTK 3.24.38): the leak checker would blame them on us.
    env NO_AT_BRIDGE=1 "$@" "$program" >>"$work/program.log" 2>&1 &
    local pid=$!
    pids+=("$pid")
    if ! id=$(wait_for_window "$pid"); then
        fail "$name: no window: $(tail -n 3 "$work/program.log" | tr '\n' ' ')"
        return
    fi
    sleep 0.3  # the first paint done
    xwd -silent -id "$id" | convert xwd:- "$shot"
    # Every label must read; the figure kept is the lowest.
    local lowest=99 worst=
    for rect in "${labels[@]}"; do
        read -r ink ground ratio < <(contrast_in "$shot" $rect)
        [ "$kind" = light ] && [ "$ink" != 0,0,0 ] && fail "$name: label at $rect lost its black text: $ink on $ground"
        at_least "$ratio" "$lowest" || { lowest=$ratio worst="$rect: $ink on $ground"; }
    done
    if at_least "$lowest" 4.5; then pass "$name: labels read, $lowest:1 at the least ($worst)"
    else fail "$name: label unreadable, $lowest:1 (at $worst)"; fi
    read -r ink ground ratio < <(contrast_in "$shot" $ticks)
    if [ "$kind" = dark ]; then
        if at_least "$ratio" 3; then pass "$name: slider ticks show, $ratio:1"
        else fail "$name: slider ticks faint, $ratio:1 ($ink on $ground)"; fi
    else
        echo "$name: slider ticks $ratio:1 ($ink on $ground), the style's own"
    fi
    xdotool windowfocus --sync "$id" key Escape
    wait_for_exit "$pid"
    expect_eq "$name: Esc still ends it with 0" "$status" 0
}

start_x 640x480

gtk_dark="$work/gtk-dark" gtk_light="$work/gtk-light" kde="$work/kde" qt6ct_home="$work/qt6ct"
mkdir -p "$gtk_dark/.config/gtk-3.0" "$gtk_light/.config/gtk-3.0" "$kde/.config" "$qt6ct_home/.config/qt6ct"
printf '[Settings]\ngtk-theme-name=Adwaita-dark\ngtk-application-prefer-dark-theme=1\n' \
    >"$gtk_dark/.config/gtk-3.0/settings.ini"
printf '[Settings]\ngtk-theme-name=Adwaita\n' >"$gtk_light/.config/gtk-3.0/settings.ini"
# Breeze Dark's colours as KDE writes them; Qt reads kdeglobals from the user's
# configuration folder, and only where KDE_SESSION_VERSION says a KDE session.
cat >"$kde/.config/kdeglobals" <<'KDE'
[General]
ColorScheme=BreezeDark

[Colors:Button]
BackgroundNormal=49,54,59
ForegroundNormal=252,252,252

[Colors:Selection]
BackgroundNormal=61,174,233
ForegroundNormal=252,252,252

[Colors:View]
BackgroundNormal=27,30,32
ForegroundNormal=252,252,252

[Colors:Window]
BackgroundNormal=42,46,50
ForegroundNormal=252,252,252
KDE
printf '[Appearance]\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\ncustom_palette=true\nstyle=Fusion\n' \
    >"$qt6ct_home/.config/qt6ct/qt6ct.conf"

plugins=$(qtpaths6 --plugin-dir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/qt6/plugins)
# GTK 3.24.49 (Debian 13), which Qt's GTK theme loads, keeps its GL probe's,
# Pango's and fontconfig's allocations to the end, with no function of its own
# in LeakSanitizer's short stacks to name: under GTK alone the leak check is off.
gtk=()
[ -n "${ASAN_OPTIONS:-}" ] && gtk=(ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0")
if [ -e "$plugins/platformthemes/libqgtk3.so" ]; then
    check_desktop "gtk3 Adwaita-dark" dark "${gtk[@]}" HOME="$gtk_dark" QT_QPA_PLATFORMTHEME=gtk3
    check_desktop "GNOME, Adwaita-dark, no variable" dark "${gtk[@]}" HOME="$gtk_dark" XDG_CURRENT_DESKTOP=GNOME
    check_desktop "gtk3 GTK_THEME=Adwaita:dark" dark "${gtk[@]}" HOME="$gtk_light" QT_QPA_PLATFORMTHEME=gtk3 GTK_THEME=Adwaita:dark
    check_desktop "gtk3 light Adwaita" light "${gtk[@]}" HOME="$gtk_light" QT_QPA_PLATFORMTHEME=gtk3
else
    fail "Qt's GTK platform theme is missing: install qt6-gtk-platformtheme"
fi
check_desktop "KDE Breeze Dark" dark HOME="$kde" XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
if [ -e "$plugins/platformthemes/libqt6ct.so" ]; then
    check_desktop "qt6ct darker" dark HOME="$qt6ct_home" QT_QPA_PLATFORMTHEME=qt6ct
else
    fail "qt6ct's platform theme is missing: install qt6ct"
fi
if [ -e "$plugins/styles/adwaita.so" ]; then
    # This style draws no ticks on a slider this low, light or dark: only the labels count.
    check_desktop "style adwaita-dark" dark-labels HOME="$gtk_light" QT_STYLE_OVERRIDE=adwaita-dark
else
    fail "the Adwaita style is missing: install adwaita-qt6"
fi
check_desktop "no theme, Qt's own light palette" light HOME="$gtk_light"
finish
