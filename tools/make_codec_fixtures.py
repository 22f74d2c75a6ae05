#!/usr/bin/env python3
"""Writes the codec test fixtures into the build folder with the ffmpeg command-line tool.

    make_codec_fixtures.py OUT_DIR [NAME...]
    make_codec_fixtures.py --pin OUT_DIR        (makes every fixture, rewrites the pins)
    make_codec_fixtures.py --repeat NAME...     (makes each twice from nothing, compares, and
                                                 once at each instruction set level here)
    make_codec_fixtures.py --cpu LEVEL OUT_DIR [NAME...]  (encoders held to sse2, avx2 or avx512)

Each fixture is one small clip made from ffmpeg's deterministic test pattern with the
bit-exact flags, so that a fixture made again is byte for byte the same. A fixture is
made only when it is missing or its content key (this script's recipe for it and the
ffmpeg version) has changed; the key is kept beside it as NAME.key. Several test
processes may call this at once: one lock file serialises them and every file is
written under a temporary name and renamed into place.

Made fixtures are also kept in the shared fixture cache (the folder named by
VELMORA_FIXTURE_CACHE, which scripts/env.sh sets beside the compiler cache), under their
content key: another clone or build folder copies them from there instead of running
ffmpeg again. After each run OUT_DIR/.stamp names the fixtures known to be current and
the files they depend on (this script, its editors, the ffmpeg binary) with their sizes
and times, so that a test process can take a listed fixture without starting Python
(tests/support/CodecFixtures.cpp); any change to those files makes the stamp stale.

Pins (tools/codec_fixtures.sha256) belong to the ffmpeg version they were made with; with
another ffmpeg they are not checked, and --pin writes them anew. The encoders' output can
depend on the processor: ffmpeg's own encoders and scaler and libx264 pick their code by
the instruction sets at hand, and with them the rounding and the encoding decisions, so a
video fixture made on one processor differs from the same recipe's on another. Hence two
kinds of pin:
  - a checksum, for a fixture whose bytes are the same on every processor (audio made by
    ffmpeg's, lame's and libvorbis's encoders, and what is made from it): a fixture whose
    bytes differ from it is refused (not put in place);
  - "recipe:" and the fixture's content key, for one whose bytes depend on the processor
    (every fixture with encoded video, and any that came out differently at another
    instruction set when pinned): its recipe must be the one that --pin found
    deterministic, else it is refused until --pin has checked the new recipe.
--pin makes every fixture twice from nothing and refuses to pin when a recipe's two
results differ; it also makes each at every instruction set level this machine offers
(--cpu LEVEL holds ffmpeg and libx264 to sse2, avx2 or avx512) to tell the two kinds
apart. --repeat does the same for the fixtures it names and checks them against the pins.

Add a fixture by adding a row to FIXTURES: the file name (its extension names the
container unless the arguments force a format) and the ffmpeg arguments that follow
the input. A row of DERIVED makes a file from another fixture with one operation of
tools/mp4/mp4edit.py (MP4 rewrites) or tools/avi/aviedit.py (AVI rewrites), or with a
list of ffmpeg arguments applied to it (a remux: ffmpeg -i SOURCE ARGS); the source may
itself be a derived file. Tests find
the files through tests/support (CodecFixturePath). A row of LAME makes an MP3 file from a
WAV fixture with the lame encoder. A row of SPLICED takes each access unit of an H.264
byte stream from one of two fixtures, as its plan says (tools/h264/h264splice.py).
"""
import fcntl
import hashlib
import os
import platform
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mp4"))
import mp4edit  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "avi"))
import aviedit  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "mp3"))
import mp3edit  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "h264"))
import h264splice  # noqa: E402


def editor(op):
    """The rewriting module of a derived fixture's operation (avi_... ops are AVI ones)."""
    if op.startswith("mp3_"):
        return mp3edit
    return aviedit if op.startswith("avi_") else mp4edit

RECIPE_VERSION = "1"

# Instruction sets that --cpu holds the encoders to: (libx264's "asm", ffmpeg's -cpuflags,
# the /proc/cpuinfo flags a processor needs for it).
CPU_LEVELS = {
    "sse2": ("SSE2", "sse2", {"sse2"}),
    "avx2": ("AVX2", "avx2+fma3+bmi2", {"avx2", "fma", "bmi2"}),
    "avx512": ("AVX512", "avx512+avx2+fma3+bmi2", {"avx512f", "avx512bw", "avx512vl", "avx512dq", "avx512cd",
                                                   "avx2", "fma", "bmi2"}),
}
CPU_LEVEL = None  # None: what the encoders detect
PIN_CHECK = True  # off while --pin makes the fixtures it pins
USE_CACHE = True  # off for a making that must not be a copy of an earlier one

# lavfi sources that make sound; any other lavfi source makes pictures.
AUDIO_SOURCES = {"sine", "aevalsrc", "anullsrc", "anoisesrc"}

BITEXACT = ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-threads", "1",
            "-map_metadata", "-1"]


def source(size="176x144", rate=25, frames=12, pattern="testsrc"):
    return ["-f", "lavfi", "-i",
            "%s=size=%s:rate=%d:duration=%g" % (pattern, size, rate, frames / float(rate))]


def tone(rate=44100, frames=12, fps=25, channels=1):
    layout = ",aformat=channel_layouts=stereo" if channels == 2 else ""
    return ["-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=%d:duration=%g%s" % (rate, frames / float(fps), layout)]


def mux(video, *others):
    """A video row (its lavfi input first) joined with audio or text rows: every input in
    front of every output option."""
    inputs, options = list(video[:4]), list(video[4:])
    for o in others:
        k = max(i for i, a in enumerate(o) if a == "-i") + 2
        inputs += o[:k]
        options += o[k:]
    return inputs + options


def h264(profile, extra, size="176x144", frames=25):
    return source(size, 25, frames) + ["-c:v", "libx264", "-profile:v", profile, "-pix_fmt", "yuv420p",
                                       "-g", "12"] + extra


def mpeg4(tag, extra, size="176x144", frames=12, pattern="testsrc"):
    return source(size, 25, frames, pattern) + ["-c:v", "mpeg4", "-vtag", tag, "-g", "12"] + extra


def audio(codec, fmt, extra, rate=44100, seconds=2, channels=1):
    return tone(rate, seconds, 1, channels) + ["-c:a", codec, "-flags:a", "+bitexact"] + extra + ["-f", fmt]


def duet(codec, fmt, extra, rate=44100, seconds=2):
    """Stereo with a different tone on each side (440 Hz near full scale on the left, 660 Hz
    at half scale on the right), so that a decoder's channel order and clipping show."""
    return ["-f", "lavfi", "-i",
            "aevalsrc=0.98*sin(2*PI*440*t)|0.5*sin(2*PI*660*t):s=%d:d=%g" % (rate, seconds),
            "-c:a", codec, "-flags:a", "+bitexact"] + extra + ["-f", fmt]


def av(vcodec, acodec, fmt, extra, size="64x48", frames=25, rate=44100):
    return mux(source(size, 25, frames) + ["-c:v", vcodec, "-g", "6"],
               tone(rate, frames) + ["-c:a", acodec, "-flags:a", "+bitexact"] + extra + ["-f", fmt])


# An intra matrix whose zigzag list ends early (the tail repeats the last value) and a
# flat-ish inter matrix; ffmpeg takes both as 64 comma-separated values.
INTRA_MATRIX = ",".join(str(v) for v in [8, 16, 19, 22, 26, 27, 29, 34] * 8)
INTER_MATRIX = ",".join(str(16 + (i % 7)) for i in range(64))

