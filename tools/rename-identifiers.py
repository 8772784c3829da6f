#!/usr/bin/env python3
"""Rename C++ identifiers by a mapping table, outside string and character literals.

Kelvra's trace texts, `show state` labels, settings keys and window class names are string
literals, and they must stay byte for byte as they are, even where they spell a name that the
code no longer uses. So a rename cannot be a plain search and replace: this tool reads every
C++ source as tokens and rewrites a whole-word identifier only where it is code or comment.

Left alone:
  - string literals of every kind: "..", L"..", u"..", U"..", u8"..", with escaped quotes, and
    raw strings R"(..)", R"delim(..)delim" with any of the prefixes;
  - character literals ('"', L'x', '\\'') and digit separators (1'000) are told apart;
  - inside comments, text between double quotes on one line (a comment that quotes a trace
    text quotes it exactly); the rest of a comment is renamed, since it names the code.

Usage:
  tools/rename-identifiers.py [--map FILE] [--check | --report] [--format] [--docs] [PATH ...]

  PATH        files or directories (default: src tests tools bench fuzz); in directories the
              files ending in .h .hpp .cpp .cc .c .rc are rewritten.
  --map FILE  the table, one "old new" pair a line, '#' starts a comment
              (default: tools/rename-identifiers.map beside this script).
  --check     rewrite nothing; list the files that would change, exit 1 if any.
  --report    rewrite nothing; for every old name count its uses in code and comments and
              in literals, and list every new name that already occurs as a word anywhere
              (a collision: the renamed name could silently take the meaning of another).
  --format    run clang-format -i on the files it rewrote (new names have other lengths, so
              lines wrap and comments align differently).
  --docs      also list the lines of *.md files under the current directory that spell an
              old name, for a person to judge (documents mostly quote trace texts, so they
              are never rewritten by this tool).

The table is applied in one pass (a->b, b->c renames a to b, not to c). Running the tool again
on an already renamed tree changes nothing, as long as no new name is also an old name.
"""

import argparse
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".rc")
DEFAULT_PATHS = ["src", "tests", "tools", "bench", "fuzz"]
STRING_PREFIXES = {"L", "u", "U", "u8"}
IDENT_RE = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
WORD_CHARS = set("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_")

CODE, COMMENT, LITERAL = "code", "comment", "literal"


def segments(text):
    """Split C++ source into (kind, text) pieces; their concatenation is the input."""
    out = []
    i, n = 0, len(text)
    start = 0  # start of the pending code piece

    def flush(upto):
        if upto > start:
            out.append((CODE, text[start:upto]))

    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            flush(i)
            j = i
            while j < n and text[j] != "\n":
                # a backslash at the end of a line continues the comment
                if text[j] == "\\" and j + 1 < n and text[j + 1] == "\n":
                    j += 2
                    continue
                j += 1
            out.append((COMMENT, text[i:j]))
            i = start = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            flush(i)
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append((COMMENT, text[i:j]))
            i = start = j
        elif c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # a pp-number: digits, letters, dots, exponent signs and digit separators
            j = i + 1
            while j < n:
                d = text[j]
                if d in WORD_CHARS or d == ".":
                    j += 1
                elif d in "+-" and text[j - 1] in "eEpP":
                    j += 1
                elif d == "'" and j + 1 < n and text[j + 1] in WORD_CHARS:
                    j += 2
                else:
                    break
            i = j
        elif c in WORD_CHARS:
            m = IDENT_RE.match(text, i)
            word = m.group(0)
            j = m.end()
            raw = False
            prefix = word
            if word.endswith("R") and j < n and text[j] == '"' and word[:-1] in STRING_PREFIXES | {""}:
                raw = True
            if raw:
                flush(i)
                k = raw_string_end(text, j)
                out.append((LITERAL, text[i:k]))
                i = start = k
            elif prefix in STRING_PREFIXES and j < n and text[j] in "\"'":
                flush(i)
                k = quoted_end(text, j)
                out.append((LITERAL, text[i:k]))
                i = start = k
            else:
                i = j
        elif c in "\"'":
            flush(i)
            k = quoted_end(text, i)
            out.append((LITERAL, text[i:k]))
            i = start = k
        else:
            i += 1
    flush(n)
    return out


def quoted_end(text, i):
    """Index just past the literal that opens with the quote at i."""
    quote = text[i]
    j = i + 1
    n = len(text)
    while j < n:
        d = text[j]
        if d == "\\":
            j += 2
            continue
        if d == quote:
            return j + 1
        if d == "\n":  # an unterminated literal ends with its line
            return j
        j += 1
    return n


def raw_string_end(text, i):
    """Index just past the raw string whose opening quote is at i."""
    paren = text.find("(", i + 1)
    if paren < 0:
        return len(text)
    delim = text[i + 1:paren]
    close = text.find(")" + delim + '"', paren + 1)
    return len(text) if close < 0 else close + len(delim) + 2


