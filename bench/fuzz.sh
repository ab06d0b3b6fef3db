#!/bin/sh
# The long fuzz run: many more and much longer random inputs through the
# launcher than the test suite's fuzz test, by the same program.  Nothing may
# crash the launcher, hang it or leave the session unable to interpret a last
# line.  Failing inputs are kept in the output folder for replaying
# (`build/launcher < file`).
#
# Then the kernel-wide `execute` sweep: every byte of the kernel's code and
# data pages executed, each in a fresh launcher, with `1 2 + .` after it.  A
# landing may go on (the session prints 3), end the session (the tail of
# `bye` and its kin, or the way back from a fault faulting itself, which
# ends with a line and exit status 1), or loop without a fault, as a user's
# endless loop does (Ctrl+C stops it at a terminal), but never hang
# otherwise or die of a signal.  Each landing that does not go on is listed
# with the routine it fell in.
#
#   bench/fuzz.sh [BUILD_DIR] [SEED]
#
# A Windows build (tests/windows/run.sh's build-windows/) is swept alone,
# under Wine, through the redirected launcher its tests start, with its
# prefix's server kept running for the sweep.  There a loop without a fault
# is not told from a hang: the process timed is Wine's, not the launcher's.
#
# Environment: FUZZ_RUNS (runs of each kind, default 2000), FUZZ_LINES (lines
# of each token stream, default 400), FUZZ_BYTES (bytes of each random byte
# stream, default 20000), FUZZ_OUT (where failing inputs go, default a new
# folder under /tmp), FUZZ_JOBS (landings run side by side, default 4),
# FUZZ_SWEEP_ONLY (1: the sweep alone).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-"$here/../build"}" && pwd)  # Wine takes its prefix by a full path
seed=${2:-$(date +%s)}
out=${FUZZ_OUT:-$(mktemp -d /tmp/calderwick-fuzz.XXXXXX)}
mkdir -p "$out"

launcher=$build/launcher
redirected=$build/tests/windows/launcher-redirected
if [ -x "$redirected" ]; then
  cmake --build "$build" --target launcher calderwick >/dev/null
  launcher=$redirected
  FUZZ_SWEEP_ONLY=1
  "$here/../tests/windows/wine-session.sh" start "$build/wine"
  trap '"$here/../tests/windows/wine-session.sh" stop "$build/wine"' EXIT
else
  cmake --build "$build" --target fuzz_test launcher >/dev/null
fi

status=0
if [ "${FUZZ_SWEEP_ONLY:-0}" != 1 ]; then
  echo "fuzz: seed $seed, ${FUZZ_RUNS:-2000} runs of each kind, failing inputs go to $out"
  start=$(date +%s)
  TEST_TMPDIR="$out/" \
  CALDERWICK_FUZZ_SEED="$seed" \
  CALDERWICK_FUZZ_RUNS="${FUZZ_RUNS:-2000}" \
  CALDERWICK_FUZZ_LINES="${FUZZ_LINES:-400}" \
  CALDERWICK_FUZZ_BYTES="${FUZZ_BYTES:-20000}" \
    "$build/tests/fuzz_test" --gtest_filter='Fuzz.*' --gtest_brief=1 || status=$?
  echo "fuzz: $(($(date +%s) - start)) s, $(ls "$out" | wc -l) failing inputs kept"
fi

python3 - "$launcher" "$build/kernel.map" "${FUZZ_JOBS:-4}" <<'SWEEP' || status=$?
import collections, concurrent.futures, subprocess, sys, time

launcher, map_file, jobs = sys.argv[1], sys.argv[2], int(sys.argv[3])

# The map's rows: offset, size, kind, name.  The kernel is its code pages
# and its data page; `bye`'s offset turns an offset into an address.
rows, bye, kernel_end = [], None, None
for line in open(map_file):
    if line.startswith('#'):
        continue
    parts = line.split(None, 3)
    if len(parts) < 4:
        continue
    offset, size, kind, name = int(parts[0], 16), int(parts[1]), parts[2], parts[3].strip()
    if kind == 'word' and name == 'bye':
        bye = offset
    if kind == 'region' and kernel_end is None:
        kernel_end = offset  # the first region after the kernel: the stack guard
    if kind in ('routine', 'word', 'header', 'variable', 'text'):
        rows.append((offset, size, kind, name))

def landing_place(offset):
    best = 'unlaid'
    for start, size, kind, name in rows:
        if start <= offset < start + max(size, 1):
            best = f'{kind} {name}+{offset - start}'
    return best

# A landing may run into bytes that make a loop with no fault in it (a
# jump to itself, or back over code that faults nowhere), as a user's
# endless loop does: Ctrl+C stops it at a terminal.  Told from a hang by its
# time: all of it the program's own, none the system's, where a fault that
# came again and again would be all signal delivery.
def loops_without_a_fault(pid):
    def times():
        with open(f'/proc/{pid}/stat') as stat:
            fields = stat.read().rsplit(')', 1)[1].split()
        return fields[0], int(fields[11]), int(fields[12])  # state, utime, stime
    try:
        state, user, system = times()
        time.sleep(1)
        state_after, user_after, system_after = times()
    except (OSError, IndexError, ValueError):
        return False
    return state == state_after == 'R' and user_after - user > 10 * (system_after - system)

def land(offset):
    line = f"' bye ${bye:x} - ${offset:x} + execute\n1 2 + .\n"
    run = subprocess.Popen([launcher], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE)
    try:
        stdout, _ = run.communicate(line.encode(), timeout=10)
    except subprocess.TimeoutExpired:
        verdict = 'loops without a fault' if loops_without_a_fault(run.pid) else 'hang'
        run.kill()
        run.communicate()
        return offset, verdict, ''
    done = subprocess.CompletedProcess(run.args, run.returncode, stdout)
    printed = done.stdout.decode('latin-1')
    if done.returncode < 0:
        verdict = f'killed by signal {-done.returncode}'
    elif done.returncode == 0:
        verdict = 'goes on' if printed.endswith('3 ') else 'ends quietly'
    elif 'the session ends' in printed:
        verdict = f'ends with the line, status {done.returncode}'
    else:
        verdict = f'exit status {done.returncode}'
    return offset, verdict, printed

start = time.time()
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    results = sorted(pool.map(land, range(kernel_end)))
counts = collections.Counter(verdict for _, verdict, _ in results)
print(f'sweep: {kernel_end} landings in {time.time() - start:.0f} s: ' +
      ', '.join(f'{n} {verdict}' for verdict, n in counts.most_common()))
for offset, verdict, printed in results:
    if verdict != 'goes on':
        print(f'  ${offset:05x} {landing_place(offset):40} {verdict}')
sys.exit(1 if any(v == 'hang' or v.startswith('killed') for _, v, _ in results) else 0)
SWEEP
exit $status
