#!/usr/bin/env python3
"""Rewrites of MPEG audio fixtures for the MP3 splitter's tests.

    mp3edit.py OP IN OUT

    mp3_id3v2_picture  puts an ID3v2.3 tag in front holding a 300 KiB picture frame
                       (deterministic bytes), larger than the splitter's search window
    mp3_id3v1          appends an ID3v1 tag (title, artist, album, year, comment, genre 8)
"""
import struct
import sys


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def picture_tag(size=300 * 1024):
    # Bytes of a simple generator, full of 0xFF pairs so that a careless search syncs on them.
    x = 12345
    body = bytearray()
    for _ in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        body.append((x >> 16) & 0xFF)
    apic = b"\x00" + b"image/jpeg\x00" + b"\x03" + b"cover\x00" + bytes(body)
    frame = b"APIC" + struct.pack(">I", len(apic)) + b"\x00\x00" + apic
    title = b"\x00" + b"Tone"
    frame += b"TIT2" + struct.pack(">I", len(title)) + b"\x00\x00" + title
    return b"ID3\x03\x00\x00" + syncsafe(len(frame)) + frame


def id3v1_tag():
    def field(text, size):
        return text.encode("latin-1").ljust(size, b"\x00")
    return (b"TAG" + field("Velmora Tone", 30) + field("Test Signal  ", 30) + field("Fixtures", 30) + b"2026" +
            field("made by mp3edit", 30) + bytes([8]))


def edit(op, data):
    if op == "mp3_id3v1":
        return data + id3v1_tag()
    elif op == "mp3_id3v2_picture":
        return picture_tag() + data
    raise SystemExit("unknown operation " + op)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        sys.exit(2)
    with open(sys.argv[2], "rb") as f:
        out = edit(sys.argv[1], f.read())
    with open(sys.argv[3], "wb") as f:
        f.write(out)
