#!/usr/bin/env bash
# Fails when a source folder includes from a folder above it. The order of the layers is the list
# FL_SUBSYSTEMS in CMakeLists.txt, bottom first: a folder may include from itself and from the
# folders before it. Sub-libraries (shell/keyboard, exchange/forms…) count as their top-level folder;
# tests/, bench/ and fuzz/ may include anything. Run by `make test` before the build.
#   scripts/check-layers.sh
set -euo pipefail
cd "$(dirname "$0")/.."
FL_SCRIPTS="$PWD/scripts" PYTHONDONTWRITEBYTECODE=1 exec python3 - <<'EOF'
import os, re, sys
sys.path.insert(0, os.environ["FL_SCRIPTS"])
from fl_sources import layers, source_files

order = layers("check-layers")
rank = {d: i for i, d in enumerate(order)}

include = re.compile(r'^\s*#\s*include\s*"([^"/]+)/')
bad = 0
for top in order:
    for path in source_files(top, (".cpp", ".h")):
        with open(path, encoding="utf-8", errors="replace") as f:
            for line_no, line in enumerate(f, 1):
                inc = include.match(line)
                if inc and inc.group(1) in rank and rank[inc.group(1)] > rank[top]:
                    print(f"{path}:{line_no}: {top}/ includes from {inc.group(1)}/, "
                          f"a layer above it: {line.strip()}")
                    bad += 1
if bad:
    print(f"check-layers: {bad} upward include(s); the order of the layers is FL_SUBSYSTEMS in "
          "CMakeLists.txt:\n  " + " ".join(order))
    sys.exit(1)
EOF
