#!/usr/bin/env bash
# Runs every CTest test of a build tree; suites labelled x11 run under a virtual X server.
set -euo pipefail
build=${1:-build/test}
jobs=$(nproc)
cd "$build"
ctest --output-on-failure -j "$jobs" -LE x11
if ctest -N -L x11 | grep -q "Total Tests: [1-9]"; then
  xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -L x11
fi
