#!/usr/bin/env python3
"""Makes the zip test fixtures in the folder given (cached: nothing is redone while the
stamp of this version is there).

Archives that must read (every member equal to `unzip -p`):
  cli_stored.zip    zip -0 of tree/ (folders, empty, text, random bytes)
  cli_deflated.zip  zip -9 of the same tree
  cli_streamed.zip  zip writing to a pipe (data descriptors, flag bit 3)
  cli_comment.zip   zip -9 with a 1,000-byte archive comment
  py_mixed.zip      Python: stored and deflated members, folder entries, a UTF-8 name
  py_comment.zip    Python: the longest comment there is (65,535 bytes)
  py_empty.zip      Python: no entries at all
  outer.zip         zip -9 holding inner.zip (zip -9 of f.txt) and a copy stored (zip -0)
  junk_tail.zip     cli_deflated.zip followed by 1,000 bytes that are no zip
  fake_end.zip      the comment holds a believable end record of an empty archive
  names.zip         names in every encoding an entry may carry (see build_names)
  infozip_names.zip zip on Linux: a UTF-8 name without flag bit 11
  backslash.zip     names stored with backslashes ("..\\a.txt", "dir\\b.txt")
  bomb.zip          80 MiB of zeros deflated into about 80 KB
Archives that must not open:
  name300.zip       a member name of 300 bytes
  zip64.zip         zip -fz (zip64 records, saturated fields)
  bad_entry_sig.zip the second central-directory entry has a wrong signature
  count_high.zip    the end record counts more entries than the directory holds
  far_end.zip       70,000 bytes after the end record (out of the search range)
  not_a_zip.bin     random bytes
Archives that open with members that must fail:
  encrypted.zip     zip -P (refused: encrypted)
  bzip2.zip         Python ZIP_BZIP2 (refused: method 12)
  sizes_differ.zip  a stored member whose two sizes differ (refused)
  bad_crc.zip       stored.txt and deflated.txt with a wrong CRC-32 (read error at the end)
  bad_deflate.zip   damaged deflate data (read error)
  short_input.zip   compressed size smaller than the deflate data (read error)
  cut_data.zip      a stored member running past the end of the archive (read error)
  bad_local.zip     a.txt: local header signature wrong; b.txt: local header cut short
"""
import fcntl
import io
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

STAMP = ".stamp-3"


def zip_cli(args, cwd):
    subprocess.run(["zip", "-q", "-X"] + args, cwd=cwd, check=True)


