#!/usr/bin/python3
"""Make the project's test skin: its XML from the source tree and its pictures, as a
folder and as a zip archive.

Usage: make_test_skin.py SKIN_XML OUT_DIR

OUT_DIR/test-skin/   skin.xml and the pictures (a folder skin)
OUT_DIR/skin.zip     the same files as members of an archive (Python's zipfile)

Pictures (written by Pillow):
  logo.png         32 x 16, RGBA, alpha x * 8 across, red 200, green y * 16, blue 40
  photo.jpg        64 x 48, RGB gradient, JPEG quality 90
  icons/icon.bmp   12 x 10, 24-bit BMP, pixel (x, y) = red 20 x, green 25 y, blue 99
  frame.png        16 x 16, RGBA, opaque: corners (4 x 4) red, edges green, centre blue
"""
import os
import shutil
import sys
import zipfile

from PIL import Image


def picture(mode, w, h, pixel):
    im = Image.new(mode, (w, h))
    im.putdata([pixel(x, y) for y in range(h) for x in range(w)])
    return im


def frame_pixel(x, y):
    edge_x, edge_y = x < 4 or x >= 12, y < 4 or y >= 12
    if edge_x and edge_y:
        return (255, 0, 0, 255)
    if edge_x or edge_y:
        return (0, 255, 0, 255)
    return (0, 0, 255, 255)


def main():
    source, out = sys.argv[1], sys.argv[2]
    folder = os.path.join(out, "test-skin")
    os.makedirs(os.path.join(folder, "icons"), exist_ok=True)
    shutil.copyfile(source, os.path.join(folder, "skin.xml"))
    picture("RGBA", 32, 16, lambda x, y: (200, y * 16, 40, x * 8)).save(os.path.join(folder, "logo.png"))
    picture("RGB", 64, 48, lambda x, y: (x * 4, y * 5, 128)).save(os.path.join(folder, "photo.jpg"), quality=90)
    picture("RGB", 12, 10, lambda x, y: (20 * x, 25 * y, 99)).save(os.path.join(folder, "icons", "icon.bmp"))
    picture("RGBA", 16, 16, frame_pixel).save(os.path.join(folder, "frame.png"))
    members = ["skin.xml", "logo.png", "photo.jpg", "icons/icon.bmp", "frame.png"]
    with zipfile.ZipFile(os.path.join(out, "skin.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name in members:
            z.write(os.path.join(folder, name), name)


if __name__ == "__main__":
    main()
