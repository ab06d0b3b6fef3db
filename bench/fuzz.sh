#!/bin/sh
# The long fuzz run: many more and much longer random inputs through the
# launcher than the test suite's fuzz test, by the same program.  Nothing may
# crash the launcher, hang it or leave the session unable to interpret a last
# line.  Failing inputs are kept in the output folder for replaying
# (`build/launcher < file`).
#
#   bench/fuzz.sh [BUILD_DIR] [SEED]
#
# Environment: FUZZ_RUNS (runs of each kind, default 2000), FUZZ_LINES (lines
# of each token stream, default 400), FUZZ_BYTES (bytes of each random byte
# stream, default 20000), FUZZ_OUT (where failing inputs go, default a new
# folder under /tmp).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
seed=${2:-$(date +%s)}
out=${FUZZ_OUT:-$(mktemp -d /tmp/calderwick-fuzz.XXXXXX)}
mkdir -p "$out"

cmake --build "$build" --target fuzz_test launcher >/dev/null

echo "fuzz: seed $seed, ${FUZZ_RUNS:-2000} runs of each kind, failing inputs go to $out"
start=$(date +%s)
status=0
TEST_TMPDIR="$out/" \
CALDERWICK_FUZZ_SEED="$seed" \
CALDERWICK_FUZZ_RUNS="${FUZZ_RUNS:-2000}" \
CALDERWICK_FUZZ_LINES="${FUZZ_LINES:-400}" \
CALDERWICK_FUZZ_BYTES="${FUZZ_BYTES:-20000}" \
  "$build/tests/fuzz_test" --gtest_filter='Fuzz.*' --gtest_brief=1 || status=$?
echo "fuzz: $(($(date +%s) - start)) s, $(ls "$out" | wc -l) failing inputs kept"
exit $status
