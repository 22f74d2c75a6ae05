#!/usr/bin/env python3
"""Writes the seed corpus of fuzz/velmora_h264_module_fuzz.cpp (fuzz/corpus/velmora_h264_module).

    make_module_seeds.py [OUT_DIR]

Small CAVLC streams made by libx264 with the settings of the own decoder's test clips
(tools/make_codec_fixtures.py: baseline, B pictures with spatial and temporal direct, a
B pyramid, deblocking off) at 64x48, cut into pictures and laid out as the fuzz target
reads them: a mode byte, a format block behind its 16-bit length, then samples (16-bit
length, flag byte, bytes). The seeds are committed; run this again after changing the
target's input layout.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_decoder2_seeds import annexb, encode, is_b, pictures, prefixed, seed  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "fuzz", "corpus", "velmora_h264_module")

KEY, BPIC, DECODE_ONLY, DISCONT, FLUSH, SEGMENT, QUALITY = 1, 2, 4, 8, 0x10, 0x20, 0x40
VIDEOINFO, MPEG1, MPEG2 = 0, 2, 3
SIZE, NO_DIRECT, POOR = 8, 0x40, 0x80


def block(kind, sps, pps):
    """A format block of the kind; MPEG-1 and MPEG-2 blocks carry the parameter sets."""
    if kind == VIDEOINFO:
        return bytes(88)
    seq = struct.pack(">H", len(sps)) + sps + struct.pack(">H", len(pps)) + pps
    length_at, seq_at = (92, 96) if kind == MPEG1 else (116, 132)
    b = bytearray(seq_at + len(seq))
    struct.pack_into("<I", b, length_at, len(seq))
    b[seq_at:] = seq
    return bytes(b)


def cavlc(profile, extra, frames=6):
    return pictures(encode("64x48", frames, ["-profile:v", profile, "-coder", "0"] + extra))


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else DEFAULT_OUT
    os.makedirs(out_dir, exist_ok=True)
    slices = ["-x264-params"]
    base = cavlc("baseline", ["-bf", "0"] + slices + ["slices=1"])
    spatial = cavlc("main", ["-bf", "2"] + slices + ["weightb=0:weightp=0:b-adapt=0:slices=1"])
    temporal = cavlc("main", ["-bf", "2"] + slices + ["direct=temporal:weightb=0:weightp=0:b-adapt=0:slices=1"])
    pyramid = cavlc("main", ["-bf", "3"] + slices + ["b-pyramid=normal:weightp=0:b-adapt=0:slices=1"], 8)
    nodeblock = cavlc("baseline", ["-bf", "0"] + slices + ["no-deblock=1:slices=1"])

    def samples(aus, form, extra=lambda i: 0):
        return [((KEY if k else 0) | (BPIC if is_b(n) else 0) | extra(i), form(n)) for i, (n, k) in enumerate(aus)]

    def avc1(n):
        return prefixed(n, 4)

    seeds = {}
    aus, sps, pps = spatial
    seeds["avc1_mpeg2_spatial"] = seed(MPEG2 << 1 | SIZE, block(MPEG2, sps, pps), samples(aus, avc1))
    aus, sps, pps = temporal
    seeds["annexb_mpeg2_temporal_nodirect"] = seed(1 | MPEG2 << 1 | SIZE | NO_DIRECT, block(MPEG2, sps, pps),
                                                   samples(aus, annexb))
    aus, sps, pps = pyramid
    seeds["avc1_mpeg1_pyramid"] = seed(MPEG1 << 1 | SIZE | 1 << 4, block(MPEG1, sps, pps), samples(aus, avc1))
    aus, sps, pps = nodeblock
    seeds["annexb_videoinfo_nodeblock"] = seed(1 | VIDEOINFO << 1 | SIZE | 2 << 4, block(VIDEOINFO, sps, pps),
                                               samples(aus, annexb))
    # Decode-only samples, a discontinuity, a flush, a new segment, quality toggles and an
    # empty sample, after a start in poor quality.
    aus, sps, pps = spatial
    s = samples(aus, annexb, lambda i: (DECODE_ONLY if i < 2 else 0) | (QUALITY if i == 2 else 0))
    s.insert(3, (DISCONT, annexb(aus[3][0])))
    s += [(FLUSH, b""), (SEGMENT | KEY, annexb(aus[0][0])), (0, b"")]
    seeds["annexb_controls"] = seed(1 | MPEG2 << 1 | SIZE | POOR, block(MPEG2, sps, pps), s)
    # Length prefixes with the parameter sets in the stream (a block without them).
    aus, sps, pps = base
    seeds["avc1_videoinfo2_baseline"] = seed(1 << 1 | SIZE, block(VIDEOINFO, sps, pps) + bytes(24),
                                             samples(aus, lambda n: b"".join(len(u).to_bytes(4, "big") + u for u in n)))
    for name, data in seeds.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
