#!/usr/bin/env python3
"""Prints the processor facts the TV device class reads, taken independently of the
engine: the clock in MHz (cpufreq's maximum, else the "cpu MHz" line of /proc/cpuinfo,
else -1), the logical processors online, and the engine's CPU feature word rebuilt from
the "flags" line of /proc/cpuinfo (0x01 MMX, 0x02 MMX extensions, 0x04 SSE, 0x08 SSE2,
0x10 3DNow!, 0x20 3DNow! extensions; SSE implies the MMX extensions).

Output, one fact a line: "mhz N", "cpus N", "features N".
"""
import os
import sys

CPUFREQ = "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"
CPUINFO = "/proc/cpuinfo"


def clock_mhz(cpufreq=CPUFREQ, cpuinfo=CPUINFO):
    try:
        with open(cpufreq) as f:
            khz = int(f.readline().strip())
        if khz > 0:
            return khz // 1000
    except (OSError, ValueError):
        pass
    try:
        with open(cpuinfo) as f:
            for line in f:
                if line.startswith("cpu MHz"):
                    mhz = float(line.split(":", 1)[1])
                    return int(mhz + 0.5) if mhz > 0 else -1
    except (OSError, ValueError, IndexError):
        pass
    return -1


def feature_word(cpuinfo=CPUINFO):
    flags = set()
    try:
        with open(cpuinfo) as f:
            for line in f:
                if line.startswith("flags"):
                    flags = set(line.split(":", 1)[1].split())
                    break
    except OSError:
        pass
    word = 0
    if "mmx" in flags:
        word |= 0x01
    if "sse" in flags:
        word |= 0x02 | 0x04
    if "sse2" in flags:
        word |= 0x08
    if "mmxext" in flags:
        word |= 0x02
    if "3dnow" in flags:
        word |= 0x10
    if "3dnowext" in flags:
        word |= 0x20
    return word


def main():
    print("mhz %d" % clock_mhz())
    print("cpus %d" % os.sysconf("SC_NPROCESSORS_ONLN"))
    print("features %d" % feature_word())
    return 0


if __name__ == "__main__":
    sys.exit(main())
