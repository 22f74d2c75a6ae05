#!/usr/bin/python3
"""Golden pictures of the tests as PNG files, written and read with Pillow.

Usage: pixel_golden.py write FILE.png < pixels    (writes the picture)
       pixel_golden.py read FILE.png              (prints the picture)

The text form: the width and the height, then the pixels row by row as 0xAARRGGBB
words, separated by blanks or line ends.
"""
import sys

from PIL import Image


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "write":
        words = sys.stdin.read().split()
        w, h = int(words[0]), int(words[1])
        im = Image.new("RGBA", (w, h))
        data = []
        for v in words[2:2 + w * h]:
            p = int(v, 0)
            data.append(((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24))
        im.putdata(data)
        im.save(path)
        return
    im = Image.open(path).convert("RGBA")
    w, h = im.size
    out = ["%d %d" % (w, h)]
    for y in range(h):
        row = []
        for x in range(w):
            r, g, b, a = im.getpixel((x, y))
            row.append("0x%02X%02X%02X%02X" % (a, r, g, b))
        out.append(" ".join(row))
    print("\n".join(out))


if __name__ == "__main__":
    main()
