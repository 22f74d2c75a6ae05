#!/usr/bin/env python3
"""Independent writer and reader of X-container files, for tests (standard library only).

Commands:
  xgen.py random -o OUT.x [-m OUT.json] [-l OUT.txt] [--seed N] [--packets N]
                 [--streams N] [--header-flags N] [--forms LIST] [--index-every MS]
                 [--no-extras] [--print-plan]
      A random file. --header-flags takes decimal or 0x.. (0x02 compact packet headers,
      0x10 second flag coding without check nibble, 0x20/0x40 extended absolute times).
      --forms is a comma list of packetex, packet, compact (default: compact when 0x02 is
      set, else packetex,packet). --index-every MS adds a SUPERINDEX and one INDEX per
      MS-millisecond window of seek points (key packets with a time).
  xgen.py plan PLAN.json -o OUT.x [-m OUT.json] [-l OUT.txt]
      A file from an explicit plan (format below; `random --print-plan` prints one).
  xgen.py read IN.x [-m OUT.json] [-l OUT.txt] [--strict]
      Reads a file and writes the manifest a reader must find in it.
  xgen.py selftest
      Checks the worked examples of the format.

The manifest lists every unit of the file in order. A unit is one chunk (padded to 16
bytes) or one compact packet (header plus payload). Each unit has "kind", "offset" (its
first byte in the file) and "span" (the bytes a reader consumes for it), and by kind:
  header: flags, size
  streamtype, streamtype2: stream, bitrate, major, sub, fixed, temporal, sample_size,
      format_type (GUID texts), packet_header, format (hex), size
  superindex: duration (100 ns), entries [[offset, time_ms, index_size], ...], size
  index: number, entries [[offset, time_ms, value], ...], size
  packet: form (packetex | packet | compact), stream, size (payload bytes),
      payload_offset (in the file), flags and time (100 ns) as a reader reports them,
      time None when flags has 0x1; compact packets also header_length and coding
      (abs | delta | none). A delta with no absolute time before it in the file gets the
      flags 0x1 and 0x8 added. A PACKET unit spans 56 + payload rounded up to 16.
  overflow, segmentseek: value (100 ns); info: a, b, c
  segmentstart, segmentend: nothing more; unknown: guid, size
The line manifest (-l) holds the same: one line per unit, "kind key=value ...", with
lists as following lines "entry offset=.. time=.. value=..", hex strings without 0x and
GUIDs in text form.

Plan (JSON): {"header_flags": N, "header_size": 32|36 (optional), "seed": N,
  "index_every_ms": MS (optional), "duration": 100ns (optional),
  "header_units": [unit...] (optional extra header-phase units),
  "streams": [{"number", "kind": 1|2, "bitrate", "major", "sub", "fixed", "temporal",
               "sample_size", "format_type", "format" (hex), "packet_header" (hex)}],
  "units": [{"kind": "packet", "stream", "form", "flags", "time" (100 ns) or "time_ms",
             "size" or "payload" (hex), "coding": "abs"|"delta" (compact), "delta"},
            {"kind": "overflow"|"segmentseek", "value"}, {"kind": "info", "a", "b", "c"},
            {"kind": "streamtype"|"streamtype2", ...stream fields},
            {"kind": "unknown", "guid", "size"}, {"kind": "segmentend"}]}
"""

import argparse
import hashlib
import json
import random
import struct
import sys
import uuid

SYNC1 = 0xAE4E661F
SYNC2 = 0x00000D34

GUIDS = {
    "header": "96b2ec79-d899-4d59-a9dd-188ce2a9c7d4",
    "streamtype": "6a096ac7-56e3-4217-92b0-cb592bff93b1",
    "streamtype2": "6a096ac7-e6c3-4b25-9b04-8ea67325bf40",
    "superindex": "5a099737-cb3a-4cea-93bc-e3315648e262",
    "segmentstart": "ed422a95-522d-4a35-9fb7-63084c3624cd",
    "packetex": "b3ef4bb0-f43e-408a-a516-ea60bb5947d3",
    "packet": "b3ef4bb0-54e6-4836-91bf-33a58b4dd713",
    "index": "c468f52a-bb18-4f3f-b941-c072fa15eb67",
    "overflow": "8a2be35a-9088-488a-bedd-11c18d93a3cf",
    "info": "145ce9a1-6bfa-4861-b08b-889b6424ef8d",
    "segmentseek": "403e7387-8a0b-40fe-a528-c651beb6a75e",
    "segmentend": "a2dbb6a5-79bb-42a5-8626-83bb85839269",
}
KIND_OF_GUID = {uuid.UUID(g).bytes_le: k for k, g in GUIDS.items()}