QUOTED_IN_COMMENT = re.compile(r'"[^"\n]*"')


def rename_words(piece, mapping, counts=None):
    def sub(m):
        word = m.group(0)
        new = mapping.get(word)
        if new is None:
            return word
        if counts is not None:
            counts[word] = counts.get(word, 0) + 1
        return new

    return IDENT_RE.sub(sub, piece)


def rename_comment(piece, mapping, counts=None):
    # Quoted text in a comment is a quoted trace text or key; keep it.
    parts = []
    last = 0
    for m in QUOTED_IN_COMMENT.finditer(piece):
        parts.append(rename_words(piece[last:m.start()], mapping, counts))
        parts.append(m.group(0))
        last = m.end()
    parts.append(rename_words(piece[last:], mapping, counts))
    return "".join(parts)


def rewrite(text, mapping, counts=None):
    out = []
    for kind, piece in segments(text):
        if kind == CODE:
            out.append(rename_words(piece, mapping, counts))
        elif kind == COMMENT:
            out.append(rename_comment(piece, mapping, counts))
        else:
            out.append(piece)
    return "".join(out)


def read_map(path):
    mapping = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 2 or not all(IDENT_RE.fullmatch(x) for x in fields):
                sys.exit(f"{path}:{number}: expected 'old new', got {line!r}")
            old, new = fields
            if old in mapping and mapping[old] != new:
                sys.exit(f"{path}:{number}: {old} mapped twice")
            mapping[old] = new
    chained = sorted(set(mapping) & set(mapping.values()))
    if chained:
        # a new name that is also an old one would be renamed again by a second run
        sys.exit(f"{path}: names both old and new: {chained}")
    news = list(mapping.values())
    dup = {x for x in news if news.count(x) > 1}
    if dup:
        sys.exit(f"{path}: new names given to more than one old name: {sorted(dup)}")
    return mapping


def source_files(paths):
    for p in paths:
        if os.path.isfile(p):
            yield p
            continue
        for root, dirs, files in os.walk(p):
            dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build")
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(root, name)


def report(files, mapping):
    code_counts = {}
    literal_counts = {}
    words = {}
    for path in files:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            text = f.read()
        for kind, piece in segments(text):
            if kind == LITERAL:
                for w in IDENT_RE.findall(piece):
                    if w in mapping:
                        literal_counts[w] = literal_counts.get(w, 0) + 1
            else:
                rename_words(piece, mapping, code_counts)
            for w in IDENT_RE.findall(piece):
                words.setdefault(w, path)
    print(f"{len(mapping)} names in the table")
    for old, new in mapping.items():
        print(f"{old:40} -> {new:32} code {code_counts.get(old, 0):4}"
              f"  literal {literal_counts.get(old, 0):3}")
    unused = [o for o in mapping if not code_counts.get(o)]
    if unused:
        print("not used in code or comments:", " ".join(unused))
    olds = set(mapping)
    collisions = [(new, words[new]) for new in mapping.values() if new in words and new not in olds]
    for new, path in collisions:
        print(f"COLLISION: {new} already occurs as a word (first in {path})")
    return 1 if collisions else 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--map", default=os.path.join(here, "rename-identifiers.map"))
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--report", action="store_true")
    parser.add_argument("--docs", action="store_true")
    parser.add_argument("--format", action="store_true")
    parser.add_argument("paths", nargs="*")
    args = parser.parse_args()
    mapping = read_map(args.map)
    files = [f for f in source_files(args.paths or DEFAULT_PATHS)
             if os.path.abspath(f) != os.path.abspath(__file__)]

    if args.report:
        status = report(files, mapping)
        if args.docs:
            docs(mapping)
        return status
    if args.docs:
        docs(mapping)
        return 0

    changed = []
    for path in files:
        with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
            text = f.read()
        new_text = rewrite(text, mapping)
        if new_text != text:
            changed.append(path)
            if not args.check:
                with open(path, "w", encoding="utf-8", errors="surrogateescape",
                          newline="") as f:
                    f.write(new_text)
    for path in changed:
        print(path)
    if args.format and changed and not args.check:
        subprocess.run(["clang-format", "-i", *changed], check=True)
    return 1 if (args.check and changed) else 0


def docs(mapping):
    pattern = re.compile(r"\b(" + "|".join(map(re.escape, mapping)) + r")\b")
    for root, dirs, files in os.walk("."):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".") and d != "build")
        for name in sorted(files):
            if not name.endswith(".md"):
                continue
            path = os.path.join(root, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if pattern.search(line):
                        print(f"{path}:{number}: {line.rstrip()}")


if __name__ == "__main__":
    sys.exit(main())
