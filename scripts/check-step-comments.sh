#!/usr/bin/env bash
# Fails when a comment in the source folders (FL_SUBSYSTEMS in CMakeLists.txt) is a step number
# that points at a list the reader does not have: a comment that starts with a number ("// 3.",
# "// 2. and 14.", "// 4) The view asks") or one that names a step by its number ("see step 3",
# "steps 1 to 4"). A numbered line is fine inside one comment that lists the steps: a block of
# comment lines whose first line says what the list is, followed by its items numbered from 1.
# tests/, bench/ and fuzz/ may do as they like. Run by `make test` beside check-layers.sh.
#   scripts/check-step-comments.sh [source root]
set -euo pipefail
scripts="$(cd "$(dirname "$0")" && pwd)"
root="${1:-$scripts/..}"
cd "$root"
FL_SCRIPTS="$scripts" PYTHONDONTWRITEBYTECODE=1 exec python3 - <<'EOF'
import os, re, sys
sys.path.insert(0, os.environ["FL_SCRIPTS"])
from fl_sources import layers, source_files


# The text of a comment that fills its line: "// x", "/* x", " * x".
whole_line = re.compile(r"^\s*(?://+|/\*+|\*+(?!/))\s?(.*)$")
# A comment after code on the same line.
trailing = re.compile(r"(?<![:\"'])//+\s?(.*)$")
numbered = re.compile(r"^\s*\(?(\d+)[a-z]?[.)](?:\s|$)")
names_step = re.compile(r"\bsteps?\s+\d", re.I)

bad = 0
for top in layers("check-step-comments"):
    for path in source_files(top):
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().split("\n")
        # The first line of the comment block the previous line belongs to (None outside one).
        block_head = None
        in_block_comment = False
        for line_no, line in enumerate(lines, 1):
            text = None
            stripped = line.strip()
            if in_block_comment or stripped.startswith(("//", "/*")):
                wm = whole_line.match(line)
                text = wm.group(1) if wm else stripped
                if stripped.startswith("/*"):
                    in_block_comment = "*/" not in stripped[2:]
                elif in_block_comment and "*/" in stripped:
                    in_block_comment = False
                text = text.replace("*/", "")
                step = numbered.match(text)
                if block_head is None:
                    block_head = text
                    next_item = 1
                    is_item = False
                else:
                    # An item of a list the block's first line introduces, counted from 1.
                    is_item = (step is not None and not numbered.match(block_head)
                               and int(step.group(1)) in (next_item, next_item - 1))
                    if is_item:
                        next_item = int(step.group(1)) + 1
                if step and not is_item:
                    print(f"{path}:{line_no}: starts with a step number: {stripped}")
                    bad += 1
                    continue
            else:
                block_head = None
                tm = trailing.search(line)
                if tm:
                    text = tm.group(1)
                    if numbered.match(text):
                        print(f"{path}:{line_no}: starts with a step number: {stripped}")
                        bad += 1
                        continue
            if text is not None and names_step.search(text):
                print(f"{path}:{line_no}: names a step by its number: {stripped}")
                bad += 1
if bad:
    print(f"check-step-comments: {bad} comment(s) point at a numbered list the code does not hold. "
          "Say in a few words what the block does or why, or nothing where the code says it; "
          "number steps only under a comment that lists them.")
    sys.exit(1)
EOF
