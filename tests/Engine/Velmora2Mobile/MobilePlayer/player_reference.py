#!/usr/bin/env python3
"""Floating-point reference of the stand-alone player's seek slide and equaliser band
move, for the player's tests.

  slide START DURATION DIRECTION T...   one line per hold time T (100-ns units): the
                                        slide target in milliseconds
  eq (CENTRE DIRECTION B0 .. B9)...     per group of twelve numbers, one line: the ten
                                        bands after the move, or "same"
"""
import math
import sys


def slide(start, duration, direction, t):
    seconds = t / 1e7
    if seconds <= 15:
        ms = math.floor(t / 1e4)
        offset = math.floor(ms * ms / 50.0) * 1e4
    else:
        offset = (600.0 * seconds - 4500.0) * 1e7
    target = start + direction * offset
    target = max(0.0, min(target, max(duration, 0)))
    return math.floor(target / 1e4)


def eq(centre, direction, bands):
    w = [math.floor(math.exp((2 * i - centre) ** 2 / -10.0) * 256 + 0.5) for i in range(10)]
    total = sum(w)
    level = math.floor((total / 2 + sum(wi * g for wi, g in zip(w, bands))) / total)
    if not ((level <= 89 and direction > 0) or (level >= 11 and direction < 0)):
        return None
    level += 10 * direction
    out = []
    for wi, g in zip(w, bands):
        v = math.floor((min(wi, 256) * level + max(0, 256 - wi) * g + 128) / 256)
        out.append(max(0, min(100, v)))
    return out


def main():
    kind = sys.argv[1]
    if kind == "slide":
        start, duration, direction = (int(a) for a in sys.argv[2:5])
        for t in sys.argv[5:]:
            print(slide(start, duration, direction, int(t)))
    else:
        numbers = [int(a) for a in sys.argv[2:]]
        for k in range(0, len(numbers), 12):
            centre, direction, bands = numbers[k], numbers[k + 1], numbers[k + 2:k + 12]
            result = eq(centre, direction, bands)
            print("same" if result is None else " ".join(str(v) for v in result))


if __name__ == "__main__":
    main()
