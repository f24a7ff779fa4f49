#!/usr/bin/env bash
# Runs every CTest test of a build tree, in parallel; suites labelled x11 start each process on a
# virtual X server of its own (scripts/with-xserver.sh). Each CTest test is a group of GoogleTest
# tests in one process; the end of the run names every failed test and the slowest ones.
# Many tests spend much of their time waiting on servers, child programs and X servers: two test
# processes per processor keep the processors busy through those waits, as far as memory allows a
# sanitized Qt program about 1.5 GB (at least one process). JOBS, when the caller sets it, is the
# most processes to run at once and is taken as it is; TEST_JOBS sets the number outright.
set -uo pipefail
build=${1:-build/test}
processors=$(nproc)
test_jobs=$((2 * processors))
why="two per processor"
if [ -n "${JOBS:-}" ] && [ "$JOBS" -lt "$test_jobs" ]; then
  test_jobs=$JOBS
  why="JOBS"
fi
memory_jobs=$(awk '/^MemAvailable:/ { print int($2 / 1500000) }' /proc/meminfo 2>/dev/null)
if [ -n "$memory_jobs" ] && [ "$memory_jobs" -lt "$test_jobs" ]; then
  test_jobs=$memory_jobs
  why="memory available: $(awk '/^MemAvailable:/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)"
fi
if [ "$test_jobs" -lt 1 ]; then
  test_jobs=1
  why="at least one"
fi
if [ -n "${TEST_JOBS:-}" ]; then
  test_jobs=$TEST_JOBS
  why="TEST_JOBS"
fi
echo "run-tests: test processes at once: $test_jobs ($why; $processors processors)"
cd "$build"
logs=()
rc=0

ctest --output-on-failure -j "$test_jobs" || rc=1
cp Testing/Temporary/LastTest.log tests.log && logs+=(tests.log)

python3 - "${logs[@]}" <<'PY'
import re, sys
ok = re.compile(r'\[       OK \] (\S+) \((\d+) ms\)')
failed = re.compile(r'\[  (?:FAILED  |TIMEOUT )\] (\S+?)(?:,| \(| did|$)')
skipped = re.compile(r'\[  SKIPPED \] (\S+) \(')
run = re.compile(r'\[ RUN      \] (\S+)')
times, fails, skips = {}, set(), set()
for path in sys.argv[1:]:
    current = None  # a test that started and has not ended: the one a crash or hang took down
    for line in open(path, errors='replace'):
        if m := run.search(line):
            if current:
                fails.add(current + ' (did not end)')
            current = m.group(1)
        elif m := ok.search(line):
            times[m.group(1)] = int(m.group(2))
            current = None
        elif m := failed.search(line):
            if '.' in m.group(1):
                fails.add(m.group(1))
                fails.discard(m.group(1) + ' (did not end)')
            current = None
        elif m := skipped.search(line):
            skips.add(m.group(1))
            current = None
        elif '<end of output>' in line and current:
            fails.add(current + ' (did not end)')
            current = None
slow = sorted(times.items(), key=lambda kv: -kv[1])[:20]
print('\nSlowest tests:')
for name, ms in slow:
    print(f'  {ms/1000:8.2f} s  {name}')
if fails:
    print('\nFailed tests:')
    for name in sorted(fails):
        print('  ' + name)
print(f'\n{len(times)} passed, {len(fails)} failed, {len(skips)} skipped')
PY
exit $rc
