#!/usr/bin/python3
"""Checks of the TV program's screens for its end-to-end test.

  screen_check.py compare SHOT GOLDEN [--mask X,Y,W,H ...]
      Compares a screenshot with a reviewed golden, tolerantly: both are reduced to
      cells of 8 x 8 pixels (their mean colour) and a cell differs when a channel of
      its mean differs by more than 24. Prints "differing F" (the fraction of cells,
      masked ones left out) and "size W H"; the caller judges F. A golden may be kept
      at a quarter of the screen's width and height (see "reduce").
  screen_check.py reduce SHOT GOLDEN
      Writes the screenshot as a golden at a quarter of its width and height (means of
      4 x 4 pixels), a PNG.
  screen_check.py contrast SHOT [--mask X,Y,W,H ...]
      The contrast of the skin's texts against what lies under them: every pixel of one
      of the skin's text colours (#FFFFFF, #C8D6E5, within 6) is taken with the ground
      around it (the most common colour of 16 pixels on a ring 5 pixels away that is
      neither a text colour nor its anti-aliased edge, within 48) and the contrast ratio of the two (WCAG's relative luminance) is
      computed. Prints "minimum R at X Y text #RRGGBB ground #RRGGBB" and "pixels N".
  screen_check.py overlaps SKIN_XML W H
      Lays the skin's controls (buttons, seal buttons, sliders, browsers, video areas,
      focus-less translators with a property) out for a W x H window from their anchors
      (a switch fills its parent, as the engine lays it out) and prints "overlap A B" for two controls whose rectangles meet while both can be
      shown at once (they are not in different states of one switch), then "controls N".
      The windows "main" (with the on-screen panels "video-osd" over its playback page)
      and "player" (the stand-alone player's) are laid out each on its own.

SHOT and GOLDEN are PPM or PNG files. Masked rectangles (pictures that move: previews,
video, the clock) are left out of both checks.
"""
import re
import sys
import xml.etree.ElementTree as ET
from collections import Counter

from PIL import Image

TEXT_COLOURS = [(255, 255, 255), (0xC8, 0xD6, 0xE5)]


def masks(args):
    out = []
    i = 0
    while i < len(args):
        if args[i] == "--mask":
            out.append(tuple(int(v) for v in args[i + 1].split(",")))
            i += 2
        else:
            i += 1
    return out


def masked(x, y, ms):
    return any(mx <= x < mx + mw and my <= y < my + mh for mx, my, mw, mh in ms)


