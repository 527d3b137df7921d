#!/usr/bin/env python3
"""Builds the application font: a subset of the Simplified Chinese face of
Noto Sans CJK that holds what the program and its documents can show.

  fontsubset.py chars  --sources LIST --out CHARS
      Collects every non-ASCII character of the files named in LIST (one
      path a line) and writes them to CHARS, one code point a line. CHARS is
      rewritten only when the set changes, so the slow subset step runs only
      when a source gains a character.

  fontsubset.py subset --chars CHARS --font TTC --family NAME --out FONT
      Writes the subset: ASCII, Latin-1, general punctuation, CJK symbols
      and punctuation, full-width forms, the 3,755 hanzi of GB2312 level 1
      (rows 16 to 55) and the characters of CHARS.
"""
import argparse
import os
import sys
import tempfile

from fontTools import subset
from fontTools.ttLib import TTCollection, TTFont

BASE_RANGES = [
    (0x0020, 0x007E),  # ASCII
    (0x00A0, 0x00FF),  # Latin-1 supplement
    (0x2000, 0x206F),  # general punctuation
    (0x3000, 0x303F),  # CJK symbols and punctuation
    (0xFF00, 0xFFEF),  # half-width and full-width forms
]


def gb2312_level1():
    chars = set()
    for row in range(16, 56):
        for cell in range(1, 95):
            try:
                chars.add(ord(bytes([0xA0 + row, 0xA0 + cell]).decode("gb2312")))
            except UnicodeDecodeError:
                pass  # the unused cells at the end of row 55
    return chars


def write_if_changed(path, text):
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    directory = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=directory)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write(text)
    os.chmod(tmp, 0o644)
    os.replace(tmp, path)


def cmd_chars(args):
    with open(args.sources, encoding="utf-8") as f:
        files = [line.strip() for line in f if line.strip()]
    found = set()
    for name in files:
        try:
            with open(name, encoding="utf-8", errors="ignore") as src:
                text = src.read()
        except FileNotFoundError:
            continue  # removed since the list was written; the next configure drops it
        found.update(ord(c) for c in text if ord(c) > 0x7E)
    found = sorted(c for c in found if not (0xD800 <= c <= 0xDFFF))
    write_if_changed(args.out, "".join("%04X\n" % c for c in found))


def find_face(path, family):
    collection = TTCollection(path, lazy=True)
    for index, font in enumerate(collection.fonts):
        if font["name"].getDebugName(1) == family:
            return index
    sys.exit("fontsubset: no face named %r in %s" % (family, path))


def cmd_subset(args):
    wanted = set()
    for lo, hi in BASE_RANGES:
        wanted.update(range(lo, hi + 1))
    wanted |= gb2312_level1()
    with open(args.chars, encoding="utf-8") as f:
        wanted.update(int(line, 16) for line in f if line.strip())

    index = find_face(args.font, args.family)
    # Bounding boxes are taken over from the full face; recomputing them
    # for thousands of CFF glyphs costs more than the whole subset.
    font = TTFont(args.font, fontNumber=index, recalcBBoxes=False)
    options = subset.Options()
    options.name_IDs = ["*"]
    options.name_languages = ["*"]
    options.notdef_outline = True
    # Horizontal text only: kerning stays, the large substitution and
    # vertical tables go.
    options.layout_features = ["kern"]
    options.drop_tables += ["GSUB", "BASE", "VORG", "vhea", "vmtx"]
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=wanted)
    subsetter.subset(font)

    directory = os.path.dirname(os.path.abspath(args.out))
    os.makedirs(directory, exist_ok=True)
    fd, tmp = tempfile.mkstemp(dir=directory, suffix=".tmp")
    os.close(fd)
    font.save(tmp)
    os.chmod(tmp, 0o644)
    os.replace(tmp, args.out)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("chars")
    p.add_argument("--sources", required=True)
    p.add_argument("--out", required=True)
    p = sub.add_parser("subset")
    p.add_argument("--chars", required=True)
    p.add_argument("--font", required=True)
    p.add_argument("--family", required=True)
    p.add_argument("--out", required=True)
    args = parser.parse_args()
    {"chars": cmd_chars, "subset": cmd_subset}[args.command](args)


if __name__ == "__main__":
    main()
