#!/usr/bin/env python3
"""Makes a corpus of XML documents and, for each, the tree our reader must build.

For every document NAME.xml the script writes NAME.tree: the tree as Python's
xml.etree reads the same bytes, with the engine reader's white-space folding
applied (see dump_tree). Documents are random trees with attributes in both
quote styles, the five named references and numeric character references,
comments beside white space, declarations
or none, byte-order marks or none, in UTF-8, UTF-16LE and UTF-16BE.

    tools/xml_corpus.py OUTDIR [--count N] [--seed S]
    tools/xml_corpus.py --dump FILE.xml     print the tree text of one file

Tree text, one node per line (UTF-8; backslash escapes \\\\ \\n \\r \\t, and \\uXXXX for
other units below 32 or above 126, non-BMP characters as two surrogates):
    <NAME          start of an element
    @NAME=VALUE    an attribute, in document order
    #TEXT          a text node
    >              end of the element
"""
import argparse
import os
import random
import sys
import xml.etree.ElementTree as ET

WHITE = "\t\n\r \x85\u2028\u2029"


def fold(text):
    """The reader's folding: leading white dropped, runs become one space."""
    out = []
    white = True  # leading white space is dropped
    for ch in text:
        if ch in WHITE:
            if not white:
                out.append(" ")
            white = True
        else:
            out.append(ch)
            white = False
    return "".join(out)


def esc(text):
    out = []
    for ch in text:
        o = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\r":
            out.append("\\r")
        elif ch == "\t":
            out.append("\\t")
        elif 32 <= o < 127:
            out.append(ch)
        elif o > 0xFFFF:
            v = o - 0x10000
            out.append("\\u%04X\\u%04X" % (0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF)))
        else:
            out.append("\\u%04X" % o)
    return "".join(out)


def dump_tree(root):
    lines = []

    def walk(el):
        lines.append("<" + esc(el.tag))
        for k, v in el.attrib.items():
            lines.append("@" + esc(k) + "=" + esc(fold(v)))
        texts = [el.text]
        for child in el:
            texts.append(child.tail)
        if el.text and fold(el.text):
            lines.append("#" + esc(fold(el.text)))
        for child in el:
            walk(child)
            if child.tail and fold(child.tail):
                lines.append("#" + esc(fold(child.tail)))
        lines.append(">")

    walk(root)
    return "\n".join(lines) + "\n"


NAME_START = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\u0434\u043b\u044f\u4e2d\u00e9"
NAME_REST = NAME_START + "0123456789-."
WORDS = ["channel", "programme", "Das Erste", "\u041f\u0435\u0440\u0432\u044b\u0439",
         "\u65b0\u95fb", "caf\u00e9", "100%", "a+b", "x=y", "(c)", "#1", "\U0001F4FA",
         "tab\there", "line\nbreak", "\u2028", "\x85", "\u00a0"]


def rand_name(rng):
    n = rng.randint(1, 12)
    return rng.choice(NAME_START) + "".join(rng.choice(NAME_REST) for _ in range(n - 1))


def rand_text(rng, allow_quote):
    parts = []
    for _ in range(rng.randint(1, 6)):
        r = rng.random()
        if r < 0.5:
            parts.append(rng.choice(WORDS))
        elif r < 0.7:
            parts.append(rng.choice([" ", "  ", "\t", "\n  ", "\r\n", "   "]))
        else:
            parts.append(rng.choice(["<", ">", "&", "'", '"', "&x", "&#65;", ";", "?", "/"]))
        parts.append(rng.choice(["", " "]))
    text = "".join(parts)
    return text


def escape_text(rng, text, quote):
    """Escapes text for a position inside the given quote (None: element content)."""
    out = []
    for ch in text:
        if ch not in WHITE and ch != "\u00a0" and rng.random() < 0.08:
            # A character reference (the reader's table reads "&#160;" as a space, so
            # U+00A0 is never written that way).
            out.append(rng.choice(["&#%d;", "&#x%x;", "&#x%04X;"]) % ord(ch))
        elif ch == "<":
            out.append("&lt;")
        elif ch == "&":
            out.append("&amp;")
        elif ch == ">":
            out.append(rng.choice([">", "&gt;"]))
        elif ch == '"':
            out.append("&quot;" if quote == '"' or rng.random() < 0.3 else '"')
        elif ch == "'":
            out.append("&apos;" if quote == "'" or rng.random() < 0.3 else "'")
        elif quote and ch in "\t\n\r":
            out.append(ch)  # raw: both readers fold it to a space
        else:
            out.append(ch)
    return "".join(out)


def maybe_comment(rng):
    if rng.random() < 0.15:
        return " <!-- " + rng.choice(["note", "a > b", "--x", "\u041a"]).replace("--", "- ") + " --> "
    return ""


def gen_element(rng, depth, out):
    name = rand_name(rng)
    out.append("<" + name)
    used = set()
    for _ in range(rng.randint(0, 4)):
        an = rand_name(rng)
        if an in used:
            continue
        used.add(an)
        q = rng.choice(['"', "'"])
        value = rand_text(rng, True) if rng.random() < 0.8 else ""
        out.append(rng.choice([" ", "\n\t", "  "]) + an + rng.choice(["=", " = "]) + q +
                   escape_text(rng, value, q) + q)
    if depth > 6 or rng.random() < 0.25:
        out.append(rng.choice(["/>", " />"]))
        return
    out.append(">")
    for _ in range(rng.randint(0, 5)):
        r = rng.random()
        if r < 0.45:
            out.append(maybe_comment(rng))
            gen_element(rng, depth + 1, out)
            out.append(rng.choice(["", "\n", "\n\t\t", " "]))
        else:
            out.append(escape_text(rng, rand_text(rng, False), None))
            out.append(maybe_comment(rng))
    out.append("</" + name + rng.choice([">", " >"]))


ENCODINGS = [
    # (declared name or None, codec, byte-order mark)
    (None, "utf-8", b""),
    ("UTF-8", "utf-8", b""),
    ("UTF-8", "utf-8", b"\xef\xbb\xbf"),
    ("UTF-16", "utf-16-le", b"\xff\xfe"),
    ("UTF-16", "utf-16-be", b"\xfe\xff"),
    (None, "utf-16-le", b"\xff\xfe"),
]


def make_document(rng):
    body = []
    gen_element(rng, 0, body)
    declared, codec, bom = rng.choice(ENCODINGS)
    head = ""
    if declared:
        head = '<?xml version="1.0" encoding="%s"?>' % declared + rng.choice(["\n", "\r\n", ""])
    elif rng.random() < 0.3:
        head = '<?xml version="1.0"?>\n'
    text = head + rng.choice(["", "<!-- top -->\n"]) + "".join(body) + rng.choice(["", "\n", "\n<!-- end -->\n"])
    return bom + text.encode(codec, "surrogatepass")


def tree_of(data):
    return dump_tree(ET.fromstring(data))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out", nargs="?")
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=20261212)
    ap.add_argument("--dump")
    args = ap.parse_args()
    if args.dump:
        with open(args.dump, "rb") as f:
            sys.stdout.write(tree_of(f.read()))
        return
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    for i in range(args.count):
        data = make_document(rng)
        tree = tree_of(data)
        with open(os.path.join(args.out, "doc%04d.xml" % i), "wb") as f:
            f.write(data)
        with open(os.path.join(args.out, "doc%04d.tree" % i), "w", encoding="utf-8") as f:
            f.write(tree)


if __name__ == "__main__":
    main()
