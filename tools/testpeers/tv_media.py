#!/usr/bin/env python3
"""Media of the local test TV service: the X files of its live channels, its progressive
clip and its pictures (python3 with Pillow; ffmpeg for the streams).

  tv_media.py channel NAME NUMBER OUT.x [--seconds 12] [--size WxH] [--sar X:Y]
      A channel: ffmpeg's numbered test pattern (testsrc, frame counter, a circle) with
      NAME burned in, 320x240 at 25 fps unless --size says otherwise, H.264 baseline
      (CAVLC, no B pictures, one key picture a second) and a mono AAC tone of
      300 + 100 x NUMBER Hz at 48 kHz. With --sar the pixels are X:Y (the stream's VUI
      says so): the pattern is drawn at its display size (W x X / Y by H, its circle
      round) and squeezed into W x H. With --still every picture is the pattern's first. The streams are cut
      into access units and AAC frames here and laid out by xgen as an X file: HEADER,
      STREAMTYPE video 1 ("H264" in a VIDEOINFOHEADER), STREAMTYPE audio 2 (MP4A, wave
      format 0xAAC0 with the AudioSpecificConfig), SEGMENTSTART, then PACKETEX units in
      time order (the video's with the key flag on IDR pictures).
      With --info PERCENT, an INFO chunk follows every 25th video unit: the sender's
      counters A (payload bytes sent so far x 100 / PERCENT, so that a receiver that got
      every byte reads PERCENT % data), B (video units) and C (other units).
  tv_media.py h264 NAME NUMBER OUT.h264 [--seconds 12] [--size WxH] [--sar X:Y]
      The channel's video alone, the same bytes the X file carries, as an Annex B stream
      (the reference a test decodes with ffmpeg).
  tv_media.py ts NAME NUMBER OUT.ts [--seconds 12] [--size WxH] [--sar X:Y]
      The channel's video and sound, the same encodes the X file carries, copied into an
      MPEG transport stream: the channel as a player built on libavformat reads it (the
      reference of the channel-switch benchmark).
  tv_media.py clip OUT.mp4 [--seconds 6]
      The progressive clip: the same pattern named "Clip", as MP4 with the index first.
  tv_media.py pictures DIR ID=NAME ...
      A logo (DIR/logos/ID.png, 60x45) and a thumbnail (DIR/thumbs/ID.png, 160x120) for
      each entry (with --posters IDS those drawn as posters: an emblem of their kind and
      the whole title), the catalog views' pictures DIR/pictures/{header,separator,item}.png and
      DIR/pictures/huge.png, which declares 16384 x 16384 pixels in a few bytes.

Files are written under a temporary name and renamed, so a reader never sees half a file.
Made files are kept in a cache folder (make_cached) keyed by what they are made from; each
is made once however many processes want it at the same time: the first takes its lock
and makes it, the others wait for it (make_all_cached makes meanwhile what no other
process is making) and then copy it.
"""

import argparse
import fcntl
import functools
import hashlib
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import xgen  # noqa: E402

FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
WIDTH, HEIGHT, FPS, AUDIO_RATE = 320, 240, 25, 48000
# A channel's picture: its coded size and the shape of its pixels (sample aspect X:Y).
SQUARE = (1, 1)
DEFAULT_SHAPE = (WIDTH, HEIGHT, SQUARE)
FRAME_100NS = 10000000 // FPS
# GUID texts of the stream types.
SUB_H264 = "34363248-0000-0010-8000-00aa00389b71"
SUB_MP4A = "4134504d-0000-0010-8000-00aa00389b71"
FORMAT_VIDEOINFO = "05589f80-c356-11ce-bf01-00aa0055595a"
FORMAT_WAVEFORMATEX = "05589f81-c356-11ce-bf01-00aa0055595a"
KEY = 0x4
ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350]


def cache_dir():
    # The tests' shared fixture cache first: a program under test gets XDG folders of its
    # own, and without this every run of the service would encode its channels again.
    base = os.environ.get("VELMORA_FIXTURE_CACHE")
    if not base:
        base = os.path.join(os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"),
                            "velmora-fixtures")
    d = os.path.join(base, "tv_service")
    os.makedirs(d, exist_ok=True)
    return d


@functools.lru_cache(maxsize=None)
def ffmpeg_version():
    out = subprocess.run(["ffmpeg", "-version"], capture_output=True, text=True, check=True).stdout
    return out.splitlines()[0] if out else ""


