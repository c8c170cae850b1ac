#!/usr/bin/env python3
"""Fails when product code reaches a decoder outside the doors of the content roads.

The service's and the desktop program's lists of content roads
(service/assembly/ContentRoads.h, ui/model/DesktopContentRoads.h) name every
road by which bytes are inflated and what bounds each; their door tables name
the file each road's decoder is reached from. This check binds them to the
code:

  - every product file that calls a decoder (zlib's inflate*, brotli's
    BrotliDecoder*, zstd's ZSTD_decompress* and ZSTD_DCtx*, or the kit's
    DecodeContent, DecompressBytes, DecodeBodyPrefix and DecodeBodyPieces) is a door, or is the
    kit's decoder itself (kKitDecoderFiles, which only the library calls are
    allowed in);
  - every row's decoder has a door, every door serves a row, and every door
    file exists and calls a decoder.

So a new road cannot be added without its row and its door. Test and
benchmark code is not product code. Usage: check_content_roads.py <source root>
"""

import os
import re
import sys

PRODUCT = ("platform", "ipc", "rules", "service", "ui", "bridge")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
TABLES = {
    "service/assembly/ContentRoads.h": ("ContentRoadKind", "kContentRoads", "kContentRoadDoors"),
    "ui/model/DesktopContentRoads.h": ("DesktopContentRoadKind", "kDesktopContentRoads", "kDesktopContentRoadDoors"),
}
KIT_FILES = "kKitDecoderFiles"

# The libraries' decompression entry points. A member of our own named like
# one (x.inflate(), p->inflate()) is not the library's.
LIBRARY = re.compile(
    r"(?<![\w.])(?<!->)(?:::)?("
    r"inflate(?:Init2?_?|End|Reset2?|ResetKeep|SetDictionary|GetDictionary|Sync|SyncPoint|Copy|Prime|Mark"
    r"|GetHeader|Back|BackInit_?|BackEnd|Validate|CodesUsed|Undermine)?"
    r"|uncompress2?|gzread|gzfread|gzgets|gzgetc"
    r"|BrotliDecoder\w+"
    r"|ZSTD_decompress\w*|ZSTD_DCtx\w*|ZSTD_createDCtx\w*|ZSTD_freeDCtx|ZSTD_createDStream\w*"
    r"|ZSTD_initDStream\w*|ZSTD_freeDStream|ZSTD_DStream\w*"
    r")\b"
)
# The kit's decoder, called as kit::F(...) or through its facade's members.
KIT = re.compile(r"\b(DecodeContent|DecompressBytes|DecodeBodyPrefix|DecodeBodyPieces)\s*\(")


TOKEN = re.compile(
    r"//[^\n]*"                      # a line comment
    r"|/\*.*?(?:\*/|\Z)"             # a block comment
    r'|(?<![\w])R"([^(\s]*)\(.*?\)\1"'  # a raw string
    r'|"(?:\\.|[^"\\\n])*"'          # a string
    r"|'(?:\\.|[^'\\\n])*'",         # a character
    re.S,
)


def strip_comments_and_literals(text):
    """The code with comments, string and character literals blanked (line
    breaks kept, so line numbers stay)."""
    return TOKEN.sub(lambda m: "\n" * m.group(0).count("\n") or " ", text)


def literals(text):
    """The string literals of `text`, adjacent ones joined as the compiler does."""
    found = []
    for m in re.finditer(r'((?:"(?:[^"\\\n]|\\.)*"\s*)+)', text):
        found.append("".join(re.findall(r'"((?:[^"\\\n]|\\.)*)"', m.group(1))))
    return found


def initializer(text, name):
    """The text between the braces of `name[] = { ... };`, or None."""
    m = re.search(re.escape(name) + r"\[\]\s*=\s*\{", text)
    if not m:
        return None
    depth, i = 1, m.end()
    while i < len(text) and depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    return text[m.end():i - 1]


