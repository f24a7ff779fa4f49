# What the source checks of scripts/ read: the source folders, bottom layer first (FL_SUBSYSTEMS in
# CMakeLists.txt of the current folder), and the source files below each in a stable order.
import os, re, sys


def layers(check):
    with open("CMakeLists.txt", encoding="utf-8") as f:
        m = re.search(r"^\s*set\(FL_SUBSYSTEMS\s+([^)]*)\)", f.read(), re.M)
    if not m:
        sys.exit(f"{check}: no set(FL_SUBSYSTEMS ...) in CMakeLists.txt")
    return m.group(1).split()


def source_files(top, suffixes=(".cpp", ".h", ".c")):
    for folder, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(suffixes):
                yield os.path.join(folder, name).replace(os.sep, "/")
