#!/usr/bin/env python3
"""Rewrites MP4/QuickTime files for the container tests (ISO/IEC 14496-12 boxes).

    mp4edit.py OPERATION IN OUT

Operations (each writes a new file; IN is not changed):
  nal2        H.264 tracks with 2-byte NAL lengths: avcC lengthSizeMinusOne = 1 and every
              sample's 4-byte lengths rewritten (the sample tables follow)
  nal1        the same with 1-byte lengths (an error when a unit has more than 255 bytes)
  co64        every 'stco' becomes a 'co64'
  nostss      every 'stss' removed
  cmov        the movie header compressed: moov { cmov { dcom 'zlib', cmvd } }
  cmov_other  the same with the compression type 'abcd' (not zlib)
  v1          'mvhd' and 'mdhd' in version 1 (64-bit times and durations)
  stsd2       the first track's sample description gets a second entry ('zzzz')
  unknown     the first video track's sample entry FourCC becomes 'abcd'
  size0       the last top-level box ('moov') with size 0 (to the end of the file)
  size1       the last top-level box ('moov') with size 1 and a 64-bit size
  bigcount    the first 'stsz' claims 0x10000000 sizes
  bigstts     the first 'stts' claims 0x10000000 entries
  cutmoov     the file cut in the middle of 'moov'
  cutchunk    (moov first) the file cut inside the last chunk of the file
  faststart   'moov' moved in front of 'mdat'

The rewrites that change sample bytes or box sizes in front of the media data rebuild
the file (ftyp, moov, mdat or ftyp, mdat, moov as the input had them), keeping the
order of chunks in the file and recomputing every chunk offset.
"""
import struct
import sys
import zlib

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts", b"dinf", b"mvex", b"udta"}


class Box:
    def __init__(self, kind, payload=b"", children=None):
        self.kind = kind
        self.payload = payload
        self.children = children

    def find(self, kind):
        return [c for c in self.children or [] if c.kind == kind]

    def first(self, kind):
        f = self.find(kind)
        return f[0] if f else None

    def walk(self, kind):
        out = []
        for c in self.children or []:
            if c.kind == kind:
                out.append(c)
            if c.children is not None:
                out.extend(c.walk(kind))
        return out


