#!/usr/bin/env bash
# Every workaround in app/, ui/ and platform/ is marked in the one form a
# maintainer greps for, three lines in a row:
#   // Workaround(<component version>[, ...]): <what, and why it hurts here>
#   // Around: <the class, function or request it works around>
#   // Stale: <test file> "<check>" fails when it is no longer needed[; "<check>" ...]
# each test file it names exists and holds each check it names, and the
# Workarounds table of docs/HACKING.md has one row a mark, by file and versions.
# The check is then run on small broken trees, each of which it must refuse.
set -uo pipefail
export LC_ALL=C

# Prints one line a fault found under the tree $1; nothing when all is in order.
check() {
    local root=$1 file
    local -a sources=()
    while IFS= read -r file; do sources+=("$file"); done < <(
        cd "$root" && find app ui platform -type f \( -name '*.cpp' -o -name '*.h' \) 2>/dev/null | sort)
    local marks rows
    marks=$(cd "$root" && awk '
        function fault(text) { print "fault\t" FILENAME ":" FNR ": " text }
        function unfinished(where) { if (want != "") print "fault\t" where ": the mark of line " start " ends the file before its lines"; want = "" }
        FNR == 1 { unfinished(last) }
        { last = FILENAME }
        want != "" {
            if ($0 !~ "^[ \t]*// " want ": [^ ]") {
                fault("the mark of line " start " lacks its // " want ": line")
                want = ""
            } else if (want == "Around") {
                want = "Stale"
            } else {
                want = ""
                print "mark\t" FILENAME "\t" versions "\t" start "\t" substr($0, index($0, "// Stale: ") + 10)
            }
            next
        }
        /\/\/ *Workaround/ {
            if (!match($0, /\/\/ Workaround\([^()]+\): [^ ]/)) {
                fault("not in the form // Workaround(<component version>): <why>")
                next
            }
            versions = substr($0, RSTART + 14)
            versions = substr(versions, 1, index(versions, "):") - 1)
            gsub(/ *, */, ", ", versions)
            start = FNR
            want = "Around"
        }
        END { unfinished(last) }
    ' "${sources[@]}" /dev/null)
    printf '%s\n' "$marks" | awk -F'\t' '$1 == "fault" { print $2 }'

    # Each test file named, then each quoted check up to the next file named.
    local source versions start stale word test
    while IFS=$'\t' read -r _ source versions start stale; do
        test=""
        while IFS= read -r word; do
            case $word in
            tests/*)
                test=$word
                [ -f "$root/$test" ] || echo "$source:$start: the test it names is not there: $test" ;;
            \"*)
                word=${word#\"}
                word=${word%\"}
                if [ -z "$test" ]; then
                    echo "$source:$start: \"$word\" comes before any test file"
                elif [ -f "$root/$test" ] && ! grep -qF -- "$word" "$root/$test"; then
                    echo "$source:$start: $test has no check \"$word\""
                fi ;;
            esac
        done < <(printf '%s\n' "$stale" | grep -oE 'tests/[^ ";,]+|"[^"]+"')
        [ -n "$test" ] || echo "$source:$start: its Stale line names no test file under tests/"
    done < <(printf '%s\n' "$marks" | awk -F'\t' '$1 == "mark"')

    # The table's rows as file and versions, against the marks'.
    local hacking=$root/docs/HACKING.md
    if [ ! -f "$hacking" ]; then
        echo "docs/HACKING.md is not there"
        return
    fi
    rows=$(awk -F'|' '
        /^## / { inside = ($0 ~ /^## Workarounds/) ; next }
        inside && /^\|/ && $2 ~ /`/ {
            where = $2; gsub(/^[ \t]*`|`[ \t]*$/, "", where)
            with = $(NF - 1); gsub(/^[ \t]+|[ \t]+$/, "", with); gsub(/ *, */, ", ", with)
            print where "\t" with
        }' "$hacking" | sort)
    marks=$(printf '%s\n' "$marks" | awk -F'\t' '$1 == "mark" { print $2 "\t" $3 }' | sort)
    comm -23 <(printf '%s\n' "$marks" | sed '/^$/d') <(printf '%s\n' "$rows" | sed '/^$/d') |
        sed 's/^\(.*\)\t\(.*\)$/docs\/HACKING.md has no Workarounds row for `\1` checked with \2/'
    comm -13 <(printf '%s\n' "$marks" | sed '/^$/d') <(printf '%s\n' "$rows" | sed '/^$/d') |
        sed 's/^\(.*\)\t\(.*\)$/docs\/HACKING.md lists `\1` checked with \2, which no mark there says/'
}

