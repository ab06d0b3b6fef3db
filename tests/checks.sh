# What the scripts that read built files share: each check compares what was
# expected with what was found, and the summary's status fails if any did.
#
#   source checks.sh; check DESCRIPTION EXPECTED ACTUAL ...; summary
failures=0 checks=0

check() {  # description, expected, actual
  checks=$((checks + 1))
  if [ "$2" == "$3" ]; then
    echo "ok: $1"
  else
    failures=$((failures + 1))
    printf 'FAILED: %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}

summary() {
  echo "$((checks - failures)) passed, $failures failed"
  [ "$failures" -eq 0 ]
}
