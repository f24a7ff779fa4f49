#!/usr/bin/env bash
# What `make test` runs once the tree is built: every test, and beside them clang's syntax check
# of what `make fuzz` compiles. The tests spend much of their time waiting on other processes, so
# the check, at a lower priority, fills the idle processor time instead of adding its own. Fails
# when either fails; the check's output follows the tests'.
#   scripts/test-all.sh [build tree, default build/test]
set -uo pipefail
build=${1:-build/test}
cd "$(dirname "$0")/.."
log=$(mktemp)
nice -n 10 bash scripts/check-clang.sh "$build" > "$log" 2>&1 &
check=$!
rc=0
bash scripts/run-tests.sh "$build" || rc=1
wait "$check" || rc=1
cat "$log"
rm -f "$log"
exit $rc
