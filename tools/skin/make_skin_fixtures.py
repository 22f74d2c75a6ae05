#!/usr/bin/python3
"""Write the skin bitmap bank's test pictures into a folder, and the same pictures
into a zip archive beside it.

Usage: make_skin_fixtures.py OUT_DIR

OUT_DIR/skin/        the pictures of a folder skin (PNG, written by Pillow)
OUT_DIR/skin.zip     the same pictures as members of an archive (Python's zipfile)
OUT_DIR/outside.png  a picture outside the skin folder, which a skin must never reach

Pictures:
  wide.png        100 x 50, opaque, pixel (x, y) = red x, green y, blue 7
  grid.png        40 x 40, opaque, pixel (x, y) = red 6x, green 6y, blue 0
  sub/inner.png   8 x 8 opaque white
  mask.png        4 x 2: top row black, bottom row white, opaque
  grey.png        4 x 4 opaque grey 128
"""
import os
import sys
import zipfile

from PIL import Image


def picture(w, h, pixel):
    im = Image.new("RGBA", (w, h))
    im.putdata([pixel(x, y) for y in range(h) for x in range(w)])
    return im


def main():
    out = sys.argv[1]
    skin = os.path.join(out, "skin")
    os.makedirs(os.path.join(skin, "sub"), exist_ok=True)
    pictures = {
        "wide.png": picture(100, 50, lambda x, y: (x, y, 7, 255)),
        "grid.png": picture(40, 40, lambda x, y: (6 * x, 6 * y, 0, 255)),
        "sub/inner.png": picture(8, 8, lambda x, y: (255, 255, 255, 255)),
        "mask.png": picture(4, 2, lambda x, y: (0, 0, 0, 255) if y == 0 else (255, 255, 255, 255)),
        "grey.png": picture(4, 4, lambda x, y: (128, 128, 128, 255)),
    }
    for name, im in pictures.items():
        im.save(os.path.join(skin, name))
    picture(2, 2, lambda x, y: (1, 2, 3, 255)).save(os.path.join(out, "outside.png"))
    with zipfile.ZipFile(os.path.join(out, "skin.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name in pictures:
            z.write(os.path.join(skin, name), name)


if __name__ == "__main__":
    main()
