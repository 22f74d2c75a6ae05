#!/usr/bin/env python3
"""Checks that tests name the machine's own host names only through the requirement helper.

    machine_names.py [--root DIR]   checks every C++ source and header under DIR/tests
    machine_names.py selftest       checks the checker on small sources of its own

A name such as "localhost" resolves only where the machine's hosts file says so (a fresh
root made by debootstrap has none). A test that writes one in a string literal, or asks
the machine for its own name (gethostname), must say so first with
VELMORA_REQUIRE_LOCALHOST() (tests/support/MachineRequirements.h), in the body of the
same TEST, before the name: then it is skipped with its reason on a workstation that
lacks the name and fails under CI. A name outside a test's body (a helper, a fixture, a
table at file level) is refused too: pass it in from the test that checked it.

Comments are not code: a name in a comment is fine. Exit status 0 when every use is
covered, 1 otherwise (each one printed as FILE:LINE: what).
"""

import os
import re
import sys
import tempfile

MACHINE_NAME = re.compile(r"(?i)(?<![\w.-])(localhost(\.localdomain)?|ip6-localhost|ip6-loopback)(?![\w-])")
OWN_NAME_CALL = re.compile(r"\bgethostname\s*\(")
TEST_START = re.compile(r"\b(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(")
REQUIREMENT = "VELMORA_REQUIRE_LOCALHOST"
HELPER = os.path.join("tests", "support", "MachineRequirements.h")
EXTENSIONS = (".cpp", ".h", ".cc", ".hpp")


RAW_PREFIX = re.compile(r"(u8|u|U|L)?")


def identifier_before(text, i):
    """The identifier characters just before position i (a raw string's prefix, or a name)."""
    j = i
    while j and (text[j - 1].isalnum() or text[j - 1] == "_"):
        j -= 1
    return text[j:i]


def tokens(text):
    """Splits C++ text into (kind, start, end) of 'code', 'string' and 'comment' runs."""
    out, i, n, code_from = [], 0, len(text), 0

    def flush(upto):
        if upto > code_from:
            out.append(("code", code_from, upto))

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            flush(i)
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(("comment", i, end))
            i = code_from = end
        elif text.startswith("/*", i):
            flush(i)
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(("comment", i, end))
            i = code_from = end
        elif c == "R" and text.startswith('R"', i) and RAW_PREFIX.fullmatch(identifier_before(text, i)):
            flush(i)
            open_paren = text.find("(", i + 2)
            delim = text[i + 2:open_paren]
            end = text.find(")" + delim + '"', open_paren)
            end = n if end < 0 else end + len(delim) + 2
            out.append(("string", i, end))
            i = code_from = end
        elif c == '"' or (c == "'" and not (i and text[i - 1].isalnum())):
            flush(i)
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(("string" if c == '"' else "char", i, end))
            i = code_from = end
        else:
            i += 1
    flush(n)
    return out


def matching(text, code_at, k, opening, closing):
    """The index of the bracket in code that closes the one at k (len(text) if none)."""
    depth = 0
    while k < len(text):
        if code_at.get(k):
            if text[k] == opening:
                depth += 1
            elif text[k] == closing:
                depth -= 1
                if depth == 0:
                    break
        k += 1
    return k


def test_bodies(text, toks):
    """(start, end) of each TEST's body (its braces), found in the code runs."""
    code_at = {}
    for kind, s, e in toks:
        if kind == "code":
            for k in range(s, e):
                code_at[k] = True
    bodies = []
    for m in TEST_START.finditer(text):
        if not code_at.get(m.start()):
            continue
        # The body is the first brace block after the macro's closing parenthesis.
        k = matching(text, code_at, m.end() - 1, "(", ")")
        while k < len(text) and not (code_at.get(k) and text[k] == "{"):
            k += 1
        start = k
        k = matching(text, code_at, k, "{", "}")
        bodies.append((start, k + 1))
    return bodies


