#!/usr/bin/env bash
# The real launcher under Wine.  A windowed program's console is a window of
# its own, not the pipes a test holds, so what is read here is Wine's record
# of the console calls: the launcher is loaded with CALDERWICK.DLL bound,
# opens its console before the engine's first call fetches handles and sets
# the input mode and the title, and, when that console has no input to give
# (there is no display here), ends with exit code 0.
#
#   launcher_under_wine.sh WINE PREFIX LAUNCHER.EXE
set -uo pipefail
wine=${1:?wine} prefix=${2:?prefix} launcher=${3:?launcher}
export WINEPREFIX=$prefix
unset DISPLAY WAYLAND_DISPLAY

trace=$(WINEDEBUG=-all,+console timeout 60 "$wine" start /wait /unix "$launcher" </dev/null 2>&1)
code=$?
calls=$(printf '%s\n' "$trace" | grep -oE 'alloc_console \(\)|SetConsoleMode \([0-9a-fA-F]+,5\)|SetConsoleTitleW L"Calderwick"' \
          | sed -E 's/ \(.*//; s/ L.*//' | paste -sd' ')

failures=0
# attach runs twice: once on its own, once at the start of the console loop.
expected="alloc_console SetConsoleMode SetConsoleTitleW SetConsoleMode SetConsoleTitleW"
if [ "$calls" == "$expected" ]; then
  echo "ok: console calls in order: $calls"
else
  failures=$((failures + 1))
  printf 'FAILED: console calls\n  expected: %s\n  actual:   %s\n' "$expected" "$calls"
  printf '%s\n' "$trace" | tail -20
fi
if [ "$code" -eq 0 ]; then
  echo "ok: exit code 0"
else
  failures=$((failures + 1))
  echo "FAILED: exit code $code"
fi
echo "$((2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
