#!/usr/bin/env python3
"""Collect every interface id named in a folder of Markdown documents and print the table.

Usage: tools/gids.py INPUT_DIR [--header OUT.h]

INPUT_DIR holds the documents (*.md) that describe the interfaces; the table goes to
standard output and, with --header, the C++ header to OUT.h.

An id is read where a document gives its number: table rows "| `GID_X` | N |" and
"| `IX` | N |" (in any column),
"`GID_X` = N", "`GID_X` (N)", "`GID_X` (id N)", "`IX` (id N)", "`IX` (N)",
"interface `IX`, id N", "implementing `IX`, N)", "`IX` object created by interface id (N)"
and "and N, `IX`)". Names that appear without a number get
numbers of their own above every given one, in name order, so that the header still declares them.
Where the documents give one interface two numbers, the number given in the most
sections that describe the interface wins (the section that specifies an interface
names it repeatedly; a neighbouring section names it once); every such case is
printed on standard error.
"""
import collections, glob, os, re, sys

ID_NAME = r'(?:GID_)?I[A-Z]\w*'
PATTERNS = [
    re.compile(r'`(GID_\w+)`\s*\|\s*(\d+)\s*\|'),
    # A table row naming the interface in any column, its number in the next one
    # ("| 3 | `CreateEvent_X()` | `IVelmoraMediaEvent_X` | 431 |").
    re.compile(r'\|\s*`(' + ID_NAME + r')`\s*\|\s*(\d+)\s*\|'),
    re.compile(r'`(GID_\w+)`\s*=\s*(\d+)\b'),
    re.compile(r'`(' + ID_NAME + r')`\s*\((?:(?:interface )?id\s+)?(\d+)(?:[);]|,(?!\s*\d))'),
    re.compile(r'interface `(' + ID_NAME + r')`,\s*id\s+(\d+)\b'),
    re.compile(r'`(' + ID_NAME + r')`,\s*(?:interface )?id\s+(\d+)\b'),
    re.compile(r'`(GID_\w+)`,?\s+(?:id|value)\s+(\d+)\b'),
    re.compile(r'implementing `(' + ID_NAME + r')`,\s*(\d+)\)'),
    re.compile(r'`(' + ID_NAME + r')` object created by interface id \((\d+)\)'),
    # A table row of a reference field described by its id ("| `IX` reference | the
    # destination's facet with id N |").
    re.compile(r'`(' + ID_NAME + r')` reference\s*\|[^|]*\bid (\d+)\b'),
]
# A main facet with the ids it answers ("`IX` (main; 1, N)"), also on lines skipped below.
ALWAYS = [re.compile(r'`(' + ID_NAME + r')`\s*\(main; 1, (\d+)\)')]
# The number before the name: "answering also 1, 205 and 671, `IX`)".
# A list of ids each followed by its name: "answers to ...: 476 `IX`, 678 `IY`".
REVERSED = [re.compile(r'\band (\d+), `(' + ID_NAME + r')`\)'),
            re.compile(r'(?:answers to in `QueryInterfaceID`: |, )(\d+) `(' + ID_NAME + r')`'),
            re.compile(r'(?:[:,]|\band) (\d+) `(' + ID_NAME + r')`')]
# Lines that count implementations per id ("`GID_X` (6)") give no id numbers.
SKIP_LINE = re.compile(r'more than one implementation|implementations of an id')


def collect(input_dir):
    found = collections.defaultdict(lambda: collections.defaultdict(set))
    named = set()
    for path in sorted(glob.glob(os.path.join(input_dir, '*.md'))):
        section = os.path.basename(path)
        for line in open(path, encoding='utf-8'):
            # A numbered section heading ("# Word 3.12: title") starts a section.
            m = re.match(r'# \w+ (\d[\w.]*):', line)
            if m:
                section = m.group(1)
            named.update(re.findall(r'`(GID_\w+)`', line))
            pats = [(p, 1, 2) for p in ALWAYS]
            if not SKIP_LINE.search(line):
                pats += [(p, 1, 2) for p in PATTERNS] + [(p, 2, 1) for p in REVERSED]
            for pat, name_group, number_group in pats:
                for m in pat.finditer(line):
                    name = m.group(name_group)
                    if not name.startswith('GID_'):
                        name = 'GID_' + name
                    found[name][int(m.group(number_group))].add(section)
    return found, named


def resolve(found, named):
    table, conflicts = {}, []
    for name, numbers in found.items():
        if len(numbers) == 1:
            table[name] = next(iter(numbers))
            continue
        def weight(n):
            own = [s for s in numbers[n] if not s.startswith('0.')]
            return (len(own), len(numbers[n]), -n)
        best = max(numbers, key=weight)
        table[name] = best
        conflicts.append((name, {n: sorted(numbers[n]) for n in numbers}, best))
    # Names given without a number anywhere.
    nxt = max(table.values()) + 1
    unnumbered = sorted(n for n in named if n not in table)
    for name in unnumbered:
        table[name] = nxt
        nxt += 1
    return table, conflicts, unnumbered


def main():
    args = sys.argv[1:]
    header = None
    if '--header' in args:
        i = args.index('--header')
        header = args[i + 1]
        del args[i:i + 2]
    if len(args) != 1 or not os.path.isdir(args[0]):
        print(__doc__.split('\n\n')[1], file=sys.stderr)
        return 2
    found, named = collect(args[0])
    table, conflicts, unnumbered = resolve(found, named)
    for name, numbers, best in conflicts:
        print(f'conflict: {name} {numbers} -> {best}', file=sys.stderr)
    by_number = collections.defaultdict(list)
    for name, n in table.items():
        by_number[n].append(name)
    for n, names in sorted(by_number.items()):
        if len(names) > 1:
            print(f'shared number {n}: {", ".join(sorted(names))}', file=sys.stderr)
    rows = sorted(table.items(), key=lambda kv: (kv[1], kv[0]))
    for name, n in rows:
        print(f'{n:6d}  {name}{"  (no number given)" if name in unnumbered else ""}')
    if header:
        with open(header, 'w') as out:
            out.write('// Interface ids of the engine: one 32-bit number per interface, all distinct.\n')
            out.write('// Generated by tools/gids.py; rerun it rather than editing by hand.\n')
            out.write('// Ids marked "assigned" are named by callers that never depend on the value.\n')
            out.write('#pragma once\n\n#include <cstdint>\n\n')
            out.write('#define VELMORA_GID_LIST(X) \\\n')
            for name, n in rows:
                mark = ' /* assigned */' if name in unnumbered else ''
                out.write(f'  X({name}, {n}){mark} \\\n')
            out.write('\n\n')
            out.write('#define VELMORA_GID_DECLARE(name, value) inline constexpr uint32_t name = value;\n')
            out.write('VELMORA_GID_LIST(VELMORA_GID_DECLARE)\n#undef VELMORA_GID_DECLARE\n')
    return 0


if __name__ == '__main__':
    sys.exit(main())
