#!/usr/bin/python3
"""Make VelmoraTV's own skin: its XML from the source tree and its pictures, as a folder
and as a zip archive.

Usage: make_program_skin.py SKIN_XML OUT_DIR

OUT_DIR/program-skin/   skin.xml and the pictures (a folder skin)
OUT_DIR/skin.zip        the same files as members of an archive

Pictures (drawn by Pillow, white on clear, 4x supersampled then reduced):
  app-logo.png        32 x 32, the program's sign: a screen on a stand, amber
  default-logo.png    60 x 45, the logo of a channel that brings none: a screen outline
  icons/*.png         24 x 24: play, pause, back, forward, home, up, down, mute, sound,
                      fullscreen, info, channels, list, grid
"""
import math
import os
import shutil
import sys
import zipfile

from PIL import Image, ImageDraw

SCALE = 4
WHITE = (255, 255, 255, 255)
AMBER = (255, 176, 32, 255)


def canvas(w, h):
    im = Image.new("RGBA", (w * SCALE, h * SCALE), (0, 0, 0, 0))
    return im, ImageDraw.Draw(im)


def done(im, w, h):
    return im.resize((w, h), Image.LANCZOS)


def s(points):
    return [(x * SCALE, y * SCALE) for x, y in points]


def box(x0, y0, x1, y1):
    return [x0 * SCALE, y0 * SCALE, x1 * SCALE, y1 * SCALE]


def line(d, points, width):
    d.line(s(points), fill=WHITE, width=int(width * SCALE), joint="curve")


def speaker(d):
    d.polygon(s([(3, 9), (7, 9), (12, 4), (12, 20), (7, 15), (3, 15)]), fill=WHITE)


def icon(name):
    im, d = canvas(24, 24)
    if name == "play":
        d.polygon(s([(7, 4), (20, 12), (7, 20)]), fill=WHITE)
    elif name == "pause":
        d.rectangle(box(6, 4, 10, 20), fill=WHITE)
        d.rectangle(box(14, 4, 18, 20), fill=WHITE)
    elif name == "back":
        line(d, [(20, 12), (5, 12)], 2.5)
        line(d, [(11, 6), (5, 12), (11, 18)], 2.5)
    elif name == "forward":
        line(d, [(4, 12), (19, 12)], 2.5)
        line(d, [(13, 6), (19, 12), (13, 18)], 2.5)
    elif name == "home":
        d.polygon(s([(12, 3), (22, 12), (19, 12), (19, 21), (14, 21), (14, 15), (10, 15), (10, 21), (5, 21), (5, 12),
                     (2, 12)]), fill=WHITE)
    elif name == "up":
        line(d, [(5, 15), (12, 8), (19, 15)], 3)
    elif name == "down":
        line(d, [(5, 9), (12, 16), (19, 9)], 3)
    elif name == "sound":
        speaker(d)
        for r in (4, 7):
            d.arc(box(12 - r, 12 - r, 12 + r, 12 + r), -50, 50, fill=WHITE, width=2 * SCALE)
    elif name == "mute":
        speaker(d)
        line(d, [(15, 8), (22, 16)], 2.5)
        line(d, [(22, 8), (15, 16)], 2.5)
    elif name == "fullscreen":
        for (x, y, dx, dy) in ((3, 3, 1, 1), (21, 3, -1, 1), (3, 21, 1, -1), (21, 21, -1, -1)):
            line(d, [(x, y + 6 * dy), (x, y), (x + 6 * dx, y)], 2.5)
    elif name == "info":
        d.ellipse(box(2, 2, 22, 22), outline=WHITE, width=2 * SCALE)
        d.rectangle(box(11, 10, 13, 18), fill=WHITE)
        d.ellipse(box(10.5, 5.5, 13.5, 8.5), fill=WHITE)
    elif name == "channels":
        d.rounded_rectangle(box(2, 4, 22, 17), radius=2 * SCALE, outline=WHITE, width=2 * SCALE)
        line(d, [(8, 21), (16, 21)], 2)
    elif name == "list":
        for y in (6, 12, 18):
            d.rectangle(box(3, y - 1.5, 6, y + 1.5), fill=WHITE)
            d.rectangle(box(9, y - 1.5, 21, y + 1.5), fill=WHITE)
    elif name == "grid":
        for x in (3, 13):
            for y in (3, 13):
                d.rectangle(box(x, y, x + 8, y + 8), fill=WHITE)
    else:
        raise ValueError(name)
    return done(im, 24, 24)


ICONS = ["play", "pause", "back", "forward", "home", "up", "down", "mute", "sound", "fullscreen", "info", "channels",
         "list", "grid"]


def app_logo():
    im, d = canvas(32, 32)
    d.rounded_rectangle(box(2, 4, 30, 23), radius=3 * SCALE, fill=AMBER)
    d.polygon(s([(13, 9), (21, 13.5), (13, 18)]), fill=(16, 28, 44, 255))
    d.rectangle(box(14, 23, 18, 27), fill=AMBER)
    d.rounded_rectangle(box(8, 27, 24, 30), radius=1 * SCALE, fill=AMBER)
    return done(im, 32, 32)


def default_logo():
    im, d = canvas(60, 45)
    d.rounded_rectangle(box(1, 1, 59, 44), radius=4 * SCALE, fill=(31, 54, 82, 255))
    d.rounded_rectangle(box(16, 10, 44, 30), radius=2 * SCALE, outline=WHITE, width=2 * SCALE)
    d.line(s([(24, 36), (36, 36)]), fill=WHITE, width=2 * SCALE)
    return done(im, 60, 45)


def main():
    source, out = sys.argv[1], sys.argv[2]
    folder = os.path.join(out, "program-skin")
    os.makedirs(os.path.join(folder, "icons"), exist_ok=True)
    shutil.copyfile(source, os.path.join(folder, "skin.xml"))
    members = ["skin.xml"]
    pictures = {"app-logo.png": app_logo(), "default-logo.png": default_logo()}
    for name in ICONS:
        pictures["icons/%s.png" % name] = icon(name)
    for name, im in pictures.items():
        im.save(os.path.join(folder, name))
        members.append(name)
    with zipfile.ZipFile(os.path.join(out, "skin.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        for name in members:
            z.write(os.path.join(folder, name), name)


if __name__ == "__main__":
    main()