def numbered(seconds=4, size="640x360", rate=25, sar=None):
    """A moving test pattern whose frames carry their own number: eight boxes along the top
    edge, white where the bit is set (lowest bit on the left), so that a picture caught on
    the screen tells which frame it is. With sar, its pixels have that aspect."""
    boxes = ",".join("drawbox=x=%d:y=4:w=32:h=24:color=white:t=fill:enable='mod(floor(n/%d),2)'"
                     % (8 + 38 * i, 1 << i) for i in range(8))
    return ["-f", "lavfi", "-i",
            "testsrc2=size=%s:rate=%d:duration=%g,drawbox=x=0:y=0:w=iw:h=32:color=black:t=fill,%s%s"
            % (size, rate, seconds, boxes, ",setsar=" + sar if sar else "")]


def chirp(seconds=4, rate=44100, channels=2):
    """A rising sweep (300 Hz up by 300 Hz a second): never the same twice, so that played
    sound lines up with the reference at one offset only."""
    sides = "|".join(["0.5*sin(2*PI*(300*t+150*t*t))"] * channels)
    return ["-f", "lavfi", "-i", "aevalsrc=%s:s=%d:d=%g" % (sides, rate, seconds)]


def played(video, vcodec, audio_codec, seconds=4, rate=44100):
    """An end-to-end clip: the numbered pattern and the sweep, or the sweep alone."""
    a = chirp(seconds, rate) + ["-c:a"] + audio_codec + ["-flags:a", "+bitexact"]
    if not video:
        return a
    return mux(numbered(seconds) + ["-c:v"] + vcodec, a)


def flash_and_beep(seconds=10, size="320x180", rate=25, audio_rate=44100):
    """Black with one white frame at every whole second, and a 1 kHz beep of one frame's
    length starting at the same instants: where a player shows the flash against where it
    sounds the beep is its A/V offset."""
    return ["-f", "lavfi", "-i",
            "color=c=black:size=%s:rate=%d:duration=%g,"
            "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='eq(mod(n,%d),0)'" % (size, rate, seconds, rate),
            "-f", "lavfi", "-i",
            "aevalsrc=if(lt(mod(t\\,1)\\,%g)\\,0.5*sin(2*PI*1000*t)\\,0):c=stereo:s=%d:d=%g"
            % (1.0 / rate, audio_rate, seconds)]


def segments(seconds=5, size="320x240", rate=25):
    """Still colour segments of one second each (red, green, blue, yellow, magenta, none of
    them at full saturation) under a fixed pattern sized by the picture (a white box and a
    black bar): the middle of the clip is known by its colour, and any picture of a segment
    is the same picture."""
    colours = ["0x30B030", "0x3040D0", "0xD0D030", "0xC030C0"]
    boxes = ",".join("drawbox=x=0:y=0:w=iw:h=ih:color=%s:t=fill:enable='gte(t,%d)*lt(t,%d)'" % (c, k + 1, k + 2)
                     for k, c in enumerate(colours))
    return ["-f", "lavfi", "-i",
            "color=c=0xD03030:size=%s:rate=%d:duration=%g,%s,"
            "drawbox=x=iw/8:y=ih/6:w=iw/4:h=ih/4:color=white:t=fill,"
            "drawbox=x=0:y=ih*3/4:w=iw:h=ih/10:color=black:t=fill"
            % (size, rate, seconds, boxes)]


