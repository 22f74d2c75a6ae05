#!/usr/bin/env python3
"""Checks that the guides name files that exist.

    doc_paths.py [--root DIR]   checks ARCHITECTURE.md and every README.md of the tree
                                (the notes under tests/data excepted)
    doc_paths.py selftest       checks the checker on small documents of its own

A guide names a path in a code span (`Engine/Media/README.md`) or as a link target. What
counts as a path, and how it is found:

  - a span that starts with a top-level folder of the tree (Engine/, Apps/, tests/, tools/,
    bench/, fuzz/, scripts/, cmake/, Resources/, .ci/; a leading "./" is dropped) must
    exist from the top, exactly;
  - another span with a "/" that ends in "/" or in a source file's extension (.h, .cpp,
    .c, .py, .sh, .cmake, .md, .in) must exist below the guide's own folder ("Http/",
    "Tls/README.md");
  - a bare file name with such an extension ("SourceProbe.h") must exist in the guide's
    folder, in the folder of a path named before it on the same line, in Engine/API, or,
    failing those, somewhere in the tree;
  - "*" is a file-name pattern ("Http/HttpClient.*"), "NAME.h/.cpp" names both files, a
    name without an extension stands for its files or the program made from NAME.cpp
    ("bench/xml_bench", "Engine/LinuxDesktop/VelmoraDDB"), and a ":LINE" or "#anchor"
    ending is ignored.

Spans holding blanks, "<", "$", "~", "{", "::" or "://", spans that start with "/", "-" or
"build/" (commands, placeholders, system paths, archive members, URLs, build outputs) and
fenced code blocks are not paths. Exit status 0 when every path exists, 1 otherwise (each
missing one printed as FILE:LINE: PATH).
"""

import fnmatch
import glob
import os
import re
import sys
import tempfile

TOP_FOLDERS = ("Engine", "Apps", "tests", "tools", "bench", "fuzz", "scripts", "cmake", "Resources", ".ci")
SOURCE_EXTENSIONS = (".h", ".cpp", ".c", ".py", ".sh", ".cmake", ".md", ".in")
SKIPPED_DIRS = {".git", "node_modules"}
NOT_A_PATH = re.compile(r"[\s<>$~{}]|::|://")
SPAN = re.compile(r"(?<!`)`([^`\n]+)`(?!`)")
LINK = re.compile(r"\]\(([^)\s]+)\)")


def guides(root):
    """ARCHITECTURE.md and every README.md below root, outside build folders and test data."""
    found = []
    top = os.path.join(root, "ARCHITECTURE.md")
    if os.path.isfile(top):
        found.append(top)
    for folder, dirs, files in os.walk(root):
        rel = os.path.relpath(folder, root)
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS and not (rel == "." and d.startswith("build")))
        # Notes on test data describe where the data came from, not the tree.
        if rel == "tests":
            dirs[:] = [d for d in dirs if d != "data"]
        if "README.md" in files:
            found.append(os.path.join(folder, "README.md"))
    return found


def candidates(text):
    """(line number, path text) of every path a document names, in order."""
    out = []
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        spans = [m.group(1) for m in SPAN.finditer(line)]
        spans += [m.group(1) for m in LINK.finditer(line) if "://" not in m.group(1)]
        for span in spans:
            path = normalise(span)
            if path:
                out.append((number, path))
    return out


def normalise(span):
    """The path a span names, or None when it names none."""
    if NOT_A_PATH.search(span) or span.startswith(("/", "-", "build/")):
        return None
    span = re.sub(r"#.*$", "", span)
    span = re.sub(r":\d+$", "", span)
    if span.startswith("./"):
        span = span[2:]
    if not span:
        return None
    first = span.split("/", 1)[0]
    if "/" in span and first in TOP_FOLDERS:
        return span
    if span.endswith("/") or span.endswith(SOURCE_EXTENSIONS) or span.endswith(".*"):
        return span
    return None


def expand(path):
    """"NAME.h/.cpp" names two files; anything else one."""
    m = re.fullmatch(r"(.*)\.([A-Za-z]+)/\.([A-Za-z]+)", path)
    if m:
        return [f"{m.group(1)}.{m.group(2)}", f"{m.group(1)}.{m.group(3)}"]
    return [path]


def exists(path):
    """The path, a pattern's match, or a name without extension standing for its files
    (NAME.h and NAME.cpp, or the program made from NAME.cpp)."""
    if "*" in path:
        return bool(glob.glob(path))
    if os.path.exists(path):
        return True
    name = os.path.basename(path)
    return "." not in name and bool(name) and bool(glob.glob(glob.escape(path) + ".*"))