def read_tables(root, problems):
    """The decoders the rows name, the doors (decoder, file, table) and the kit's files."""
    decoders, doors, kit_files = [], [], []
    for rel, (kind, rows_name, doors_name) in TABLES.items():
        path = os.path.join(root, rel)
        try:
            with open(path, encoding="utf-8") as f:
                text = re.sub(r"//[^\n]*", "", f.read())
        except OSError as e:
            problems.append(f"{rel}: cannot be read ({e.strerror})")
            continue
        rows = initializer(text, rows_name)
        table = initializer(text, doors_name)
        if rows is None or table is None:
            problems.append(f"{rel}: no {rows_name if rows is None else doors_name} table")
            continue
        # Each row: {Kind::X, name, coding, decoder, bound}.
        for row in re.split(r"\{\s*" + kind + r"::", rows)[1:]:
            texts = literals(row)
            if len(texts) < 3:
                problems.append(f"{rel}: a row of {rows_name} without its decoder: {row.strip()[:60]}")
                continue
            decoders.append((texts[2], rel))
        for m in re.finditer(r"\{([^{}]*)\}", table):
            texts = literals(m.group(1))
            if len(texts) != 2:
                problems.append(f"{rel}: a door of {doors_name} is not {{decoder, file}}: {m.group(0).strip()[:60]}")
                continue
            doors.append((texts[0], texts[1], rel))
        kit = initializer(text, KIT_FILES)
        if kit is not None:
            kit_files.extend(literals(kit))
    return decoders, doors, kit_files


def product_files(root):
    for top in PRODUCT:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(folder, name)
                    yield path, os.path.relpath(path, root).replace(os.sep, "/")


def decoder_calls(path):
    """(line, name, is the library's) of each decoder the file's code reaches."""
    with open(path, encoding="utf-8", errors="replace") as f:
        code = strip_comments_and_literals(f.read())
    calls = []
    for pattern, library in ((LIBRARY, True), (KIT, False)):
        for m in pattern.finditer(code):
            calls.append((code.count("\n", 0, m.start()) + 1, m.group(1), library))
    return sorted(calls)


def check(root):
    problems = []
    decoders, doors, kit_files = read_tables(root, problems)
    if not kit_files:
        problems.append(f"service/assembly/ContentRoads.h: no {KIT_FILES} list")
    for decoder, rel in decoders:
        if not any(d == decoder and table == rel for d, _, table in doors):
            problems.append(f"{rel}: the road decoded by \"{decoder}\" names no door in its door table")
    for decoder, file, rel in doors:
        if not any(d == decoder and table == rel for d, table in decoders):
            problems.append(f"{rel}: the door of \"{decoder}\" ({file}) serves no road")
    door_files = {file for _, file, _ in doors}
    for file in sorted(door_files | set(kit_files)):
        if not os.path.isfile(os.path.join(root, file)):
            problems.append(f"{file}: named as a door or as the kit's decoder, but there is no such file")

    reaching = set()
    for path, rel in product_files(root):
        calls = decoder_calls(path)
        if calls:
            reaching.add(rel)
        for line, name, library in calls:
            if rel in door_files or (library and rel in kit_files):
                continue
            if not library and rel in kit_files:
                continue  # the kit's decoder declares and wraps its own entry points
            problems.append(f"{rel}:{line}: calls the decoder {name} outside the doors of the content roads: "
                            "add its road to service/assembly/ContentRoads.h or ui/model/DesktopContentRoads.h "
                            "with its door, or go through a door")
    for file in sorted(door_files | set(kit_files)):
        if os.path.isfile(os.path.join(root, file)) and file not in reaching:
            problems.append(f"{file}: named as a door or as the kit's decoder, but calls no decoder")
    return problems


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    problems = check(argv[1])
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} problem(s) binding the content roads to the code")
        return 1
    print("every decoder is reached through a door of the content roads")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