status=0
fail() { echo "FAIL: $*"; status=1; }

root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
found=$(check "$root")
if [ -n "$found" ]; then
    fail "the tree's workaround marks:"
    sed 's/^/  /' <<< "$found"
else
    echo "PASS: every workaround mark in the form, with its test and its row"
fi

# A small tree: one marked workaround, its test, and its row; each case below
# breaks one thing of it and names the fault the check must report.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
good_mark='// Workaround(Qt 6.4.2, fluxbox 1.3.5): the toolkit forgets the frame, so the window moves.
// Around: QWidget::move
// Stale: tests/tst_thing.cpp "toolkitStillForgets" fails when it is no longer needed; "keepsItsPlace" when it stops working'
good_row='| `ui/thing.cpp` | the toolkit forgetting the frame | Qt 6.4.2, fluxbox 1.3.5 |'
make_tree() {  # DIR MARK ROW TEST-TEXT
    mkdir -p "$1/ui" "$1/docs" "$1/tests"
    printf '%s\nvoid thing();\n' "$2" > "$1/ui/thing.cpp"
    printf '# Guide\n\n## Workarounds\n\n| where | what it works around | checked with |\n|---|---|---|\n%s\n\n## Next\n\n| `ui/other.cpp` | not a workaround row | Qt 1 |\n' \
        "$3" > "$1/docs/HACKING.md"
    printf '%s\n' "$4" > "$1/tests/tst_thing.cpp"
}
good_test='void toolkitStillForgets(); void keepsItsPlace();'

# Checks one broken tree: NAME MARK ROW TEST-TEXT EXPECTED (empty: nothing reported).
expect() {
    local tree="$work/${1// /_}" report
    make_tree "$tree" "$2" "$3" "$4"
    report=$(check "$tree")
    if [ -z "$5" ]; then
        [ -z "$report" ] && echo "PASS: $1: nothing reported" || fail "$1: reported: $report"
        return
    fi
    case $report in
    *"$5"*) echo "PASS: $1: reported" ;;
    *) fail "$1: expected \"$5\" in: ${report:-nothing}" ;;
    esac
}
gone_row='| `ui/gone.cpp` | a workaround that went | Qt 6.4.2 |'

# case | mark | table row | test file's text | what the report must say
expect "in order" "$good_mark" "$good_row" "$good_test" ""
expect "old form" "// Workaround (checked with Qt 6.4.2): the toolkit forgets." "$good_row" "$good_test" \
    "not in the form"
expect "no Around line" "$(sed 2d <<< "$good_mark")" "$good_row" "$good_test" "lacks its // Around: line"
expect "no Stale line" "$(sed 3d <<< "$good_mark")" "$good_row" "$good_test" "lacks its // Stale: line"
expect "Stale names a missing test file" "${good_mark/tst_thing/tst_gone}" "$good_row" "$good_test" \
    "the test it names is not there: tests/tst_gone.cpp"
expect "Stale names a missing check" "$good_mark" "$good_row" "void toolkitStillForgets();" \
    'has no check "keepsItsPlace"'
expect "no row in the table" "$good_mark" "" "$good_test" 'has no Workarounds row for `ui/thing.cpp`'
expect "row with other versions" "$good_mark" "${good_row/1.3.5/1.3.7}" "$good_test" \
    'has no Workarounds row for `ui/thing.cpp` checked with Qt 6.4.2, fluxbox 1.3.5'
expect "row with no mark" "$good_mark" "$good_row"$'\n'"$gone_row" "$good_test" \
    'lists `ui/gone.cpp` checked with Qt 6.4.2, which no mark there says'
exit $status
