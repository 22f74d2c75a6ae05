#!/usr/bin/python3
"""The animator's two effects, computed independently, as the tests' reference.

Usage: animator_effects_reference.py EFFECT TIME TINT < pixels

EFFECT is "velmora" or "progress", TIME the global time in 100-ns units, TINT the
progress tint as 0xAARRGGBB. Standard input holds the picture: its width and height,
then its pixels row by row as 0xAARRGGBB words. Prints the recoloured pixels the same way
(without the size), one row per line.

velmora: G[i] = int(256 exp(-(i - 128)^2 / 6000)); s = ((sin16(T // 608) // 256 + 256)
>> 1) + 128 where sin16(a) = trunc(sin(2 pi a / 65536) * 65536) of a 32-bit a; X =
((256 - G[328 - i]) ((256 - G[383 - i]) G[s - i] // 256)) // 256 with indices clamped to
0..255 and C-style division; J[i] = min(255, i (256 + X) // 256). Opaque pixels whose
green differs from their blue take J[blue] and J[green].

progress: F = (-2 (T // 39062)) mod 2^16; ramp[i] = ((F - 2 i) & 0x1FF) - 256 when bit 8 of
it is set, else 0; a pixel with alpha takes the tint times (ramp[r] g + b (255 - ramp[r])
+ 1) / 65536 in each colour.
"""
import math
import sys


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def sin16(a):
    a &= 0xFFFFFFFF
    if a >= 1 << 31:
        a -= 1 << 32
    return int(math.sin(a * 2 * math.pi / 65536.0) * 65536.0)


def velmora_table(t):
    g = [int(256.0 * math.exp(-((i - 128) ** 2) / 6000.0)) for i in range(256)]

    def G(i):
        return g[min(255, max(0, i))]

    s = ((cdiv(sin16(t // 608), 256) + 256) >> 1) + 128
    out = []
    for i in range(256):
        x = cdiv((256 - G(328 - i)) * cdiv((256 - G(383 - i)) * G(s - i), 256), 256)
        out.append(min(255, cdiv(i * (256 + x), 256)))
    return out


def progress_ramp(t):
    f = (-2 * (t // 39062)) & 0xFFFF
    ramp = []
    for i in range(256):
        v = (f - 2 * i) & 0x1FF
        ramp.append(v - 256 if v & 0x100 else 0)
    return ramp


def main():
    effect, t, tint = sys.argv[1], int(sys.argv[2]), int(sys.argv[3], 0)
    words = sys.stdin.read().split()
    w, h = int(words[0]), int(words[1])
    pixels = [int(v, 0) for v in words[2:2 + w * h]]
    tr, tg, tb = (tint >> 16) & 0xFF, (tint >> 8) & 0xFF, tint & 0xFF
    table = velmora_table(t) if effect == "velmora" else progress_ramp(t)
    out = []
    for p in pixels:
        a, r, g, b = p >> 24, (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF
        if effect == "velmora":
            if a == 255 and g != b:
                b, g = table[b], table[g]
        elif a != 0:
            i = table[r] * g + b * (255 - table[r]) + 1
            r, g, b = tr * i // 65536, tg * i // 65536, tb * i // 65536
        out.append((a << 24) | (r << 16) | (g << 8) | b)
    for y in range(h):
        print(" ".join("0x%08X" % v for v in out[y * w:(y + 1) * w]))


if __name__ == "__main__":
    main()
