#!/usr/bin/env python3
"""Fails when a lower layer of the product reaches a higher one.

platform/ is the bottom; ipc/ and rules/ stand on it; service/ and ui/ stand
on those. A layer may include headers of, and link libraries of, its own
folder and the layers below it only:

    platform  -> platform
    ipc       -> platform, ipc
    rules     -> platform, rules
    service   -> platform, ipc, rules, service
    ui        -> platform, ipc, rules, ui

Test and benchmark code (tests/, bench/) is never included or linked by the
product. Usage: check_layers.py <source root>
"""

import os
import re
import sys

ALLOWED = {
    "platform": {"platform"},
    "ipc": {"platform", "ipc"},
    "rules": {"platform", "rules"},
    "service": {"platform", "ipc", "rules", "service"},
    "ui": {"platform", "ipc", "rules", "ui"},
}
# Top folders a product include or link may name at all.
KNOWN = set(ALLOWED) | {"bridge", "tests", "bench"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"/]+)/[^"]*"')
CMAKE_CALL = re.compile(r"\b(corvane_library|add_library|add_executable|target_link_libraries)\s*\(([^)]*)\)", re.S)


def product_files(root, suffixes):
    for layer in ALLOWED:
        top = os.path.join(root, layer)
        for folder, dirs, files in os.walk(top):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(suffixes):
                    path = os.path.join(folder, name)
                    yield layer, path, os.path.relpath(path, root)


def check_includes(root):
    problems = []
    for layer, path, rel in product_files(root, SOURCE_SUFFIXES):
        with open(path, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if m and m.group(1) in KNOWN and m.group(1) not in ALLOWED[layer]:
                    problems.append(f"{rel}:{number}: {layer} includes {line.strip()[len('#include '):]}")
    return problems


def cmake_calls(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        text = re.sub(r"#[^\n]*", "", f.read())
    for m in CMAKE_CALL.finditer(text):
        words = m.group(2).split()
        if words:
            yield m.group(1), words[0], words[1:]


def check_links(root):
    # Each target belongs to the layer whose folder defines it.
    owner = {}
    lists = [(layer, path, rel) for layer, path, rel in product_files(root, ("CMakeLists.txt",))]
    for top in ("tests", "bench"):
        for folder, _, files in os.walk(os.path.join(root, top)):
            if "CMakeLists.txt" in files:
                path = os.path.join(folder, "CMakeLists.txt")
                lists.append((top, path, os.path.relpath(path, root)))
    for layer, path, _ in lists:
        for call, target, _ in cmake_calls(path):
            if call != "target_link_libraries":
                owner.setdefault(target, layer)
    problems = []
    for layer, path, rel in lists:
        if layer not in ALLOWED:
            continue
        for call, target, words in cmake_calls(path):
            if call not in ("corvane_library", "target_link_libraries"):
                continue
            for word in words:
                dep = owner.get(word)
                if dep and dep != layer and dep not in ALLOWED[layer]:
                    problems.append(f"{rel}: {target} ({layer}) links {word} ({dep})")
    return problems


def main():
    if len(sys.argv) != 2 or not os.path.isdir(os.path.join(sys.argv[1], "platform")):
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems = check_includes(root) + check_links(root)
    for p in problems:
        print(p)
    if problems:
        print(f"{len(problems)} upward reference(s): a layer may use only itself and the layers below it")
        return 1
    print("layers point one way")
    return 0


if __name__ == "__main__":
    sys.exit(main())
