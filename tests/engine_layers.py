#!/usr/bin/env python3
"""The engine's folders are layers that include one way. The developer guide
(docs/developer.md, "Layers") states them in two tables: "| Folder | Includes |"
gives each folder (or file at engine/'s top) the folders it may include, and
the folders it may include only where the second table, "| Source | Includes |",
lists that source and that header, each for the reason given there.

What the compiler read is taken from the build's own dependency output, the
depfiles it writes for every object (`ninja -t deps` under Ninja, the `.d`
files otherwise), so an include through a macro, an included fragment of any
suffix and a new folder are seen as the compiler saw them. Fails on:
  - a file under engine/ in a folder (or at the top) the folder table lacks;
  - an engine source with no dependency record in the build (build it first);
  - a file the compiler read for a source that no include line of the text
    leads to (an include through a macro, a path the scan does not resolve):
    it is named, so the layers below are never judged on less than the
    compiler read;
  - a source that reads, directly or through any header, a file of a folder
    that no chain of the folder table's rows leads to from its own;
  - an include line between two folders that the folder table allows only
    through the source table, for a source and header that table lacks;
  - a pair of the source table no include uses any more.

    tests/engine_layers.py --engine engine --guide docs/developer.md --build build/release
"""
import argparse
import glob
import os
import re
import subprocess
import sys

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*[<"]([^">]+)[">]', re.M)


def blank_comments(text):
    """Block and line comments become spaces (an include inside one is no include)."""
    text = re.sub(r"/\*.*?\*/", lambda m: re.sub(r"[^\n]", " ", m.group(0)), text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def table(lines, head):
    rows, inside = [], False
    for line in lines:
        if line.startswith(head):
            inside = True
            continue
        if inside:
            if not line.startswith("|"):
                break
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if set(cells[0]) <= set("-: "):
                continue
            rows.append(cells)
    return rows


def read_guide(path):
    lines = open(path, encoding="utf-8").read().splitlines()
    folders = {}
    for cells in table(lines, "| Folder | Includes |"):
        names = re.findall(r"`([\w./]+)`", cells[0])
        allowed = set(re.findall(r"`(\w+)`", cells[1]))
        listed = set(re.findall(r"`(\w+)`", cells[2])) if len(cells) > 2 else set()
        for n in names:
            folders[n] = (allowed, listed)
    if not folders:
        sys.exit(f"no table \"| Folder | Includes |\" in {path}")
    pairs = set()
    for cells in table(lines, "| Source | Includes |"):
        sources = re.findall(r"`([\w]+/[\w.]+)`", cells[0])
        headers = re.findall(r"`([\w]+/[\w.]+)`", cells[1])
        if not sources or not headers:
            sys.exit(f"the guide's source table has a line without a source or a header: {'|'.join(cells)}")
        for s in sources:
            for h in headers:
                pairs.add((s, h))
    if not pairs:
        sys.exit(f"no table \"| Source | Includes |\" in {path}")
    return folders, pairs


def layer_of(rel):
    """The folder table's row a file belongs to: its first folder, or the file itself at the top."""
    return rel.split("/")[0]


def text_edges(engine):
    """Every file under engine/ (its CMakeLists.txt aside) -> the engine files its include lines name."""
    edges = {}
    for d, _, fs in os.walk(engine):
        for f in sorted(fs):
            p = os.path.join(d, f)
            rel = os.path.relpath(p, engine).replace(os.sep, "/")
            if f == "CMakeLists.txt":
                continue
            # A byte that is no UTF-8 (a comment saved in Latin-1) costs the
            # file none of its include lines.
            text = blank_comments(open(p, encoding="utf-8", errors="replace").read())
            out = {}
            for m in INCLUDE.finditer(text):
                inc = m.group(1)
                # Beside the file first, else under engine/, `..` followed.
                for base in (d, engine):
                    target = os.path.normpath(os.path.join(base, inc))
                    if os.path.isfile(target):
                        break
                else:
                    continue
                t = os.path.relpath(target, engine).replace(os.sep, "/")
                if not t.startswith(".."):
                    line = text.count("\n", 0, m.start()) + 1
                    out.setdefault(t, line)
            edges[rel] = out
    return edges


def closure(edges, start):
    seen, todo = set(), [start]
    while todo:
        f = todo.pop()
        for t in edges.get(f, {}):
            if t not in seen:
                seen.add(t)
                todo.append(t)
    seen.discard(start)
    return seen


def reachable(folders, start):
    """The folders a folder's sources may read through any chain of includes the
    table allows (a listed sideways header brings what its own folder may include)."""
    seen, todo = {start}, [start]
    while todo:
        allowed, listed = folders.get(todo.pop(), (set(), set()))
        for f in allowed | listed:
            if f not in seen:
                seen.add(f)
                todo.append(f)
    return seen


def compiler_deps(build, engine, make_program):
    """Engine source -> the engine files the compiler read for its object."""
    records = []  # (list of dependency paths, base folder they are relative to)
    if os.path.exists(os.path.join(build, "build.ninja")):
        out = subprocess.run([make_program or "ninja", "-C", build, "-t", "deps"], capture_output=True, text=True,
                             check=True).stdout
        cur = None
        for line in out.splitlines():
            if line and not line.startswith(" "):
                cur = []
                records.append((cur, build))
            elif line.strip() and cur is not None:
                cur.append(line.strip())
    else:
        for d in glob.glob(os.path.join(build, "**", "*.d"), recursive=True):
            text = open(d, encoding="utf-8", errors="replace").read().replace("\\\n", " ")
            if ":" not in text:
                continue
            deps = text.split(":", 1)[1].split()
            # The compiler ran in the folder that holds the target's CMakeFiles.
            base = d.split(os.sep + "CMakeFiles" + os.sep)[0] if os.sep + "CMakeFiles" + os.sep in d else build
            records.append((deps, base))
    engine = os.path.realpath(engine)
    result = {}
    for deps, base in records:
        files = []
        for p in deps:
            a = os.path.realpath(os.path.join(base, p))
            if a.startswith(engine + os.sep):
                files.append(os.path.relpath(a, engine).replace(os.sep, "/"))
        # The first dependency is the object's own source.
        if files and deps and os.path.realpath(os.path.join(base, deps[0])).startswith(engine + os.sep):
            result.setdefault(files[0], set()).update(files[1:])
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--engine", required=True)
    ap.add_argument("--guide", required=True)
    ap.add_argument("--build", required=True, help="the build folder whose objects' dependencies are read")
    ap.add_argument("--make-program", help="the build's ninja")
    a = ap.parse_args()
    engine = os.path.realpath(a.engine)
    folders, pairs = read_guide(a.guide)
    edges = text_edges(engine)
    deps = compiler_deps(a.build, engine, a.make_program)
    bad = []

    for rel in sorted(set(edges) | set(deps)):
        if layer_of(rel) not in folders:
            bad.append(f"engine/{rel}: in no row of the guide's folder table (\"| Folder | Includes |\"): "
                       f"place {layer_of(rel)} there")

    for rel in sorted(r for r in edges if r.endswith((".cpp", ".cc", ".cxx"))):
        if rel not in deps:
            bad.append(f"engine/{rel}: no dependency record in {a.build}: build it first")

    for src in sorted(deps):
        row = folders.get(layer_of(src))
        if row is None:
            continue
        unseen = sorted(deps[src] - closure(edges, src))
        for f in unseen:
            bad.append(f"engine/{src}: the compiler reads engine/{f}, which no include line leads to "
                       f"(an include through a macro?); spell the include out")
        reach = reachable(folders, layer_of(src))
        for f in sorted(deps[src]):
            to = layer_of(f)
            if to not in reach:
                bad.append(f"engine/{src}: reads engine/{f} ({layer_of(src)} -> {to}: no chain of the "
                           f"guide's folder table leads there)")

    used = set()
    for rel in sorted(edges):
        row = folders.get(layer_of(rel))
        if row is None:
            continue
        allowed, listed = row
        for t, line in sorted(edges[rel].items()):
            frm, to = layer_of(rel), layer_of(t)
            if frm == to or to in allowed:
                continue
            if to in listed and (rel, t) in pairs:
                used.add((rel, t))
            elif to in listed:
                bad.append(f"engine/{rel}:{line}: includes {t} ({frm} -> {to}: not listed for this source and "
                           f"header in docs/developer.md, \"Layers\")")
            else:
                bad.append(f"engine/{rel}:{line}: includes {t} ({frm} -> {to}: not allowed by the guide's "
                           f"folder table)")
    for s, h in sorted(pairs - used):
        bad.append(f"{s}>{h}: listed in docs/developer.md, but no include uses it any more; strike it there")

    for b in bad:
        print(b)
    if bad:
        print(f"{len(bad)} include(s) or direction(s) break the engine's layers", file=sys.stderr)
        return 1
    print(f"the includes of {len(edges)} engine files and the headers the compiler read for {len(deps)} "
          f"objects keep the guide's layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
