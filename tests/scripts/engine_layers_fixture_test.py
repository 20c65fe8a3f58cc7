#!/usr/bin/env python3
"""tests/engine_layers.py on a small engine whose dependency records are
Makefile-style .d files: a file saved in Latin-1 (a comment's accented
letter is no UTF-8) is judged as any other, in a folder of the table or in a
new one, and the rest of the small engine, which keeps its layers, is not
named.

    engine_layers_fixture_test.py <source root>
"""
import os
import subprocess
import sys

root = sys.argv[1]
fixture = os.path.join(root, "tests", "scripts", "layers_fixture")
run = subprocess.run([sys.executable, os.path.join(root, "tests", "engine_layers.py"),
                      "--engine", os.path.join(fixture, "engine"), "--guide", os.path.join(fixture, "guide.md"),
                      "--build", os.path.join(fixture, "build")], capture_output=True, text=True)
named = {line.split(": ", 1)[0].split(":")[0] + ": " + line.split(": ", 1)[1].split(" (")[0]
         for line in run.stdout.splitlines() if line.startswith("engine/")}
expected = {
    # Latin-1, new folder, a source of which the build compiles
    "engine/optics/optica.cpp: in no row of the guide's folder table",
    # Latin-1, new folder, a header
    "engine/optics/optica.hpp: in no row of the guide's folder table",
    # Latin-1, a folder of the table, an include the table refuses
    "engine/quantum/carrega.hpp: includes driver/principal.hpp",
}
bad = [f"not named: {e}" for e in sorted(expected - named)] + [f"named: {n}" for n in sorted(named - expected)]
if run.returncode != 1:
    bad.append(f"engine_layers.py returned {run.returncode}, not 1")
if bad:
    print(run.stdout, run.stderr)
    print("\n".join(bad))
    sys.exit(1)
print(f"{len(expected)} breaks of the small engine's layers named, and nothing else")