def drawtext(name):
    # The name is ours (fixture table), never outside input; quote what drawtext treats specially.
    safe = name.replace("\\", "\\\\").replace("'", "").replace(":", "\\:")
    return ("drawtext=fontfile=%s:text='%s':fontsize=32:fontcolor=white:box=1:boxcolor=black@0.6:"
            "x=(w-tw)/2:y=h-th-16" % (FONT, safe))


def run_ffmpeg(args):
    subprocess.run(["ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True,
                   stdout=subprocess.DEVNULL)


def split_annexb(data):
    """Access units of an Annex B stream whose units each start with an access unit
    delimiter (NAL type 9); (bytes, is_idr) each."""
    starts = []
    i = 0
    n = len(data)
    while True:
        j = data.find(b"\x00\x00\x01", i)
        if j < 0:
            break
        begin = j - 1 if j > 0 and data[j - 1] == 0 else j
        if j + 3 < n:
            starts.append((begin, data[j + 3] & 0x1F))
        i = j + 3
    units = []
    current = None
    for k, (begin, kind) in enumerate(starts):
        end = starts[k + 1][0] if k + 1 < len(starts) else n
        if kind == 9 or current is None:
            current = [bytearray(), False]
            units.append(current)
        current[0] += data[begin:end]
        if kind == 5:
            current[1] = True
    return [(bytes(u[0]), u[1]) for u in units]


def split_adts(data):
    """Raw AAC frames of an ADTS stream and its AudioSpecificConfig."""
    frames = []
    config = None
    pos = 0
    while pos + 7 <= len(data):
        if data[pos] != 0xFF or data[pos + 1] & 0xF6 != 0xF0:
            raise ValueError("ADTS sync lost at %d" % pos)
        protection_absent = data[pos + 1] & 1
        profile = (data[pos + 2] >> 6) + 1
        rate_index = (data[pos + 2] >> 2) & 0xF
        channels = ((data[pos + 2] & 1) << 2) | (data[pos + 3] >> 6)
        length = ((data[pos + 3] & 3) << 11) | (data[pos + 4] << 3) | (data[pos + 5] >> 5)
        head = 7 if protection_absent else 9
        if length < head or pos + length > len(data):
            raise ValueError("bad ADTS frame length at %d" % pos)
        if config is None:
            config = dict(rate=ADTS_RATES[rate_index], channels=channels,
                          asc=struct.pack(">H", (profile << 11) | (rate_index << 7) | (channels << 3)))
        frames.append(data[pos + head:pos + length])
        pos += length
    return frames, config


def video_format(bitrate, width, height):
    rect = struct.pack("<iiii", 0, 0, width, height)
    head = rect + rect + struct.pack("<IIq", bitrate, 0, FRAME_100NS)
    bih = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0x34363248, width * height * 3, 0, 0, 0, 0)
    return (head + bih).hex()


def audio_format(cfg):
    asc = cfg["asc"]
    wave = struct.pack("<HHIIHHH", 0xAAC0, cfg["channels"], cfg["rate"], 8000, 4, 16, len(asc))
    return (wave + asc).hex()


