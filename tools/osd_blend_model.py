#!/usr/bin/python3
"""Reference of the OSD picture blend, written from the arithmetic in numpy.

Usage: osd_blend_model.py PANEL FRAME OUT W H G X Y FW FH PITCHY PITCHUV

PANEL holds the panel's planar picture and its alpha as bytes: Y (W x H), U (W/2 x H/2),
V (W/2 x H/2), alpha (W x H). FRAME holds a planar 4:2:0 frame: Y (PITCHY x FH), then U
and V (PITCHUV x FH/2 each). G is the global alpha, (X, Y) the panel's position. OUT gets
the frame after the blend:

  chroma alpha = the 2 x 2 block's alpha sum >> 2
  effective alpha = alpha, or alpha * G >> 8 when G is not 255
  premultiplied = sample * effective alpha >> 8
  the position rounded down to even numbers, the panel clipped to the frame (nothing when
  less than 2 x 2 remains; chroma coordinates and sizes halved)
  alpha 0 keeps the frame byte, 255 gives the premultiplied byte, otherwise
  premultiplied + (frame * (255 - alpha) >> 8)
"""
import sys

import numpy as np


def blend(dst, pre, alpha, dx, dy, sx, sy, w, h):
    if w < 2 or h == 0:
        return
    d = dst[dy:dy + h, dx:dx + w].astype(np.uint32)
    p = pre[sy:sy + h, sx:sx + w].astype(np.uint32)
    a = alpha[sy:sy + h, sx:sx + w].astype(np.uint32)
    mixed = p + ((d * (255 - a)) >> 8)
    out = np.where(a == 0, d, np.where(a == 255, p, mixed))
    dst[dy:dy + h, dx:dx + w] = out.astype(np.uint8)


def main(argv):
    panel_path, frame_path, out_path = argv[1:4]
    w, h, g, x, y, fw, fh, pitch_y, pitch_uv = (int(v) for v in argv[4:13])
    panel = np.fromfile(panel_path, dtype=np.uint8)
    q = (w // 2) * (h // 2)
    py = panel[:w * h].reshape(h, w)
    pu = panel[w * h:w * h + q].reshape(h // 2, w // 2)
    pv = panel[w * h + q:w * h + 2 * q].reshape(h // 2, w // 2)
    pa = panel[w * h + 2 * q:2 * w * h + 2 * q].reshape(h, w).astype(np.uint32)

    half = (pa[0::2, 0::2] + pa[0::2, 1::2] + pa[1::2, 0::2] + pa[1::2, 1::2]) >> 2
    if g != 255:
        ea, eh = (pa * g) >> 8, (half * g) >> 8
    else:
        ea, eh = pa, half
    pre_y = (py.astype(np.uint32) * ea) >> 8
    pre_u = (pu.astype(np.uint32) * eh) >> 8
    pre_v = (pv.astype(np.uint32) * eh) >> 8

    frame = np.fromfile(frame_path, dtype=np.uint8)
    fy = frame[:pitch_y * fh].reshape(fh, pitch_y)
    cq = pitch_uv * (fh // 2)
    fu = frame[pitch_y * fh:pitch_y * fh + cq].reshape(fh // 2, pitch_uv)
    fv = frame[pitch_y * fh + cq:pitch_y * fh + 2 * cq].reshape(fh // 2, pitch_uv)

    if g > 0:
        x &= ~1
        y &= ~1
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, fw), min(y + h, fh)
        rw, rh = right - left, bottom - top
        if rw >= 2 and rh >= 2:
            sx, sy = left - x, top - y
            blend(fy, pre_y, ea, left, top, sx, sy, rw, rh)
            blend(fu, pre_u, eh, left // 2, top // 2, sx // 2, sy // 2, rw // 2, rh // 2)
            blend(fv, pre_v, eh, left // 2, top // 2, sx // 2, sy // 2, rw // 2, rh // 2)
    frame.tofile(out_path)


if __name__ == "__main__":
    main(sys.argv)
