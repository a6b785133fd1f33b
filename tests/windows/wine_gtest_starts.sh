#!/usr/bin/env bash
# tests/windows/wine_gtest starts a program again only when Wine ended it with a failure
# before it wrote anything on its output: Windows' own cmd stands in for the program,
# counting its starts in a file and saying what each case asks.
set -uo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
export VELORIN_WINE_STARTS_LOG="$work/starts.log"
failures=0
# name | cmd's commands | status | starts | entries in the log
while IFS='|' read -r name commands want_status want_starts want_logged; do
  rm -f starts.txt starts.log
  "$here/tests/windows/wine_gtest" cmd /c "$commands" >out.txt 2>err.txt
  status=$?
  starts=$(tr -d '\r' <starts.txt 2>/dev/null | grep -c x)
  logged=$(grep -c '^[^ ]' starts.log 2>/dev/null)
  if [[ $status != "$want_status" || $starts != "$want_starts" || ${logged:-0} != "$want_logged" ]]; then
    echo "$name: status $status, $starts start(s), ${logged:-0} logged; wanted $want_status, $want_starts, $want_logged"
    cat out.txt err.txt starts.log 2>/dev/null
    failures=$((failures + 1))
  fi
done <<'CASES'
silent failure, started again|echo x>>starts.txt & exit 3|3|2|1
silent failure with standard error, started again|echo x>>starts.txt & echo why 1>&2 & exit 5|5|2|1
failure that wrote its output, not again|echo x>>starts.txt & echo FAILED & exit 1|1|1|0
silent success, once|echo x>>starts.txt|0|1|0
CASES
# What the log keeps of a start given up on: the program, its status, its standard error.
"$here/tests/windows/wine_gtest" cmd /c "echo why 1>&2 & exit 5" >/dev/null 2>&1
if ! grep -q 'cmd /c echo why 1>&2 & exit 5: ended with 5' starts.log || ! grep -qx '  standard error: why *' starts.log; then
  echo "the log does not say what happened:"
  cat starts.log
  failures=$((failures + 1))
fi
exit $((failures > 0))
