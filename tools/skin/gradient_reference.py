#!/usr/bin/python3
"""A four-corner colour gradient made with Pillow, as the gradient control's reference.

Usage: gradient_reference.py WIDTH HEIGHT TL TR BL BR

Colours are 0xAARRGGBB. Each row's left colour mixes top-left and bottom-left, its right
colour top-right and bottom-right, by (row / (HEIGHT - 1)); each pixel mixes the row's
left and right colours by (column / WIDTH). The mixing is in floating point, per channel
(alpha included), rounded to the nearest. Prints the pixels row by row as 0xAARRGGBB hex
words separated by blanks, one line per row.
"""
import sys

from PIL import Image


def channels(c):
    return [(c >> s) & 0xFF for s in (16, 8, 0, 24)]  # r, g, b, a


def mix(a, b, t):
    return [x + (y - x) * t for x, y in zip(a, b)]


def main():
    w, h = int(sys.argv[1]), int(sys.argv[2])
    tl, tr, bl, br = (channels(int(v, 0)) for v in sys.argv[3:7])
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        v = y / (h - 1) if h > 1 else 0.0
        left, right = mix(tl, bl, v), mix(tr, br, v)
        for x in range(w):
            im.putpixel((x, y), tuple(int(round(c)) for c in mix(left, right, x / w)))
    for y in range(h):
        row = []
        for x in range(w):
            r, g, b, a = im.getpixel((x, y))
            row.append("0x%02X%02X%02X%02X" % (a, r, g, b))
        print(" ".join(row))


if __name__ == "__main__":
    main()
