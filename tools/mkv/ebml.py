#!/usr/bin/env python3
"""A small EBML / Matroska writer for edge-case test files.

As a library: element builders (el, uint_el, float_el, str_el), block payloads with each
lacing (block) and a segment layout helper that computes SeekHead and Cues positions
(segment). Run as a program with a folder, it writes the edge files the Matroska tests
read (each described where it is made, in edge_files()).
"""
import os
import struct
import sys

# Element ids (with their marker bits).
EBML, EBML_READ_VERSION, DOC_TYPE, DOC_TYPE_VERSION, DOC_TYPE_READ_VERSION = 0x1A45DFA3, 0x42F7, 0x4282, 0x4287, 0x4285
SEGMENT, SEEK_HEAD, SEEK, SEEK_ID, SEEK_POSITION = 0x18538067, 0x114D9B74, 0x4DBB, 0x53AB, 0x53AC
INFO, TIMECODE_SCALE, DURATION = 0x1549A966, 0x2AD7B1, 0x4489
TRACKS, TRACK_ENTRY, TRACK_NUMBER, TRACK_UID, TRACK_TYPE, CODEC_ID, DEFAULT_DURATION = (
    0x1654AE6B, 0xAE, 0xD7, 0x73C5, 0x83, 0x86, 0x23E383)
CLUSTER, TIMECODE, SIMPLE_BLOCK, BLOCK_GROUP, BLOCK = 0x1F43B675, 0xE7, 0xA3, 0xA0, 0xA1
BLOCK_DURATION, REFERENCE_BLOCK, BLOCK_ADDITIONS, BLOCK_MORE, BLOCK_ADD_ID, BLOCK_ADDITIONAL = (
    0x9B, 0xFB, 0x75A1, 0xA6, 0xEE, 0xA5)
CUES, CUE_POINT, CUE_TIME, CUE_TRACK_POSITIONS, CUE_TRACK, CUE_CLUSTER_POSITION = (
    0x1C53BB6B, 0xBB, 0xB3, 0xB7, 0xF7, 0xF1)

NO_LACING, XIPH, FIXED, EBML_LACING = 0, 1, 2, 3


def id_bytes(i):
    n = 1 if i < 0x100 else 2 if i < 0x10000 else 3 if i < 0x1000000 else 4
    return i.to_bytes(n, "big")


def vint(v, length=None):
    """A variable-length integer of the smallest length (or the one given)."""
    if length is None:
        length = 1
        while v >= (1 << (7 * length)) - 1:
            length += 1
    assert v < (1 << (7 * length))
    return ((1 << (7 * length)) | v).to_bytes(length, "big")


def el(i, payload=b"", size_length=None, unknown=False):
    if unknown:
        size = bytes([0x01]) + b"\xff" * 7
    else:
        size = vint(len(payload), size_length)
    return id_bytes(i) + size + payload


