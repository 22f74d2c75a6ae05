#!/usr/bin/env python3
"""Reference URL escaping for the URL tests, from Python's urllib.parse.

  url_oracle.py quote SEED COUNT     COUNT random texts, one per line:
                                     hex(UTF-8 text)<TAB>quote_plus(text, safe="!'()*,|")
  url_oracle.py unquote SEED COUNT   COUNT random escaped texts (valid "%XX" escapes of
                                     random bytes, "+", ASCII and non-ASCII characters):
                                     hex(UTF-8 escaped)<TAB>hex(UTF-8 unquote_plus(escaped))

The escaped set of quote_plus with that safe set is the engine's: letters, digits and
! ' ( ) * , - . _ | ~ stay, a blank is "+", everything else is "%XX" of its UTF-8 bytes.
"""
import random
import sys
import urllib.parse

SAFE = "!'()*,|"


def random_char(rng):
    kind = rng.random()
    if kind < 0.45:
        return chr(rng.randint(0x20, 0x7E))
    if kind < 0.55:
        return rng.choice(" %+&=?/#:@;\t\"<>[]{}\\^`")
    if kind < 0.70:
        return chr(rng.randint(0x80, 0x7FF))
    if kind < 0.88:
        while True:
            c = rng.randint(0x800, 0xFFFF)
            if not 0xD800 <= c <= 0xDFFF:
                return chr(c)
    return chr(rng.randint(0x10000, 0x10FFFF))


def quote(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        text = "".join(random_char(rng) for _ in range(rng.randint(0, 24)))
        print(f"{text.encode('utf-8').hex()}\t{urllib.parse.quote_plus(text, safe=SAFE)}")


def random_escaped(rng):
    parts = []
    for _ in range(rng.randint(0, 16)):
        kind = rng.random()
        if kind < 0.5:
            parts.append("%%%02X" % rng.randint(0, 255) if rng.random() < 0.7 else "%%%02x" % rng.randint(0, 255))
        elif kind < 0.6:
            parts.append("+")
        elif kind < 0.85:
            parts.append(rng.choice("abcdefghijkmnopqrstvwxyzABCXYZ0123456789-._~!*"))
        else:
            parts.append(random_char(rng).replace("%", "a"))
    if rng.random() < 0.1:
        parts.append(rng.choice(["%", "%4", "%A"]))
    return "".join(parts)


def unquote(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        text = random_escaped(rng)
        plain = urllib.parse.unquote_plus(text, errors="replace")
        print(f"{text.encode('utf-8').hex()}\t{plain.encode('utf-8').hex()}")


if __name__ == "__main__":
    mode, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    {"quote": quote, "unquote": unquote}[mode](seed, count)
