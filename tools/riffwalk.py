#!/usr/bin/env python3
"""Lists the chunks of a RIFF file, depth first, one line each:

    riffwalk.py FILE

    depth kind id size data_position

kind is RIFF, LIST or DATA; for RIFF and LIST the id is the form or list type and the
size excludes the 4 type bytes (as a chunk walker reports them). A walk stops at a
chunk that does not fit in its parent. Independent of the engine: the test oracle for
its chunk reader.
"""
import struct
import sys


def walk(data, start, end, depth, out):
    pos = start
    while pos + 8 <= end:
        cid, size = struct.unpack_from("<4sI", data, pos)
        if size >= 1 << 31:
            return
        kind = "DATA"
        data_pos = pos + 8
        if cid in (b"RIFF", b"LIST"):
            if size < 4 or pos + 12 > end:
                return
            kind = cid.decode()
            cid = data[pos + 8:pos + 12]
            data_pos += 4
            size -= 4
        padded = size + (size & 1)
        if data_pos + padded > end:
            return
        out.append("%d %s %s %d %d" % (depth, kind, cid.decode("latin-1"), size, data_pos))
        if kind != "DATA":
            walk(data, data_pos, data_pos + padded, depth + 1, out)
        pos = data_pos + padded
        if depth == 0:
            return


def main(argv):
    with open(argv[1], "rb") as f:
        data = f.read()
    out = []
    walk(data, 0, len(data), 0, out)
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
