#!/usr/bin/python3
"""Independent reference of the engine's pixel-row formulas, written with numpy in their
closed forms (no running sums, no ring buffers, no incremental accumulators).

    pixel_rows_reference.py SEED COUNT OUT

writes COUNT random cases of every checked row operation to OUT. Each case is
little-endian int32 words: op, P, P parameters, then three pixel rows (input A, input B,
expected result), each as a count followed by that many 32-bit pixels 0xAARRGGBB.
Ops: 1 linear resize (n, step), 2 bilinear resize (n, step, yFraction), 3 gradient
(start, clipStart, end, clipEnd, from, to, step), 4 alpha box blur (radius),
5 alpha outline (radius), 6 tint by brightness (dark b g r a, light b g r a, base, factor).
"""
import struct
import sys

import numpy as np


def channels(px):
    px = np.asarray(px, dtype=np.uint32)
    return np.stack([(px >> (8 * k)) & 0xFF for k in range(4)], axis=-1).astype(np.int64)


def pack(ch):
    ch = np.asarray(ch, dtype=np.int64) & 0xFF
    return (ch[..., 0] | (ch[..., 1] << 8) | (ch[..., 2] << 16) | (ch[..., 3] << 24)).astype(np.uint32)


def resize_linear(src, n, step):
    c = channels(src)
    out = np.zeros((n, 4), dtype=np.int64)
    x = np.arange(n - 1, dtype=np.int64) * step
    i, f = x >> 16, x & 0xFFFF
    nxt = np.minimum(i + 1, len(src) - 1)  # a zero weight never needs the next pixel
    out[:-1] = (c[i] * (65536 - f)[:, None] + c[nxt] * f[:, None]) >> 16
    out[-1] = c[((n - 1) * step) >> 16]
    return pack(out)


def resize_bilinear(a, b, n, step, yfrac):
    ca, cb = channels(a), channels(b)
    out = np.zeros((n, 4), dtype=np.int64)
    fy = (yfrac & 0xFFFF) >> 1
    gy = 32768 - fy
    x = np.arange(n - 1, dtype=np.int64) * step
    i = x >> 16
    fx = (x & 0xFFFF) >> 1
    gx = 32768 - fx
    nxt = np.minimum(i + 1, len(a) - 1)
    w0, w1, w2, w3 = (gx * gy) >> 14, (fx * gy) >> 14, (fx * fy) >> 14, (gx * fy) >> 14
    s = ca[i] * w0[:, None] + ca[nxt] * w1[:, None] + cb[nxt] * w2[:, None] + cb[i] * w3[:, None]
    out[:-1] = s >> 16
    last = ((n - 1) * step) >> 16
    f = yfrac & 0xFFFF
    out[-1] = (ca[last] * (65536 - f) + cb[last] * f) >> 16
    return pack(out)


def gradient(row, start, clip_start, end, clip_end, frm, to, step):
    out = channels(row).copy()
    lo, hi = max(start, clip_start), min(end, clip_end)
    if start >= end or lo >= hi:
        return pack(out)
    cf, ct = channels([frm])[0], channels([to])[0]
    x = np.arange(lo, hi, dtype=np.int64)
    if frm == to:
        out[lo:hi] = cf
    else:
        acc = ct[None, :] * 65536 + (cf - ct)[None, :] * step * (end - x)[:, None]
        out[lo:hi] = (acc >> 16) & 0xFF
    return pack(out)


def blur(row, r):
    c = channels(row).copy()
    n, h = len(row), 1 << r
    if n < 2 * h:
        return pack(c)
    alpha = c[:, 3].copy()
    prefix = np.concatenate([[0], np.cumsum(alpha)])
    j = np.arange(n)
    lo, hi = np.maximum(0, j - h), np.minimum(n - 1, j + h - 1)
    s = prefix[hi + 1] - prefix[lo]
    c[:, 3] = np.maximum(alpha, (s + h) >> (2 * r))
    return pack(c)


