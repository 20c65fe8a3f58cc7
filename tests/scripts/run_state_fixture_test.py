#!/usr/bin/env python3
"""scripts/run-state on a small source tree: a header's static of internal
linkage is one copy per including source, so a reset cannot clear it and the
check fails on it, however a clearing names it; the header's statics of one
copy for the program, and a source's own, stay accounted for by the clearing.
A block of common/blocks is reset_blocks()'s; one declared elsewhere is run
state that nothing clears.

    run_state_fixture_test.py <source root>
"""
import os
import re
import subprocess
import sys

root = sys.argv[1]
fixture = os.path.join(root, "tests", "scripts", "run_state_fixture")
run = subprocess.run([sys.executable, os.path.join(root, "scripts", "run-state"), "--root", fixture,
                      "--check-doc", os.path.join(fixture, "guide.md")], capture_output=True, text=True)
refused = {}
for name, why in re.findall(r"^engine/\S+:\d+: (\w+): (.*)$", run.stdout, re.M):
    refused[name] = "one copy per source" if why.startswith("a header's static of internal linkage") else \
        "not cleared" if why.startswith("neither cleared") else why
# name -> why the check refuses it (None: accounted for)
cases = {
    "avisos_anonims": "one copy per source",
    "suma_anonima": "one copy per source",
    "avisos_estatics": "one copy per source",
    "avisos_compartits": None,
    "avisos_del_fil": None,
    "avisos_propis": None,
    "recomptes": None,
    "perdues": "not cleared",
}
bad = [f"{n}: {refused.get(n) or 'accounted for'}, expected {want or 'accounted for'}"
       for n, want in cases.items() if refused.get(n) != want]
bad += [f"{n}: refused ({why}), no case of the test" for n, why in refused.items() if n not in cases]
if run.returncode != 1:
    bad.append(f"run-state --check-doc returned {run.returncode}, not 1")
if bad:
    print(run.stdout, run.stderr)
    print("\n".join(bad))
    sys.exit(1)
print(f"{len(cases)} statics of a header and a source judged as expected")
