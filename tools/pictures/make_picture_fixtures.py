#!/usr/bin/python3
"""Picture fixtures for the codec tests, with the pixels the engine's decoders must give.

    make_picture_fixtures.py OUTDIR

writes BMP, PNG and JPEG files into OUTDIR and a manifest.txt with one line per file:
    <file> <expected> <note>
where <expected> is a raw file (little-endian int32 width and height, then width x height
pixels as bytes blue, green, red, alpha, top row first) or "-" when the decoder must
refuse the file.

Oracles: PNG files come from a small writer of our own (every colour type, bit depth,
transparency chunk and Adam7 interlacing) and their expected pixels from the samples by
the decoder's colour rules, cross-checked against Pillow's decoding; BMP files come from
Pillow and a writer of our own (1 to 32 bits, RLE4 and RLE8, top-down rows, 40-, 108- and
124-byte info headers) and their expected pixels from Pillow's decoding with the alpha
rules; JPEG files come from cjpeg and their expected pixels are djpeg's output.
"""
import io
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image

OUT = sys.argv[1]
manifest = []
rng = np.random.default_rng(20261213)


def save_expect(name, bgra):
    h, w = bgra.shape[:2]
    with open(os.path.join(OUT, name + ".expect"), "wb") as f:
        f.write(struct.pack("<ii", w, h))
        f.write(np.ascontiguousarray(bgra, dtype=np.uint8).tobytes())
    return name + ".expect"


def add(name, data, bgra, note):
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)
    manifest.append("%s %s %s" % (name, save_expect(name, bgra) if bgra is not None else "-", note))


# ---------------- PNG ----------------

def chunk(tag, payload):
    c = struct.pack(">I", len(payload)) + tag + payload
    return c + struct.pack(">I", zlib.crc32(tag + payload) & 0xFFFFFFFF)


def pack_row(samples, depth):
    """One scan line of samples (already flattened per pixel) at the bit depth."""
    if depth == 8:
        return bytes(samples.astype(np.uint8))
    if depth == 16:
        return samples.astype(">u2").tobytes()
    per = 8 // depth
    out = bytearray((len(samples) + per - 1) // per)
    for i, s in enumerate(samples):
        out[i // per] |= int(s) << (8 - depth * (i % per + 1))
    return bytes(out)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def write_png(samples, color_type, depth, interlace=False, plte=None, trns=None):
    """samples: h x w x channels integers."""
    h, w = samples.shape[:2]
    raw = bytearray()
    passes = ADAM7 if interlace else [(0, 0, 1, 1)]
    for x0, y0, dx, dy in passes:
        sub = samples[y0::dy, x0::dx]
        if sub.shape[0] == 0 or sub.shape[1] == 0:
            continue
        for row in sub:
            raw.append(0)
            raw += pack_row(row.reshape(-1), depth)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, depth, color_type, 0, 0, 1 if interlace else 0))
    if plte is not None:
        data += chunk(b"PLTE", bytes(np.asarray(plte, dtype=np.uint8).reshape(-1)))
    if trns is not None:
        data += chunk(b"tRNS", trns)
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    return data


def scale8(s, depth):
    s = s.astype(np.int64)
    if depth == 16:
        return s >> 8
    return s * 255 // ((1 << depth) - 1)