FIXTURES = {
    # Thumbnail clips: colour segments with sound (H.264 + AAC in MP4, H.264 + Vorbis in
    # Matroska, MPEG-4 part 2 + MP3 in AVI) and without (MP4), and pixels of 64:45 (a
    # 720x576 picture shown at 16:9).
    "thumb_segments.mp4": mux(segments() + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-bf", "2"],
                              tone(44100, 125) + ["-c:a", "aac", "-b:a", "96k", "-flags:a", "+bitexact"]),
    "thumb_segments.mkv": mux(segments() + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
                              tone(44100, 125) + ["-c:a", "libvorbis", "-q:a", "3", "-flags:a", "+bitexact"]),
    "thumb_segments.avi": mux(segments() + ["-c:v", "mpeg4", "-vtag", "XVID", "-q:v", "3", "-g", "25"],
                              tone(44100, 125) + ["-c:a", "libmp3lame", "-b:a", "96k", "-flags:a", "+bitexact"]),
    "thumb_segments_silent.mp4": segments() + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
    "thumb_segments_wide.mkv": segments(5, "720x576") + ["-vf", "setsar=64/45", "-c:v", "libx264",
                                                          "-pix_fmt", "yuv420p", "-g", "25"],
    # Picture and sound markers on the same instants, for A/V offset measurements.
    "e2e_flash_beep.mp4": flash_and_beep() + ["-c:v", "libx264", "-profile:v", "high", "-pix_fmt", "yuv420p",
                                              "-g", "25", "-bf", "2", "-c:a", "aac", "-b:a", "128k",
                                              "-flags:a", "+bitexact"],
    # The same markers in MS-MPEG4 v3 ("DIV3") with MP3 of a variable rate in AVI (chunks of
    # one MP3 frame each, no byte rate in the format).
    "e2e_flash_beep_div3_mp3.avi": flash_and_beep() + ["-c:v", "msmpeg4", "-vtag", "DIV3", "-q:v", "3",
                                                       "-c:a", "libmp3lame", "-q:a", "2", "-flags:a", "+bitexact"],
    # End-to-end clips: the numbered pattern with a sweep, as a player meets them.
    "e2e_avc_aac.mp4": played(True, ["libx264", "-profile:v", "high", "-pix_fmt", "yuv420p", "-g", "25",
                                     "-bf", "2"], ["aac", "-b:a", "128k"]),
    "e2e_avc_vorbis.mkv": played(True, ["libx264", "-profile:v", "main", "-pix_fmt", "yuv420p", "-g", "25"],
                                 ["libvorbis", "-q:a", "4"]),
    "e2e_xvid_mp3.avi": played(True, ["mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "3", "-g", "25"],
                               ["libmp3lame", "-b:a", "128k"]),
    "e2e_mp3.mp3": played(False, None, ["libmp3lame", "-b:a", "128k"]),
    # A file that plays without sound: MPEG-4 part 2 pictures beside big-endian PCM, which
    # no decoder takes, in QuickTime (its index at the end).
    "e2e_mp4v_twos.mov": played(True, ["mpeg4", "-bf", "2", "-q:v", "3", "-g", "25"], ["pcm_s16be"], rate=8000),
    # The skinned player's clip: 60 s, its pictures the size of the test skin's video
    # rectangle at the player's first size (shown 1:1), long enough to be still playing
    # when the test, slowed by a busy machine, seeks to its middle.
    "e2e_skin_avc_aac.mp4": mux(numbered(60, "544x464") + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
                                chirp(60) + ["-c:a", "aac", "-b:a", "96k", "-flags:a", "+bitexact"]),
    # A server that stops sending: 8 s of the numbered pattern at about 1 Mbit/s (its index,
    # and the Matroska copy's cues, lie far beyond its first second), faststart.
    "e2e_stall_avc_aac.mp4": mux(numbered(8) + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25", "-b:v", "900k"],
                                 chirp(8) + ["-c:a", "aac", "-b:a", "128k", "-flags:a", "+bitexact",
                                             "-movflags", "+faststart"]),
    # The same for an MP3 file: 5 s at 320 kbit/s, so that more than the splitter's
    # 131,072-byte synchronisation window comes before a stop at three quarters.
    "e2e_stall_mp3.mp3": played(False, None, ["libmp3lame", "-b:a", "320k"], seconds=5),
    # Seeking: 11 s of the numbered pattern with a key frame every 40 pictures (1.6 s), so
    # that 10 s falls between two of them, in the three containers of the clips above.
    "e2e_seek_avc_aac.mp4": mux(numbered(11, "320x180") + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "40",
                                                           "-bf", "2"],
                                chirp(11) + ["-c:a", "aac", "-b:a", "96k", "-flags:a", "+bitexact"]),
    "e2e_seek_avc_vorbis.mkv": mux(numbered(11, "320x180") + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "40"],
                                   chirp(11) + ["-c:a", "libvorbis", "-q:a", "3", "-flags:a", "+bitexact"]),
    "e2e_seek_xvid_mp3.avi": mux(numbered(11, "320x180") + ["-c:v", "mpeg4", "-vtag", "XVID", "-bf", "2", "-q:v", "3",
                                                            "-g", "40"],
                                 chirp(11) + ["-c:a", "libmp3lame", "-b:a", "96k", "-flags:a", "+bitexact"]),
    # Pictures only: pixels of 16:15 (in the stream and the container), shown 768x576; a
    # picture 642 wide (coded 656x368, cropped).
    "e2e_avc_sar.mp4": numbered(4, "720x576", sar="16/15") + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
    "e2e_avc_sar.mkv": numbered(4, "720x576", sar="16/15") + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
    "e2e_avc_642.mkv": numbered(4, "642x360") + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
    # Sound that goes on 1.5 s after the last picture.
    "e2e_avc_aac_longer_sound.mp4": mux(numbered(2) + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
                                        chirp(3.5) + ["-c:a", "aac", "-b:a", "128k", "-flags:a", "+bitexact"]),
    # Sound that ends 1 s before the pictures, at a length no decoder block divides: its last
    # block waits in the decoder for the end of the data.
    "e2e_avc_aac_shorter_sound.mp4": mux(numbered(3) + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
                                         chirp(2.03) + ["-c:a", "aac", "-b:a", "128k", "-flags:a", "+bitexact"]),
    "e2e_avc_vorbis_shorter_sound.mkv": mux(numbered(3) + ["-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "25"],
                                            chirp(2.03) + ["-c:a", "libvorbis", "-q:a", "4",
                                                           "-flags:a", "+bitexact"]),
    # MPEG-4 part 2 in AVI under the common compression codes.
    "mpeg4_xvid.avi": mpeg4("XVID", ["-bf", "0", "-q:v", "4"]),
    "mpeg4_xvid_bf.avi": mpeg4("XVID", ["-bf", "2", "-q:v", "4"]),
    "mpeg4_dx50_bf.avi": mpeg4("DX50", ["-bf", "1", "-q:v", "5"]),
    "mpeg4_xvid_mv4.avi": mpeg4("XVID", ["-bf", "0", "-flags:v", "+mv4+bitexact", "-q:v", "3"]),
    "mpeg4_xvid_mpegquant.avi": mpeg4("XVID", ["-bf", "1", "-mpeg_quant", "1", "-q:v", "4"]),
    "mpeg4_xvid_matrix.avi": mpeg4("XVID", ["-bf", "0", "-mpeg_quant", "1", "-q:v", "4",
                                            "-intra_matrix", INTRA_MATRIX,
                                            "-inter_matrix", INTER_MATRIX]),
    "mpeg4_xvid_odd.avi": mpeg4("XVID", ["-bf", "0", "-q:v", "4"], size="170x98", frames=6),
    # Elementary MPEG-4 (MP4V): B-VOPs, and video packets with resync markers.
    "mpeg4_mp4v_bf.m4v": mpeg4("mp4v", ["-bf", "2", "-q:v", "4", "-f", "m4v"]),
    "mpeg4_resync.m4v": mpeg4("mp4v", ["-bf", "2", "-q:v", "6", "-ps", "200", "-f", "m4v"]),
    "mpeg4_resync_fcode.m4v": mpeg4("mp4v", ["-bf", "1", "-q:v", "6", "-ps", "300", "-me_range", "60",
                                             "-f", "m4v"], size="352x288", frames=6),
    # Intra-only MPEG-4 at fine quantisers (all three escapes, AC prediction), with MPEG
    # quantisation and a matrix, and with video packets.
    "mpeg4_intra_q2.avi": mpeg4("XVID", ["-g", "1", "-q:v", "2"], frames=3),
    "mpeg4_intra_mpegquant.avi": mpeg4("XVID", ["-g", "1", "-mpeg_quant", "1", "-q:v", "3",
                                                "-intra_matrix", INTRA_MATRIX], frames=3),
    "mpeg4_intra_resync.m4v": mpeg4("mp4v", ["-g", "1", "-q:v", "3", "-ps", "150", "-f", "m4v"], frames=3),
    # Per-macroblock quantiser changes (dquant in I and P, dbquant in B).
    "mpeg4_dquant.avi": mpeg4("XVID", ["-bf", "1", "-q:v", "5", "-mbd", "2", "-mpv_flags", "+qp_rd"],
                              pattern="testsrc2"),
    # The whole picture moves: vectors point out of the picture (four vectors, B-VOPs).
    "mpeg4_scroll.avi": source("176x144", pattern="testsrc2") + [
        "-vf", "scroll=h=0.013:v=0.021", "-c:v", "mpeg4", "-vtag", "XVID", "-g", "12", "-bf", "2",
        "-flags:v", "+mv4+bitexact", "-q:v", "4"],
    # Interlaced VOL: refused by the decoder.
    "mpeg4_interlaced.m4v": mpeg4("mp4v", ["-bf", "0", "-flags:v", "+ildct+bitexact", "-f", "m4v"],
                                  frames=2),
    # H.263 baseline, the standard source formats; H.263+ (extended PTYPE) is refused.
    "h263_sqcif.h263": source("128x96") + ["-c:v", "h263", "-g", "12", "-q:v", "5", "-f", "h263"],
    "h263_qcif.h263": source("176x144") + ["-c:v", "h263", "-g", "12", "-q:v", "5", "-f", "h263"],
    "h263_cif.h263": source("352x288", frames=6) + ["-c:v", "h263", "-g", "12", "-q:v", "5",
                                                   "-f", "h263"],
    # GOB headers (a packet size makes the encoder start GOBs).
    "h263_cif_gob.h263": source("352x288", frames=6) + ["-c:v", "h263", "-g", "12", "-q:v", "5", "-ps", "400",
                                                       "-f", "h263"],
    "h263p_qcif.h263": source("176x144", frames=2) + ["-c:v", "h263p", "-f", "h263"],
    # Intra pictures at the finest quantiser: large levels, so the coefficient escapes
    # (H.263 8-bit and 11-bit, FLV1 7-bit and 11-bit, MS-MPEG4 fixed length) all occur.
    "h263_qcif_q1.h263": source("176x144", frames=3) + ["-c:v", "h263", "-g", "1", "-qmin", "1", "-qmax", "1",
                                                       "-q:v", "1", "-f", "h263"],
    "flv_qcif_q1.flv": source("176x144", frames=3) + ["-c:v", "flv", "-g", "1", "-qmin", "1", "-qmax", "1",
                                                     "-q:v", "1"],
    "msmpeg4v3_q2.avi": source("176x144", frames=3) + ["-c:v", "msmpeg4", "-g", "1", "-qmin", "2", "-qmax", "2",
                                                      "-q:v", "2"],
    # Sorenson H.263 in FLV: a custom 8-bit size, a custom 16-bit size, a standard size.
    "flv_200x150.flv": source("200x150") + ["-c:v", "flv", "-g", "12", "-q:v", "5"],
    "flv_400x300.flv": source("400x300", frames=6) + ["-c:v", "flv", "-g", "12", "-q:v", "5"],
    "flv_qcif.flv": source("176x144") + ["-c:v", "flv", "-g", "6", "-q:v", "5"],
    # MS-MPEG4 version 3 in AVI, under both of its codes.
    "msmpeg4v3.avi": source("176x144") + ["-c:v", "msmpeg4", "-g", "6", "-q:v", "5"],
    # Detailed content at a coarse quantiser: the run escapes of intra and inter blocks.
    "msmpeg4v3_mandel.avi": ["-f", "lavfi", "-i", "mandelbrot=size=176x144:rate=25", "-frames:v", "12",
                             "-c:v", "msmpeg4", "-g", "6", "-q:v", "12"],
    "msmpeg4v3_cif.avi": source("352x288", frames=6) + ["-c:v", "msmpeg4", "-vtag", "DIV3", "-g", "12",
                                                       "-q:v", "8"],
    # H.264 from libx264 in MP4 (4-byte NAL lengths) and as an Annex B stream.
    "h264_baseline.mp4": h264("baseline", ["-bf", "0", "-coder", "0"]),
    "h264_main_bf.mp4": h264("main", ["-bf", "2"]),
    "h264_high_bf.mp4": h264("high", ["-bf", "3", "-x264-params", "b-pyramid=normal"], size="320x240", frames=50),
    "h264_high.h264": h264("high", ["-bf", "0"]),
    # A second size to follow the first in one stream (a mid-stream size change), full-range
    # 4:2:0 (yuvj420p out of libavcodec) and 4:2:2, which the module does not copy.
    "h264_high_320.h264": h264("high", ["-bf", "0"], size="320x240", frames=10),
    # Pixels of 16:15, told by the stream's own sequence parameters only.
    "h264_sar.h264": h264("high", ["-bf", "0", "-vf", "setsar=16/15"], frames=6),
    "h264_yuvj420p.h264": source("176x144", 25, 6) + ["-c:v", "libx264", "-profile:v", "high", "-pix_fmt",
                                                      "yuvj420p", "-g", "12", "-bf", "0"],
    "h264_high422.h264": source("176x144", 25, 4) + ["-c:v", "libx264", "-profile:v", "high422", "-pix_fmt",
                                                     "yuv422p", "-g", "12", "-bf", "0"],
    # H.264 with CAVLC only (what the engine's own decoder takes), one slice per picture:
    # Annex B and MP4, B pictures without and with weighted bi-prediction, deblocking off,
    # access unit delimiters.
    "h264_cavlc_baseline.h264": h264("baseline", ["-bf", "0", "-coder", "0", "-x264-params", "slices=1"]),
    "h264_cavlc_main_bf_wb0.mp4": h264("main", ["-bf", "2", "-coder", "0",
                                                "-x264-params", "weightb=0:weightp=0:b-adapt=0:slices=1"]),
    "h264_cavlc_main_bf_wb1.mp4": h264("main", ["-bf", "2", "-coder", "0",
                                                "-x264-params", "weightb=1:weightp=0:b-adapt=0:slices=1"]),
    "h264_cavlc_nodeblock.mp4": h264("baseline", ["-bf", "0", "-coder", "0",
                                                  "-x264-params", "no-deblock=1:slices=1"]),
    "h264_cavlc_aud.h264": h264("baseline", ["-bf", "0", "-coder", "0", "-x264-params", "aud=1:slices=1"]),
    # Four slices to a picture, which the own decoder refuses.
    "h264_cavlc_slices4.h264": h264("baseline", ["-bf", "0", "-coder", "0", "-x264-params", "slices=4"], frames=3),
    # One clip encoded twice alike, with one slice and with four slices to a picture (the
    # same parameter sets, an IDR picture every 12): the sources of a spliced stream.
    "h264_cavlc_gop12_slices1.h264": h264("baseline", ["-bf", "0", "-coder", "0", "-x264-params",
                                                       "slices=1:scenecut=0"], frames=48),
    "h264_cavlc_gop12_slices4.h264": h264("baseline", ["-bf", "0", "-coder", "0", "-x264-params",
                                                       "slices=4:scenecut=0"], frames=48),
    # For the own decoder's pixel side: intra pictures only and B pictures without
    # deblocking, temporal direct prediction, a B-pyramid (B pictures as references, with
    # implicit weights) and a picture one macroblock wide.
    "h264_cavlc_intra_nodeblock.mp4": h264("baseline", ["-bf", "0", "-coder", "0", "-g", "1",
                                                        "-x264-params", "no-deblock=1:slices=1"]),
    "h264_cavlc_main_bf_nodeblock.mp4": h264("main", ["-bf", "2", "-coder", "0", "-x264-params",
                                                      "weightb=0:weightp=0:b-adapt=0:no-deblock=1:slices=1"]),
    "h264_cavlc_main_temporal.mp4": h264("main", ["-bf", "2", "-coder", "0", "-x264-params",
                                                  "direct=temporal:weightb=0:weightp=0:b-adapt=0:slices=1"]),
    "h264_cavlc_main_pyramid.mp4": h264("main", ["-bf", "3", "-coder", "0", "-x264-params",
                                                 "b-pyramid=normal:weightp=0:b-adapt=0:slices=1"]),
    "h264_cavlc_narrow.h264": h264("baseline", ["-bf", "0", "-coder", "0", "-x264-params", "slices=1"],
                                   size="16x64"),
    # 64 macroblocks wide with B pictures: bright flat bars make Intra 16x16 DC levels
    # too large to scale in 16 bits.
    "h264_cavlc_main_bf_1024.mp4": h264("main", ["-bf", "2", "-coder", "0", "-x264-params",
                                                 "weightp=0:slices=1"], size="1024x768"),
    # MP4, QuickTime and 3GPP containers with audio (and text) tracks.
    "mp4_avc_aac.mp4": mux(h264("high", ["-bf", "2"], frames=50), tone(48000, 50) + ["-c:a", "aac", "-b:a", "64k"]),
    "mp4_mp4v_aac.mp4": mux(mpeg4("mp4v", ["-bf", "1", "-q:v", "5"], frames=25),
                            tone(44100, 25) + ["-c:a", "aac", "-b:a", "48k"]),
    "mp4_avc_mp3.mp4": mux(h264("main", ["-bf", "0"], frames=25),
                           tone(44100, 25) + ["-c:a", "libmp3lame", "-b:a", "64k", "-ac", "2"]),
    "mov_avc_twos.mov": mux(h264("main", ["-bf", "2"], frames=50), tone(44100, 50) + ["-c:a", "pcm_s16be"]),
    "mov_mp4v_sowt.mov": mux(mpeg4("mp4v", ["-bf", "0", "-q:v", "5"], frames=25),
                             tone(22050, 25) + ["-c:a", "pcm_s16le"]),
    "3gp_avc_aac_text.3gp": mux(h264("baseline", ["-bf", "0"], frames=25),
                                tone(16000, 25) + ["-c:a", "aac", "-b:a", "24k", "-ac", "1"],
                                ["-i", os.path.join(os.path.dirname(os.path.abspath(__file__)), "mp4", "text.srt"),
                                 "-c:s", "mov_text"]),
    # MPEG-4 video (B-frames) with MP3, and H.263 with AAC in 3GPP: 2 s each.
    # MPEG-4 video with two B-VOPs between references in MP4 (stream headers in esds).
    "mp4_mpeg4_bf2.mp4": mpeg4("mp4v", ["-bf", "2", "-q:v", "4"], size="320x240", frames=50, pattern="testsrc2"),
    "mp4_mp4v_mp3.mp4": mux(mpeg4("mp4v", ["-bf", "1", "-q:v", "5"], frames=50),
                            tone(44100, 50) + ["-c:a", "libmp3lame", "-b:a", "64k", "-flags:a", "+bitexact"]),
    "3gp_h263_aac.3gp": mux(source("176x144", 25, 50) + ["-c:v", "h263", "-g", "12", "-q:v", "5"],
                            tone(16000, 50) + ["-c:a", "aac", "-b:a", "24k", "-ac", "1"]),
    # A fragmented movie: an empty 'moov' with 'mvex', the samples in 'moof' fragments.
    "mp4_avc_aac_fragmented.mp4": mux(h264("main", ["-bf", "2"], frames=50),
                                      tone(48000, 50) + ["-c:a", "aac", "-b:a", "64k", "-movflags",
                                                         "+frag_keyframe+empty_moov+default_base_moof"]),
    "mp4_avc_aac_faststart.mp4": mux(h264("main", ["-bf", "2"], frames=50),
                                     tone(48000, 50) + ["-c:a", "aac", "-b:a", "64k", "-movflags", "+faststart"]),
    # MPEG audio, ADTS and AC-3 elementary streams, and system streams that carry them.
    "sine_mp3.mp3": audio("libmp3lame", "mp3", ["-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"]),
    "sine_mp2_22k.mp2": audio("mp2", "mp2", ["-b:a", "64k"], rate=22050),
    "sine_adts.aac": audio("aac", "adts", ["-b:a", "64k"], channels=2),
    # Audio for the decoder modules: AAC in MP4 and mono ADTS at 22.05 kHz (which FAAD2
    # upsamples and makes stereo), MP3 at a constant and a variable rate (with its Xing
    # frame), Vorbis in Ogg and in Matroska.
    "duet_aac.m4a": duet("aac", "mp4", ["-b:a", "96k"]),
    "aac_mono_22k.aac": audio("aac", "adts", ["-b:a", "32k"], rate=22050),
    "duet_mp3_48k.mp3": duet("libmp3lame", "mp3", ["-b:a", "160k", "-write_xing", "0", "-id3v2_version", "0"],
                             rate=48000),
    "duet_mp3_vbr.mp3": duet("libmp3lame", "mp3", ["-q:a", "4", "-id3v2_version", "0"]),
    "duet_vorbis.ogg": duet("libvorbis", "ogg", ["-q:a", "3"]),
    "duet_vorbis.mkv": duet("libvorbis", "matroska", ["-q:a", "3"]),
    # PCM of four widths in WAV.
    "sine_pcm_u8.wav": audio("pcm_u8", "wav", [], rate=22050),
    "sine_pcm_s16.wav": audio("pcm_s16le", "wav", [], channels=2),
    "sine_pcm_s16_10s.wav": audio("pcm_s16le", "wav", [], channels=2, seconds=10),
    "sine_pcm_s24.wav": audio("pcm_s24le", "wav", [], rate=48000, channels=2),
    "sine_pcm_f32.wav": audio("pcm_f32le", "wav", [], rate=48000),
    # G.711 mu-law at 8 kHz, as an RTSP server sends it (PCMU).
    "sine_pcmu_8k.wav": audio("pcm_mulaw", "wav", [], rate=8000),
    # Audio/video synchronisation: for 5 s, every second starts with one white picture
    # (black otherwise) and a 40 ms beep at 1 kHz (silence otherwise).
    "av_flash_beep.mp4": mux(
        ["-f", "lavfi", "-i",
         "color=c=black:size=160x120:rate=25:duration=5,"
         "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='lt(mod(t,1),0.04)'",
         "-c:v", "libx264", "-profile:v", "baseline", "-coder", "0", "-pix_fmt", "yuv420p", "-g", "25",
         "-bf", "0"],
        ["-f", "lavfi", "-i", "aevalsrc=exprs='if(lt(mod(t,1),0.04),0.8*sin(2*PI*1000*t),0)':s=48000:d=5",
         "-c:a", "aac", "-b:a", "96k"]),
    "sine_ac3.ac3": audio("ac3", "ac3", ["-b:a", "192k"], rate=48000, channels=2),
    "sine_ac3_640k.ac3": audio("ac3", "ac3", ["-b:a", "640k"], rate=48000, channels=2),
    "sine_ac3_44k.ac3": audio("ac3", "ac3", ["-b:a", "448k"], rate=44100, channels=2),
    "av_lpcm.vob": av("mpeg2video", "pcm_dvd", "vob", [], rate=48000),
    "av_mpeg1.mpg": av("mpeg1video", "mp2", "mpeg", ["-b:a", "128k"]),
    "av_dvd.vob": av("mpeg2video", "ac3", "vob", ["-b:a", "192k"], rate=48000),
    "av_mpeg2.ts": av("mpeg2video", "mp2", "mpegts", ["-b:a", "128k"]),
    # MPEG audio for the splitter: 10 s at 128 kbit/s 44.1 kHz (MPEG-1), 64 kbit/s 22.05 kHz
    # (MPEG-2), 16 kbit/s 8 kHz (MPEG-2.5) and a variable rate.
    "mp3_cbr128.mp3": audio("libmp3lame", "mp3", ["-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0"],
                            seconds=10),
    "mp3_mpeg2_64k.mp3": audio("libmp3lame", "mp3", ["-b:a", "64k", "-write_xing", "0", "-id3v2_version", "0"],
                               rate=22050, seconds=10),
    "mp3_mpeg25_8k.mp3": audio("libmp3lame", "mp3", ["-b:a", "16k", "-write_xing", "0", "-id3v2_version", "0"],
                               rate=8000, seconds=10),
    "mp3_vbr.mp3": duet("libmp3lame", "mp3", ["-q:a", "2", "-write_xing", "0", "-id3v2_version", "0"],
                        seconds=10),
    # MPEG-4 video with MP3 audio in AVI.
    "avi_mp3.avi": av("mpeg4", "libmp3lame", "avi", ["-vtag", "XVID", "-b:a", "64k"], size="64x48",
                      frames=50),
    # MPEG-4 video with B-frames (in decoding order, times by chunk) and MP3 audio in AVI.
    "avi_xvid_bf_mp3.avi": av("mpeg4", "libmp3lame", "avi", ["-vtag", "XVID", "-bf", "2", "-q:v", "4", "-b:a", "64k"],
                              size="176x144", frames=50),
    # Sorenson H.263 ("FLV1") video with MP3 audio in AVI.
    "avi_flv1_mp3.avi": av("flv", "libmp3lame", "avi", ["-b:a", "64k"], size="176x144", frames=25),
    # MPEG-4 video with 16-bit stereo PCM (4-byte samples) in AVI.
    "avi_pcm.avi": mux(source("64x48", 25, 50) + ["-c:v", "mpeg4", "-vtag", "XVID", "-g", "6"],
                       tone(44100, 50, 25, 2) + ["-c:a", "pcm_s16le", "-f", "avi"]),
    # MPEG-4 video with two B-frames between references and MP3, 600 frames (24 s).
    "avi_xvid_bf_mp3_600.avi": mux(source("64x48", 25, 600) + ["-c:v", "mpeg4", "-vtag", "XVID", "-g", "12",
                                                                "-bf", "2"],
                                   tone(44100, 600) + ["-c:a", "libmp3lame", "-b:a", "64k", "-flags:a",
                                                       "+bitexact", "-f", "avi"]),
    # MS MPEG-4 v3 ("DIV3") video with 16-bit stereo PCM.
    "avi_div3_pcm.avi": mux(source("64x48", 25, 50) + ["-c:v", "msmpeg4", "-vtag", "DIV3", "-g", "12"],
                            tone(44100, 50, 25, 2) + ["-c:a", "pcm_s16le", "-f", "avi"]),
    # XviD's own encoder: a packed bitstream (a P and the B before it in one chunk, then a
    # small not-coded chunk; user data "DivX503b1393p"), 3 empty chunks at the start, an
    # I-type not-coded chunk after the second key frame, and MP3 whose last chunk follows
    # the last picture's.
    "avi_xvid_packed_mp3.avi": ["-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=4", "-f", "lavfi", "-i", "sine=d=4",
                                "-c:v", "libxvid", "-bf", "2", "-g", "50", "-vtag", "XVID",
                                "-c:a", "libmp3lame", "-b:a", "128k", "-flags:a", "+bitexact"],
    # 10,000 frames (400 s) of 64x48 video, key frames every 50, with 8 kHz MP3.
    "avi_long.avi": mux(source("64x48", 25, 10000) + ["-c:v", "mpeg4", "-vtag", "XVID", "-g", "50", "-q:v", "12"],
                        tone(8000, 10000) + ["-c:a", "libmp3lame", "-b:a", "8k", "-f", "avi"]),
    # The RTSP client bench's clip: 2 s of 1080p H.264 with AAC.
    "bench_1080p_avc_aac.mp4": mux(h264("main", ["-bf", "2", "-preset", "veryfast", "-b:v", "8M"], size="1920x1080",
                                        frames=50),
                                   tone(48000, 50) + ["-c:a", "aac", "-b:a", "128k"]),
    # MPEG-4 part 2 under the DIVX tag at an odd size (the analysers' width and height).
    "mpeg4_divx_odd.avi": mpeg4("DIVX", ["-bf", "0", "-q:v", "4"], size="240x136", frames=3),
}