def uint_bytes(v, n=None):
    if n is None:
        n = max(1, (v.bit_length() + 7) // 8)
    return v.to_bytes(n, "big")


def uint_el(i, v, n=None):
    return el(i, uint_bytes(v, n))


def float_el(i, v, n=8):
    return el(i, struct.pack(">d" if n == 8 else ">f", v))


def str_el(i, s):
    return el(i, s.encode() if isinstance(s, str) else s)


def ebml_header(doc_type="matroska", read_version=2):
    return el(EBML, uint_el(EBML_READ_VERSION, 1) + str_el(DOC_TYPE, doc_type) + uint_el(DOC_TYPE_VERSION, 4) +
              uint_el(DOC_TYPE_READ_VERSION, read_version))


def info(scale=1000000, duration=None):
    body = uint_el(TIMECODE_SCALE, scale)
    if duration is not None:
        body += float_el(DURATION, duration)
    return el(INFO, body)


def track(number, kind, codec, default_duration=None, uid=None):
    body = uint_el(TRACK_NUMBER, number) + uint_el(TRACK_UID, uid or number) + uint_el(TRACK_TYPE, kind) + \
        str_el(CODEC_ID, codec)
    if default_duration:
        body += uint_el(DEFAULT_DURATION, default_duration)
    return el(TRACK_ENTRY, body)


def xiph_size(n):
    return b"\xff" * (n // 255) + bytes([n % 255])


def block(track_number, relative, frames, lacing=NO_LACING, flags=0, sizes=None):
    """A Block or SimpleBlock payload. frames: list of byte strings. sizes overrides the
    coded lace sizes (to make damaged lacing)."""
    head = vint(track_number) + struct.pack(">h", relative)
    if lacing == NO_LACING:
        assert len(frames) == 1
        return head + bytes([flags]) + frames[0]
    head += bytes([flags | (lacing << 1), len(frames) - 1])
    coded = sizes if sizes is not None else [len(f) for f in frames[:-1]]
    if lacing == XIPH:
        for n in coded:
            head += xiph_size(n)
    elif lacing == EBML_LACING:
        head += vint(coded[0])
        for prev, n in zip(coded, coded[1:]):
            d = n - prev
            # the smallest length k whose signed range holds d (bias 2^(7k-1) - 1)
            k = 1
            while not -((1 << (7 * k - 1)) - 1) <= d <= (1 << (7 * k - 1)) - 1:
                k += 1
            head += vint(d + (1 << (7 * k - 1)) - 1, k)
    return head + b"".join(frames)


def cluster(timecode, children):
    """(timecode, element bytes): file_with needs the timecode for its cues."""
    return timecode, el(CLUSTER, uint_el(TIMECODE, timecode) + b"".join(children))


def file_with(tracks, clusters, cues=False, head=None, scale=1000000, duration=None, extra=b""):
    """EBML header + segment: SeekHead (Info, Tracks, Cues), Info, Tracks, extra (other
    top-level elements), clusters, Cues. cues: True for one cue per cluster (its
    timecode, first track)."""
    info_el = info(scale, duration)
    tracks_el = el(TRACKS, b"".join(tracks))

    def seek_head(positions):
        return el(SEEK_HEAD, b"".join(
            el(SEEK, el(SEEK_ID, id_bytes(i)) + uint_el(SEEK_POSITION, p, 8)) for i, p in positions))

    names = [INFO, TRACKS] + ([CUES] if cues else [])
    sh_len = len(seek_head([(n, 0) for n in names]))
    pos = sh_len
    p_info = pos
    pos += len(info_el)
    p_tracks = pos
    pos += len(tracks_el) + len(extra)
    cluster_pos = []
    for _, c in clusters:
        cluster_pos.append(pos)
        pos += len(c)
    body_tail = b""
    positions = [(INFO, p_info), (TRACKS, p_tracks)]
    if cues:
        points = b""
        for (tc, _), p in zip(clusters, cluster_pos):
            points += el(CUE_POINT, uint_el(CUE_TIME, tc) +
                         el(CUE_TRACK_POSITIONS, uint_el(CUE_TRACK, 1) + uint_el(CUE_CLUSTER_POSITION, p)))
        positions.append((CUES, pos))
        body_tail = el(CUES, points)
    body = seek_head(positions) + info_el + tracks_el + extra + b"".join(c for _, c in clusters) + body_tail
    return (head if head is not None else ebml_header()) + el(SEGMENT, body, size_length=8)


def fill(n, value):
    return bytes([value & 0xFF]) * n


def edge_files():
    files = {}

    # lacing.mkv: one audio track (number 1), one cluster at timecode 0, four BlockGroups:
    #   rel 0:   Xiph lacing, frames of 300, 10 and 50 bytes (sizes coded 255 45 10)
    #   rel 100: EBML lacing, 100, 98, 102 (coded 0xE4, then the difference -2 as 0xBD)
    #   rel 200: fixed lacing, 3 frames over 100 bytes (33 each, one byte left over)
    #   rel 300: Xiph lacing, 4 frames of 20 bytes, BlockDuration 40
    # Frame k (counting from 0 over the file) is filled with the byte k + 1.
    g1 = block(1, 0, [fill(300, 1), fill(10, 2), fill(50, 3)], XIPH)
    g2 = block(1, 100, [fill(100, 4), fill(98, 5), fill(102, 6)], EBML_LACING)
    g3 = block(1, 200, [fill(33, 7), fill(33, 8), fill(34, 9)], FIXED)
    g4 = block(1, 300, [fill(20, 10 + i) for i in range(4)], XIPH)
    files["lacing.mkv"] = file_with(
        [track(1, 2, "A_TEST")],
        [cluster(0, [el(BLOCK_GROUP, el(BLOCK, g1)), el(BLOCK_GROUP, el(BLOCK, g2)),
                     el(BLOCK_GROUP, el(BLOCK, g3)),
                     el(BLOCK_GROUP, el(BLOCK, g4) + uint_el(BLOCK_DURATION, 40))])])

    # order.mkv: video track 1 and audio track 2 (default duration 20 ms), one cluster at
    # timecode 1000; in file order:
    #   SimpleBlock t2 rel 0 key, t1 rel 0 key, t1 rel 40 (not key), t2 rel 20 key,
    #   t1 rel -20 key (before the first block: time -20 ms),
    #   BlockGroup t1 rel 80 with a ReferenceBlock and a BlockAddition (id 2, 5 bytes).
    # Time order: t1 -20, t1 0, t2 0, t2 20, t1 40, t1 80, its addition at 80.
    key = 0x80
    files["order.mkv"] = file_with(
        [track(1, 1, "V_TEST"), track(2, 2, "A_TEST", default_duration=20000000)],
        [cluster(1000, [
            el(SIMPLE_BLOCK, block(2, 0, [fill(11, 0xA0)], flags=key)),
            el(SIMPLE_BLOCK, block(1, 0, [fill(12, 0xA1)], flags=key)),
            el(SIMPLE_BLOCK, block(1, 40, [fill(13, 0xA2)])),
            el(SIMPLE_BLOCK, block(2, 20, [fill(14, 0xA3)], flags=key)),
            el(SIMPLE_BLOCK, block(1, -20, [fill(15, 0xA4)], flags=key)),
            el(BLOCK_GROUP, el(BLOCK, block(1, 80, [fill(16, 0xA5)])) + el(REFERENCE_BLOCK, b"\xd8") +
               el(BLOCK_ADDITIONS, el(BLOCK_MORE, uint_el(BLOCK_ADD_ID, 2) + el(BLOCK_ADDITIONAL, fill(5, 0xA6))))),
        ])])

    # undamaged.mkv / damaged.mkv: one video track, clusters at 0, 1000 and 2000 ms, five
    # SimpleBlocks each (200 bytes, rel 0, 200, ... 800; the first of a cluster key). In
    # damaged.mkv the third block of the middle cluster names track 5 (no such track):
    # same size, same positions.
    def clusters3(bad_track):
        out = []
        for c in range(3):
            blocks = []
            for b in range(5):
                number = bad_track if (c == 1 and b == 2) else 1
                blocks.append(el(SIMPLE_BLOCK, block(number, 200 * b, [fill(200, 16 * c + b)],
                                                     flags=key if b == 0 else 0)))
            out.append(cluster(1000 * c, blocks))
        return out

    files["undamaged.mkv"] = file_with([track(1, 1, "V_TEST")], clusters3(1))
    files["damaged.mkv"] = file_with([track(1, 1, "V_TEST")], clusters3(5))

    # badlace.mkv: one track. Cluster 0: a BlockGroup whose EBML sizes go negative (100,
    # then -50). Cluster 500: one whose Xiph sizes (300 + 300) pass the 60 bytes of its
    # block. Cluster 1000: one good SimpleBlock of 30 bytes. Only that frame comes out.
    bad_ebml = block(1, 10, [fill(100, 2), fill(10, 3), fill(10, 4)], EBML_LACING, sizes=[100, -50])
    bad_xiph = block(1, 0, [fill(20, 1)] * 3, XIPH, sizes=[300, 300])
    files["badlace.mkv"] = file_with(
        [track(1, 2, "A_TEST")],
        [cluster(0, [el(BLOCK_GROUP, el(BLOCK, bad_ebml))]),
         cluster(500, [el(BLOCK_GROUP, el(BLOCK, bad_xiph))]),
         cluster(1000, [el(SIMPLE_BLOCK, block(1, 0, [fill(30, 9)], flags=key))])])

    # cues.mkv / nocues.mkv: video track 1 and audio track 2; clusters at 0, 1000, 2000 and
    # 3000 ms; per cluster ten video SimpleBlocks (120 bytes, every 100 ms, key at 0 and
    # 500 ms of each cluster) and ten audio SimpleBlocks (40 bytes, all key, at 50 ms + every
    # 100 ms). cues.mkv has one cue per cluster; nocues.mkv none.
    def av_clusters():
        out = []
        for c in range(4):
            blocks = []
            for b in range(10):
                blocks.append(el(SIMPLE_BLOCK, block(1, 100 * b, [fill(120, 10 * c + b)],
                                                     flags=key if b in (0, 5) else 0)))
                blocks.append(el(SIMPLE_BLOCK, block(2, 100 * b + 50, [fill(40, 0x80 + 10 * c + b)], flags=key)))
            out.append(cluster(1000 * c, blocks))
        return out

    tracks_av = [track(1, 1, "V_TEST"), track(2, 2, "A_TEST")]
    files["cues.mkv"] = file_with(tracks_av, av_clusters(), cues=True)
    files["nocues.mkv"] = file_with(tracks_av, av_clusters())
    # deeperror.mkv: a track entry with a name, a language, codec private data and a
    # codec id, whose Video element holds StereoMode 7 (invalid) after a PixelWidth.
    entry = (uint_el(TRACK_NUMBER, 1) + uint_el(TRACK_TYPE, 1) + str_el(0x536E, "name") + str_el(0x22B59C, "ger") +
             el(0x63A2, fill(10, 1)) + str_el(CODEC_ID, "V_TEST") +
             el(0xE0, uint_el(0xB0, 320) + uint_el(0x53B8, 7)))
    files["deeperror.mkv"] = file_with([el(TRACK_ENTRY, entry)], [cluster(0, [el(SIMPLE_BLOCK, block(1, 0, [b"x"]))])])
    return files


def chapters_tags_attachments():
    """The Chapters, Tags and Attachments elements of chapters.mkv (see open_edge_files)."""
    long_text = "L" * 1500
    display = lambda *kids: el(0x80, b"".join(kids))
    atom = lambda *kids: el(0xB6, b"".join(kids))
    inner = atom(uint_el(0x73C4, 111), uint_el(0x91, 1000000000),  # 1 s: before the first block
                 display(str_el(0x85, "Inner")))
    first = atom(uint_el(0x73C4, 11), uint_el(0x91, 10000000000), uint_el(0x92, 12000000000),
                 uint_el(0x4598, 1), uint_el(0x98, 1),
                 el(0x8F, uint_el(0x89, 1) + uint_el(0x89, 2)),
                 display(str_el(0x85, "Intro"), str_el(0x85, "ignored"), str_el(0x437C, "eng"), str_el(0x437E, "gb")),
                 display(str_el(0x437C, "ger")),  # no string: dropped
                 display(str_el(0x85, long_text)),
                 el(0x6E67, bytes(range(16))),
                 el(0x6944, uint_el(0x6955, 1) + el(0x450D, b"priv") +
                    el(0x6911, uint_el(0x6922, 2) + el(0x6933, b"go!")) +
                    el(0x6911, uint_el(0x6922, 3))),  # a command without data: dropped
                 el(0x6944, uint_el(0x6955, 0) + el(0x6911, uint_el(0x6922, 1))),  # no command left: dropped
                 inner)
    second = atom(uint_el(0x73C4, 12), uint_el(0x91, 15000000000), uint_el(0x4598, 0), el(0x6E67, b"short"))
    deep = uint_el(0x73C4, 99)
    for depth in range(40):
        deep = uint_el(0x73C4, 1000 + depth) + (atom(deep) if depth else b"")
    editions = (el(0x45B9, uint_el(0x45BC, 1234) + uint_el(0x45DB, 1) + uint_el(0x45DD, 1) + first + second) +
                el(0x45B9, uint_el(0x45BC, 5678) + uint_el(0x45BD, 1) + atom(deep)))
    chapters = el(0x1043A770, editions)

    simple = lambda *kids: el(0x67C8, b"".join(kids))
    tags = el(0x1254C367,
              el(0x7373, el(0x63C0, uint_el(0x68CA, 50) + uint_el(0x63C5, 1) + uint_el(0x63C4, 11) +
                            uint_el(0x63C6, 77) + uint_el(0x63C9, 1234)) +
                 simple(str_el(0x45A3, "TITLE"), str_el(0x4487, "Edge file"), str_el(0x447A, "ger"),
                        uint_el(0x4484, 1)) +
                 simple(str_el(0x45A3, "NO VALUE")) +  # dropped
                 simple(str_el(0x45A3, "OUTER"), str_el(0x4487, "o"), simple(str_el(0x45A3, "NESTED"),
                                                                              str_el(0x4487, "n")))) +
              el(0x7373, simple(str_el(0x4487, "no name"))))  # a tag with nothing kept
    note = b"attached bytes, never read by the parser"
    attachments = el(0x1941A469,
                     el(0x61A7, str_el(0x466E, "note.txt") + str_el(0x4660, "text/plain") +
                        str_el(0x467E, "A note") + uint_el(0x46AE, 77) + el(0x465C, note)) +
                     el(0x61A7, str_el(0x466E, "no data.txt")))  # adds nothing
    return chapters, tags, attachments, note


def open_edge_files():
    """Tiny files for the opening rules; each is described where it is made."""
    files = {}
    one_block = lambda tc=0: cluster(tc, [el(SIMPLE_BLOCK, block(1, 0, [b"frame"], flags=0x80))])
    audio = [track(1, 2, "A_TEST")]

    def segment(body, head=None, unknown=False):
        seg = el(SEGMENT, body, unknown=True) if unknown else el(SEGMENT, body, size_length=8)
        return (head if head is not None else ebml_header()) + seg

    def plain(tracks=audio, info_el=None, clusters=None, head=None):
        body = (info_el if info_el is not None else info()) + el(TRACKS, b"".join(tracks))
        body += b"".join(c for _, c in (clusters if clusters is not None else [one_block()]))
        return segment(body, head)

    # No EBML header: the file starts with its Segment.
    files["open_no_ebml.mkv"] = plain()[len(ebml_header()):]
    files["open_webm.mkv"] = plain(head=ebml_header(doc_type="webm"))
    files["open_read_version_1.mkv"] = plain(head=ebml_header(read_version=1))
    files["open_read_version_3.mkv"] = plain(head=ebml_header(read_version=3))
    # A Segment of unknown size holding two clusters of one frame each.
    files["open_unknown_size.mkv"] = segment(info() + el(TRACKS, b"".join(audio)) + one_block(0)[1] +
                                             one_block(100)[1], unknown=True)
    # SeekHead A (first in the segment) names only SeekHead B; B, after the cluster, names
    # the SegmentInfo and the Tracks, which stand after it: found through the chain alone.
    def seek_entry(i, p):
        return el(SEEK, el(SEEK_ID, id_bytes(i)) + uint_el(SEEK_POSITION, p, 8))
    info_el, tracks_el, clus = info(), el(TRACKS, b"".join(audio)), one_block()[1]
    len_a = len(el(SEEK_HEAD, seek_entry(SEEK_HEAD, 0)))
    len_b = len(el(SEEK_HEAD, seek_entry(INFO, 0) + seek_entry(TRACKS, 0)))
    p_b = len_a + len(clus)
    p_info = p_b + len_b
    p_tracks = p_info + len(info_el)
    head_a = el(SEEK_HEAD, seek_entry(SEEK_HEAD, p_b))
    head_b = el(SEEK_HEAD, seek_entry(INFO, p_info) + seek_entry(TRACKS, p_tracks))
    files["open_chained_seekheads.mkv"] = segment(head_a + clus + head_b + info_el + tracks_el)
    # A SeekHead that names itself (and the elements before the cluster).
    len_s = len(el(SEEK_HEAD, seek_entry(SEEK_HEAD, 0) + seek_entry(INFO, 0) + seek_entry(TRACKS, 0)))
    self_head = el(SEEK_HEAD, seek_entry(SEEK_HEAD, 0) + seek_entry(INFO, len_s) +
                   seek_entry(TRACKS, len_s + len(info_el)))
    files["open_seekhead_self.mkv"] = segment(self_head + info_el + tracks_el + clus)
    files["open_32_tracks.mkv"] = plain(tracks=[track(n, 2, "A_TEST") for n in range(1, 33)])
    files["open_33_tracks.mkv"] = plain(tracks=[track(n, 2, "A_TEST") for n in range(1, 34)])
    # Tracks 1 and 2 with the same UID 7: the second is dropped.
    files["open_duplicate_uid.mkv"] = plain(tracks=[track(1, 2, "A_FIRST", uid=7), track(2, 2, "A_SECOND", uid=7)])
    files["open_scale_zero.mkv"] = plain(info_el=info(scale=0))
    files["open_no_info.mkv"] = plain(info_el=b"")
    files["open_no_cluster.mkv"] = plain(clusters=[])
    # An empty Tracks element: a file of no tracks.
    files["open_no_tracks.mkv"] = plain(tracks=[])
    files["open_uid_8_bytes.mkv"] = plain(info_el=el(INFO, uint_el(TIMECODE_SCALE, 1000000) + el(0x73A4, b"12345678")))
    # The first block at timecode 5000 is delivered at 0; the duration 2500.5 (8-byte
    # float, default scale) is 2,500,500,000 ns.
    files["open_first_block_5000.mkv"] = plain(info_el=info(duration=2500.5), clusters=[one_block(5000)])
    # ContentCompAlgo 1 (not zlib).
    comp = el(0x6D80, el(0x6240, el(0x5034, uint_el(0x4254, 1))))
    files["open_comp_algo_1.mkv"] = plain(tracks=[el(TRACK_ENTRY, uint_el(TRACK_NUMBER, 1) + uint_el(TRACK_TYPE, 2) +
                                                     str_el(CODEC_ID, "A_TEST") + comp)])
    # Codec private data compressed with zlib (scope 3): 3000 bytes that inflate to the
    # pattern i % 251; and a bomb of 17 MiB of zeros (above the 16 MiB bound).
    import zlib as _zlib
    def compressed_track(payload):
        enc = el(0x6D80, el(0x6240, uint_el(0x5032, 3) + el(0x5034, uint_el(0x4254, 0))))
        return el(TRACK_ENTRY, uint_el(TRACK_NUMBER, 1) + uint_el(TRACK_TYPE, 2) + str_el(CODEC_ID, "A_TEST") +
                  el(0x63A2, _zlib.compress(payload, 9)) + enc)
    files["open_private_zlib.mkv"] = plain(tracks=[compressed_track(bytes(i % 251 for i in range(3000)))])
    files["open_private_bomb.mkv"] = plain(tracks=[compressed_track(bytes(17 << 20))])
    # Chapters, tags and attachments (chapters_tags_attachments) between the Tracks and a
    # first cluster at 2000 ms (the scan meets them; mkvmerge's marked.mkv has its Tags at
    # the end, found through the SeekHead), with cues and a video track so that the
    # duration check runs.
    chapters, tags, attachments, _ = chapters_tags_attachments()
    video = [track(1, 1, "V_TEST", default_duration=40000000)]
    clusters = [cluster(2000 + 1000 * c, [el(SIMPLE_BLOCK, block(1, 40 * b, [bytes([b]) * 10], flags=0x80 if b == 0
                                                                  else 0)) for b in range(25)]) for c in range(3)]
    files["chapters.mkv"] = file_with(video, clusters, cues=True, extra=chapters + attachments + tags)
    return files


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    for name, data in list(edge_files().items()) + list(open_edge_files().items()):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
