#!/usr/bin/env python3
"""Writes the seed corpus of fuzz/h264_decoder2_fuzz.cpp (fuzz/corpus/h264_decoder2).

    make_decoder2_seeds.py [OUT_DIR]

Small libx264 streams made by the ffmpeg tool, cut into pictures and laid out as the
fuzz target reads them: a mode byte, a format block behind its 16-bit length, then
samples (16-bit length, flag byte, bytes). The seeds are committed; run this again after
changing the target's input layout.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "fuzz", "corpus", "h264_decoder2")

KEY, BPIC, DECODE_ONLY, DISCONT, FLUSH, SEGMENT = 1, 2, 4, 8, 0x10, 0x20
VIDEOINFO, MPEG2 = 0, 3


def encode(size, frames, extra, pix_fmt="yuv420p"):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "s.h264")
        subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=%s:rate=25:duration=%g" % (size, frames / 25.0), "-c:v", "libx264",
                        "-pix_fmt", pix_fmt, "-g", "12", "-threads", "1", "-fflags", "+bitexact",
                        "-flags:v", "+bitexact"] + extra + ["-f", "h264", out], check=True)
        with open(out, "rb") as f:
            return f.read()


def units(stream):
    """NAL units of an Annex B stream, start codes taken off."""
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    out = []
    for k, s in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        while end > s and stream[end - 1] == 0:
            end -= 1
        out.append(stream[s:end])
    return out


def pictures(stream):
    """Access units: every slice with the non-slice units before it; the parameter sets."""
    aus, pending, sps, pps = [], [], None, None
    for u in units(stream):
        t = u[0] & 0x1F
        if t == 7 and sps is None:
            sps = u
        if t == 8 and pps is None:
            pps = u
        pending.append(u)
        if t in (1, 5):
            aus.append((pending, t == 5))
            pending = []
    return aus, sps, pps


def is_b(nals):
    """Whether the picture's slice is a B slice (slice_type after first_mb_in_slice)."""
    u = [x for x in nals if x[0] & 0x1F in (1, 5)][0]
    bits = "".join(format(b, "08b") for b in u[1:8])
    pos, values = 0, []
    for _ in range(2):
        zeros = 0
        while bits[pos] == "0":
            zeros += 1
            pos += 1
        values.append(int(bits[pos:pos + zeros + 1], 2) - 1)
        pos += zeros + 1
    return values[1] % 5 == 1


def annexb(nals):
    return b"".join(b"\x00\x00\x00\x01" + u for u in nals)


def prefixed(nals, size):
    """Length-prefixed form without the parameter sets (they are in the block); a unit too
    long for the field is cut, which the module must survive."""
    kept = [u[:(1 << 8 * size) - 1] for u in nals if u[0] & 0x1F not in (7, 8)]
    return b"".join(len(u).to_bytes(size, "big") + u for u in kept)


def block(kind, sps, pps, with_sets):
    if kind == VIDEOINFO:
        return bytes(88)
    seq = b""
    if with_sets:
        seq = struct.pack(">H", len(sps)) + sps + struct.pack(">H", len(pps)) + pps
    b = bytearray(136 + len(seq))
    struct.pack_into("<I", b, 116, len(seq))
    b[132:132 + len(seq)] = seq
    return bytes(b)


def seed(mode, fmt, samples):
    out = bytes([mode]) + struct.pack(">H", len(fmt)) + fmt
    for flags, data in samples:
        out += struct.pack(">HB", len(data), flags) + data
    return out


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else DEFAULT_OUT
    os.makedirs(out_dir, exist_ok=True)
    seeds = {}
    base, sps, pps = pictures(encode("64x48", 4, ["-profile:v", "baseline", "-coder", "0", "-bf", "0"]))
    bf, bsps, bpps = pictures(encode("64x48", 6, ["-profile:v", "main", "-bf", "2"]))
    big, _, _ = pictures(encode("96x64", 2, ["-profile:v", "high", "-bf", "0"]))
    p422, _, _ = pictures(encode("64x48", 2, ["-profile:v", "high422", "-bf", "0"], "yuv422p"))

    def flags_of(key, extra=0):
        return (KEY if key else 0) | extra

    # Start codes, a container size unlike the stream's.
    seeds["annexb_baseline"] = seed(1 | MPEG2 << 1 | 8, block(MPEG2, sps, pps, False),
                                    [(flags_of(k), annexb(n)) for n, k in base])
    # Length prefixes of each size, parameter sets in the block; B marks from the slice types.
    for size, bits in ((4, 2), (2, 1), (1, 0)):
        samples = [(flags_of(k, BPIC if is_b(n) else 0), prefixed(n, size)) for n, k in bf]
        seeds["avc1_bf_nal%d" % size] = seed(MPEG2 << 1 | 8 | bits << 4, block(MPEG2, bsps, bpps, True), samples)
    # Decode-only samples, a discontinuity, a flush, a new segment and an empty sample.
    samples = [(flags_of(k, DECODE_ONLY if i < 2 else 0), annexb(n)) for i, (n, k) in enumerate(bf)]
    samples.insert(3, (DISCONT, annexb(bf[3][0])))
    samples += [(FLUSH, b""), (SEGMENT | KEY, annexb(bf[0][0])), (0, b"")]
    seeds["annexb_controls"] = seed(1 | MPEG2 << 1 | 8, block(MPEG2, bsps, bpps, False), samples)
    # A video info block; the size changes in mid-stream; 4:2:2 pictures.
    seeds["videoinfo_size_change"] = seed(1 | VIDEOINFO << 1 | 8, block(VIDEOINFO, sps, pps, False),
                                          [(flags_of(k), annexb(n)) for n, k in base[:2] + big])
    seeds["annexb_422"] = seed(1 | MPEG2 << 1 | 8, block(MPEG2, sps, pps, False),
                               [(flags_of(k), annexb(n)) for n, k in p422])
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