# AAC LC in MP4 at every rate of the AudioSpecificConfig table, mono to 5.1: ffmpeg's
# extradata and its rate and channel count are the oracle of the AAC stream analyser.
AAC_CONFIGS = [(7350, "stereo"), (8000, "mono"), (11025, "stereo"), (12000, "3.0"), (16000, "4.0"),
               (22050, "5.0"), (24000, "5.1"), (32000, "mono"), (44100, "stereo"), (48000, "5.1"),
               (64000, "3.0"), (88200, "4.0"), (96000, "5.0")]
FIXTURES.update({
    "asc_aac_%d_%s.m4a" % (rate, layout.replace(".", "")): [
        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=%d:duration=0.1" % rate,
        "-af", "aformat=channel_layouts=%s" % layout, "-c:a", "aac", "-flags:a", "+bitexact", "-f", "mp4"]
    for rate, layout in AAC_CONFIGS})

# Files that the lame encoder makes from a WAV fixture: (source, lame arguments).
LAME = {
    # MPEG-2.5 layer III at 8 kHz, mono, 16 kbit/s, with CRC and lame's Info frame.
    "mp3_lame_mpeg25_crc.mp3": ("sine_pcm_s16.wav", ["-m", "m", "--resample", "8", "-b", "16", "-p"]),
    # lame's own variable rate (-V 2), 10 s: its first frame is the Xing tag, no sound.
    "mp3_lame_v2.mp3": ("sine_pcm_s16_10s.wav", ["-V", "2"]),
}