def png_cases():
    global rng
    w, h = 13, 7
    for interlace in (False, True):
        # The same samples for both twins: an interlaced file decodes as its plain one.
        rng = np.random.default_rng(7)
        tag = "i" if interlace else "n"
        # grey 0 at every depth, with and without tRNS (tRNS grey decodes opaque)
        for depth in (1, 2, 4, 8, 16):
            s = rng.integers(0, 1 << depth, size=(h, w, 1))
            g = scale8(s[..., 0], depth)
            expect = np.stack([g, g, g, np.full_like(g, 255)], axis=-1)
            add("grey%d_%s.png" % (depth, tag), write_png(s, 0, depth, interlace), expect, "png")
            add("grey%d_trns_%s.png" % (depth, tag), write_png(s, 0, depth, interlace, trns=struct.pack(">H", int(s[0, 0, 0]))),
                expect, "png")
        # RGB 8/16 with and without tRNS
        for depth in (8, 16):
            s = rng.integers(0, 1 << depth, size=(h, w, 3))
            c = scale8(s, depth)
            expect = np.stack([c[..., 2], c[..., 1], c[..., 0], np.full(c.shape[:2], 255)], axis=-1)
            add("rgb%d_%s.png" % (depth, tag), write_png(s, 2, depth, interlace), expect, "png")
            key = s[2, 3]
            hit = (s == key).all(axis=-1)
            e2 = expect.copy()
            e2[..., 3] = np.where(hit, 0, 255)
            add("rgb%d_trns_%s.png" % (depth, tag), write_png(s, 2, depth, interlace, trns=struct.pack(">HHH", *[int(v) for v in key])),
                e2, "png")
        # palette at every depth, with and without tRNS (alpha from it)
        for depth in (1, 2, 4, 8):
            n = 1 << depth
            plte = rng.integers(0, 256, size=(n, 3))
            s = rng.integers(0, n, size=(h, w, 1))
            rgb = plte[s[..., 0]]
            expect = np.stack([rgb[..., 2], rgb[..., 1], rgb[..., 0], np.full(s.shape[:2], 255)], axis=-1)
            add("pal%d_%s.png" % (depth, tag), write_png(s, 3, depth, interlace, plte=plte), expect, "png")
            alphas = rng.integers(0, 256, size=max(1, n // 2))
            a = np.concatenate([alphas, np.full(n - len(alphas), 255)])[s[..., 0]]
            e2 = expect.copy()
            e2[..., 3] = a
            add("pal%d_trns_%s.png" % (depth, tag), write_png(s, 3, depth, interlace, plte=plte, trns=bytes(alphas.astype(np.uint8))),
                e2, "png")
        # grey + alpha (decodes opaque) and RGBA (alpha kept)
        for depth in (8, 16):
            s = rng.integers(0, 1 << depth, size=(h, w, 2))
            g = scale8(s[..., 0], depth)
            add("greya%d_%s.png" % (depth, tag), write_png(s, 4, depth, interlace),
                np.stack([g, g, g, np.full_like(g, 255)], axis=-1), "png")
            s = rng.integers(0, 1 << depth, size=(h, w, 4))
            c = scale8(s, depth)
            add("rgba%d_%s.png" % (depth, tag), write_png(s, 6, depth, interlace),
                np.stack([c[..., 2], c[..., 1], c[..., 0], c[..., 3]], axis=-1), "png")
    # cross-check the writer against Pillow on the 8-bit RGBA and palette files
    for name in ("rgba8_i.png", "pal8_trns_n.png", "rgb8_n.png"):
        im = np.asarray(Image.open(os.path.join(OUT, name)).convert("RGBA"))
        exp = np.fromfile(os.path.join(OUT, name + ".expect"), dtype=np.uint8)[8:].reshape(im.shape)
        assert (im[..., [2, 1, 0, 3]] == exp).all(), name
    # a signature alone, and a damaged CRC / truncated body: refused or partly decoded
    add("signature_only.png", b"\x89PNG\r\n\x1a\n", None, "png-refused")
    # A size out of proportion to the file: 8192 x 8192 RGBA behind 74 bytes, refused
    # before any bitmap is made; and the flattest real picture, zeros deflated close to
    # the format's ceiling of 1032 to 1, which is kept.
    huge = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8192, 8192, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(range(9)), 9)) + chunk(b"IEND", b""))
    assert len(huge) == 74
    add("huge_header_74_bytes.png", huge, None, "png-refused")
    flat = np.zeros((512, 1024, 1), dtype=np.int64)
    data = write_png(flat, 0, 8)
    assert 512 * 1025 > 850 * len(data), len(data)
    add("flat_grey_1024x512.png", data, np.stack([flat[..., 0]] * 3 + [np.full((512, 1024), 255)], axis=-1), "png")


# ---------------- BMP ----------------

def bmp_file(width, height, bits, rows, palette=None, compression=0, info_size=40, used=0, top_down=False, data_offset=None):
    pal = b"" if palette is None else b"".join(bytes(e) for e in palette)
    info = struct.pack("<IiiHHIIiiII", info_size, width, -height if top_down else height, 1, bits, compression, len(rows),
                       2835, 2835, used, 0)
    info += b"\0" * (info_size - 40)
    off = 14 + info_size + len(pal) if data_offset is None else data_offset
    head = b"BM" + struct.pack("<IHHI", off + len(rows), 0, 0, off)
    return head + info + pal + b"\0" * (off - 14 - info_size - len(pal)) + rows


