#!/usr/bin/env python3
"""Reference model of the video-on-demand navigation history: a plain browser history
(a list of catalog bases and a position), written apart from the C++ code.

Reads one operation per line from stdin and prints, for each, its answer and the history
after it:

    open BASE        the first activation of a fresh history: BASE becomes step 0
    set BASE PUSH    PUSH 1: open BASE as the next step (forward steps are dropped; the
                     current base again only drops them); 0: replace the current step
    step D           one step back (D < 0) or forward; answers 1 when it moved
    get O            the base at position + O, or "-"
    compress         keeps the last 30 steps

Output line: "<answer> @ <position> <bases joined by ','>" ("-" answer for set, open and
compress; the position is "-" before the first open).
Run: python3 tools/vod_history_model.py < ops.txt
"""
import sys

MAX_STEPS = 30


class History:
    def __init__(self):
        self.steps = []
        self.pos = None

    def open(self, base):
        self.steps = [base]
        self.pos = 0

    def set(self, base, push):
        if self.pos is None:
            self.open(base)
            return
        if not push:
            self.steps[self.pos] = base
            return
        if self.steps[self.pos] != base:
            self.pos += 1
        del self.steps[self.pos:]
        self.steps.append(base)

    def step(self, direction):
        if self.pos is None:
            return False
        if direction < 0:
            if self.pos == 0:
                return False
            self.pos -= 1
            return True
        if self.pos + 1 >= len(self.steps):
            return False
        self.pos += 1
        return True

    def get(self, offset):
        if self.pos is None:
            return None
        j = self.pos + offset
        return self.steps[j] if 0 <= j < len(self.steps) else None

    def compress(self):
        drop = max(len(self.steps) - MAX_STEPS, 0)
        if drop == 0:
            return
        self.steps = self.steps[drop:]
        self.pos = max(self.pos - drop, 0)


def main():
    h = History()
    out = []
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        op, args = words[0], words[1:]
        answer = "-"
        if op == "open":
            h.open(args[0])
        elif op == "set":
            h.set(args[0], args[1] == "1")
        elif op == "step":
            answer = "1" if h.step(int(args[0])) else "0"
        elif op == "get":
            g = h.get(int(args[0]))
            answer = g if g is not None else "-"
        elif op == "compress":
            h.compress()
        else:
            raise SystemExit("unknown operation: " + op)
        pos = "-" if h.pos is None else str(h.pos)
        out.append("%s @ %s %s" % (answer, pos, ",".join(h.steps)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
