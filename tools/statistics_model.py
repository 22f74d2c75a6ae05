#!/usr/bin/env python3
"""Reference model of the real-time statistics window and the encoder's default-quality
table, written independently of the C++ code, and the tables the tests compare with:

  tests/data/numeric/realtime_statistics.txt
      "<scenario> <interval> <time> <size> <flag>  <fps> <bps> <share> <meanbits> <fps-nolimit> <bps-nolimit>"
      one line per block put in (sample times given, realtime off), with the figures read
      right after it, with and without the limit.
  tests/data/numeric/default_quality.txt
      "<width> <height> <fps> <kbps> <set> <quality>"

Run from the repository root: python3 tools/statistics_model.py
"""
import math
import os
import random
from collections import deque

INT32_MAX = 2**31 - 1


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


class Stats:
    def __init__(self, interval=40_000_000):
        self.interval = interval
        self.samples = deque()
        self.total = 0
        self.flagged = 0
        self.first = None
        self.last = None
        self.last_block = None
        self.min_limit = True

    def put(self, size, flag, time):
        if time is None:
            time = self.last_block
        if time is None:
            return
        self.last_block = time
        self.samples.append((time, size, 1 if flag else 0))
        self.last = time
        if self.first is None:
            self.first = time
        self.total += size
        self.flagged += 1 if flag else 0
        while True:
            removed = False
            if self.first is not None and self.last - self.first > self.interval and len(self.samples) > 5:
                self.remove()
                removed = True
            if len(self.samples) > 50_000:
                self.remove()
                removed = True
            if not removed:
                break

    def remove(self):
        t, size, flag = self.samples.popleft()
        self.total -= size
        self.flagged -= flag
        self.first = t

    def figures(self, limit):
        end = self.last_block
        if limit and self.last is not None and end is not None and abs(end - self.last) < self.interval // 4:
            end = self.last
        span = end - self.first if (end is not None and self.first is not None) else 0
        lower = self.interval // 4 if self.min_limit else 0
        ms = 0
        if not limit or (lower < span < self.interval * 4):
            ms = min(tdiv(span, 10_000), INT32_MAX)
        count = len(self.samples)
        if ms < 1:
            fps = 0
        else:
            c, shifts = count, 0
            while c > 8388:
                c //= 2
                shifts += 1
            fps = tdiv(c * 256_000, ms) << shifts
        share = 0 if count < 1 else tdiv(self.flagged * 256, count)
        bps = 0 if ms < 1 else min(tdiv(self.total * 8000, ms), INT32_MAX)
        mean = 0 if count < 1 else tdiv(self.total * 8, count)
        return fps, bps, share, mean


def statistics_rows(rng):
    rows = []
    # 1: the regular 25 fps stream of 1000-byte blocks.
    s = Stats()
    for i in range(50):
        t = i * 400_000
        s.put(1000, i % 10 == 0, t)
        rows.append(("regular", s.interval, t, 1000, int(i % 10 == 0), *s.figures(True), *s.figures(False)[:2]))
    # 2-4: jittery streams with varying sizes, long enough for the window to slide.
    for name, interval, n, step in [("jitter4s", 40_000_000, 400, 400_000), ("short1s", 10_000_000, 300, 90_000),
                                    ("bursty", 40_000_000, 600, 150_000)]:
        s = Stats(interval)
        t = rng.randint(0, 10**9)
        for i in range(n):
            t += max(0, step + rng.randint(-step // 2, step // 2)) if rng.random() > 0.05 else step * 30
            size = rng.choice([rng.randint(0, 2000), rng.randint(5000, 60000)])
            flag = rng.random() < 0.2
            s.put(size, flag, t)
            rows.append((name, interval, t, size, int(flag), *s.figures(True), *s.figures(False)[:2]))
    return rows


SETS = [
    [(253440, 25, 410), (878592, 30, 620), (1920000, 50, 900), (7680000, 200, 3000), (30720000, 600, 10000),
     (34830000, 900, 12000)],
    [(253440, 6, 400), (878592, 10, 600), (1920000, 12, 800), (7680000, 48, 3000), (30720000, 300, 10000),
     (34830000, 500, 12000)],
]


def default_quality(w, h, fps, kbps, table_set):
    p = w * h * 25 * math.sqrt((fps if fps != 0 else 25) / 25)
    low = high = 0
    rows = SETS[table_set]
    for i, (rate, lo, hi) in enumerate(rows):
        if rate >= p:
            if i == 0:
                low, high = lo, hi
            else:
                prate, plo, phi = rows[i - 1]
                r = (rate - p) / (rate - prate)
                low = int(lo * (1 - r) + plo * r)
                high = int(hi * (1 - r) + phi * r)
            break
    if kbps < low:
        return 0.0
    if kbps > high:
        return 1.0
    mid = (high + 2 * low) // 3
    if kbps > mid:
        return (kbps - mid) * 0.5 / (high - mid) + 0.5
    if mid == low:
        return 0.5
    return (kbps - low) * 0.5 / (mid - low)


def quality_rows(rng):
    rows = []
    sizes = [(176, 144), (320, 240), (352, 288), (640, 480), (720, 576), (1280, 720), (1920, 1080), (3840, 2160)]
    for w, h in sizes:
        for fps in (0, 15, 25, 30, 60):
            for kbps in (10, 100, 300, 600, 1000, 3000, 8000, 20000):
                for table_set in (0, 1):
                    rows.append((w, h, fps, kbps, table_set, default_quality(w, h, fps, kbps, table_set)))
    for _ in range(300):
        w, h = rng.randint(16, 1920), rng.randint(16, 1080)
        fps, kbps, table_set = rng.randint(0, 60), rng.randint(1, 15000), rng.randint(0, 1)
        rows.append((w, h, fps, kbps, table_set, default_quality(w, h, fps, kbps, table_set)))
    return rows


def main():
    rng = random.Random(118)
    os.makedirs("tests/data/numeric", exist_ok=True)
    with open("tests/data/numeric/realtime_statistics.txt", "w") as f:
        f.write("# scenario interval time size flag fps bps share meanbits fps-nolimit bps-nolimit\n")
        f.write("# Generated by tools/statistics_model.py; do not edit.\n")
        for r in statistics_rows(rng):
            f.write(" ".join(str(v) for v in r) + "\n")
    with open("tests/data/numeric/default_quality.txt", "w") as f:
        f.write("# width height fps kbps set quality\n# Generated by tools/statistics_model.py; do not edit.\n")
        for r in quality_rows(rng):
            f.write(" ".join(str(v) for v in r[:5]) + " %.12f\n" % r[5])


if __name__ == "__main__":
    main()
