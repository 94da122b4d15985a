#!/usr/bin/env bash
# A maintainer's last check, not part of the suite: rows of the desktop test
# whose faults came and went under load, each run many times in a row by several
# desktop tests at once, with each row's count of runs that passed.
#   repeat_rows.sh [BUILD [ROWS [RUNS [SUITES]]]]
# BUILD is a build folder with the tests (build/), ROWS a regular expression of
# the rows' names as the desktop test says them (VELKOR_DESKTOPS), RUNS each
# row's runs in each suite (10), SUITES the desktop tests at once (4). Each
# suite's output is kept in BUILD/repeat-rows/.
set -u
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd) || exit 2
rows=${2:-'^(herbstluftwm|openbox, then churn openbox|openbox with QT_SCALE_FACTOR=1\.75|openbox, then minimise)$'}
runs=${3:-10} suites=${4:-4}
out=$build/repeat-rows
rm -rf "$out" && mkdir -p "$out"

started=$SECONDS
children=()
for suite in $(seq "$suites"); do
    VELKOR_DESKTOPS=$rows VELKOR_RUNS=$runs VELKOR_TABLE_ONLY=1 \
        "$here/test_desktop.sh" "$build/velkor" "$build/tests/velkor-fake-wm" >"$out/suite-$suite.log" 2>&1 &
    children+=($!)
done
for child in "${children[@]}"; do wait "$child"; done

# A run is a "# under ROW (run N)" heading and what follows it; it passed when
# nothing in it failed. A run made again after its desktop died counts once, as
# its second attempt.
echo "$suites suites at once, $runs runs of each row, in $((SECONDS - started)) s:"
awk '
    function close_run() { if (row != "") { result[row, file, run] = bad; if (!(row in seen)) { seen[row] = 1; order[++rows] = row } } }
    /^# under / { close_run(); row = $0; sub(/^# under /, "", row); run = row; file = FILENAME
                  sub(/ \(run [0-9]+\)$/, "", row); sub(/.* \(run /, "", run); bad = 0; next }
    /^# / { close_run(); row = ""; next }
    # The first few failures of each row, said once each.
    /^FAIL: / && row != "" { bad = 1; line = $0; sub(/ \(run [0-9]+\)/, "", line)
        if (!((row, line) in said) && shown[row]++ < 5) { said[row, line] = 1; first[row] = first[row] "\n    " line } }
    END { close_run()
          for (key in result) { split(key, k, SUBSEP); total[k[1]]++; if (!result[key]) passed[k[1]]++ }
          for (i = 1; i <= rows; i++) { r = order[i]; printf "%s: %d of %d passed%s\n", r, passed[r], total[r], first[r] } }
' "$out"/suite-*.log
grep -h '^NOTE: ' "$out"/suite-*.log | sed 's/^/  /'
