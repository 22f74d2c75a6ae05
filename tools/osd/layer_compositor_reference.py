#!/usr/bin/python3
"""Reference of the window's OSD layer composition, written from its definition in numpy.

Usage: layer_compositor_reference.py SCENE.json OUT.rgb MASK.bin

SCENE gives the client size ("width", "height"), the picture under the layers
("background": raw RGB rows, width x height x 3), the overlay rectangle ("overlay":
left, top, right, bottom, client coordinates) and the layers back to front ("layers"),
each with:
  file            raw B, G, R, A rows of the picture (w x h x 4)
  w, h            picture size
  frame           left, top, right, bottom in overlay coordinates
  drawW, drawH    size on the screen before the turn
  degrees         counter-clockwise turn about the frame's centre (y grows downwards)
  alpha           layer opacity 0..1
  opaque          the picture's alpha bytes count as 255
  smooth          bilinear sampling (texel centres at .5, edges clamped), else nearest

Each client pixel inside the overlay whose centre falls inside the turned quad takes
  coverage = picture alpha / 255 * layer alpha
  colour   = picture colour * coverage + below * (1 - coverage), rounded to 8 bits
layer after layer. OUT gets the result as raw RGB; MASK one byte per pixel, 1 where the
pixel or a neighbour (8-neighbourhood, twice over) lies on a layer's border, where
rasterisation rules may differ by a pixel.
"""
import json
import math
import sys

import numpy as np


def sample(picture, u, v, smooth):
    h, w = picture.shape[:2]
    if not smooth:
        x = np.clip(np.floor(u).astype(np.int64), 0, w - 1)
        y = np.clip(np.floor(v).astype(np.int64), 0, h - 1)
        return picture[y, x].astype(np.float64)
    u = u - 0.5
    v = v - 0.5
    x0 = np.floor(u)
    y0 = np.floor(v)
    fx = (u - x0)[..., None]
    fy = (v - y0)[..., None]
    x0 = x0.astype(np.int64)
    y0 = y0.astype(np.int64)
    xa, xb = np.clip(x0, 0, w - 1), np.clip(x0 + 1, 0, w - 1)
    ya, yb = np.clip(y0, 0, h - 1), np.clip(y0 + 1, 0, h - 1)
    p = picture.astype(np.float64)
    top = p[ya, xa] * (1 - fx) + p[ya, xb] * fx
    bottom = p[yb, xa] * (1 - fx) + p[yb, xb] * fx
    return top * (1 - fy) + bottom * fy


def main():
    scene_path, out_path, mask_path = sys.argv[1:4]
    with open(scene_path) as f:
        scene = json.load(f)
    W, H = scene["width"], scene["height"]
    out = np.fromfile(scene["background"], dtype=np.uint8).reshape(H, W, 3).astype(np.float64)
    ol, ot, orr, ob = scene["overlay"]
    ol, ot = max(ol, 0), max(ot, 0)
    orr, ob = min(orr, W), min(ob, H)
    border = np.zeros((H, W), dtype=bool)
    ys, xs = np.mgrid[0:H, 0:W]
    px = xs + 0.5
    py = ys + 0.5
    in_overlay = (xs >= ol) & (xs < orr) & (ys >= ot) & (ys < ob)
    for layer in scene["layers"]:
        w, h = layer["w"], layer["h"]
        bgra = np.fromfile(layer["file"], dtype=np.uint8).reshape(h, w, 4)
        rgba = bgra[..., [2, 1, 0, 3]]
        fl, ft, fr, fb = layer["frame"]
        cx = ol + fl + (fr - fl) / 2.0
        cy = ot + ft + (fb - ft) / 2.0
        dw, dh = layer["drawW"], layer["drawH"]
        a = math.radians(layer["degrees"])
        c, s = math.cos(a), math.sin(a)
        dx = px - cx
        dy = py - cy
        x = c * dx - s * dy
        y = s * dx + c * dy
        inside = (x >= -dw / 2.0) & (x < dw / 2.0) & (y >= -dh / 2.0) & (y < dh / 2.0) & in_overlay
        u = (x + dw / 2.0) * w / dw
        v = (y + dh / 2.0) * h / dh
        texel = sample(rgba, u, v, layer["smooth"])
        coverage = np.full((H, W), float(layer["alpha"]))
        if not layer["opaque"]:
            coverage = coverage * texel[..., 3] / 255.0
        coverage = np.where(inside, coverage, 0.0)[..., None]
        out = np.round(texel[..., :3] * coverage + out * (1 - coverage))
        edge = np.zeros((H, W), dtype=bool)
        edge[:, 1:] |= inside[:, 1:] != inside[:, :-1]
        edge[:, :-1] |= inside[:, 1:] != inside[:, :-1]
        edge[1:, :] |= inside[1:, :] != inside[:-1, :]
        edge[:-1, :] |= inside[1:, :] != inside[:-1, :]
        border |= edge
    for _ in range(2):
        grown = border.copy()
        grown[1:, :] |= border[:-1, :]
        grown[:-1, :] |= border[1:, :]
        grown[:, 1:] |= border[:, :-1]
        grown[:, :-1] |= border[:, 1:]
        grown[1:, 1:] |= border[:-1, :-1]
        grown[:-1, :-1] |= border[1:, 1:]
        grown[1:, :-1] |= border[:-1, 1:]
        grown[:-1, 1:] |= border[1:, :-1]
        border = grown
    np.clip(out, 0, 255).astype(np.uint8).tofile(out_path)
    border.astype(np.uint8).tofile(mask_path)


if __name__ == "__main__":
    main()
