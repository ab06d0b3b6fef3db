#!/usr/bin/env bash
# Runs a program, with standard input from a file when one is given, and
# checks that it exits with 0, prints exactly the expected bytes and nothing
# on standard error.
#   check_output.sh EXPECTED PROGRAM [INPUT]
set -euo pipefail
expected=$1 program=$2 input=${3:-/dev/null}
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT

status=0
timeout 60 "$program" < "$input" > "$out" 2> "$err" || status=$?
if [ "$status" -ne 0 ]; then
  echo "$program exited with $status"; cat "$err"; exit 1
fi
if [ -s "$err" ]; then
  echo "$program wrote to standard error:"; cat "$err"; exit 1
fi
if ! cmp -s "$expected" "$out"; then
  echo "output differs from $expected:"
  diff -u "$expected" "$out" || true
  exit 1
fi
