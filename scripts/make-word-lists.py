#!/usr/bin/env python3
"""Makes the passphrase word lists "words_en.txt", "words_de.txt" and "words.txt" (both).

Usage: make-word-lists.py <output folder> <English word list> <German word list>

Plain words only: letters and nothing else, 3 to 12 characters, written in lower case.
English keeps the lines that are lower case already (names and abbreviations drop out);
German writes every word in lower case (its nouns would drop out otherwise). One word per
line, UTF-8, sorted, no duplicates.
"""
import os
import re
import sys

ENGLISH = re.compile(r"^[a-z]{3,12}$")
GERMAN = re.compile(r"^[a-zäöüß]{3,12}$")


def read(path, pattern, lower):
    words = set()
    with open(path, encoding="utf-8", errors="strict") as f:
        for line in f:
            word = line.strip()
            if lower:
                word = word.lower()
            if pattern.match(word):
                words.add(word)
    return words


def write(path, words):
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        for word in sorted(words):
            f.write(word + "\n")
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    out, english_path, german_path = sys.argv[1:]
    english = read(english_path, ENGLISH, lower=False)
    german = read(german_path, GERMAN, lower=True)
    if not english or not german:
        sys.exit("empty word list")
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "words_en.txt"), english)
    write(os.path.join(out, "words_de.txt"), german)
    write(os.path.join(out, "words.txt"), english | german)


if __name__ == "__main__":
    main()
