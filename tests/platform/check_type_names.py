#!/usr/bin/env python3
"""Two headers that define a type of one name in one namespace break the
one-definition rule: the program links, and whichever layout the linker keeps
is wrong for the other half (a stack overflow under the sanitizer, silent
corruption without it). Lists every such pair in the product's headers."""
import os
import re
import sys

ROOTS = ["platform", "ipc", "rules", "service", "ui", "bridge"]
TYPE = re.compile(r"^(?:struct|class|union|enum class|enum struct|enum)\s+([A-Za-z_]\w*(?:::\w+)*)(?:\s+final)?\s*(?::[^;{]*)?\{",
                  re.M)
NAMESPACE = re.compile(r"^namespace\s+([\w:]+)\s*\{", re.M)


def namespace_at(text, offset):
    """The innermost named namespace opened before `offset` at the file's
    top level (headers here open one namespace and keep to it)."""
    name = ""
    for m in NAMESPACE.finditer(text, 0, offset):
        name = m.group(1)
    return name


def main(root):
    seen = {}
    for top in ROOTS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if not name.endswith(".h"):
                    continue
                path = os.path.join(folder, name)
                text = open(path, encoding="utf-8", errors="replace").read()
                for m in TYPE.finditer(text):
                    key = (namespace_at(text, m.start()), m.group(1))
                    line = text.count("\n", 0, m.start()) + 1
                    seen.setdefault(key, []).append(f"{os.path.relpath(path, root)}:{line}")
    clashes = {k: v for k, v in seen.items() if len(v) > 1}
    for (ns, name), places in sorted(clashes.items()):
        print(f"{ns}::{name} is defined in {' and '.join(places)}")
    if clashes:
        print(f"{len(clashes)} type name(s) defined twice in one namespace")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