F_COMPRESSED = 0x02
F_TYPE2 = 0x10
F_EXTENDED = 0x20
F_EXTENDED2 = 0x40

S_NOTIME = 0x1
S_KEY = 0x4
S_DECODEONLY = 0x8
S_PASS = 0x40

VIDEO = "73646976-0000-0010-8000-00aa00389b71"
AUDIO = "73647561-0000-0010-8000-00aa00389b71"


def pad16(n):
    return (n + 15) & ~15


def guid_bytes(text):
    return uuid.UUID(text).bytes_le


def guid_text(raw):
    return str(uuid.UUID(bytes_le=bytes(raw)))


def chunk_header(kind_guid, size):
    g = guid_bytes(kind_guid)
    words = struct.unpack("<4I", g) + (size & 0xFFFFFFFF,)
    check = sum(words) & 0xFFFFFFFF
    return g + struct.pack("<iIII", size, check, SYNC1, SYNC2)


def make_chunk(kind, body, rng=None, size=None):
    """Header + body, padded to 16 with filler (padding is never read)."""
    if size is None:
        size = 32 + len(body)
    raw = chunk_header(GUIDS.get(kind, kind), size) + body
    fill = pad16(len(raw)) - len(raw)
    raw += bytes(rng.randrange(256) for _ in range(fill)) if rng else b"\xee" * fill
    return raw


def sign_extend(v, bits):
    v &= (1 << bits) - 1
    return v - (1 << bits) if v >> (bits - 1) else v


# ---- bit-packed packet headers ----