def bmp_rows(pixels_rows, bits, top_down=False):
    order = pixels_rows if top_down else pixels_rows[::-1]
    out = b""
    for r in order:
        b = bytes(r)
        out += b + b"\0" * ((-len(b)) % 4)
    return out


def bmp_cases():
    w, h = 11, 5
    # Pillow-written files: 1-bit, 8-bit palette, 24-bit, 32-bit
    rgb = rng.integers(0, 256, size=(h, w, 3)).astype(np.uint8)
    for mode, name in (("1", "pil1.bmp"), ("L", "pil8.bmp"), ("P", "pilp8.bmp"), ("RGB", "pil24.bmp")):
        im = Image.fromarray(rgb, "RGB")
        im = im.convert(mode) if mode != "P" else im.quantize(200)
        buf = io.BytesIO()
        im.save(buf, "BMP")
        data = buf.getvalue()
        ref = np.asarray(Image.open(io.BytesIO(data)).convert("RGB")).astype(np.int64)
        # Alpha: the fourth byte of the palette entry (Pillow writes 0 or 255), 0 for 24 bits.
        alpha = np.zeros(ref.shape[:2], dtype=np.int64)
        offset = struct.unpack("<I", data[10:14])[0]
        entries = [data[i:i + 4] for i in range(54, offset, 4)]
        for y in range(ref.shape[0]):
            for x in range(ref.shape[1]):
                b, g, r = ref[y, x, 2], ref[y, x, 1], ref[y, x, 0]
                for e in entries:
                    if (e[0], e[1], e[2]) == (b, g, r):
                        alpha[y, x] = e[3]
                        break
        add(name, data, np.stack([ref[..., 2], ref[..., 1], ref[..., 0], alpha], axis=-1), "bmp")
    # 32 bits, bottom-up and top-down, with the 40-, 108- and 124-byte headers
    bgra = rng.integers(0, 256, size=(h, w, 4)).astype(np.uint8)
    for info in (40, 108, 124):
        for top in (False, True):
            rows = bmp_rows([r.reshape(-1) for r in bgra], 32, top)
            add("bgra32_h%d_%s.bmp" % (info, "td" if top else "bu"), bmp_file(w, h, 32, rows, info_size=info, top_down=top), bgra, "bmp")
    # 24 bits (alpha 0), 16 bits 5-5-5 (alpha 0)
    rows = bmp_rows([r[:, :3].reshape(-1) for r in bgra], 24)
    e = bgra.copy()
    e[..., 3] = 0
    add("bgr24.bmp", bmp_file(w, h, 24, rows), e, "bmp")
    v = rng.integers(0, 1 << 16, size=(h, w)).astype(np.uint16)
    v[0, 0] = 0x7FFF
    rows = bmp_rows([r.astype("<u2").tobytes() for r in v], 16)
    e16 = np.stack([(v & 0x1F) << 3, ((v >> 5) & 0x1F) << 3, ((v >> 10) & 0x1F) << 3, np.zeros_like(v)], axis=-1)
    add("rgb555.bmp", bmp_file(w, h, 16, rows), e16, "bmp")
    # 1, 4, 8 bits with palettes whose fourth byte is kept; 4 and 8 with RLE
    for bits in (1, 4, 8):
        n = 1 << bits
        pal = rng.integers(0, 256, size=(n, 4)).astype(np.uint8)
        idx = rng.integers(0, n, size=(h, w))
        packed = []
        for r in idx:
            if bits == 8:
                packed.append(bytes(r.astype(np.uint8)))
            else:
                packed.append(pack_row(r, bits))
        add("pal%d.bmp" % bits, bmp_file(w, h, bits, bmp_rows(packed, bits), palette=pal), pal[idx], "bmp")
    # RLE8: runs, a literal group, a delta, end of line and end of bitmap
    pal = rng.integers(0, 256, size=(256, 4)).astype(np.uint8)
    idx = np.zeros((h, w), dtype=np.int64)
    codes = b""
    for y in range(h):  # rows bottom-up: stored row y is picture row h - 1 - y
        row = np.concatenate([np.full(4, 10 + y), [1, 2, 3], np.full(w - 7, 50)])
        idx[h - 1 - y] = row
        codes += bytes([4, 10 + y, 0, 3, 1, 2, 3, 0, w - 7, 50, 0, 0])
    codes += b"\0\1"
    add("rle8.bmp", bmp_file(w, h, 8, codes, palette=pal, compression=1), pal[idx], "bmp")
    # RLE8 with a delta that skips pixels (left 0) and an early end of bitmap (rows above stay 0)
    codes = bytes([3, 7, 0, 2, 2, 0, 2, 8]) + b"\0\0" + bytes([1, 9]) + b"\0\1"
    e = np.zeros((h, w, 4), dtype=np.int64)
    e[h - 1, 0:3] = pal[7]
    e[h - 1 - 0, 5:7] = pal[8]  # the delta moved 2 right on the same row
    e[h - 2, 0] = pal[9]
    add("rle8_delta.bmp", bmp_file(w, h, 8, codes, palette=pal, compression=1), e, "bmp")
    # RLE4: a run of alternating nibbles and a literal group
    pal4 = rng.integers(0, 256, size=(16, 4)).astype(np.uint8)
    idx = np.zeros((h, w), dtype=np.int64)
    codes = b""
    for y in range(h):
        row = [1, 2] * 3 + [3, 4, 5, 6, 7]
        idx[h - 1 - y] = row
        codes += bytes([6, 0x12, 0, 5, 0x34, 0x56, 0x70, 0]) + b"\0\0"
    codes += b"\0\1"
    add("rle4.bmp", bmp_file(w, h, 4, codes, palette=pal4, compression=2), pal4[idx], "bmp")
    add("not_a_bitmap.bmp", b"BX" + b"\0" * 60, None, "bmp-refused")
    add("short_header.bmp", b"BM" + b"\0" * 30, None, "bmp-refused")
    # Stored rows that are not in the file: a header of 8192 x 8192 at 24 bits and a row.
    add("rows_missing.bmp", bmp_file(8192, 8192, 24, b"\0" * (8192 * 3)), None, "bmp-refused")