def outline(row, r):
    c = channels(row).copy()
    n = len(row)
    if n < 2 * r + 1:
        return pack(c)
    nz = (c[:, 3] != 0).astype(np.int64)
    prefix = np.concatenate([[0], np.cumsum(nz)])
    j = np.arange(n)
    lo, hi = np.maximum(0, j - r), np.minimum(n - 1, j + r)
    c[:, 3] = np.where(prefix[hi + 1] - prefix[lo] > 0, 255, 0)
    return pack(c)


def hue(row, dark, light, base, factor):
    c = channels(row).copy()
    lum = (c[:, 0] + 2 * c[:, 1] + c[:, 2]) >> 2
    dark, light = np.array(dark, dtype=np.int64), np.array(light, dtype=np.int64)
    if (dark == light).all():
        for k in range(3):
            c[:, k] = np.clip((lum * dark[k]) >> 8, 0, 255)
        return pack(c)
    t = np.clip(base + ((lum * factor) >> 8), 0, 255)
    wl, wd = (t * lum) >> 8, ((256 - t) * lum) >> 8
    for k in range(3):
        c[:, k] = np.clip((wl * light[k] + wd * dark[k]) >> 8, 0, 255)
    return pack(c)


def main():
    seed, count, path = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = np.random.default_rng(seed)
    out = bytearray()

    def row(n):
        return rng.integers(0, 2**32, size=n, dtype=np.uint64).astype(np.uint32)

    def put(op, params, a, b, expected):
        out.extend(struct.pack("<ii", op, len(params)))
        out.extend(struct.pack("<%di" % len(params), *[((int(p) + 2**31) % 2**32) - 2**31 for p in params]))
        for r in (a, b, expected):
            r = np.asarray(r, dtype=np.uint32)
            out.extend(struct.pack("<i", len(r)))
            out.extend(r.astype("<u4").tobytes())

    for _ in range(count):
        srcn = int(rng.integers(2, 300))
        n = int(rng.integers(1, 400))
        step = ((srcn - 1) << 16) // max(1, n - 1) if n > 1 else int(rng.integers(0, 1 << 18))
        src = row(srcn)
        put(1, [n, step], src, [], resize_linear(src, n, step))
        b = row(srcn)
        yfrac = int(rng.integers(0, 1 << 20))
        put(2, [n, step, yfrac], src, b, resize_bilinear(src, b, n, step, yfrac))
        length = int(rng.integers(1, 300))
        start, end = sorted(int(v) for v in rng.integers(0, length + 1, size=2))
        clip_start, clip_end = sorted(int(v) for v in rng.integers(-5, length + 6, size=2))
        clip_start, clip_end = max(0, clip_start), min(length, clip_end)
        frm, to = (int(v) for v in row(2))
        if rng.integers(0, 8) == 0:
            to = frm
        gstep = 65536 // (end - start) if end > start else 0
        base_row = row(length)
        put(3, [start, clip_start, end, clip_end, frm, to, gstep], base_row, [],
            gradient(base_row, start, clip_start, end, clip_end, frm, to, gstep))
        sparse = row(int(rng.integers(1, 200)))
        mask = rng.integers(0, 6, size=len(sparse)) != 0
        sparse = np.where(mask, sparse & 0x00FFFFFF, sparse)
        r = int(rng.integers(1, 5))
        put(4, [r], sparse, [], blur(sparse, r))
        r = int(rng.integers(0, 6))
        put(5, [r], sparse, [], outline(sparse, r))
        dark = [int(v) for v in rng.integers(-300, 600, size=4)]
        light = dark if rng.integers(0, 4) == 0 else [int(v) for v in rng.integers(-300, 600, size=4)]
        base, factor = int(rng.integers(-300, 300)), int(rng.integers(-600, 600))
        hrow = row(int(rng.integers(1, 100)))
        put(6, dark + light + [base, factor], hrow, [], hue(hrow, dark, light, base, factor))
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