# Access units taken from two H.264 fixtures: (first, second, plan: "a" or "b" for each
# access unit in decode order).
SPLICED = {
    # Four pictures of 12: one-slice pictures, then an IDR picture of four slices followed
    # by one-slice pictures predicted from it, then one-slice pictures with a P picture of
    # four slices at 30, then one-slice pictures again.
    "h264_cavlc_mixed_slices.h264": ("h264_cavlc_gop12_slices1.h264", "h264_cavlc_gop12_slices4.h264",
                                     "a" * 12 + "b" + "a" * 11 + "a" * 6 + "b" + "a" * 5 + "a" * 12),
}

# Files made from another fixture by one mp4edit or aviedit operation.
DERIVED = {
    "mp3_id3v2_picture.mp3": ("mp3_cbr128.mp3", "mp3_id3v2_picture"),
    "mp3_id3v1.mp3": ("mp3_mpeg2_64k.mp3", "mp3_id3v1"),
    "avi_mp3_noidx.avi": ("avi_mp3.avi", "avi_noidx"),
    "avi_mp3_absidx.avi": ("avi_mp3.avi", "avi_absidx"),
    "avi_mp3_odml.avi": ("avi_mp3.avi", "avi_odml"),
    "avi_mp3_streams20.avi": ("avi_mp3.avi", "avi_streams20"),
    "avi_mp3_nostrf.avi": ("avi_mp3.avi", "avi_nostrf1"),
    "avi_mp3_nostrh.avi": ("avi_mp3.avi", "avi_nostrh1"),
    "avi_pcm_noidx.avi": ("avi_pcm.avi", "avi_noidx"),
    "avi_pcm_odml.avi": ("avi_pcm.avi", "avi_odml"),
    "avi_long_noidx.avi": ("avi_long.avi", "avi_noidx"),
    "avi_xvid_packed_mp3_noidx.avi": ("avi_xvid_packed_mp3.avi", "avi_noidx"),
    # The same stream unpacked by ffmpeg: each B-VOP in a chunk of its own, in the place of
    # the not-coded chunk.
    "avi_xvid_unpacked_mp3.avi": ("avi_xvid_packed_mp3.avi", ["-c", "copy", "-bsf:v", "mpeg4_unpack_bframes"]),
    "avi_xvid_unpacked_mp3_noidx.avi": ("avi_xvid_unpacked_mp3.avi", "avi_noidx"),
    # MP4 copied into Matroska by ffmpeg: the AAC track carries a BitDepth of 32.
    "mkv_avc_aac_remux.mkv": ("mp4_avc_aac.mp4", ["-c", "copy"]),
    # MPEG-4 part 2 and AAC copied into Matroska ("V_MPEG4/ISO/ASP").
    "mkv_mp4v_aac_remux.mkv": ("mp4_mp4v_aac.mp4", ["-c", "copy"]),
    "e2e_stall_avc_aac.mkv": ("e2e_stall_avc_aac.mp4", ["-c", "copy"]),
    # The pictures of the AVI clip without its sound, and without its index (its frames
    # are found by walking the movie list).
    "e2e_xvid.avi": ("e2e_xvid_mp3.avi", ["-an", "-c", "copy"]),
    "e2e_xvid_noidx.avi": ("e2e_xvid.avi", "avi_noidx"),
    # Its pictures alone in Matroska.
    "e2e_mp4v.mkv": ("e2e_mp4v_twos.mov", ["-map", "0:v", "-c", "copy"]),
    "msmpeg4v3_cif_noidx.avi": ("msmpeg4v3_cif.avi", "avi_noidx"),
    "h264_main_bf_nal2.mp4": ("h264_main_bf.mp4", "nal2"),
    "h264_high_bf_nal2.mp4": ("h264_high_bf.mp4", "nal2"),
    "mp4_avc_aac_co64.mp4": ("mp4_avc_aac.mp4", "co64"),
    "mp4_avc_aac_nostss.mp4": ("mp4_avc_aac.mp4", "nostss"),
    "mp4_avc_aac_cmov.mp4": ("mp4_avc_aac.mp4", "cmov"),
    "mp4_avc_aac_cmov_other.mp4": ("mp4_avc_aac.mp4", "cmov_other"),
    "mp4_avc_aac_v1.mp4": ("mp4_avc_aac.mp4", "v1"),
    "mp4_avc_aac_stsd2.mp4": ("mp4_avc_aac.mp4", "stsd2"),
    "mp4_avc_aac_unknown.mp4": ("mp4_avc_aac.mp4", "unknown"),
    "mp4_avc_aac_size0.mp4": ("mp4_avc_aac.mp4", "size0"),
    "mp4_avc_aac_size1.mp4": ("mp4_avc_aac.mp4", "size1"),
    "mp4_avc_aac_bigcount.mp4": ("mp4_avc_aac.mp4", "bigcount"),
    "mp4_avc_aac_bigstts.mp4": ("mp4_avc_aac.mp4", "bigstts"),
    "mp4_avc_aac_cutmoov.mp4": ("mp4_avc_aac.mp4", "cutmoov"),
    "mp4_avc_aac_cutchunk.mp4": ("mp4_avc_aac_faststart.mp4", "cutchunk"),
}


