#!/usr/bin/env python3
"""scripts/block-writers on a small engine (tests/scripts/block_writers_fixture)
whose one source writes a block through views of it, a line each, and then
only reads another member through the const forms of the same views: each
writing line is named with how it writes, and no reading line.

    block_writers_views_test.py <source root>
"""
import os
import re
import subprocess
import sys

root = sys.argv[1]
run = subprocess.run([sys.executable, os.path.join(root, "scripts", "block-writers"), "--root",
                      os.path.join(root, "tests", "scripts", "block_writers_fixture"), "--why"],
                     capture_output=True, text=True)
found = {int(n): kind for n, kind in re.findall(r"^\s+results/vistes\.cpp:(\d+) (.+)$", run.stdout, re.M)}
# line of vistes.cpp -> how it writes
expected = {
    15: "non-const reference (decltype(auto))",  # decltype(auto) e = (energia.epquan)
    16: "viewed through a non-const std::span",  # std::span<double> a(....data(), n)
    17: "viewed through a non-const std::span",  # std::span<double> b{....data(), 4}
    18: "viewed through a non-const std::span",  # std::span c(energia.epquan)
    19: "non-const pointer (auto)",  # auto it = std::begin(...)
    20: "non-const pointer",  # double* p = std::data(...)
    21: "const_cast to non-const",
    22: "passed to ref",  # std::ref
    23: "passed by reference to omple",  # .data() where the function takes double*
}
bad = [f"line {n}: {found.get(n, 'not named')}, expected {k}" for n, k in expected.items() if found.get(n) != k]
bad += [f"line {n}: named ({k}), but it only reads" for n, k in found.items() if n not in expected]
if run.returncode != 0 or bad:
    print(run.stdout, run.stderr)
    print("\n".join(bad))
    sys.exit(1)
print(f"{len(expected)} writes through views named, and no read")