def make_tree(root):
    rnd = random.Random(7)
    os.makedirs(os.path.join(root, "tree/dir/sub"))
    os.makedirs(os.path.join(root, "tree/empty_dir"))
    with open(os.path.join(root, "tree/z.txt"), "w") as f:
        f.write("".join("line %d of z\n" % i for i in range(20000)))
    with open(os.path.join(root, "tree/dir/x.png"), "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(70000)))
    with open(os.path.join(root, "tree/dir/sub/y.png"), "wb") as f:
        f.write(bytes(rnd.getrandbits(8) for _ in range(3000)) + b"\0" * 300000)
    open(os.path.join(root, "tree/empty.txt"), "wb").close()
    with open(os.path.join(root, "tree/Mixed Case.TXT"), "w") as f:
        f.write("Mixed case name\n")


def central_entries(data):
    """(offset of each central-directory entry, offset of the end record)."""
    end = data.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HII", data, end + 10)
    offsets, at = [], start
    for _ in range(count):
        offsets.append(at)
        n, e, c = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + n + e + c
    return offsets, end


def entry_named(data, name):
    offsets, _ = central_entries(data)
    for at in offsets:
        n = struct.unpack_from("<H", data, at + 28)[0]
        if data[at + 46:at + 46 + n] == name:
            return at
    raise KeyError(name)


def patch(data, at, fmt, *values):
    b = bytearray(data)
    struct.pack_into(fmt, b, at, *values)
    return bytes(b)


def patch_member(data, name, field, fmt, *values):
    """Changes a field of a member in its central entry and its local header alike
    (field: "crc", "csize" or "usize"; sizes may be packed together)."""
    central = {"crc": 16, "csize": 20, "usize": 24}[field]
    at = entry_named(data, name)
    local = struct.unpack_from("<I", data, at + 42)[0]
    data = patch(data, at + central, fmt, *values)
    return patch(data, local + central - 2, fmt, *values)


def py_zip(members, comment=b""):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for name, body, method in members:
            z.writestr(zipfile.ZipInfo(name, (2020, 1, 2, 3, 4, 6)), body, compress_type=method)
        z.comment = comment
    return buf.getvalue()


def build_names(w):
    """Entries whose names need decoding: (stored bytes, made on DOS, flags, extra,
    name expected, body). Python writes ASCII names as they are, so each is written with
    an ASCII stand-in of the same length which is then replaced by the stored bytes."""
    def unicode_path(stored, crc_of, name):
        u = name.encode()
        return struct.pack("<HHBI", 0x7075, 5 + len(u), 1, zlib.crc32(crc_of)) + u
    rows = [
        (b"caf\x82.txt", True, 0, b"", b"1"),                      # cafe, e acute in CP437
        (b"box\xc4\xb3.txt", True, 0, b"", b"2"),                 # box drawings, valid UTF-8 bytes too
        (b"\x81ber.txt", False, 0, b"", b"3"),                     # not UTF-8: CP437 whoever made it
        (b"flag\xa4.txt", False, 0x800, b"", b"4"),                # flagged UTF-8 but is not
        (b"snow_.txt", True, 0, unicode_path(b"snow_.txt", b"snow_.txt", "snow\u2603.txt"), b"5"),
        (b"old_.txt", True, 0, unicode_path(b"old_.txt", b"other", "new\u2603.txt"), b"6"),
    ]
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        for i, (stored, dos, flags, extra, body) in enumerate(rows):
            info = zipfile.ZipInfo("%%%d" % i + "_" * (len(stored) - 2), (2020, 1, 2, 3, 4, 6))
            info.create_system = 0 if dos else 3
            info.extra = extra
            z.writestr(info, body)
        z.writestr(zipfile.ZipInfo("\u0437\u0432\u0443\u043a.txt", (2020, 1, 2, 3, 4, 6)), b"7")
    data = buf.getvalue()
    for i, (stored, _, _, _, _) in enumerate(rows):
        stand_in = ("%%%d" % i + "_" * (len(stored) - 2)).encode()
        assert data.count(stand_in) == 2
        data = data.replace(stand_in, stored)
    for stored, _, flags, _, _ in rows:
        if flags:  # zipfile keeps its own flags: these go in afterwards
            at = entry_named(data, stored)
            local = struct.unpack_from("<I", data, at + 42)[0]
            data = patch(patch(data, at + 8, "<H", flags), local + 6, "<H", flags)
    write(os.path.join(w, "names.zip"), data)


def main(out):
    if os.path.exists(os.path.join(out, STAMP)):
        return
    os.makedirs(out, exist_ok=True)
    # Test processes may call this at once: one lock serialises them (files are renamed
    # into place as well, so a reader never sees half a file).
    with open(os.path.join(out, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(out, STAMP)):
            make(out)


def make(out):
    work = tempfile.mkdtemp(prefix=".work-", dir=out)
    try:
        build(work)
        for name in os.listdir(work):
            if name.endswith((".zip", ".bin")):
                os.replace(os.path.join(work, name), os.path.join(out, name))
        open(os.path.join(out, STAMP), "w").close()
    finally:
        shutil.rmtree(work, ignore_errors=True)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def build(w):
    make_tree(w)
    tree = os.path.join(w, "tree")
    zip_cli(["-0", "-r", "../cli_stored.zip", "."], tree)
    zip_cli(["-9", "-r", "../cli_deflated.zip", "."], tree)
    with open(os.path.join(w, "cli_streamed.zip"), "wb") as f:
        p = subprocess.run(["zip", "-q", "-X", "-", "z.txt", "dir/x.png", "empty.txt"], cwd=tree,
                           stdout=subprocess.PIPE, check=True)
        f.write(p.stdout)
    zip_cli(["-9", "-r", "../cli_comment.zip", "z.txt", "dir"], tree)
    comment = bytes((i * 7) % 94 + 33 for i in range(1000))
    subprocess.run(["zip", "-q", "-z", "cli_comment.zip"], cwd=w, input=comment, check=True)

    rnd = random.Random(11)
    noise = bytes(rnd.getrandbits(8) for _ in range(5000))
    text = b"".join(b"text line %d\n" % i for i in range(3000))
    mixed = [
        ("docs/", b"", zipfile.ZIP_STORED),
        ("docs/Readme.TXT", text, zipfile.ZIP_DEFLATED),
        ("docs/noise.bin", noise, zipfile.ZIP_STORED),
        ("\u0437\u0432\u0443\u043a.txt", "\u0437\u0432\u0443\u043a\n".encode() * 50, zipfile.ZIP_DEFLATED),
        ("one.byte", b"x", zipfile.ZIP_DEFLATED),
        ("nothing", b"", zipfile.ZIP_DEFLATED),
    ]
    write(os.path.join(w, "py_mixed.zip"), py_zip(mixed))
    write(os.path.join(w, "py_comment.zip"), py_zip(mixed[:3], comment=b"#" * 65535))
    write(os.path.join(w, "py_empty.zip"), py_zip([]))

    inner = os.path.join(w, "inner")
    os.makedirs(inner)
    with open(os.path.join(inner, "f.txt"), "w") as f:
        f.write("".join("inner file line %d\n" % i for i in range(5000)))
    zip_cli(["-9", "../inner.zip", "f.txt"], inner)
    shutil.copy(os.path.join(w, "inner.zip"), os.path.join(w, "inner0.zip"))
    zip_cli(["-9", "outer.zip", "inner.zip"], w)
    zip_cli(["-0", "outer.zip", "inner0.zip"], w)
    os.remove(os.path.join(w, "inner.zip"))
    os.remove(os.path.join(w, "inner0.zip"))

    deflated = open(os.path.join(w, "cli_deflated.zip"), "rb").read()
    write(os.path.join(w, "junk_tail.zip"), deflated + bytes(rnd.getrandbits(8) for _ in range(1000)).replace(b"PK", b"pk"))
    # A believable empty end record inside the comment, its own comment reaching the end.
    fake = b"x" * 40 + b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, 0, 0, 0, 0, 40) + b"y" * 40
    write(os.path.join(w, "fake_end.zip"), py_zip(mixed, comment=fake))

    build_names(w)
    names = os.path.join(w, "names")
    os.makedirs(names)
    write(os.path.join(names, "caf\u00e9.txt"), b"infozip")
    subprocess.run(["zip", "-q", "-X", "../infozip_names.zip", "caf\u00e9.txt"], cwd=names, check=True,
                   env=dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8"))
    write(os.path.join(w, "backslash.zip"), py_zip([("..\\a.txt", b"up", zipfile.ZIP_DEFLATED),
                                                    ("dir\\b.txt", b"down", zipfile.ZIP_STORED)]))
    bomb = zlib.compressobj(9, zlib.DEFLATED, -15)
    zeros = b"\0" * (1 << 20)
    packed = b"".join(bomb.compress(zeros) for _ in range(80)) + bomb.flush()
    crc = 0
    for _ in range(80):
        crc = zlib.crc32(zeros, crc)
    # Written by hand: the member's deflate data is made here, not by zipfile.
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8, 0, 0, crc, len(packed), 80 << 20, 1, 0) + b"z"
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8, 0, 0, crc, len(packed), 80 << 20, 1,
                          0, 0, 0, 0, 0, 0) + b"z"
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(packed), 0)
    write(os.path.join(w, "bomb.zip"), local + packed + central + end)

    # Archives that must not open.
    write(os.path.join(w, "name300.zip"), py_zip([("n" * 300, b"long name", zipfile.ZIP_STORED)]))
    zip_cli(["-fz", "-9", "../zip64.zip", "z.txt", "dir/x.png"], tree)
    offsets, end = central_entries(deflated)
    write(os.path.join(w, "bad_entry_sig.zip"), patch(deflated, offsets[1], "<I", 0x02014B51))
    count = struct.unpack_from("<H", deflated, end + 8)[0]
    high = patch(deflated, end + 8, "<H", count + 1)
    write(os.path.join(w, "count_high.zip"), patch(high, end + 10, "<H", count + 1))
    write(os.path.join(w, "far_end.zip"), deflated + b"\0" * 70000)
    write(os.path.join(w, "not_a_zip.bin"), bytes(rnd.getrandbits(8) for _ in range(4000)))

    # Archives whose members fail.
    zip_cli(["-P", "secret", "../encrypted.zip", "z.txt"], tree)
    write(os.path.join(w, "bzip2.zip"), py_zip([("b.txt", text, zipfile.ZIP_BZIP2)]))
    two = py_zip([("stored.txt", text, zipfile.ZIP_STORED), ("deflated.txt", text, zipfile.ZIP_DEFLATED)])
    write(os.path.join(w, "sizes_differ.zip"), patch_member(two, b"stored.txt", "usize", "<I", len(text) - 1))
    bad = two
    for name in (b"stored.txt", b"deflated.txt"):
        crc = struct.unpack_from("<I", bad, entry_named(bad, name) + 16)[0]
        bad = patch_member(bad, name, "crc", "<I", crc ^ 0x10)
    write(os.path.join(w, "bad_crc.zip"), bad)
    one = py_zip([("d.txt", text, zipfile.ZIP_DEFLATED)])
    b = bytearray(one)
    start = 30 + len("d.txt")
    for k in range(start + 40, start + 60):
        b[k] ^= 0x5A
    write(os.path.join(w, "bad_deflate.zip"), bytes(b))
    csize = struct.unpack_from("<I", one, entry_named(one, b"d.txt") + 20)[0]
    write(os.path.join(w, "short_input.zip"), patch_member(one, b"d.txt", "csize", "<I", csize // 2))
    cut = py_zip([("s.txt", text, zipfile.ZIP_STORED)])
    # The member is said to be far longer than what lies between it and the directory.
    cut = patch_member(cut, b"s.txt", "csize", "<II", len(text) + 100000, len(text) + 100000)
    write(os.path.join(w, "cut_data.zip"), cut)
    loc = py_zip([("a.txt", text, zipfile.ZIP_DEFLATED), ("b.txt", text, zipfile.ZIP_STORED)])
    loc = patch(loc, 0, "<I", 0x04034B51)
    at = entry_named(loc, b"b.txt")
    # b.txt's local header would begin 10 bytes before the end of the archive.
    loc = patch(loc, at + 42, "<I", len(loc) - 10)
    write(os.path.join(w, "bad_local.zip"), loc)


if __name__ == "__main__":
    main(sys.argv[1])
