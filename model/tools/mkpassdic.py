#!/usr/bin/env python3
"""Builds the common-password dictionary: the SHA-1 digests of the UTF-8 bytes of each word,
20 bytes each, no header, sorted as unsigned bytes and without repeats.

usage: mkpassdic.py OUTPUT WORDLIST...

Word lists hold one word per line. Lines starting with "#!comment:" (password lists) are skipped,
and so are possessive forms ("word's", which only spell-checkers need). Each word is taken as
written and, when that differs, also in lower case, because lookups are case-sensitive.
"""
import hashlib
import os
import sys


def words(path):
    with open(path, "rb") as f:
        for raw in f:
            line = raw.rstrip(b"\r\n")
            if not line or line.startswith(b"#!comment:"):
                continue
            try:
                word = line.decode("utf-8")
            except UnicodeDecodeError:
                word = line.decode("latin-1")
            if word.endswith("'s"):
                continue
            yield word
            lower = word.lower()
            if lower != word:
                yield lower


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    out, lists = argv[1], argv[2:]
    digests = set()
    for path in lists:
        for word in words(path):
            digests.add(hashlib.sha1(word.encode("utf-8")).digest())
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        for d in sorted(digests):
            f.write(d)
    os.replace(tmp, out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
