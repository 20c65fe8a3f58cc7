#!/usr/bin/env python3
"""scripts/run-state on a small source tree: a header's static of internal
linkage is one copy per including source, so a reset cannot clear it and the
check fails on it, however a clearing names it; the header's statics of one
copy for the program, and a source's own, stay accounted for by the clearing.

    run_state_header_static_test.py <source root>
"""
import os
import re
import subprocess
import sys

root = sys.argv[1]
fixture = os.path.join(root, "tests", "scripts", "run_state_fixture")
run = subprocess.run([sys.executable, os.path.join(root, "scripts", "run-state"), "--root", fixture,
                      "--check-doc", os.path.join(fixture, "guide.md")], capture_output=True, text=True)
flagged = set(re.findall(r"^engine/common/comptadors\.hpp:\d+: (\w+): a header's static of internal linkage",
                         run.stdout, re.M))
# name -> whether the check must refuse it
cases = {
    "avisos_anonims": True,
    "suma_anonima": True,
    "avisos_estatics": True,
    "avisos_compartits": False,
    "avisos_del_fil": False,
    "avisos_propis": False,
}
bad = [f"{n}: {'not refused' if want else 'refused'}" for n, want in cases.items() if (n in flagged) != want]
if run.returncode != 1:
    bad.append(f"run-state --check-doc returned {run.returncode}, not 1")
if bad or re.search(r"neither cleared", run.stdout):
    print(run.stdout, run.stderr)
    print("\n".join(bad))
    sys.exit(1)
print(f"{len(cases)} statics of a header and a source judged as expected")
