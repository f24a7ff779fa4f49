#!/usr/bin/env bash
# Times each phase of `make test` in a build tree of its own: wall and CPU seconds (user + system,
# children included) of the dependency install, the configure, the build of the libraries, of the
# programs and of the test programs, and of the tests with clang's syntax check beside them. Pin it
# as CI may be pinned:
#   taskset -c 0,1 scripts/measure-make-test.sh 2
set -uo pipefail
jobs=${1:-$(nproc)}
build=${BUILD:-build/test}
cd "$(dirname "$0")/.."
report=$(mktemp)

phase() {
  local name=$1; shift
  /usr/bin/time -f "%e %U %S" -o "$report.t" "$@" > "$report.$name.log" 2>&1
  local rc=$?
  read -r wall user sys < <(tail -1 "$report.t")
  printf '%-22s %8.0f s wall %8.0f s CPU  rc %d\n' "$name" "$wall" "$(awk -v u="$user" -v s="$sys" 'BEGIN{print u + s}')" "$rc" | tee -a "$report"
  return $rc
}

start=$(date +%s)
phase install bash scripts/install-deps.sh
phase configure cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
  -DFL_SANITIZE=ON -DFL_BUILD_TESTS=ON
libs=$(ninja -C "$build" -t targets all | sed -n 's/^\([^ :]*\.a\): .*/\1/p' | sort -u)
progs="apps/FerrolockKeep apps/flFileTools apps/Quenbar apps/flVirtKbd"
phase build-libraries ninja -C "$build" -j "$jobs" $libs
phase build-programs ninja -C "$build" -j "$jobs" $progs
phase build-tests ninja -C "$build" -j "$jobs"
# As `make test` runs them: no JOBS, so the tests size themselves by the processors they may use.
phase tests+clang-check bash scripts/test-all.sh "$build"
end=$(date +%s)
printf '%-22s %8d s wall\n' total $((end - start)) | tee -a "$report"
grep -h "Total Test time" "$report.tests+clang-check.log"
sed -n '/^Slowest tests:/,/^$/p' "$report.tests+clang-check.log"
grep -h "passed, .* failed" "$report.tests+clang-check.log"
tail -1 "$report.tests+clang-check.log"
echo "logs: $report.*.log"
