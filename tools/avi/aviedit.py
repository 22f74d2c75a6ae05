#!/usr/bin/env python3
"""Rewrites an AVI file made by ffmpeg into the variants the AVI reader tests need.

    aviedit.py OP IN OUT        (or, from Python, edit(op, data) -> bytes)

Operations:
  avi_noidx     the idx1 chunk becomes JUNK and the avih "has index" flag is cleared
  avi_absidx    idx1 offsets count from the start of the file instead of the movi list
  avi_odml      no idx1; every stream gets an OpenDML super index ("indx", written into
                the JUNK space ffmpeg reserves in its strl) over two standard index
                chunks ("ix00", ...) appended to the RIFF chunk
  avi_streams20 avih declares 20 streams and hdrl holds 20 strl lists (copies of the last)
  avi_nostrf1   the strf chunk of stream 1 becomes JUNK
  avi_nostrh1   the strh chunk of stream 1 becomes JUNK
Independent of the engine: plain struct packing over the chunk tree.
"""
import struct
import sys


def chunks(data, start, end):
    """(position, id, size, data position) of each chunk between start and end."""
    out = []
    pos = start
    while pos + 8 <= end:
        cid, size = struct.unpack_from("<4sI", data, pos)
        out.append((pos, cid, size, pos + 8))
        pos += 8 + size + (size & 1)
    return out


def find(data, start, end, cid, list_type=None):
    for pos, c, size, dpos in chunks(data, start, end):
        if c == cid and (list_type is None or data[dpos:dpos + 4] == list_type):
            return pos, size, dpos
    raise SystemExit("no %r %r" % (cid, list_type))


def layout(data):
    riff_size = struct.unpack_from("<I", data, 4)[0]
    end = 8 + riff_size
    hdrl = find(data, 12, end, b"LIST", b"hdrl")
    movi = find(data, 12, end, b"LIST", b"movi")
    strls = [c for c in chunks(data, hdrl[2] + 4, hdrl[2] + hdrl[1])
             if c[1] == b"LIST" and data[c[3]:c[3] + 4] == b"strl"]
    return end, hdrl, movi, strls


def idx1_entries(data):
    end, _, _, _ = layout(data)
    pos, size, dpos = find(data, 12, end, b"idx1")
    return pos, [struct.unpack_from("<4sIII", data, dpos + 16 * i) for i in range(size // 16)]


def rename(data, pos, new=b"JUNK"):
    data[pos:pos + 4] = new


def clear_index_flag(data):
    end, hdrl, _, _ = layout(data)
    pos, size, dpos = find(data, hdrl[2] + 4, hdrl[2] + hdrl[1], b"avih")
    flags = struct.unpack_from("<I", data, dpos + 12)[0]
    struct.pack_into("<I", data, dpos + 12, flags & ~0x10)


def strl_chunk(data, strl, cid):
    return find(data, strl[3] + 4, strl[3] + strl[2], cid)


def edit(op, src):
    data = bytearray(src)
    end, hdrl, movi, strls = layout(data)
    movi_fourcc = movi[2]
    if op == "avi_noidx":
        rename(data, idx1_entries(data)[0])
        clear_index_flag(data)
    elif op == "avi_absidx":
        pos, entries = idx1_entries(data)
        for i, (cid, flags, offset, size) in enumerate(entries):
            struct.pack_into("<I", data, pos + 8 + 16 * i + 8, offset + movi_fourcc)
    elif op == "avi_odml":
        pos, entries = idx1_entries(data)
        rename(data, pos)
        clear_index_flag(data)
        appended = bytearray()
        base = len(data)  # the first appended byte (the RIFF chunk ends the file)
        assert base == end
        for n, strl in enumerate(strls):
            sid = b"%02d" % n
            own = [e for e in entries if e[0][:2] == sid]
            strh = strl_chunk(data, strl, b"strh")
            sample_size = struct.unpack_from("<I", data, strh[2] + 44)[0]
            block = sample_size if sample_size else 0
            halves = [own[:len(own) // 2], own[len(own) // 2:]]
            supers = []
            for part in halves:
                ix_pos = base + len(appended)
                body = struct.pack("<HBBI4sQI", 2, 0, 1, len(part), own[0][0] if own else sid + b"dc",
                                   movi_fourcc, 0)
                for cid, flags, offset, size in part:
                    data_pos = movi_fourcc + offset + 8
                    body += struct.pack("<II", data_pos - movi_fourcc,
                                        size | (0 if flags & 0x10 or not cid.endswith(b"dc") else 0x80000000))
                ix = struct.pack("<4sI", b"ix" + sid, len(body)) + body
                appended += ix
                ticks = sum(e[3] for e in part) // block if block else len(part)
                supers.append((ix_pos, len(ix), ticks))
            junk = strl_chunk(data, strl, b"JUNK")
            indx = struct.pack("<HBBI4sIII", 4, 0, 0, len(supers), own[0][0] if own else sid + b"dc", 0, 0, 0)
            for ix_pos, ix_size, ticks in supers:
                indx += struct.pack("<QII", ix_pos, ix_size, ticks)
            assert len(indx) <= junk[1]
            data[junk[0]:junk[0] + 4] = b"indx"
            data[junk[2]:junk[2] + junk[1]] = indx + bytes(junk[1] - len(indx))
        data += appended
        struct.pack_into("<I", data, 4, len(data) - 8)
    elif op == "avi_streams20":
        last = strls[-1]
        copy = bytes(data[last[0]:last[3] + last[2] + (last[2] & 1)])
        extra = copy * (20 - len(strls))
        insert_at = hdrl[2] + hdrl[1]
        data[insert_at:insert_at] = extra
        struct.pack_into("<I", data, hdrl[0] + 4, hdrl[1] + len(extra))
        struct.pack_into("<I", data, 4, struct.unpack_from("<I", data, 4)[0] + len(extra))
        avih = find(data, hdrl[2] + 4, hdrl[2] + hdrl[1] + len(extra), b"avih")
        struct.pack_into("<I", data, avih[2] + 24, 20)
    elif op == "avi_nostrf1":
        rename(data, strl_chunk(data, strls[1], b"strf")[0])
    elif op == "avi_nostrh1":
        rename(data, strl_chunk(data, strls[1], b"strh")[0])
    else:
        raise SystemExit("unknown operation " + op)
    return bytes(data)


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], "rb") as f:
        out = edit(argv[1], f.read())
    with open(argv[3], "wb") as f:
        f.write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
