#!/usr/bin/env python3
"""Groups the C++ sources of each target into unity batches and writes the batch files.

Usage: unity_batches.py LIST OUT_DIR BATCH SKIP_FILE
LIST holds "target<TAB>path" lines (paths from the repository root). For every target
with two or more sources the script writes OUT_DIR/<target>_<n>.cpp, each including up to
BATCH of its sources, and prints "target<TAB>batch file<TAB>path" for every source placed
in one. A batch file is rewritten only when its text changes, so that a re-run of CMake
does not make ninja or ccache compile it again.

Two sources that define the same file-local name (an anonymous-namespace or static helper,
a file-scope class, a macro) cannot share a batch: the script reads such names from each
source, roughly, and puts the two in different batches. SKIP_FILE names what the rough
reading misses: a line "a.cpp" keeps a source out of every batch, "a.cpp | b.cpp" keeps
the two apart; text after '#' is the reason.
"""
import os
import re
import sys

KIND = re.compile(r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]?\s*$|"
                  r"^(?:template\s*<.*>\s*)?(?:struct|class|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]")
USING = re.compile(r"^using\s+(\w+)\s*=")
DEFINE = re.compile(r"^#\s*define\s+(\w+)")
UNDEF = re.compile(r"^#\s*undef\s+(\w+)")
# The name declared by a line at file scope: the last word before '(', '=', '[', '{' or ';'.
DECL = re.compile(r"^(?!return\b|if\b|for\b|while\b|switch\b|case\b|default\b|namespace\b|TEST|#|//|/\*|\*|\}|extern\b|using\b)"
                  r"[\w:<>,\*&\s]*?\b([A-Za-z_]\w*)\s*(?:\(|=|\[|\{|;)")


INCLUDE = re.compile(r'^#\s*include\s+"([^"]+)"')


def local_names(path, header=False):
    """The names a file defines at file scope that another source of a batch could define
    again (for a header: its inline helpers, constants and classes)."""
    names = set()
    anon = 0
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
    except OSError:
        return names
    undefs = set()
    for line in lines:
        m = UNDEF.match(line)
        if m:
            undefs.add(m.group(1))
    for line in lines:
        m = DEFINE.match(line)
        if m:
            if m.group(1) not in undefs:
                names.add("#" + m.group(1))
            continue
        if re.match(r"^namespace\s*\{", line):
            anon += 1
            continue
        if anon and line.startswith("}") and "namespace" in line:
            anon -= 1
            continue
        if not line or line[0].isspace():
            continue
        m = KIND.match(line)
        if m:
            names.add(m.group(1) or m.group(2))
            continue
        m = USING.match(line)
        if m:
            names.add(m.group(1))
            continue
        if anon or line.startswith(("static ", "constexpr ", "const ")) or (header and line.startswith("inline ")):
            m = DECL.match(line)
            if m and line[max(0, m.start(1) - 2):m.start(1)] != "::":
                names.add(m.group(1))
    return names


HEADER_NAMES = {}


def header_names(path, root):
    """The names of the repository headers a source includes itself."""
    names = set()
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            includes = [m.group(1) for m in map(INCLUDE.match, f) if m]
    except OSError:
        return names
    for inc in includes:
        for candidate in (os.path.join(os.path.dirname(path), inc), os.path.join(root, inc)):
            if os.path.isfile(candidate):
                candidate = os.path.normpath(candidate)
                if candidate not in HEADER_NAMES:
                    HEADER_NAMES[candidate] = local_names(candidate, header=True)
                names |= HEADER_NAMES[candidate]
                break
    return names


def main():
    list_file, out_dir, batch, skip_file = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    skipped = set()
    apart = set()
    with open(skip_file) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = [p.strip() for p in line.split("|")]
            if len(parts) == 1:
                skipped.add(parts[0])
            else:
                apart.add(frozenset(parts))
    targets = {}
    with open(list_file) as f:
        for line in f:
            target, path = line.rstrip("\n").split("\t")
            if path not in skipped:
                targets.setdefault(target, []).append(path)
    os.makedirs(out_dir, exist_ok=True)
    out = []
    for target, paths in targets.items():
        if len(paths) < 2:
            continue
        # A source clashes with a batch when a name it defines is defined by a member or by a
        # header a member includes, or the other way round.
        batches = []  # [paths, names defined, names from headers]
        for p in paths:
            own = local_names(os.path.join(root, p))
            seen = header_names(os.path.join(root, p), root)
            for b in batches:
                if (len(b[0]) < batch and not (own & (b[1] | b[2])) and not (seen & b[1])
                        and not any(frozenset((p, q)) in apart for q in b[0])):
                    b[0].append(p)
                    b[1] |= own
                    b[2] |= seen
                    break
            else:
                batches.append([[p], set(own), set(seen)])
        for i, (members, _, _) in enumerate(batches):
            if len(members) < 2:
                continue  # a batch of one is the source itself
            file_name = os.path.join(out_dir, f"{target}_{i}.cpp")
            text = "".join(f'#include "{p}"\n' for p in members)
            try:
                with open(file_name) as f:
                    same = f.read() == text
            except OSError:
                same = False
            if not same:
                with open(file_name, "w") as f:
                    f.write(text)
            for p in members:
                out.append(f"{target}\t{file_name}\t{p}")
    print("\n".join(out))


if __name__ == "__main__":
    main()