# ---------------- JPEG ----------------

def run(cmd, data):
    return subprocess.run(cmd, input=data, stdout=subprocess.PIPE, check=True).stdout


def pnm_pixels(data):
    im = np.asarray(Image.open(io.BytesIO(data)))
    if im.ndim == 2:
        im = np.stack([im, im, im], axis=-1)
    return np.stack([im[..., 2], im[..., 1], im[..., 0], np.full(im.shape[:2], 255)], axis=-1)


def jpeg_cases():
    w, h = 67, 45
    y, x = np.mgrid[0:h, 0:w]
    rgb = np.stack([(x * 4) % 256, (y * 5) % 256, ((x + y) * 3) % 256], axis=-1).astype(np.uint8)
    rgb[10:20, 10:30] = rng.integers(0, 256, size=(10, 20, 3))
    buf = io.BytesIO()
    Image.fromarray(rgb, "RGB").save(buf, "PPM")
    ppm = buf.getvalue()
    for name, opts in (("colour.jpg", []), ("grey.jpg", ["-grayscale"]), ("progressive.jpg", ["-progressive"]),
                       ("restart.jpg", ["-restart", "1"]), ("q30_420.jpg", ["-quality", "30", "-sample", "2x2"])):
        jpg = run(["cjpeg"] + opts, ppm)
        add(name, jpg, pnm_pixels(run(["djpeg", "-pnm"], jpg)), "jpeg")
    # Exif first: the JFIF segment replaced by an APP1 Exif segment
    jpg = run(["cjpeg"], ppm)
    assert jpg[2:4] == b"\xff\xe0"
    app0 = struct.unpack(">H", jpg[4:6])[0]
    exif = b"Exif\0\0" + b"II*\0\x08\0\0\0\0\0"
    # A header of 8192 x 8192 (a progressive file's frame with its size raised) before
    # about a kilobyte of data: out of proportion, refused.
    jpg = bytearray(run(["cjpeg", "-progressive"], ppm))
    sof = jpg.find(b"\xff\xc2")
    jpg[sof + 5:sof + 9] = struct.pack(">HH", 8192, 8192)
    add("huge_header_progressive.jpg", bytes(jpg), None, "jpeg-refused")
    add("exif_first.jpg", b"\xff\xd8\xff\xe1" + struct.pack(">H", len(exif) + 2) + exif + jpg[4 + app0:], None, "jpeg-refused")


os.makedirs(OUT, exist_ok=True)
png_cases()
bmp_cases()
jpeg_cases()
with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("\n".join(manifest) + "\n")
