#!/usr/bin/env python3
"""Reference geometry of the cube page animation, written from the formulas alone.

Reads lines "p a1l a1t a1r a1b a2l a2t a2r a2b eyeDeep groundMove bgW bgH ox oy" on
standard input and prints, per line, the background rectangle and the two faces:
"gl gt gr gb  sv stx sty stw sbx sby sbw  fv ftx fty ftw fbx fby fbw" (v: 1 when the
face is drawn). Integer arithmetic throughout: divisions truncate toward zero,
shifts are arithmetic, as in the engine.
"""
import math
import sys


def div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def fix_sin(raw):
    # sin of raw / 65536 turns, in 1/65536, truncated toward zero
    return int(math.sin(raw * (2 * math.pi) / 65536.0) * 65536.0)


def fix_cos(raw):
    return fix_sin(((raw + 16384 + 2**31) % 2**32) - 2**31)


def plane(tl, tr, bl, br, d, cx, cy, ox, oy):
    if any(c[2] <= 0 for c in (tl, tr, bl, br)):
        return (0, 0, 0, 0, 0, 0, 0)

    def project(c):
        return (div(div(c[0] * d * 256, c[2]), 256) + cx - ox, div(div(c[1] * d * 256, c[2]), 256) + cy - oy)

    t, r, b, e = project(tl), project(tr), project(bl), project(br)
    tw, bw = r[0] - t[0], e[0] - b[0]
    visible = 1 if tw > 0 and bw > 0 and t[1] < b[1] else 0
    return (visible, t[0], t[1], tw, b[0], b[1], bw)


def geometry(p, a1, a2, d, gm, bw, bh, ox, oy):
    d = max(d, 1)
    cx, cy = div(a2[0] + a2[2], 2), div(a2[1] + a2[3], 2)
    depth = max(d + div(p * gm, 256), 1)
    k = div(d * 256, depth)
    sw, sh = div(bw * k, 256), div(bh * k, 256)
    ground = (cx - div(sw, 2), cy - div(sh, 2), cx - div(sw, 2) + sw, cy - div(sh, 2) + sh)

    w1, w2 = a1[2] - a1[0], a2[2] - a2[0]
    w = w1 * 256 + (w2 - w1) * p
    hw = div(w, 2)
    h1, h2 = a1[3] - a1[1], a2[3] - a2[1]
    a, b = h1 * 128, h2 * 128
    c = [[-hw, a, b], [-hw, a, -b], [hw, a, -b], [hw, a, b],
         [-hw, -a, b], [-hw, -a, -b], [hw, -a, -b], [hw, -a, b]]
    c1y = div(a1[1] + a1[3], 2)
    above = c1y < cy
    turn = div(p, 4) * 256 * (1 if above else -1)
    cs, sn = div(fix_cos(turn), 256), div(fix_sin(turn), 256)

    def rest(t):
        return t + div(t * -p, 256)

    wx = rest(div(a1[2] + a2[0] - a1[0] - a2[2], 2)) * 256
    wy = rest(c1y - cy) * 256
    ha, hb = div(h1, 2), div(h2, 2)
    wz = (hb + div((ha - hb) * p, 256) + d) * 256
    for q in c:
        y = ((cs * q[1]) >> 8) - ((sn * q[2]) >> 8)
        z = ((cs * q[2]) >> 8) + ((sn * q[1]) >> 8)
        q[0], q[1], q[2] = q[0] + wx, y + wy, z + wz
    if above:
        second = plane(c[4], c[7], c[5], c[6], d, cx, cy, ox, oy)
    else:
        second = plane(c[1], c[2], c[0], c[3], d, cx, cy, ox, oy)
    first = plane(c[5], c[6], c[1], c[2], d, cx, cy, ox, oy)
    return ground + second + first


def main():
    for line in sys.stdin:
        v = [int(x) for x in line.split()]
        if len(v) != 15:
            continue
        out = geometry(v[0], v[1:5], v[5:9], v[9], v[10], v[11], v[12], v[13], v[14])
        print(" ".join(str(x) for x in out))


if __name__ == "__main__":
    main()