def identity(path):
    """A file's path, size and modification time: it changes when the file does."""
    st = os.stat(path)
    return "%s %d %d" % (path, st.st_size, st.st_mtime_ns)


def depends_on():
    """The files every fixture depends on: this script, its editors and the ffmpeg binary."""
    files = [os.path.abspath(__file__)] + [os.path.abspath(m.__file__) for m in (mp4edit, aviedit, mp3edit,
                                                                                  h264splice)]
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg:
        files.append(os.path.realpath(ffmpeg))
    return [identity(f) for f in files]


def ffmpeg_version(out_dir=None):
    """The first line of "ffmpeg -version", remembered in out_dir for the same binary."""
    memo = os.path.join(out_dir, ".ffmpeg-version") if out_dir else None
    ffmpeg = shutil.which("ffmpeg")
    ident = identity(os.path.realpath(ffmpeg)) if ffmpeg else "none"
    if memo:
        try:
            with open(memo) as f:
                lines = f.read().splitlines()
            if len(lines) == 2 and lines[0] == ident:
                return lines[1]
        except OSError:
            pass
    out = subprocess.run(["ffmpeg", "-hide_banner", "-version"], capture_output=True, text=True,
                         check=True).stdout
    version = out.splitlines()[0] if out else "unknown"
    if memo:
        write_atomically(memo, "%s\n%s\n" % (ident, version))
    return version


