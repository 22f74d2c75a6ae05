#!/usr/bin/python3
"""The slider's and the scroll frame's formulas, computed independently, as the tests'
reference. Integer arithmetic throughout, divisions truncated toward zero as in C.

Usage:
  slider_reference.py glide A FROM SPEED DURATION THUMB BOUNCE T1 T2 ...
      An inertia glide started at time 0 from FROM with SPEED (units per second) on a
      slider whose deceleration base is A (dynamicA, at least 4), DURATION positions and
      THUMB units covered by its thumb, bouncing at the ends when BOUNCE is 1; the
      animation ticks at the times T1 T2 ... (100-ns units, increasing). Prints one line
      per tick: the position after it and whether the animation still runs (1 or 0).
  slider_reference.py step FROM TO T1 T2 ...
      A linear step animation (333 ms) from FROM to TO, positions at the ticks.
  slider_reference.py layout LENGTH DURATION WEIGHT SCROLLBAR DIGITIZATION THUMB POS
      The track of a vertical slider from 0 to LENGTH without arrows, its thumb of
      preferred height THUMB: prints "startBody endBody thumb" as "top,bottom" spans.
  slider_reference.py speeds DT1 DX1 DT2 DX2 ...
      A frame drag: steps of DX pixels each DT (100-ns units) after the previous one,
      the first measured from a last drag time of 0 at time 0. Prints the stored speed
      after each step.

Glide: k = A // 4; distance from speed v: w = min(|v|, 32k); w*w // 2k when w < k*724//256,
else w*256//181; target = from + sign(v) * distance. d = min(|target - from|, 2100);
deceleration = max(k, 4k*d // 16k); T = isqrt(2000000*d // deceleration) ms; at elapsed
e (100 ns, capped at T*10000) r = T - (e*429496 >> 32) and the place is from + sign *
(|target - from| - deceleration*r*r // 2000000). A place at or past DURATION - THUMB, or
below 0, bounces (a new glide from that end at a tenth of deceleration*r // 1000, away
from it) or ends the glide; positions are clamped to 0 .. DURATION - THUMB - 1.
"""
import math
import sys

STEP = 3333333


def cdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def sign(v):
    return (v > 0) - (v < 0)


def rdiv(n, d):
    """n / d rounded half away from zero."""
    if d == 0:
        return 0
    if d < 0:
        n, d = -n, -d
    q = (abs(n) * 2 + d) // (2 * d)
    return -q if n < 0 else q


def digitization(p, travel, rng, dig, duration):
    if rng <= 0:
        return 0
    if dig == 0:
        return rdiv(p * travel, rng)
    if dig > 0:
        if dig == 1 or duration == 1:
            return 0
        k = rdiv(p * (dig - 1), rng)
        return rdiv(k * travel, dig - 1)
    step = -dig
    m = rdiv(p * travel, rng) + step // 2
    m = cdiv(m, step) * step
    return max(0, min(m, travel - 1))


def glide_distance(v, k):
    w = min(abs(v), 32 * k)
    dist = w * w // (2 * k) if w < k * 724 // 256 else w * 256 // 181
    return dist * sign(v)


def glide_parameters(frm, to, k):
    d = min(abs(to - frm), 2100)
    dec = max(k, 4 * k * d // (16 * k))
    return dec, math.isqrt(2000000 * d // dec)


def glide_at(start, target, dec, ms, e):
    r = ms - ((e * 429496) >> 32)
    delta = target - start
    return start + (abs(delta) - dec * r * r // 2000000) * sign(delta)


def glide(a, frm, speed, duration, thumb, bounce, times):
    k = a // 4
    top = duration - thumb
    hi = max(0, top - 1)
    clamp = lambda v: max(0, min(v, hi))

    def start(f, v, t0):
        target = f + glide_distance(v, k)
        dec, ms = glide_parameters(f, target, k)
        return {"start": f, "target": target, "dec": dec, "ms": ms, "t0": t0,
                "dur": max(ms * 10000, 1), "last": -1}

    g = start(frm, speed, 0)
    position = frm
    running = True
    out = []
    for t in times:
        if running:
            e = min(t - g["t0"], g["dur"])
            finished = e >= g["dur"]
            if e != g["last"]:
                g["last"] = e
                p = glide_at(g["start"], g["target"], g["dec"], g["ms"], e)
                if p >= top or p < 0:
                    if bounce:
                        r = g["ms"] - ((e * 429496) >> 32)
                        v = cdiv(cdiv(g["dec"] * r, 1000), 10)
                        g = start(top if p >= 0 else 0, -v if p >= 0 else v, t)
                        g["last"] = -1
                        finished = False
                    else:
                        running = False
                        finished = False
                position = clamp(p)
            if finished:
                position = clamp(g["target"])
                running = False
        out.append("%d %d" % (position, 1 if running else 0))
    return out


def step(frm, to, times):
    out = []
    for t in times:
        e = min(t, STEP)
        out.append(str(frm + cdiv((to - frm) * e, STEP)))
    return out


def layout(length, duration, weight, scrollbar, dig, thumb, pos):
    ts, te = 0, length
    t = max(rdiv(length * weight, duration) if duration > 0 else 0, thumb) if scrollbar else 0
    shown = t if t <= length else 0
    travel = length - shown
    rng = duration - weight if scrollbar else duration
    offset = digitization(pos, travel, rng, dig, duration) if rng > 0 else 0
    sb = (ts, ts + offset)
    eb = (ts + offset + (shown if scrollbar else 0), te)
    if t > length:
        th = (0, 0)
    elif scrollbar:
        th = (ts + offset, ts + offset + shown)
    else:
        o = digitization(pos, travel, duration, dig, duration) if duration > 0 else 0
        th = (ts + o - thumb // 2, ts + o - thumb // 2 + thumb)
    return ["%d,%d %d,%d %d,%d" % (sb + eb + th)]


def speeds(pairs):
    stored = 0
    out = []
    for dt, dx in pairs:
        dt = min(dt, 2 ** 31 - 1)
        ms = (dt * 429496) >> 32
        measured = 0 if ms <= 0 else -cdiv(dx * 1000, ms)
        if ms >= 150:
            stored = 0
        elif ms >= 75:
            stored = measured
        else:
            decayed = abs(cdiv(stored * (75 - ms), 75))
            stored = sign(measured) * max(abs(measured), decayed)
        out.append(str(stored))
    return out


def main(argv):
    cmd, args = argv[1], [int(a, 0) for a in argv[2:]]
    if cmd == "glide":
        lines = glide(args[0], args[1], args[2], args[3], args[4], args[5], args[6:])
    elif cmd == "step":
        lines = step(args[0], args[1], args[2:])
    elif cmd == "layout":
        lines = layout(*args)
    elif cmd == "speeds":
        lines = speeds(list(zip(args[0::2], args[1::2])))
    else:
        raise SystemExit("unknown command " + cmd)
    print("\n".join(lines))


if __name__ == "__main__":
    main(sys.argv)
