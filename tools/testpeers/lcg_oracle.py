#!/usr/bin/env python3
"""The engine's 15-bit LCG written out plainly: prints COUNT outputs from SEED."""
import sys

seed, count = int(sys.argv[1]), int(sys.argv[2])
state = seed & 0xFFFFFFFF
for _ in range(count):
    state = (state * 214013 + 2531011) & 0xFFFFFFFF
    print((state >> 16) & 0x7FFF)