def write_atomically(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.replace(path + ".tmp", path)


def shared_cache():
    """The folder of the shared fixture cache for this script's fixtures, or None."""
    root = os.environ.get("VELMORA_FIXTURE_CACHE")
    if not root or not USE_CACHE:
        return None
    path = os.path.join(root, "codec")
    try:
        os.makedirs(path, exist_ok=True)
    except OSError:
        return None
    return path


def update_stamp(out_dir, made):
    """Adds the names made or found current in this run to OUT_DIR/.stamp (a new stamp
    when the files they depend on changed)."""
    deps = depends_on()
    path = os.path.join(out_dir, ".stamp")
    names = set()
    try:
        with open(path) as f:
            lines = f.read().splitlines()
        if [l[len("depends "):] for l in lines if l.startswith("depends ")] == deps:
            names = {l[len("fixture "):] for l in lines if l.startswith("fixture ")}
    except OSError:
        pass
    names.update(made)
    write_atomically(path, "".join("depends %s\n" % d for d in deps) +
                     "".join("fixture %s\n" % n for n in sorted(names)))


def file_hash(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def lame_version():
    out = subprocess.run(["lame", "--version"], capture_output=True, text=True).stdout
    return out.splitlines()[0] if out else "unknown"


def content_key(name, args, version):
    h = hashlib.sha256()
    if name in LAME:
        source_name, options = LAME[name]
        args = ["lame", lame_version()] + options + [content_key(source_name, FIXTURES[source_name], version)]
    if name in DERIVED:
        source_name, op = DERIVED[name]
        code = ["ffmpeg"] + op if isinstance(op, list) else [op, file_hash(editor(op).__file__)]
        args = code + [content_key(source_name, FIXTURES.get(source_name, []), version)]
    if name in SPLICED:
        first, second, plan = SPLICED[name]
        args = [plan, file_hash(h264splice.__file__)] + [content_key(n, FIXTURES[n], version) for n in (first, second)]
    for part in [RECIPE_VERSION, version, name] + args + BITEXACT:
        # A file the recipe reads counts by its bytes, not by where the clone lies.
        if os.path.isabs(part) and os.path.isfile(part):
            part = "file:" + file_hash(part)
        h.update(part.encode())
        h.update(b"\0")
    return h.hexdigest()


PIN_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "codec_fixtures.sha256")


def read_pins():
    """(ffmpeg version line, {name: sha256}) of the pin file; (None, {}) without one."""
    try:
        with open(PIN_FILE) as f:
            lines = f.read().splitlines()
    except OSError:
        return None, {}
    version = lines[0][2:] if lines and lines[0].startswith("# ") else None
    pins = {}
    for line in lines[1:]:
        parts = line.split()
        if len(parts) == 2:
            pins[parts[1]] = parts[0]
    return version, pins


RECIPE_PIN = "recipe:"


def pin_refusal(name, key, tmp, version):
    """Why the made file breaks the fixture's pin, or None."""
    pinned_version, pins = read_pins()
    if pinned_version != version or name not in pins:
        return None
    pinned = pins[name]
    if pinned.startswith(RECIPE_PIN):
        if pinned[len(RECIPE_PIN):] != key:
            return ("its recipe is not the one that was found deterministic when pinned (%s): run "
                    "tools/make_codec_fixtures.py --pin" % version)
        return None
    if file_hash(tmp) != pinned:
        return "it differs from its pinned checksum (%s): the recipe is not deterministic" % version
    return None


def place(tmp, path, key, name, version, keep=True, pinned=True):
    """Renames a made file into place with its key, unless it breaks its pin (files of
    another tool than ffmpeg are not pinned: the pins follow ffmpeg's version); keeps a
    copy in the shared cache."""
    refusal = pin_refusal(name, key, tmp, version) if pinned and PIN_CHECK else None
    if refusal:
        sys.stderr.write("fixture %s refused: %s\n" % (name, refusal))
        os.unlink(tmp)
        return False
    cache = shared_cache() if keep else None
    if cache:
        try:
            shutil.copyfile(tmp, os.path.join(cache, ".tmp-%d-%s" % (os.getpid(), key)))
            os.replace(os.path.join(cache, ".tmp-%d-%s" % (os.getpid(), key)), os.path.join(cache, key))
        except OSError:
            pass
    os.replace(tmp, path)
    write_atomically(path + ".key", key + "\n")
    return True


def from_cache(out_dir, name, key, version):
    """Takes the fixture from the shared cache when it holds one under its key."""
    cache = shared_cache()
    if not cache or not os.path.exists(os.path.join(cache, key)):
        return False
    tmp = os.path.join(out_dir, ".tmp-" + name)
    try:
        shutil.copyfile(os.path.join(cache, key), tmp)
    except OSError:
        return False
    return place(tmp, os.path.join(out_dir, name), key, name, version, keep=False)


def make(out_dir, name, args, version):
    path = os.path.join(out_dir, name)
    key = content_key(name, args, version)
    key_path = path + ".key"
    try:
        with open(key_path) as f:
            if f.read().strip() == key and os.path.exists(path):
                return True
    except OSError:
        pass
    if from_cache(out_dir, name, key, version):
        return True
    ext = os.path.splitext(name)[1]
    tmp = os.path.join(out_dir, ".tmp-" + name)
    if name in LAME:
        source_name, options = LAME[name]
        if not make(out_dir, source_name, FIXTURES[source_name], version):
            return False
        cmd = ["lame", "--quiet"] + options + [os.path.join(out_dir, source_name), tmp]
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            sys.stderr.write("fixture %s failed: %s\n%s" % (name, " ".join(cmd), r.stderr))
            return False
        return place(tmp, path, key, name, version, pinned=False)
    if name in SPLICED:
        first, second, plan = SPLICED[name]
        if not (make(out_dir, first, FIXTURES[first], version) and make(out_dir, second, FIXTURES[second], version)):
            return False
        try:
            with open(os.path.join(out_dir, first), "rb") as a, open(os.path.join(out_dir, second), "rb") as b:
                data = h264splice.splice(a.read(), b.read(), plan)
        except (OSError, ValueError, KeyError) as e:
            sys.stderr.write("fixture %s failed: %s\n" % (name, e))
            return False
        with open(tmp, "wb") as f:
            f.write(data)
        return place(tmp, path, key, name, version)
    if name in DERIVED:
        source_name, op = DERIVED[name]
        if not make(out_dir, source_name, FIXTURES.get(source_name, []), version):
            return False
        if isinstance(op, list):
            fmt = [] if "-f" in op else output_format(ext)
            return run_ffmpeg(["-i", os.path.join(out_dir, source_name)] + op + BITEXACT + fmt, tmp, path, key,
                              name, version)
        try:
            with open(os.path.join(out_dir, source_name), "rb") as f:
                data = editor(op).edit(op, f.read())
        except (SystemExit, Exception) as e:  # noqa: B902
            sys.stderr.write("fixture %s failed: %s\n" % (name, e))
            return False
        with open(tmp, "wb") as f:
            f.write(data)
        return place(tmp, path, key, name, version)
    # A "-f" after the last input forces the output format; else the extension names it.
    last_input = max(i for i, a in enumerate(args) if a == "-i")
    fmt = [] if "-f" in args[last_input:] else output_format(ext)
    maps = []
    for k in range(args.count("-i")) if args.count("-i") > 1 else []:
        maps += ["-map", str(k)]
    return run_ffmpeg(args + maps + BITEXACT + fmt, tmp, path, key, name, version)


def output_format(ext):
    """ffmpeg's format option for a file name extension."""
    return ["-f", {".avi": "avi", ".flv": "flv", ".m4v": "m4v", ".h263": "h263", ".h264": "h264", ".mp4": "mp4",
                   ".mov": "mov", ".3gp": "3gp", ".mkv": "matroska", ".mp3": "mp3"}.get(ext, "avi")]


def cpu_levels_here():
    """The levels of CPU_LEVELS this processor can run, lowest first."""
    if platform.machine() not in ("x86_64", "AMD64"):
        return []
    try:
        with open("/proc/cpuinfo") as f:
            flags = set(next((l.split(":", 1)[1].split() for l in f if l.startswith("flags")), []))
    except OSError:
        return []
    return [level for level, (_, _, needs) in CPU_LEVELS.items() if needs <= flags]


def held_to_cpu(args):
    """args with ffmpeg's and libx264's instruction sets held to CPU_LEVEL."""
    if not CPU_LEVEL:
        return args
    x264_asm, ffmpeg_flags, _ = CPU_LEVELS[CPU_LEVEL]
    args = ["-cpuflags", ffmpeg_flags] + args
    if "libx264" in args:
        if "-x264-params" in args:
            k = args.index("-x264-params") + 1
            args = args[:k] + [args[k] + ":asm=" + x264_asm] + args[k + 1:]
        else:
            args = args + ["-x264-params", "asm=" + x264_asm]
    return args


def encodes_video(name):
    """Whether the fixture, or one it is made from, has pictures encoded by ffmpeg."""
    if name in LAME:
        return encodes_video(LAME[name][0])
    if name in DERIVED:
        return encodes_video(DERIVED[name][0])
    if name in SPLICED:
        return True
    args = FIXTURES.get(name, [])
    sources = [args[i + 1].split("=", 1)[0] for i in range(len(args) - 1) if args[i] == "-i" and
               i >= 2 and args[i - 2:i] == ["-f", "lavfi"]]
    return any(s not in AUDIO_SOURCES for s in sources)


def run_ffmpeg(args, tmp, path, key, name, version):
    """Runs ffmpeg with args into tmp and puts the result in place."""
    cmd = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + held_to_cpu(args) + [tmp]
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.stderr.write("fixture %s failed: %s\n%s" % (name, " ".join(cmd), r.stderr))
        try:
            os.unlink(tmp)
        except OSError:
            pass
        return False
    return place(tmp, path, key, name, version)


def all_names():
    return sorted(FIXTURES) + sorted(DERIVED) + sorted(SPLICED) + sorted(LAME)


def make_all(out_dir, names, version, level=None, cached=True):
    """Makes the fixtures into out_dir with the encoders held to level (and then without
    the shared cache), or from nothing when not cached; the names refused."""
    global CPU_LEVEL, USE_CACHE
    CPU_LEVEL, USE_CACHE = level, cached and not level
    try:
        return [n for n in names if not make(out_dir, n, FIXTURES.get(n, []), version)]
    finally:
        CPU_LEVEL, USE_CACHE = None, True


def differing(first, second, names):
    return [n for n in names if file_hash(os.path.join(first, n)) != file_hash(os.path.join(second, n))]


def pin(out_dir, version):
    """Makes every fixture, twice from nothing and at each instruction set level this machine
    offers, and writes the pin file for this ffmpeg: a checksum for each fixture whose bytes
    do not depend on the processor, its recipe's key for each other one."""
    global PIN_CHECK
    PIN_CHECK = False
    names = all_names()
    if make_all(out_dir, names, version):
        return 1
    dependent = {n for n in names if encodes_video(n)}
    with tempfile.TemporaryDirectory() as again:
        if make_all(again, names, version, cached=False) or differing(out_dir, again, names):
            for n in differing(out_dir, again, names):
                sys.stderr.write("fixture %s came out different the second time: not pinned\n" % n)
            return 1
    for level in cpu_levels_here():
        with tempfile.TemporaryDirectory() as other:
            if make_all(other, names, version, level):
                return 1
            dependent.update(differing(out_dir, other, names))
    with open(PIN_FILE + ".tmp", "w") as f:
        f.write("# %s\n" % version)
        for n in sorted(n for n in names if n not in LAME):
            key = content_key(n, FIXTURES.get(n, []), version)
            f.write("%s  %s\n" % (RECIPE_PIN + key if n in dependent else file_hash(os.path.join(out_dir, n)), n))
    os.replace(PIN_FILE + ".tmp", PIN_FILE)
    return 0


def repeat(names, version):
    """Makes each fixture twice from nothing, then once held to each instruction set level
    this machine offers; 0 when the two first are equal and every one passes its pin."""
    ok = True
    with tempfile.TemporaryDirectory() as first, tempfile.TemporaryDirectory() as second:
        if make_all(first, names, version, cached=False) or make_all(second, names, version, cached=False):
            ok = False
        else:
            for n in differing(first, second, names):
                sys.stderr.write("fixture %s came out different the second time\n" % n)
                ok = False
    levels = cpu_levels_here()
    for level in levels:
        with tempfile.TemporaryDirectory() as other:
            refused = make_all(other, names, version, level)
            if refused:
                sys.stderr.write("held to %s, refused: %s\n" % (level, " ".join(refused)))
                ok = False
    missing = [level for level in CPU_LEVELS if level not in levels]
    if ok:
        print("made twice alike, and accepted held to %s%s" % (", ".join(levels) or "no instruction set level",
              " (this processor has no %s)" % ", ".join(missing) if missing else ""))
    return 0 if ok else 1


def main(argv):
    global CPU_LEVEL, USE_CACHE
    if len(argv) > 2 and argv[1] == "--cpu":
        if argv[2] not in CPU_LEVELS:
            sys.stderr.write("--cpu takes one of: %s\n" % ", ".join(CPU_LEVELS))
            return 2
        CPU_LEVEL, USE_CACHE = argv[2], False
        argv = argv[:1] + argv[3:]
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    if argv[1] in ("--pin", "--repeat"):
        names = argv[2:] if argv[1] == "--repeat" else []
        unknown = [n for n in names if n not in all_names()]
        if unknown or (argv[1] == "--pin" and len(argv) != 3):
            sys.stderr.write(__doc__)
            return 2
        if argv[1] == "--repeat":
            return repeat(names, ffmpeg_version())
        os.makedirs(argv[2], exist_ok=True)
        with open(os.path.join(argv[2], ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            return pin(argv[2], ffmpeg_version())
    out_dir = argv[1]
    names = argv[2:] or all_names()
    unknown = [n for n in names if n not in all_names()]
    if unknown:
        sys.stderr.write("unknown fixtures: %s\n" % ", ".join(unknown))
        return 2
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        version = ffmpeg_version(out_dir)
        made = [n for n in names if make(out_dir, n, FIXTURES.get(n, []), version)]
        update_stamp(out_dir, made)
    return 0 if len(made) == len(names) else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