def compare(shot, golden, ms):
    a = Image.open(shot).convert("RGB")
    b = Image.open(golden).convert("RGB")
    if b.size == (a.size[0] // 4, a.size[1] // 4):
        # A golden kept at a quarter of the size: cells of 2 x 2 of its pixels.
        b = b.resize(a.size, Image.NEAREST)
    if a.size != b.size:
        print("size %d %d golden %d %d" % (a.size + b.size))
        print("differing 1.0")
        return
    w, h = a.size
    cw, ch = w // 8, h // 8
    ra, rb = a.resize((cw, ch), Image.BOX).load(), b.resize((cw, ch), Image.BOX).load()
    total = differ = 0
    for y in range(ch):
        for x in range(cw):
            if masked(x * 8 + 4, y * 8 + 4, ms):
                continue
            total += 1
            if max(abs(p - q) for p, q in zip(ra[x, y], rb[x, y])) > 24:
                differ += 1
    print("size %d %d" % (w, h))
    print("differing %.4f" % (differ / max(total, 1)))


def luminance(c):
    def channel(v):
        v /= 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def ratio(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def text_colour(p):
    for t in TEXT_COLOURS:
        if all(abs(u - v) <= 6 for u, v in zip(p, t)):
            return t
    return None


def ink(p):
    """A text colour or its anti-aliased edge: no ground."""
    return any(all(abs(u - v) <= 48 for u, v in zip(p, t)) for t in TEXT_COLOURS)


RING = [(5, 0), (-5, 0), (0, 5), (0, -5), (4, 3), (-4, 3), (4, -3), (-4, -3), (3, 4), (-3, 4), (3, -4), (-3, -4),
        (5, 2), (-5, -2), (2, -5), (-2, 5)]


def contrast(shot, ms):
    im = Image.open(shot).convert("RGB")
    w, h = im.size
    px = im.load()
    worst = None
    count = 0
    for y in range(h):
        for x in range(w):
            t = text_colour(px[x, y])
            if not t or masked(x, y, ms):
                continue
            ground = Counter()
            for dx, dy in RING:
                u, v = x + dx, y + dy
                if 0 <= u < w and 0 <= v < h and not masked(u, v, ms):
                    q = px[u, v]
                    if not ink(q):
                        ground[q] += 1
            if not ground:
                continue
            g, n = ground.most_common(1)[0]
            if n < 10:
                continue  # no even ground: the inside of a picture, an icon or a thumb
            count += 1
            r = ratio(t, g)
            if worst is None or r < worst[0]:
                worst = (r, x, y, t, g)
    if worst is None:
        print("minimum 99 at 0 0 text #000000 ground #000000")
    else:
        r, x, y, t, g = worst
        print("minimum %.2f at %d %d text #%02X%02X%02X ground #%02X%02X%02X" % ((r, x, y) + t + g))
    print("pixels %d" % count)


ANCHOR = re.compile(r"^\s*([TMB])([LCR])\(\s*(-?\d+)\s*,\s*(-?\d+)\s*\)\s*$")
CONTROLS = {"button", "sealbutton", "slider", "browser", "controlvideo"}


def point(text, rect):
    m = ANCHOR.match(text or "")
    if not m:
        return None
    left, top, right, bottom = rect
    fy = {"T": 0, "M": 0.5, "B": 1}[m.group(1)]
    fx = {"L": 0, "C": 0.5, "R": 1}[m.group(2)]
    return (left + fx * (right - left) + int(m.group(3)), top + fy * (bottom - top) + int(m.group(4)))


def place(el, rect):
    # A switch always fills its parent, whatever it says.
    if el.get("position") == "parent" or el.tag == "switch":
        return rect
    tl, br = point(el.get("topleft"), rect), point(el.get("bottomright"), rect)
    if tl and br:
        return (tl[0], tl[1], br[0], br[1])
    return None


def overlaps(path, w, h):
    root = ET.parse(path).getroot()
    styles = {el.get("name"): el for el in root.iter() if el.get("name") and el.get("store") == "true"}
    found = []  # (name, rect, {switch: state})

    def walk(el, rect, states, depth):
        if depth > 40:
            return
        base = el.get("style") or el.get("use")
        r = place(el, rect) if el is not root else rect
        if r is None:
            return
        tag = el.tag
        if tag in CONTROLS or (tag == "translator" and el.get("property")):
            found.append((el.get("property") or el.get("linkedState") or tag, r, dict(states)))
        if base and base in styles:
            for child in styles[base]:
                walk(child, r, states, depth + 1)
        if tag == "switch":
            for state in el.findall("state"):
                for child in state:
                    walk(child, r, dict(states, **{el.get("property") or str(id(el)): state.get("name")}), depth + 1)
            return
        if tag in ("browser", "translator") and el.get("name") == "window-matrix":
            return
        for child in el:
            walk(child, r, states, depth + 1)

    # The on-screen display is a layer of its own over the playback page's video.
    main = styles.get("main")
    if main is not None:
        walk(main, (0, 0, w, h), {"layer": "window"}, 0)
    osd = styles.get("video-osd")
    if osd is not None:
        walk(osd, (0, 0, w, h), {"layer": "osd", "screen": "playback"}, 0)
    # The stand-alone player's window is a window of its own.
    player = styles.get("player")
    if player is not None:
        walk(player, (0, 0, w, h), {"layer": "player"}, 0)
    for i, (a, ra, sa) in enumerate(found):
        for b, rb, sb in found[i + 1:]:
            if any(k in sb and sb[k] != v for k, v in sa.items()):
                continue
            if ra[0] < rb[2] and rb[0] < ra[2] and ra[1] < rb[3] and rb[1] < ra[3]:
                print("overlap %s %s" % (a, b))
    print("controls %d" % len(found))


def main():
    what = sys.argv[1]
    if what == "compare":
        compare(sys.argv[2], sys.argv[3], masks(sys.argv[4:]))
    elif what == "contrast":
        contrast(sys.argv[2], masks(sys.argv[3:]))
    elif what == "reduce":
        im = Image.open(sys.argv[2]).convert("RGB")
        im.resize((im.size[0] // 4, im.size[1] // 4), Image.BOX).save(sys.argv[3])
    elif what == "overlaps":
        overlaps(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        sys.exit("unknown check " + what)


if __name__ == "__main__":
    main()
