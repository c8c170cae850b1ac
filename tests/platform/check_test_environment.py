#!/usr/bin/env python3
"""Every CTest entry must carry the wait scale its time limit carries: a test
run without it waits three times shorter than its twin and fails on a loaded
machine where the twin passes. Reads the CTest files of a build folder and
lists each entry whose environment lacks CORVANE_TEST_WAIT_SCALE, sets it
more than once (CTest keeps the last, so a later smaller one wins), sets it to
another value than the build's CORVANE_TEST_TIME_SCALE, or whose environment
changes touch it."""
import os
import re
import sys

ADD = re.compile(r"^add_test\(\s*(\[=*\[.*?\]=*\]|\S+)", re.M)
PROPS = re.compile(r"^set_tests_properties\(\s*(\[=*\[.*?\]=*\]|\S+)\s+PROPERTIES\s+(.*)$", re.M)
ENV = re.compile(r'\bENVIRONMENT\s+"([^"]*)"')
MODIFICATION = re.compile(r'\bENVIRONMENT_MODIFICATION\s+"([^"]*)"')


def bare(name):
    return re.sub(r"^\[=*\[(.*?)\]=*\]$", r"\1", name).strip('"')


def time_scale_of(build):
    """The build's CORVANE_TEST_TIME_SCALE from its CMake cache, or None."""
    try:
        with open(os.path.join(build, "CMakeCache.txt"), encoding="utf-8") as handle:
            for line in handle:
                m = re.fullmatch(r"CORVANE_TEST_TIME_SCALE:\w+=(.*)", line.rstrip("\n"))
                if m:
                    return m.group(1)
    except OSError:
        pass
    return None


def problems_in(text, time_scale=None):
    added = [bare(m.group(1)) for m in ADD.finditer(text)]
    environment = {}
    modification = {}
    for m in PROPS.finditer(text):
        name = bare(m.group(1))
        env = ENV.search(m.group(2))
        mod = MODIFICATION.search(m.group(2))
        environment[name] = env.group(1) if env else ""
        modification[name] = mod.group(1) if mod else ""
    found = []
    for name in added:
        entries = environment.get(name, "").split(";")
        scales = [e for e in entries if e.split("=", 1)[0] == "CORVANE_TEST_WAIT_SCALE"]
        if not any(re.fullmatch(r"CORVANE_TEST_WAIT_SCALE=[1-9][0-9]*", e) for e in scales):
            found.append(f"{name}: no CORVANE_TEST_WAIT_SCALE in its environment "
                         "(add it with corvane_test_run)")
        elif len(scales) > 1:
            found.append(f"{name}: CORVANE_TEST_WAIT_SCALE is set {len(scales)} times "
                         f"({', '.join(scales)}); CTest keeps the last")
        elif time_scale is not None and scales[0] != f"CORVANE_TEST_WAIT_SCALE={time_scale}":
            found.append(f"{name}: {scales[0]}, but its time limit carries the scale {time_scale}")
        elif "CORVANE_TEST_WAIT_SCALE" in modification.get(name, ""):
            found.append(f"{name}: its environment changes touch CORVANE_TEST_WAIT_SCALE")
    return added, found


def main(build):
    total = 0
    problems = []
    time_scale = time_scale_of(build)
    for folder, _, names in os.walk(build):
        if "CTestTestfile.cmake" not in names:
            continue
        path = os.path.join(folder, "CTestTestfile.cmake")
        with open(path, encoding="utf-8") as handle:
            added, found = problems_in(handle.read(), time_scale)
        total += len(added)
        problems += found
    if total == 0:
        print(f"no CTest entries found under {build}")
        return 1
    for line in problems:
        print(line)
    print(f"{total} entries read, {len(problems)} without the right wait scale")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