def parse(data, start=0, end=None):
    end = len(data) if end is None else end
    boxes, pos = [], start
    while pos + 8 <= end:
        size, kind = struct.unpack(">I4s", data[pos:pos + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[pos + 8:pos + 16])[0]
            header = 16
        elif size == 0:
            size = end - pos
        body = (pos + header, pos + size)
        if kind in CONTAINERS:
            boxes.append(Box(kind, children=parse(data, body[0], body[1])))
        else:
            boxes.append(Box(kind, payload=data[body[0]:body[1]]))
        pos += size
    return boxes


def serialize(boxes):
    out = bytearray()
    for b in boxes:
        body = serialize(b.children) if b.children is not None else b.payload
        out += struct.pack(">I4s", 8 + len(body), b.kind) + body
    return bytes(out)


def root(boxes):
    return Box(b"", children=boxes)


# ---- Sample tables ----

def full(payload):
    return payload[0], payload[4:]


def table(payload, fmt):
    _, body = full(payload)
    count = struct.unpack(">I", body[:4])[0]
    size = struct.calcsize(fmt)
    return [struct.unpack(fmt, body[4 + i * size:4 + (i + 1) * size]) for i in range(count)]


def chunk_offsets(stbl):
    if stbl.first(b"stco"):
        return [o[0] for o in table(stbl.first(b"stco").payload, ">I")]
    return [o[0] for o in table(stbl.first(b"co64").payload, ">Q")]


def set_chunk_offsets(stbl, offsets):
    large = stbl.first(b"co64") is not None or max(offsets, default=0) > 0xFFFFFFFF
    for k in (b"stco", b"co64"):
        for b in stbl.find(k):
            stbl.children.remove(b)
    kind, fmt = (b"co64", ">Q") if large else (b"stco", ">I")
    body = b"\0\0\0\0" + struct.pack(">I", len(offsets)) + b"".join(struct.pack(fmt, o) for o in offsets)
    stbl.children.append(Box(kind, payload=body))


def sample_sizes(stbl):
    _, body = full(stbl.first(b"stsz").payload)
    constant, count = struct.unpack(">II", body[:8])
    if constant:
        return [constant] * count, constant
    return list(struct.unpack(">%dI" % count, body[8:8 + 4 * count])), 0


def set_sample_sizes(stbl, sizes):
    _, constant = sample_sizes(stbl)
    if constant and all(s == constant for s in sizes):
        body = b"\0\0\0\0" + struct.pack(">II", constant, len(sizes))  # keeps the constant form
    else:
        body = b"\0\0\0\0" + struct.pack(">II", 0, len(sizes)) + struct.pack(">%dI" % len(sizes), *sizes)
    stbl.first(b"stsz").payload = body


def chunk_samples(stbl, chunks):
    """Samples per chunk, from 'stsc'."""
    entries = table(stbl.first(b"stsc").payload, ">III")
    per = []
    for i, (first, spc, _) in enumerate(entries):
        last = entries[i + 1][0] - 1 if i + 1 < len(entries) else chunks
        per += [spc] * (last - first + 1)
    return per[:chunks]


def tracks(moov):
    out = []
    for trak in moov.find(b"trak"):
        stbl = trak.first(b"mdia").first(b"minf").first(b"stbl")
        out.append((trak, stbl))
    return out


def read_samples(data, moov):
    """Per track: a list of chunks, each (original offset, [sample bytes])."""
    result = []
    for _, stbl in tracks(moov):
        offsets = chunk_offsets(stbl)
        sizes, _ = sample_sizes(stbl)
        per = chunk_samples(stbl, len(offsets))
        chunks, k = [], 0
        for off, n in zip(offsets, per):
            samples, pos = [], off
            for s in sizes[k:k + n]:
                samples.append(data[pos:pos + s])
                pos += s
            k += n
            chunks.append((off, samples))
        result.append(chunks)
    return result


def rebuild(boxes, moov, per_track, moov_first):
    """Writes ftyp (and other boxes before the media), then moov and mdat in the order
    asked, with every chunk of every track in its original file order."""
    order = sorted((off, t, c) for t, chunks in enumerate(per_track) for c, (off, _) in enumerate(chunks))
    for (_, stbl), chunks in zip(tracks(moov), per_track):
        set_sample_sizes(stbl, [len(s) for _, samples in chunks for s in samples])
    head = [b for b in boxes if b.kind not in (b"moov", b"mdat", b"free", b"wide")]

    def layout(base):
        offsets = [[0] * len(chunks) for chunks in per_track]
        pos = base
        for _, t, c in order:
            offsets[t][c] = pos
            pos += sum(len(s) for s in per_track[t][c][1])
        return offsets

    def place(offsets):
        for (_, stbl), offs in zip(tracks(moov), offsets):
            set_chunk_offsets(stbl, offs)

    media = b"".join(b"".join(per_track[t][c][1]) for _, t, c in order)
    prefix = len(serialize(head))
    if moov_first:
        place(layout(0))
        for _ in range(3):  # offsets may change the box sizes (stco to co64)
            place(layout(prefix + len(serialize([moov])) + 8))
        return serialize(head + [moov]) + struct.pack(">I4s", 8 + len(media), b"mdat") + media
    place(layout(prefix + 8))
    return serialize(head) + struct.pack(">I4s", 8 + len(media), b"mdat") + media + serialize([moov])


def moov_is_first(boxes):
    kinds = [b.kind for b in boxes]
    return kinds.index(b"moov") < kinds.index(b"mdat")


def sample_entry(stbl):
    stsd = stbl.first(b"stsd")
    return stsd, stsd.payload[8:]


def avcc_position(entry):
    """Offset of the 'avcC' box inside a visual sample entry (size field), or -1."""
    pos = 8 + 78
    while pos + 8 <= len(entry):
        size, kind = struct.unpack(">I4s", entry[pos:pos + 8])
        if kind == b"avcC":
            return pos
        if size < 8:
            break
        pos += size
    return -1


def nal_lengths(data, boxes, size):
    moov = root(boxes).first(b"moov")
    per_track = read_samples(data, moov)
    for t, (_, stbl) in enumerate(tracks(moov)):
        stsd, entry = sample_entry(stbl)
        at = avcc_position(entry)
        if at < 0:
            continue
        e = bytearray(entry)
        old = (e[at + 8 + 4] & 3) + 1
        e[at + 8 + 4] = (e[at + 8 + 4] & 0xFC) | (size - 1)
        stsd.payload = stsd.payload[:8] + bytes(e)
        chunks = []
        for off, samples in per_track[t]:
            out = []
            for s in samples:
                pos, w = 0, bytearray()
                while pos + old <= len(s):
                    n = int.from_bytes(s[pos:pos + old], "big")
                    pos += old
                    if n >= 1 << (8 * size):
                        raise SystemExit("a NAL unit of %d bytes does not fit %d-byte lengths" % (n, size))
                    w += n.to_bytes(size, "big") + s[pos:pos + n]
                    pos += n
                out.append(bytes(w))
            chunks.append((off, out))
        per_track[t] = chunks
    return rebuild(boxes, moov, per_track, moov_is_first(boxes))


def full_box(version, flags, body):
    return bytes([version]) + flags.to_bytes(3, "big") + body


def to_v1(payload, kind):
    # mvhd and mdhd share the layout of their first four fields.
    version, body = payload[0], payload[4:]
    if version != 0:
        return payload
    created, modified, scale, duration = struct.unpack(">IIII", body[:16])
    return full_box(1, 0, struct.pack(">QQIQ", created, modified, scale, duration) + body[16:])


def edit(op, data):
    boxes = parse(data)
    r = root(boxes)
    moov = r.first(b"moov")
    if op in ("nal2", "nal1"):
        return nal_lengths(data, boxes, 2 if op == "nal2" else 1)
    if op == "faststart":
        return rebuild(boxes, moov, read_samples(data, moov), True)
    if op == "co64":
        per_track = read_samples(data, moov)
        for _, stbl in tracks(moov):
            stco = stbl.first(b"stco")
            if stco:
                stco.kind = b"co64"
                stco.payload = stco.payload[:8] + b"".join(
                    struct.pack(">Q", o[0]) for o in table(stco.payload, ">I"))
        return rebuild(boxes, moov, per_track, moov_is_first(boxes))
    if op == "nostss":
        per_track = read_samples(data, moov)
        for _, stbl in tracks(moov):
            for b in stbl.find(b"stss"):
                stbl.children.remove(b)
        return rebuild(boxes, moov, per_track, moov_is_first(boxes))
    if op in ("v1", "stsd2", "unknown", "bigcount", "bigstts", "cmov", "cmov_other", "size0", "size1",
              "cutmoov"):
        if moov_is_first(boxes):
            raise SystemExit("%s needs a file whose moov comes last" % op)
    if op == "v1":
        for kind in (b"mvhd", b"mdhd"):
            for b in r.walk(kind):
                b.payload = to_v1(b.payload, kind)
        return serialize(boxes)
    if op == "stsd2":
        stsd, entry = sample_entry(tracks(moov)[0][1])
        size = struct.unpack(">I", entry[:4])[0]
        second = entry[:4] + b"zzzz" + entry[8:size]
        stsd.payload = stsd.payload[:4] + struct.pack(">I", 2) + entry[:size] + second
        return serialize(boxes)
    if op == "unknown":
        for _, stbl in tracks(moov):
            stsd, entry = sample_entry(stbl)
            if avcc_position(entry) >= 0 or entry[4:8] in (b"mp4v", b"avc1"):
                stsd.payload = stsd.payload[:8] + entry[:4] + b"abcd" + entry[8:]
                break
        return serialize(boxes)
    if op in ("bigcount", "bigstts"):
        kind = b"stsz" if op == "bigcount" else b"stts"
        b = r.walk(kind)[0]
        at = 8 if kind == b"stsz" else 4
        b.payload = b.payload[:at] + struct.pack(">I", 0x10000000) + b.payload[at + 4:]
        return serialize(boxes)
    if op in ("cmov", "cmov_other"):
        plain = serialize([Box(b"moov", children=moov.children)])
        packed = zlib.compress(plain)
        kind = b"zlib" if op == "cmov" else b"abcd"
        cmov = Box(b"cmov", payload=serialize([Box(b"dcom", payload=kind),
                                               Box(b"cmvd", payload=struct.pack(">I", len(plain)) + packed)]))
        moov.children = [cmov]
        return serialize(boxes)
    if op in ("size0", "size1", "cutmoov"):
        body = serialize(boxes[:-1])
        last = serialize(boxes[-1:])
        if op == "size0":
            return body + struct.pack(">I", 0) + last[4:]
        if op == "size1":
            return body + struct.pack(">I4sQ", 1, last[4:8], len(last) + 8) + last[8:]
        return body + last[:len(last) // 2]
    if op == "cutchunk":
        if not moov_is_first(boxes):
            raise SystemExit("cutchunk needs a file whose moov comes first")
        per_track = read_samples(data, moov)
        last = max((off, sum(len(s) for s in samples)) for chunks in per_track for off, samples in chunks)
        return data[:last[0] + last[1] // 2]
    raise SystemExit("unknown operation " + op)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "rb") as f:
        data = f.read()
    out = edit(argv[1], data)
    with open(argv[3], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