class Tree:
    def __init__(self, root):
        self.root = root
        self._names = None

    def anywhere(self, name):
        if self._names is None:
            self._names = set()
            for folder, dirs, files in os.walk(self.root):
                rel = os.path.relpath(folder, self.root)
                dirs[:] = [d for d in dirs if d not in SKIPPED_DIRS and not (rel == "." and d.startswith("build"))]
                self._names.update(files)
        if "*" in name:
            return any(fnmatch.fnmatchcase(n, name) for n in self._names)
        return name in self._names


def missing_paths(document, root, tree=None):
    """(line, path) of every path the document names that does not exist."""
    tree = tree or Tree(root)
    here = os.path.dirname(os.path.abspath(document))
    with open(document, encoding="utf-8") as f:
        text = f.read()
    missing = []
    context_line, context = 0, []
    for number, span in candidates(text):
        if number != context_line:
            context_line, context = number, []
        for path in expand(span):
            first = path.split("/", 1)[0]
            if "/" in path and first in TOP_FOLDERS:
                places = [root]
            elif "/" in path.rstrip("/") or path.endswith("/"):
                places = [here]
            else:
                places = [here] + context + [os.path.join(root, "Engine", "API")]
            found = next((p for p in places if exists(os.path.join(p, path))), None)
            if found is None and "/" not in path and tree.anywhere(path):
                found = root
            if found is None:
                missing.append((number, path))
                continue
            if "/" in path.rstrip("/"):
                folder = os.path.dirname(os.path.join(found, path.rstrip("/")))
                if folder not in context:
                    context.insert(0, folder)
    return missing


def check(root):
    tree = Tree(root)
    failures = 0
    documents = guides(root)
    for document in documents:
        for number, path in missing_paths(document, root, tree):
            print(f"{os.path.relpath(document, root)}:{number}: {path}")
            failures += 1
    if failures:
        print(f"{failures} path(s) named in the guides do not exist")
        return 1
    print(f"every path named in {len(documents)} guides exists")
    return 0


def selftest():
    with tempfile.TemporaryDirectory() as root:
        for rel in ("Engine/API/IThing.h", "Engine/Media/README.md", "Engine/Media/Core/Stage.cpp",
                    "Engine/Media/Core/Stage.h", "Engine/Media/Tls/README.md", "Engine/Common/Base.h",
                    "Engine/Common/Other.h", "tools/deep/where.py"):
            os.makedirs(os.path.dirname(os.path.join(root, rel)), exist_ok=True)
            open(os.path.join(root, rel), "w").close()
        guide = os.path.join(root, "Engine/Media/README.md")
        rows = [
            # (line, whether its paths exist)
            ("`Engine/Media/Core/Stage.cpp` and `Core/Stage.h`", True),
            ("`Core/Stage.*`, `Core/Stage.h/.cpp`, `Tls/`, `./tools/deep/where.py:12`", True),
            ("`Engine/Common/Base.h`, `Other.h` (beside it); `IThing.h`; `where.py`", True),
            ("`settings.xml`, `$XDG_CONFIG_HOME/VelmoraTV`, `build/asan/x.cpp`, `a.zip::b.h`", True),
            ("`/etc/hosts`, `application/octet-stream`, `run.sh FILE`, `Engine/Media/<family>`", True),
            ("[the stage](Core/Stage.cpp), [a site](https://example.com/x.h)", True),
            ("`Engine/`, `tools/deep/where` (its program), `Engine/Common/Base` (its files)", True),
            ("`Engine/Media/Core/Gone.cpp`", False),
            ("`Engine/Media/Gone/`", False),
            ("`Core/Gone.h`", False),
            ("`Gone.h`", False),
            ("`Core/Stage.h/.c`", False),
            ("`Engine/Media/Core/Gone.*`", False),
            ("[gone](Core/Gone.cpp)", False),
            ("`tools/deep/gone`", False),
        ]
        with open(guide, "w", encoding="utf-8") as f:
            f.write("# Guide\n")
            for text, _ in rows:
                f.write(text + "\n")
            f.write("```\n`Engine/Fenced/Away.cpp`\n```\n")
        missing = {line for line, _ in missing_paths(guide, root)}
        wrong = 0
        for index, (text, present) in enumerate(rows):
            line = index + 2
            if (line in missing) == present:
                print(f"selftest: {'flagged' if present else 'passed'} wrongly: {text}")
                wrong += 1
        if wrong:
            return 1
    print("selftest: ok")
    return 0


def main(argv):
    if argv[1:] == ["selftest"]:
        return selftest()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if len(argv) == 3 and argv[1] == "--root":
        root = os.path.abspath(argv[2])
    elif len(argv) != 1:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    return check(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
