#!/usr/bin/env bash
# Fails when a source file replaces a file by hand. Every file the programs write for the user goes
# through one durable routine (platform/flFileUtils.cpp: temporary file beside the target, data
# synced, rename, folder synced), so a power cut leaves the old file or the new one. A rename,
# renameat or QSaveFile anywhere else in the source folders (FL_SUBSYSTEMS in CMakeLists.txt) is
# an error unless ALLOWED below names the file and the line's text, with the reason.
# tests/, bench/ and fuzz/ may do as they like. Run by `make test` beside check-layers.sh.
#   scripts/check-durable-writes.sh [source root]
set -euo pipefail
scripts="$(cd "$(dirname "$0")" && pwd)"
root="${1:-$scripts/..}"
cd "$root"
FL_SCRIPTS="$scripts" PYTHONDONTWRITEBYTECODE=1 exec python3 - <<'EOF'
import os, re, sys
sys.path.insert(0, os.environ["FL_SCRIPTS"])
from fl_sources import layers, source_files

# The routine itself.
ROUTINE = "platform/flFileUtils.cpp"

# (file, text the line holds, why this one stays)
ALLOWED = [
    ("services/flSecureDelete.cpp", "renameat",
     "wipes a file's name by renaming it to random names before deleting it; it writes no data"),
    ("views/flMainViewSave.cpp", "::rename(QFile::encodeName(older)",
     "moves the existing backup copies up by one number; the new copy goes through ReplaceFileDurably"),
    ("views/flMainViewEntries.cpp", "rename(CurFile.",
     "a local helper named rename that changes names in memory, no file"),
    ("platform/flOverlay.cpp", "rename(tmpl.c_str(), path.c_str())",
     "built into the stub too, which links no Qt and none of our libraries; replaces the program's "
     "resources and the stub's output, and syncs data and folder itself"),
]


patterns = [
    re.compile(r"\bQSaveFile\b"),
    # rename(), ::rename(), std::rename(), std::filesystem::rename(), renameat(), renameat2()
    re.compile(r"(?<![\w.>])(?:(?:std::)?(?:filesystem::)?|::)rename(?:at2?)?\s*\("),
    # QFile::rename, QDir::rename and the member forms file.rename(...), dir->rename(...)
    re.compile(r"\bQ(?:File|Dir)::rename\b|(?:\.|->)rename\s*\("),
]

def code_of(line):
    # Comments say nothing about what the code does.
    cut = line.find("//")
    return line if cut < 0 else line[:cut]

bad = 0
used = set()
for top in layers("check-durable-writes"):
    for path in source_files(top):
        if path == ROUTINE:
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            for line_no, line in enumerate(f, 1):
                code = code_of(line)
                if not any(p.search(code) for p in patterns):
                    continue
                allowed = [a for a in ALLOWED if a[0] == path and a[1] in code]
                if allowed:
                    used.add(allowed[0][:2])
                    continue
                print(f"{path}:{line_no}: replaces a file by hand: {line.strip()}")
                bad += 1
for a in ALLOWED:
    if a[:2] not in used and os.path.exists(a[0]):
        print(f"check-durable-writes: the exception for {a[0]} (\"{a[1]}\") matches nothing any more; "
              "remove it from ALLOWED")
        bad += 1
if bad:
    print(f"check-durable-writes: {bad} problem(s). Write files through fl::AtomicWriteFile, "
          "fl::AtomicFileWriter or fl::ReplaceFileDurably (platform/flFileUtils.h), or add a justified "
          "exception to ALLOWED in scripts/check-durable-writes.sh.")
    sys.exit(1)
EOF
