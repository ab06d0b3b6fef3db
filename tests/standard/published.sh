#!/usr/bin/env bash
# The standard's published test programs, as gforth-common installs them,
# run unchanged through the launcher with lib/standard.fs loaded first,
# laying its plain forms (here/plain.fs asks for them), and again with
# lib/optimizer.fs before it.  A program passes when it runs to
# its end and neither the tester nor the library reports anything.
#
#   published.sh LAUNCHER LIBRARY-FOLDER [TEST-FOLDER]
#
# Exits 77 (skipped) when the test programs are not installed.
set -uo pipefail
launcher=$(realpath "$1")
lib=$(realpath "$2")
tests=${3:-/usr/share/gforth/0.7.3/test}
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$tests/tester.fs" ] || { echo "no test programs in $tests: skipped"; exit 77; }

# Each run: the test files in order; tester.fs includes ./ttester.fs, so the
# programs run from their own folder.  gforth-words.fs gives the double and
# string programs the few words of gforth's own they use.
runs=(
  "coretest.fs"
  "coreext.fs"
  "coretest.fs postpone.fs"
  "coretest.fs dbltest.fs"
  "string.fs"
  "deferred.fs"
)
# What a passing run prints besides the core test's own display lines: the
# tester reports "INCORRECT RESULT" and "WRONG NUMBER OF RESULTS", the
# library "line N: ...", "FILE:N: ..." and the engine "fault: ...".
failures='INCORRECT|WRONG NUMBER|^line [0-9]+:|\.fs:[0-9]+:|^fault:|^interrupted|stack (underflow|overflow)|full$'
status=0
for first in "$here/plain.fs" "$lib/optimizer.fs"; do
  for run in "${runs[@]}"; do
    files=()
    for f in $run; do files+=("$tests/$f"); done
    out=$(cd "$tests" && cat $first "$lib/standard.fs" "$here/no-floats.fs" "$here/gforth-words.fs" \
            "$tests/tester.fs" "${files[@]}" <(printf '\n.( end of the tests) cr\n') |
          timeout 60 "$launcher" 2>&1)
    label="$(basename "$first") + $run"
    if grep -Eq "$failures" <<<"$out" || ! grep -q 'end of the tests' <<<"$out"; then
      echo "FAIL: $label"
      grep -E "$failures" <<<"$out" | head -20
      grep -q 'end of the tests' <<<"$out" || echo "  (did not run to its end)"
      status=1
    else
      echo "ok: $label"
    fi
  done
done
exit $status