def problems(path, text):
    toks = tokens(text)
    bodies = test_bodies(text, toks)
    line_of = lambda pos: text.count("\n", 0, pos) + 1
    found = []
    uses = []
    for kind, s, e in toks:
        if kind == "string":
            for m in MACHINE_NAME.finditer(text, s, e):
                uses.append((m.start(), '"%s"' % m.group(1)))
        elif kind == "code":
            for m in OWN_NAME_CALL.finditer(text, s, e):
                uses.append((m.start(), "gethostname()"))
    for pos, what in uses:
        body = next(((b, e) for b, e in bodies if b <= pos < e), None)
        if body is None:
            found.append("%s:%d: %s outside a test's body; name it in the test, after %s()"
                         % (path, line_of(pos), what, REQUIREMENT))
            continue
        required = [k for k, s, e in toks
                    if k == "code" and s < pos and e > body[0] and REQUIREMENT in text[max(s, body[0]):min(e, pos)]]
        if not required:
            found.append("%s:%d: %s in a test that does not call %s() before it"
                         % (path, line_of(pos), what, REQUIREMENT))
    return found


def check(root):
    found = []
    tests = os.path.join(root, "tests")
    for folder, dirs, files in os.walk(tests):
        dirs[:] = sorted(d for d in dirs if d != "data")
        for name in sorted(files):
            if not name.endswith(EXTENSIONS):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if rel == HELPER:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                found += problems(rel, f.read())
    return found


SELFTEST = [
    # (source, number of problems)
    ('TEST(A, B) {\n  VELMORA_REQUIRE_LOCALHOST();\n  Connect("localhost", 1);\n}\n', 0),
    ('TEST(A, B) {\n  Connect("localhost", 1);\n}\n', 1),
    ('TEST(A, B) {\n  Connect(u"http://LOCALHOST:80/x", 1);\n  VELMORA_REQUIRE_LOCALHOST();\n}\n', 1),
    ('TEST_F(A, B) {\n  VELMORA_REQUIRE_LOCALHOST();\n  char n[64]; gethostname(n, 64);\n}\n', 0),
    ('TEST(A, B) {\n  char n[64];\n  gethostname(n, 64);\n}\n', 1),
    ('// "localhost" in a comment\nTEST(A, B) { /* localhost */ Connect("127.0.0.1"); }\n', 0),
    ('static const char* kUrl = "https://localhost:1/";\nTEST(A, B) { VELMORA_REQUIRE_LOCALHOST(); }\n', 1),
    ('TEST(A, B) {\n  VELMORA_REQUIRE_LOCALHOST();\n  auto x = R"(localhost)";\n}\nTEST(A, C) {\n  Connect("localhost");\n}\n', 1),
    ('TEST(A, B) { auto s = "the-localhost-thing"; auto t = "mylocalhost.example"; }\n', 0),
    ('TEST(A, B) { auto s = "ip6-localhost"; }\n', 1),
    ('TEST(A, B) { char c = \'"\'; VELMORA_REQUIRE_LOCALHOST(); Connect("localhost"); }\n', 0),
    ('TEST(A, B) { // VELMORA_REQUIRE_LOCALHOST();\n  Connect("localhost"); }\n', 1),
    ('TEST_P(A, B) {\n  if (x) { y(); }\n}\nvoid Helper() { Connect("localhost"); }\n', 1),
]


def selftest():
    bad = 0
    for source, want in SELFTEST:
        got = problems("t.cpp", source)
        if len(got) != want:
            bad += 1
            print("selftest: %d problem(s) where %d expected in:\n%s%s" % (len(got), want, source, "\n".join(got)))
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "tests", "support"))
        os.makedirs(os.path.join(root, "tests", "data"))
        open(os.path.join(root, HELPER), "w").write('getaddrinfo("localhost", 0, 0, 0);\n')
        open(os.path.join(root, "tests", "data", "x.cpp"), "w").write('TEST(A, B) { f("localhost"); }\n')
        open(os.path.join(root, "tests", "a_test.cpp"), "w").write('TEST(A, B) { f("localhost"); }\n')
        if len(check(root)) != 1:
            bad += 1
            print("selftest: the tree walk should find one problem:", check(root))
    print("selftest: %s" % ("failed" if bad else "passed"))
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ["selftest"]:
        return selftest()
    root = sys.argv[sys.argv.index("--root") + 1] if "--root" in sys.argv else os.path.dirname(
        os.path.dirname(os.path.abspath(__file__)))
    found = check(root)
    for line in found:
        print(line)
    if found:
        print("%d use(s) of the machine's own names without %s() (tests/support/MachineRequirements.h)"
              % (len(found), REQUIREMENT))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