class BitWriter:
    def __init__(self):
        self.bits = []

    def fixed(self, v, n):
        for i in range(n):
            self.bits.append((v >> i) & 1)

    def float_uint(self, v, n):
        v &= 0xFFFFFFFF
        while True:
            self.fixed(v & ((1 << n) - 1), n)
            v >>= n
            self.bits.append(1 if v else 0)
            if not v:
                return

    def float_int(self, v, n):
        self.bits.append(1 if v >= 0 else 0)
        self.float_uint(abs(v), n)

    def to_bytes(self):
        out = bytearray((len(self.bits) + 7) // 8)
        for i, b in enumerate(self.bits):
            out[i // 8] |= b << (i % 8)
        return bytes(out)

    def check_nibble(self):
        return sum((b >> 4) + (b & 15) for b in self.to_bytes()) & 15


class OutOfBits(Exception):
    pass


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bit(self):
        if self.pos >= len(self.data) * 8:
            raise OutOfBits()
        b = (self.data[self.pos // 8] >> (self.pos % 8)) & 1
        self.pos += 1
        return b

    def fixed(self, n):
        v = 0
        for i in range(n):
            v |= self.bit() << i
        return v

    def float_uint(self, n):
        v, k = 0, 0
        while True:
            v |= self.fixed(n) << ((n * k) % 32)
            k += 1
            if not self.bit():
                return v & 0xFFFFFFFF

    def float_int(self, n):
        positive = self.bit()
        m = self.float_uint(n)
        return sign_extend(m if positive else -m, 32)

    def check_nibble(self):
        whole, part = divmod(self.pos, 8)
        s = sum((b >> 4) + (b & 15) for b in self.data[:whole])
        if part:
            b = self.data[whole] & ((1 << part) - 1)
            s += (b >> 4) + (b & 15)
        return s & 15


def short_flags_ok(flags):
    return flags & ~(S_NOTIME | S_KEY | S_PASS) == 0 and not (flags & S_KEY and flags & S_PASS)


def compact_header(hflags, stream, size, flags, coding, time_ms=0, delta=0):
    """coding: 'abs' (time_ms) or 'delta' (delta); ignored when flags has 0x1."""
    w = BitWriter()
    w.fixed(2, 4)
    w.float_uint(stream, 1)
    w.float_uint(size, 7)
    if hflags & F_TYPE2:
        if short_flags_ok(flags):
            w.fixed(1, 1)
            w.fixed(1 if flags & S_KEY else 0, 1)
            w.fixed(1 if flags & S_NOTIME else 0, 1)
            if not flags & S_KEY:
                w.fixed(1 if flags & S_PASS else 0, 1)
        else:
            w.fixed(0, 1)
            w.fixed(flags & 0xFFFFFFFF, 32)
    else:
        if not short_flags_ok(flags):
            raise ValueError("flags 0x%x need header flag 0x10" % flags)
        w.fixed(1 if flags & S_NOTIME else 0, 1)
        w.fixed(1 if flags & S_KEY else 0, 1)
        if not flags & S_KEY:
            w.fixed(1 if flags & S_PASS else 0, 1)
    if not flags & S_NOTIME:
        if coding == "abs":
            w.fixed(1, 1)
            w.fixed(time_ms & 0xFFFFFFFF, 32)
            if hflags & F_EXTENDED2:
                w.fixed((time_ms >> 32) & ((1 << 19) - 1), 19)
            elif hflags & F_EXTENDED:
                w.fixed((time_ms >> 32) & ((1 << 14) - 1), 14)
        else:
            w.fixed(0, 1)
            w.float_int(delta, 7)
    if not hflags & F_TYPE2:
        w.fixed(w.check_nibble(), 4)
    return w.to_bytes(), len(w.bits)


def read_compact(data, hflags):
    """(fields, length) | 'more' when the bits ran out | None when not a compact header."""
    r = BitReader(data[:128])
    try:
        if r.fixed(4) != 2:
            return None
        stream = r.float_uint(1)
        size = r.float_uint(7)
        if hflags & F_TYPE2:
            if r.bit():
                flags = S_KEY if r.bit() else 0
                flags |= S_NOTIME if r.bit() else 0
                if not flags & S_KEY:
                    flags |= S_PASS if r.bit() else 0
            else:
                flags = r.fixed(32)
        else:
            flags = S_NOTIME if r.bit() else 0
            flags |= S_KEY if r.bit() else 0
            if not flags & S_KEY:
                flags |= S_PASS if r.bit() else 0
        coding, value = "none", 0
        if not flags & S_NOTIME:
            if r.bit():
                coding = "abs"
                low = r.fixed(32)
                if hflags & F_EXTENDED2:
                    value = (sign_extend(r.fixed(19), 19) << 32) | low
                elif hflags & F_EXTENDED:
                    value = (sign_extend(r.fixed(14), 14) << 32) | low
                else:
                    value = sign_extend(low, 32)
            else:
                coding = "delta"
                value = r.float_int(7)
        if not hflags & F_TYPE2:
            expect = r.check_nibble()
            if r.fixed(4) != expect:
                return None
    except OutOfBits:
        return "more" if len(data) < 128 else None
    return dict(stream=stream, size=size, flags=flags, coding=coding, value=value), (r.pos + 7) // 8


# ---- plans to bytes ----

def stream_fields(s):
    return dict(stream=s.get("number", s.get("stream", 0)), bitrate=s.get("bitrate", 0),
                major=s.get("major", VIDEO), sub=s.get("sub", "34363248-0000-0010-8000-00aa00389b71"),
                fixed=s.get("fixed", 0), temporal=s.get("temporal", 1), sample_size=s.get("sample_size", 0),
                format_type=s.get("format_type", "05589f80-c356-11ce-bf01-00aa0055595a"),
                packet_header=s.get("packet_header", ""), format=s.get("format", ""))


def streamtype_chunk(kind, f, rng):
    ph = bytes.fromhex(f["packet_header"])
    fmt = bytes.fromhex(f["format"])
    body = struct.pack("<IIii", f["stream"], 120 if ph else 0, len(ph), f["bitrate"])
    body += guid_bytes(f["major"]) + guid_bytes(f["sub"])
    body += struct.pack("<iiI", f["fixed"], f["temporal"], f["sample_size"])
    body += guid_bytes(f["format_type"]) + b"\0\0\0\0"
    body += struct.pack("<II", len(fmt), 120 + len(ph) if fmt else 0)
    body += ph + fmt
    return make_chunk(kind, body, rng)


def payload_for(unit, seed, n):
    if "payload" in unit:
        return bytes.fromhex(unit["payload"])
    h = hashlib.sha256(b"%d/%d" % (seed, n)).digest()
    size = unit.get("size", 0)
    return (h * (size // len(h) + 1))[:size]


def streamtype_size(f):
    return 120 + len(f["packet_header"]) // 2 + len(f["format"]) // 2


def build(plan):
    """Bytes and manifest of a plan."""
    rng = random.Random(plan.get("seed", 0) ^ 0x5A5A)
    seed = plan.get("seed", 0)
    hflags = plan.get("header_flags", 0)
    # A unit: [kind, bytes, manifest fields, seek point or None]
    units = []

    hsize = plan.get("header_size", 36 if hflags else 32)
    hbody = struct.pack("<I", hflags)[: max(0, hsize - 32)]
    units.append(["header", make_chunk("header", hbody, rng, hsize),
                  dict(flags=hflags if hsize >= 36 else 0, size=hsize), None])
    for s in plan.get("streams", []):
        kind = "streamtype2" if s.get("kind", 1) == 2 else "streamtype"
        f = stream_fields(s)
        units.append([kind, streamtype_chunk(kind, f, rng), dict(f, size=streamtype_size(f)), None])
    for u in plan.get("header_units", []):
        units.append(simple_unit(u, rng))

    every = plan.get("index_every_ms", 0)
    data = []
    ref = None  # the reader's last absolute compact time in ms
    last_ms = None
    for n, u in enumerate(plan.get("units", [])):
        if u["kind"] != "packet":
            data.append(simple_unit(u, rng))
            continue
        flags = u.get("flags", 0) & 0xFFFFFFFF
        form = u.get("form", "packetex")
        payload = payload_for(u, seed, n)
        stream = u.get("stream", 1)
        m = dict(form=form, stream=stream, size=len(payload), flags=flags, time=None)
        if form == "packetex":
            t = u.get("time", u.get("time_ms", 0) * 10000)
            raw = make_chunk("packetex", struct.pack("<IIiIq", stream, 56, len(payload), flags, t) + payload, rng)
            if not flags & S_NOTIME:
                m["time"] = t
            head = 56
        elif form == "packet":
            t_ms = sign_extend(u.get("time_ms", u.get("time", 0) // 10000), 32)
            body = struct.pack("<IIiiI", stream, 56, len(payload), t_ms, flags) + b"\0\0\0\0" + payload
            raw = make_chunk("packet", body, rng)
            if not flags & S_NOTIME:
                m["time"] = t_ms * 10000
            head = 56
        else:
            coding = u.get("coding", "abs")
            t_ms = u.get("time_ms", u.get("time", 0) // 10000)
            delta = u.get("delta")
            if coding == "delta" and delta is None:
                delta = t_ms - (ref if ref is not None else 0)
                if abs(delta) >= 1 << 31:
                    coding = "abs"
            hdr, _ = compact_header(hflags, stream, len(payload), flags, coding, t_ms, delta or 0)
            raw = hdr + payload
            head = len(hdr)
            m["header_length"] = len(hdr)
            m["coding"] = "none" if flags & S_NOTIME else coding
            if not flags & S_NOTIME:
                if coding == "abs":
                    bits = 51 if hflags & F_EXTENDED2 else 46 if hflags & F_EXTENDED else 32
                    ref = sign_extend(t_ms, bits)
                    m["time"] = ref * 10000
                elif ref is None:
                    m["flags"] = flags | S_NOTIME | S_DECODEONLY
                else:
                    m["time"] = (ref + sign_extend(delta, 32)) * 10000
        m["_head"] = head
        point = None
        if m["time"] is not None:
            ms = m["time"] // 10000
            last_ms = ms if last_ms is None else max(last_ms, ms)
            if every and flags & S_KEY:
                point = dict(window=ms // every, time_ms=ms, value=stream)
        data.append(["packet", raw, m, point])

    groups = []  # [window, [seek-point units]], in file order
    if every:
        for u in data:
            if u[3] is not None:
                if not groups or groups[-1][0] != u[3]["window"]:
                    groups.append([u[3]["window"], []])
                groups[-1][1].append(u)
        # Each window's INDEX follows its last seek point; it is filled once offsets are known.
        last_of = {id(g[1][-1]): k for k, g in enumerate(groups)}
        placed = []
        for u in data:
            placed.append(u)
            k = last_of.get(id(u))
            if k is not None:
                size = 40 + 16 * len(groups[k][1])
                placed.append(["index", b"\0" * pad16(size), dict(number=k, size=size, entries=[]), None])
        data = placed
        duration = plan.get("duration", ((last_ms or 0) + 1000) * 10000)
        size = 48 + 16 * len(groups)
        units.insert(1, ["superindex", b"\0" * pad16(size), dict(duration=duration, size=size, entries=[]), None])

    units.append(["segmentstart", make_chunk("segmentstart", b"", rng), {}, None])
    units += data

    offset = 0
    for u in units:
        u[2]["offset"] = offset
        u[2]["span"] = len(u[1])
        offset += len(u[1])
    if every:
        supers = []
        for iu in (u for u in units if u[0] == "index"):
            k = iu[2]["number"]
            entries = [[p[2]["offset"], p[3]["time_ms"], p[3]["value"]] for p in groups[k][1]]
            body = struct.pack("<ii", len(entries), k) + b"".join(struct.pack("<qii", *e) for e in entries)
            iu[1] = make_chunk("index", body, rng)
            iu[2]["entries"] = entries
            supers.append([iu[2]["offset"], entries[0][1], iu[2]["size"]])
        su = units[1]
        body = struct.pack("<qi", su[2]["duration"], len(supers)) + b"\0\0\0\0"
        su[1] = make_chunk("superindex", body + b"".join(struct.pack("<qii", *e) for e in supers), rng)
        su[2]["entries"] = supers

    manifest_units = []
    for u in units:
        m = {"kind": u[0]}
        m.update({k: v for k, v in u[2].items() if not k.startswith("_")})
        if u[0] == "packet":
            m["payload_offset"] = m["offset"] + u[2]["_head"]
        manifest_units.append(m)
    out = b"".join(u[1] for u in units)
    return out, {"header_flags": hflags, "file_size": len(out), "units": manifest_units}


def simple_unit(u, rng):
    k = u["kind"]
    if k in ("overflow", "segmentseek"):
        return [k, make_chunk(k, struct.pack("<q", u["value"]), rng), dict(value=u["value"]), None]
    if k == "info":
        body = struct.pack("<qqq", u["a"], u["b"], u["c"])
        return [k, make_chunk(k, body, rng), dict(a=u["a"], b=u["b"], c=u["c"]), None]
    if k in ("streamtype", "streamtype2"):
        f = stream_fields(u)
        return [k, streamtype_chunk(k, f, rng), dict(f, size=streamtype_size(f)), None]
    if k in ("segmentend", "segmentstart"):
        return [k, make_chunk(k, b"", rng), {}, None]
    if k == "unknown":
        size = u.get("size", 40)
        if guid_bytes(u["guid"])[0] & 15 == 2:
            raise ValueError("a chunk GUID whose first byte ends in the nibble 2 reads as a compact header")
        body = bytes(rng.randrange(256) for _ in range(size - 32))
        return [k, make_chunk(u["guid"], body, rng), dict(guid=u["guid"], size=size), None]
    raise ValueError("unknown unit kind " + k)


# ---- random plans ----

def random_plan(a):
    rng = random.Random(a.seed)
    hflags = a.header_flags
    forms = a.forms.split(",") if a.forms else (["compact"] if hflags & F_COMPRESSED else ["packetex", "packet"])
    streams = []
    for i in range(a.streams):
        video = i == 0
        streams.append(dict(number=i + 1 + (rng.randrange(3) if i else 0) * 10, kind=rng.choice([1, 2]),
                            bitrate=rng.choice([0, 64000, 128000, 1500000]),
                            major=VIDEO if video else AUDIO,
                            packet_header=bytes(rng.randrange(256) for _ in range(rng.choice([0, 0, 4, 7]))).hex(),
                            format=bytes(rng.randrange(256) for _ in range(rng.choice([0, 18, 40]))).hex()))
    if hflags & F_EXTENDED2:
        base = rng.randrange(-(1 << 49), 1 << 49)
    elif hflags & F_EXTENDED:
        base = rng.randrange(-(1 << 44), 1 << 44)
    else:
        base = rng.choice([0, 5000, (1 << 31) - 3000, -(1 << 31) + 10, rng.randrange(1 << 30)])
    if a.index_every:
        base = abs(base) % (1 << 30)
    clock = base
    units = []
    referenced = False
    extras = ["overflow", "info", "segmentseek", "unknown", "streamtype2"]
    for n in range(a.packets):
        if not a.no_extras and rng.random() < 0.06:
            k = rng.choice(extras)
            if k == "info":
                units.append(dict(kind=k, a=rng.randrange(1 << 40), b=rng.randrange(1 << 20), c=rng.randrange(-5, 1 << 20)))
            elif k == "unknown":
                g = bytearray(rng.getrandbits(128).to_bytes(16, "little"))
                g[0] = (g[0] & 0xF0) | 0x5
                units.append(dict(kind=k, guid=str(uuid.UUID(bytes_le=bytes(g))), size=rng.randrange(32, 90)))
            elif k == "streamtype2":
                s = dict(rng.choice(streams))
                s["kind"] = 2
                s["bitrate"] = rng.randrange(1 << 20)
                units.append(dict(s, kind="streamtype2"))
            else:
                units.append(dict(kind=k, value=rng.randrange(-(1 << 40), 1 << 40)))
        form = rng.choice(forms)
        stream = rng.choice(streams)["number"] if rng.random() < 0.95 else 99
        clock += rng.randrange(0, 80)
        flags = 0
        r = rng.random()
        if r < 0.3:
            flags |= S_KEY
        elif r < 0.4:
            flags |= S_PASS
        if rng.random() < 0.08:
            flags |= S_NOTIME
        if form != "compact" or hflags & F_TYPE2:
            if rng.random() < 0.15:
                flags |= rng.choice([S_DECODEONLY, 0x100, 0x80000000, 0x2, 0x10000])
        size = rng.choice([0, 1, 7, 100, 300, rng.randrange(600), rng.randrange(3000)])
        u = dict(kind="packet", stream=stream, form=form, flags=flags, size=size)
        if form == "packetex":
            u["time"] = clock * 10000 + (rng.randrange(10000) if rng.random() < 0.3 else 0)
        elif form == "packet":
            u["time_ms"] = sign_extend(clock, 32)
        else:
            u["time_ms"] = clock
            if not referenced and n == 0 and rng.random() < 0.5:
                u["coding"] = "delta"
                u["delta"] = rng.randrange(-100, 100)
            elif referenced and rng.random() < 0.6:
                u["coding"] = "delta"
            else:
                u["coding"] = "abs"
                referenced = referenced or not flags & S_NOTIME
        units.append(u)
    if not a.no_extras:
        units.append(dict(kind="segmentend"))
    plan = dict(seed=a.seed, header_flags=hflags, streams=streams, units=units)
    if a.index_every:
        plan["index_every_ms"] = a.index_every
    return plan


# ---- reading ----

def read_file(data, strict=False):
    units = []
    pos = 0
    hflags = 0
    ref = None
    phase = "first"

    def fail(why):
        units.append(dict(kind="error", offset=pos, reason=why))

    while pos < len(data):
        if phase == "data" and hflags & F_COMPRESSED and data[pos] & 15 == 2:
            got = read_compact(data[pos:pos + 128], hflags)
            if got == "more":
                fail("truncated compact header")
                break
            if got is not None:
                f, length = got
                m = dict(kind="packet", form="compact", offset=pos, stream=f["stream"], size=f["size"],
                         flags=f["flags"], time=None, header_length=length, coding=f["coding"],
                         payload_offset=pos + length, span=length + f["size"])
                if f["coding"] == "abs":
                    ref = f["value"]
                    m["time"] = ref * 10000
                elif f["coding"] == "delta":
                    if ref is None:
                        m["flags"] |= S_NOTIME | S_DECODEONLY
                    else:
                        m["time"] = (ref + f["value"]) * 10000
                if pos + m["span"] > len(data):
                    fail("truncated compact packet")
                    break
                units.append(m)
                pos += m["span"]
                continue
        if pos + 32 > len(data):
            fail("truncated chunk header")
            break
        g = data[pos:pos + 16]
        size, check, s1, s2 = struct.unpack_from("<iIII", data, pos + 16)
        if check != sum(struct.unpack_from("<5I", data, pos)) & 0xFFFFFFFF or s1 != SYNC1 or s2 != SYNC2:
            fail("bad chunk header")
            break
        if size < 32:
            fail("chunk size below 32")
            break
        if pos + pad16(size) > len(data):
            fail("truncated chunk")
            break
        kind = KIND_OF_GUID.get(g, "unknown")
        c = data[pos:pos + size]
        m = dict(kind=kind, offset=pos, span=pad16(size))
        if phase == "first" and kind != "header":
            fail("first chunk is not HEADER")
            break
        if kind == "header":
            hflags = struct.unpack_from("<I", c, 32)[0] if size >= 36 else 0
            m.update(flags=hflags, size=size)
            phase = "header"
        elif kind in ("streamtype", "streamtype2"):
            if size < 120:
                fail("short streamtype")
                break
            st, pho, phl, br = struct.unpack_from("<IIii", c, 32)
            fx, tc, ss = struct.unpack_from("<iiI", c, 80)
            fsz, fo = struct.unpack_from("<II", c, 112)
            m.update(stream=st, bitrate=br, major=guid_text(c[48:64]), sub=guid_text(c[64:80]), fixed=fx,
                     temporal=tc, sample_size=ss, format_type=guid_text(c[92:108]),
                     packet_header=c[pho:pho + phl].hex() if phl > 0 else "",
                     format=c[fo:fo + fsz].hex() if fsz > 0 else "", size=size)
        elif kind == "superindex":
            dur, n = struct.unpack_from("<qi", c, 32)
            m.update(duration=dur, size=size, entries=[list(struct.unpack_from("<qii", c, 48 + 16 * i)) for i in range(n)])
        elif kind == "index":
            n, num = struct.unpack_from("<ii", c, 32)
            m.update(number=num, size=size, entries=[list(struct.unpack_from("<qii", c, 40 + 16 * i)) for i in range(n)])
        elif kind == "segmentstart":
            phase = "data"
        elif kind == "packetex":
            st, po, ps, fl, t = struct.unpack_from("<IIiIq", c, 32)
            m.update(form="packetex", stream=st, size=ps, flags=fl, time=None if fl & S_NOTIME else t,
                     payload_offset=pos + po)
        elif kind == "packet":
            st, po, ps, t, fl = struct.unpack_from("<IIiiI", c, 32)
            m.update(form="packet", stream=st, size=ps, flags=fl, time=None if fl & S_NOTIME else t * 10000,
                     payload_offset=pos + po, span=pad16(56 + ps))
            m["kind"] = "packet"
        elif kind in ("overflow", "segmentseek"):
            m["value"] = struct.unpack_from("<q", c, 32)[0]
        elif kind == "info":
            m.update(dict(zip("abc", struct.unpack_from("<qqq", c, 32))))
        elif kind == "unknown":
            m.update(guid=guid_text(g), size=size)
        if kind == "packetex":
            m["kind"] = "packet"
        units.append(m)
        pos += m["span"]
    if strict and any(u["kind"] == "error" for u in units):
        raise SystemExit("xgen: " + units[-1]["reason"])
    return {"header_flags": hflags, "file_size": len(data), "units": units}


# ---- output ----

def line_manifest(man):
    out = ["# xgen manifest header_flags=%d file_size=%d" % (man["header_flags"], man["file_size"])]
    for u in man["units"]:
        parts = [u["kind"]]
        for k, v in u.items():
            if k in ("kind", "entries"):
                continue
            parts.append("%s=%s" % (k, "none" if v is None else v))
        out.append(" ".join(parts))
        for e in u.get("entries", []):
            out.append("entry offset=%d time=%d value=%d" % tuple(e))
    return "\n".join(out) + "\n"


def write_outputs(a, data, man):
    with open(a.output, "wb") as f:
        f.write(data)
    emit(a, man)


def emit(a, man):
    if a.manifest:
        with open(a.manifest, "w") as f:
            json.dump(man, f, indent=1)
    if a.lines:
        with open(a.lines, "w") as f:
            f.write(line_manifest(man))


def selftest():
    hdr = chunk_header(GUIDS["header"], 48)
    assert hdr.hex() == "79ecb29699d8594da9dd188ce2a9c7d4" "30000000" "cd4ced44" "1f664eae" "340d0000", hdr.hex()
    b, n = compact_header(F_COMPRESSED, 1, 100, S_KEY, "abs", 40000)
    assert (b.hex(), n) == ("12998138010014", 53), (b.hex(), n)
    b2, n2 = compact_header(F_COMPRESSED, 1, 300, 0, "delta", delta=-40)
    assert (b2.hex(), n2) == ("12ab004069", 39), (b2.hex(), n2)
    f, length = read_compact(b + bytes(100) + b2, F_COMPRESSED)
    assert (f["stream"], f["size"], f["flags"], f["coding"], f["value"], length) == (1, 100, S_KEY, "abs", 40000, 7)
    f, length = read_compact(b2, F_COMPRESSED)
    assert (f["size"], f["flags"], f["coding"], f["value"], length) == (300, 0, "delta", -40, 5)
    assert read_compact(b2[:4], F_COMPRESSED) == "more"
    for k, g in GUIDS.items():
        assert guid_bytes(g)[0] & 15 != 2, k
    # A file round trip through the independent reader, every form and flag set.
    for hf in (0, F_COMPRESSED, F_COMPRESSED | F_TYPE2, F_COMPRESSED | F_EXTENDED, F_COMPRESSED | F_EXTENDED2):
        ns = argparse.Namespace(seed=7, packets=150, streams=2, header_flags=hf, forms=None, index_every=2000,
                                no_extras=False)
        data, man = build(random_plan(ns))
        back = read_file(data)
        assert back["units"] == man["units"], hf
    print("xgen selftest: ok")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="command", required=True)
    r = sub.add_parser("random")
    r.add_argument("-o", "--output", required=True)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--packets", type=int, default=200)
    r.add_argument("--streams", type=int, default=2)
    r.add_argument("--header-flags", type=lambda s: int(s, 0), default=0)
    r.add_argument("--forms")
    r.add_argument("--index-every", type=int, default=0)
    r.add_argument("--no-extras", action="store_true")
    r.add_argument("--print-plan", action="store_true")
    pl = sub.add_parser("plan")
    pl.add_argument("plan")
    pl.add_argument("-o", "--output", required=True)
    rd = sub.add_parser("read")
    rd.add_argument("input")
    rd.add_argument("--strict", action="store_true")
    for s in (r, pl, rd):
        s.add_argument("-m", "--manifest")
        s.add_argument("-l", "--lines")
    sub.add_parser("selftest")
    a = p.parse_args()
    if a.command == "selftest":
        selftest()
    elif a.command == "random":
        plan = random_plan(a)
        if a.print_plan:
            json.dump(plan, sys.stdout, indent=1)
        write_outputs(a, *build(plan))
    elif a.command == "plan":
        with open(a.plan) as f:
            plan = json.load(f)
        write_outputs(a, *build(plan))
    else:
        with open(a.input, "rb") as f:
            emit(a, read_file(f.read(), a.strict))


if __name__ == "__main__":
    main()