def x_plan(video_units, audio_frames, audio_cfg, seconds, info_percent=None, size=(WIDTH, HEIGHT)):
    vbytes = sum(len(u) for u, _ in video_units)
    abytes = sum(len(f) for f in audio_frames)
    streams = [
        dict(number=1, kind=1, bitrate=vbytes * 8 // max(1, seconds), major=xgen.VIDEO, sub=SUB_H264, fixed=0,
             temporal=1, sample_size=0, format_type=FORMAT_VIDEOINFO,
             format=video_format(vbytes * 8 // max(1, seconds), *size)),
        dict(number=2, kind=1, bitrate=abytes * 8 // max(1, seconds), major=xgen.AUDIO, sub=SUB_MP4A, fixed=0,
             temporal=0, sample_size=0, format_type=FORMAT_WAVEFORMATEX, format=audio_format(audio_cfg)),
    ]
    units = []
    for i, (au, idr) in enumerate(video_units):
        units.append((i * FRAME_100NS, 0, dict(kind="packet", form="packetex", stream=1, flags=KEY if idr else 0,
                                               time=i * FRAME_100NS, payload=au.hex())))
    for i, frame in enumerate(audio_frames):
        t = i * 1024 * 10000000 // audio_cfg["rate"]
        units.append((t, 1, dict(kind="packet", form="packetex", stream=2, flags=KEY, time=t, payload=frame.hex())))
    units.sort(key=lambda u: (u[0], u[1]))
    if info_percent:
        sent, video, other, with_info = 0, 0, 0, []
        for u in units:
            with_info.append(u)
            sent += len(u[2]["payload"]) // 2
            if u[2]["stream"] == 1:
                video += 1
                if video % FPS == 0:
                    with_info.append((u[0], 2, dict(kind="info", a=sent * 100 // info_percent, b=video, c=other)))
            else:
                other += 1
        units = with_info
    return dict(header_flags=0, seed=1, streams=streams, units=[u[2] for u in units])


def write_atomic(path, data):
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".part-")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def parse_shape(size, sar):
    """(width, height, (x, y)) of "WxH" and "X:Y"."""
    width, height = (int(v) for v in size.lower().split("x"))
    x, y = (int(v) for v in sar.split(":"))
    if width <= 0 or height <= 0 or width % 2 or height % 2 or x <= 0 or y <= 0:
        raise ValueError("a channel's size is even and positive, its pixels' aspect positive")
    return width, height, (x, y)


def shape_key(shape):
    """What a cached file's key adds for a shape: nothing for the default one, so that the
    service's 4:3 channels keep the files made before shapes were told."""
    return [] if shape == DEFAULT_SHAPE else ["%dx%d" % shape[:2], "%d:%d" % shape[2]]


def encode_channel(name, number, h264, aac, seconds, shape=DEFAULT_SHAPE, still=False):
    width, height, (sx, sy) = shape
    # The pattern at its display size, squeezed into the coded size when the pixels are
    # not square: its circle shows round only where the pixels' aspect is honoured.
    shown = width if (sx, sy) == SQUARE else 2 * round(width * sx / sy / 2)
    video = drawtext(name)
    if still:
        video = "trim=end_frame=1,loop=loop=%d:size=1,setpts=N/%d/TB,%s" % (seconds * FPS - 1, FPS, video)
    if (sx, sy) != SQUARE:
        video += ",scale=%d:%d:flags=bicubic,setsar=%d/%d" % (width, height, sx, sy)
    run_ffmpeg([
        "-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=%d:duration=%d" % (shown, height, FPS, seconds),
        "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%d" % (300 + 100 * number, AUDIO_RATE,
                                                                             seconds),
        "-map", "0:v", "-vf", video, "-c:v", "libx264", "-profile:v", "baseline", "-coder", "0",
        "-pix_fmt", "yuv420p", "-g", str(FPS), "-threads", "1", "-x264-params", "aud=1:repeat-headers=1",
        "-f", "h264", h264,
        "-map", "1:a", "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-f", "adts", aac])


def encoded(name, number, seconds=12, shape=DEFAULT_SHAPE, still=False):
    """The channel's encode in the cache: (the H.264 stream, the ADTS sound), made once
    under a lock and shared by what is made of it (the X file, the bare video, the
    transport stream): a test that decodes a service's channel finds the encode that the
    service made."""
    key = cache_key("h264", [name, number, seconds] + shape_key(shape) + (["still"] if still else []))
    h264 = os.path.join(cache_dir(), "h264-%s.h264" % key)
    aac = os.path.join(cache_dir(), "h264-%s.aac" % key)
    if not (os.path.exists(h264) and os.path.exists(aac)):
        with open(h264 + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not (os.path.exists(h264) and os.path.exists(aac)):
                with tempfile.TemporaryDirectory() as tmp:
                    encode_channel(name, number, os.path.join(tmp, "v.h264"), os.path.join(tmp, "a.aac"), seconds,
                                   shape, still)
                    # The sound first: the video's presence says that both are there.
                    for made, path in (("a.aac", aac), ("v.h264", h264)):
                        with open(os.path.join(tmp, made), "rb") as f:
                            write_atomic(path, f.read())
    return h264, aac


def make_channel(name, number, out, seconds=12, info_percent=None, shape=DEFAULT_SHAPE, still=False):
    h264, aac = encoded(name, number, seconds, shape, still)
    with open(h264, "rb") as v, open(aac, "rb") as a:
        video = split_annexb(v.read())
        frames, cfg = split_adts(a.read())
    data, _ = xgen.build(x_plan(video, frames, cfg, seconds, info_percent, shape[:2]))
    write_atomic(out, data)


def make_h264(name, number, out, seconds=12, shape=DEFAULT_SHAPE, still=False):
    with open(encoded(name, number, seconds, shape, still)[0], "rb") as f:
        write_atomic(out, f.read())


def make_ts(name, number, out, seconds=12, shape=DEFAULT_SHAPE, still=False):
    h264, aac = encoded(name, number, seconds, shape, still)
    with tempfile.TemporaryDirectory() as tmp:
        part = os.path.join(tmp, "c.ts")
        run_ffmpeg(["-framerate", str(FPS), "-f", "h264", "-i", h264, "-f", "aac", "-i", aac,
                    "-map", "0:v", "-map", "1:a", "-c", "copy", "-f", "mpegts", part])
        write_atomic(out, open(part, "rb").read())


def make_clip(out, seconds=6):
    d = os.path.dirname(os.path.abspath(out))
    fd, tmp = tempfile.mkstemp(dir=d, prefix=".part-", suffix=".mp4")
    os.close(fd)
    run_ffmpeg([
        "-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=%d:duration=%d" % (WIDTH, HEIGHT, FPS, seconds),
        "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=%d:duration=%d" % (AUDIO_RATE, seconds),
        "-vf", drawtext("Clip"), "-c:v", "libx264", "-profile:v", "baseline", "-coder", "0", "-pix_fmt", "yuv420p",
        "-threads", "1", "-c:a", "aac", "-b:a", "64k", "-ac", "1", "-movflags", "+faststart", "-f", "mp4", tmp])
    os.replace(tmp, out)


def cache_key(kind, key_parts):
    """The key of a cached file: what it is made from and the ffmpeg version."""
    return hashlib.sha256("\n".join([kind, ffmpeg_version()] + [str(k) for k in key_parts]).encode()).hexdigest()[:20]


class Cached:
    """One cached file: made by maker(path) once per key, then copied to out."""

    def __init__(self, kind, key_parts, out, maker):
        self.name = "%s-%s%s" % (kind, cache_key(kind, key_parts), os.path.splitext(out)[1])
        self.path = os.path.join(cache_dir(), self.name)
        self.out = out
        self.maker = maker

    def copy_out(self):
        with open(self.path, "rb") as f:
            write_atomic(self.out, f.read())

    def attempt(self, progress, wait):
        """True once out holds the file: copied from the cache, or made here under the
        file's lock. False when another process holds that lock (it is making the file)
        and wait is false."""
        if os.path.exists(self.path):
            self.copy_out()
            return True
        with open(self.path + ".lock", "a") as lock:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | (0 if wait else fcntl.LOCK_NB))
            except BlockingIOError:
                return False
            if not os.path.exists(self.path):
                progress("making %s" % self.name)
                started = time.monotonic()
                self.maker(self.path)
                progress("made %s in %.1f s" % (self.name, time.monotonic() - started))
        self.copy_out()
        return True


def quiet(_text):
    pass


def make_all_cached(files, progress=quiet):
    """Puts every Cached of files in place, making each that the cache lacks. What other
    processes are making is waited for while this one makes the rest; progress(text) is
    told of each file made here and, every few seconds, of the files it waits for."""
    pending = list(files)
    told = time.monotonic()
    while pending:
        pending = [f for f in pending if not f.attempt(progress, wait=False)]
        if not pending:
            break
        if time.monotonic() - told >= 5:
            progress("waiting for %s, made by another process" % ", ".join(f.name for f in pending))
            told = time.monotonic()
        time.sleep(0.1)


def make_cached(kind, key_parts, out, maker):
    """Makes out with maker(path) once per key; later calls copy the cached file."""
    Cached(kind, key_parts, out, maker).attempt(quiet, wait=True)


# The emblems of catalog posters, by the entry's kind (the first word of its id).
POSTER_EMBLEMS = {"films": "clapper", "film": "clapper", "series": "screens", "docs": "globe", "doc": "globe",
                  "kids": "star"}


def draw_emblem(d, kind, cx, cy, r, ink):
    """A simple white figure of radius r at (cx, cy): what the entry is, without words."""
    if kind == "clapper":
        d.rectangle((cx - r, cy - r // 3, cx + r, cy + r), outline=ink, width=max(1, r // 6))
        d.polygon([(cx - r, cy - r // 2), (cx + r, cy - r), (cx + r, cy - r // 2 - r // 4), (cx - r, cy - r // 4)],
                  fill=ink)
    elif kind == "screens":
        for k in (2, 1, 0):
            o = k * r // 4
            d.rectangle((cx - r + o, cy - r + r // 3 - o, cx + r // 2 + o, cy + r // 2 - o), fill=(0, 0, 0),
                        outline=ink, width=max(1, r // 8))
    elif kind == "globe":
        w = max(1, r // 8)
        d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=ink, width=w)
        d.ellipse((cx - r // 2, cy - r, cx + r // 2, cy + r), outline=ink, width=w)
        d.line((cx - r, cy, cx + r, cy), fill=ink, width=w)
    elif kind == "star":
        import math
        pts = [(cx + (r if i % 2 == 0 else r * 0.45) * math.sin(i * math.pi / 5),
                cy - (r if i % 2 == 0 else r * 0.45) * math.cos(i * math.pi / 5)) for i in range(10)]
        d.polygon(pts, fill=ink)
    else:  # something to play
        d.ellipse((cx - r, cy - r, cx + r, cy + r), outline=ink, width=max(1, r // 7))
        d.polygon([(cx - r // 3, cy - r // 2), (cx - r // 3, cy + r // 2), (cx + r // 2, cy)], fill=ink)


def wrapped(d, text, font, width):
    """text in lines no wider than width (words kept whole where they fit)."""
    lines, line = [], ""
    for word in text.split():
        trial = (line + " " + word).strip()
        if line and d.textlength(trial, font=font) > width:
            lines.append(line)
            line = word
        else:
            line = trial
    return lines + [line] if line else lines


def make_pictures(folder, entries, posters=()):
    """Logos and thumbnails of the entries (those whose ids are in posters drawn as a
    catalog's posters: a coloured ground, an emblem of their kind and, on the thumbnail,
    their whole title), and the catalog views' pictures."""
    from PIL import Image, ImageDraw, ImageFont  # only this command needs Pillow
    try:
        font = ImageFont.truetype(FONT, 14)
        bold = ImageFont.truetype(FONT.replace("DejaVuSans.ttf", "DejaVuSans-Bold.ttf"), 13)
    except OSError:
        font = bold = ImageFont.load_default()
    for sub in ("logos", "thumbs", "pictures"):
        os.makedirs(os.path.join(folder, sub), exist_ok=True)

    def save(img, path):
        d = os.path.dirname(path)
        fd, tmp = tempfile.mkstemp(dir=d, prefix=".part-", suffix=".png")
        os.close(fd)
        img.save(tmp, "PNG")
        os.replace(tmp, path)

    def ground(size, top, bottom):
        img = Image.new("RGB", size)
        d = ImageDraw.Draw(img)
        for y in range(size[1]):
            t = y / max(1, size[1] - 1)
            d.line((0, y, size[0], y), fill=tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)))
        return img, d

    posters = set(posters)
    for n, (ident, name) in enumerate(entries):
        hue = (n * 47) % 256
        colour = (hue, 255 - hue, (hue * 3) % 256)
        if ident in posters:
            # Dark enough under white ink everywhere (a contrast of 7:1 and more).
            top = (40 + colour[0] // 5, 30 + colour[1] // 6, 60 + colour[2] // 5)
            bottom = tuple(c // 3 for c in top)
            kind = POSTER_EMBLEMS.get(ident.split("-")[0], "play")
            logo, d = ground((60, 45), top, bottom)
            draw_emblem(d, kind, 30, 22, 14, (255, 255, 255))
            save(logo, os.path.join(folder, "logos", "%s.png" % ident))
            thumb, d = ground((160, 120), top, bottom)
            draw_emblem(d, kind, 80, 40, 24, (255, 255, 255))
            lines = wrapped(d, name, bold, 148)[:2]
            for i, line in enumerate(lines):
                d.text((80 - d.textlength(line, font=bold) / 2, 78 + i * 17), line, fill=(255, 255, 255), font=bold)
            save(thumb, os.path.join(folder, "thumbs", "%s.png" % ident))
            continue
        logo = Image.new("RGB", (60, 45), colour)
        d = ImageDraw.Draw(logo)
        d.text((4, 14), name[:8], fill=(255, 255, 255), font=font)
        save(logo, os.path.join(folder, "logos", "%s.png" % ident))
        thumb = Image.new("RGB", (160, 120), (colour[2], colour[0], colour[1]))
        d = ImageDraw.Draw(thumb)
        d.rectangle((8, 8, 151, 111), outline=(255, 255, 255), width=2)
        d.text((16, 52), name, fill=(255, 255, 255), font=font)
        save(thumb, os.path.join(folder, "thumbs", "%s.png" % ident))
    # The catalog views' pictures, without words (the views write their texts beside
    # them and lay their grounds): the catalog's emblem on the header's band (a reel of
    # film), the group marker before a group's title, and the chevron at an entry's end
    # (on a clear ground, so that it shows over the cursor too).
    header = Image.new("RGB", (48, 48), (20, 60, 120))
    d = ImageDraw.Draw(header)
    d.ellipse((4, 4, 43, 43), outline=(255, 176, 32), width=4)
    for cx, cy in ((24, 13), (24, 35), (13, 24), (35, 24)):
        d.ellipse((cx - 5, cy - 5, cx + 5, cy + 5), fill=(255, 176, 32))
    save(header, os.path.join(folder, "pictures", "header.png"))
    marker = Image.new("RGB", (20, 20), (60, 60, 60))
    ImageDraw.Draw(marker).rounded_rectangle((3, 3, 16, 16), radius=4, fill=(255, 176, 32))
    save(marker, os.path.join(folder, "pictures", "separator.png"))
    chevron = Image.new("RGBA", (24, 24), (0, 0, 0, 0))
    ImageDraw.Draw(chevron).line(((8, 4), (16, 12), (8, 20)), fill=(200, 214, 229, 255), width=3, joint="curve")
    save(chevron, os.path.join(folder, "pictures", "item.png"))
    write_atomic(os.path.join(folder, "pictures", "huge.png"), declared_png(16384, 16384))


def declared_png(width, height):
    """A PNG whose header declares width x height RGBA pixels (1 GiB for 16384 x 16384)
    while its data holds one empty row: what a picture bomb looks like to a decoder."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"\0")) + chunk(b"IEND", b"")


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = p.add_subparsers(dest="cmd", required=True)
    streams = []
    for kind in ("channel", "h264", "ts"):
        c = sub.add_parser(kind)
        c.add_argument("name")
        c.add_argument("number", type=int)
        c.add_argument("out")
        c.add_argument("--seconds", type=int, default=12)
        c.add_argument("--size", default="%dx%d" % (WIDTH, HEIGHT), help="the coded size, WxH")
        c.add_argument("--sar", default="1:1", help="the pixels' aspect, X:Y")
        c.add_argument("--still", action="store_true", help="every picture the pattern's first")
        streams.append(c)
    streams[0].add_argument("--info", type=int, help="INFO chunks: the percentage of data a full receiver reads")
    k = sub.add_parser("clip")
    k.add_argument("out")
    k.add_argument("--seconds", type=int, default=6)
    pic = sub.add_parser("pictures")
    pic.add_argument("dir")
    pic.add_argument("entries", nargs="+")
    pic.add_argument("--posters", nargs="*", help="the ids drawn as a catalog's posters")
    a = p.parse_args()
    shape = parse_shape(a.size, a.sar) if a.cmd in ("channel", "h264", "ts") else DEFAULT_SHAPE
    still = ["still"] if a.cmd in ("channel", "h264", "ts") and a.still else []
    if a.cmd == "channel":
        make_cached("channel", [a.name, a.number, a.seconds, a.info] + shape_key(shape) + still, a.out,
                    lambda p: make_channel(a.name, a.number, p, a.seconds, a.info, shape, bool(still)))
    elif a.cmd == "h264":
        make_h264(a.name, a.number, a.out, a.seconds, shape, bool(still))
    elif a.cmd == "ts":
        make_cached("ts", [a.name, a.number, a.seconds] + shape_key(shape) + still, a.out,
                    lambda p: make_ts(a.name, a.number, p, a.seconds, shape, bool(still)))
    elif a.cmd == "clip":
        make_clip(a.out, a.seconds)
    else:
        make_pictures(a.dir, [e.split("=", 1) for e in a.entries], a.posters or ())
    return 0


if __name__ == "__main__":
    sys.exit(main())
