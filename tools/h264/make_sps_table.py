#!/usr/bin/env python3
"""Writes the H.264 sequence-parameter-set oracle table (tests/data/h264/sps_table.txt).

    make_sps_table.py [OUT_FILE]

Each row is one SPS as an encoder wrote it and every field that ffmpeg's trace_headers
bitstream filter printed for it, with ffprobe's picture size:

    name|sps hex (NAL unit, emulation prevention included)|width|height|field=value,...

Field names are trace_headers' own; fields inside an HRD get the prefix "nal." or
"vcl.", delta_scale values the prefix "listN." (N the scaling list). The real rows come
from libx264 through the ffmpeg tool; the crafted rows (scaling matrices in the SPS,
picture order count type 1, constraint flags) are written here from a field list,
put in front of a real stream's PPS and pictures, and read back by trace_headers, which
stays the oracle for them. The table is committed; run this again after changing a case.
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_OUT = os.path.join(HERE, "..", "..", "tests", "data", "h264", "sps_table.txt")


def source(size, frames=2, rate=25):
    return ["-f", "lavfi", "-i", "testsrc=size=%s:rate=%d:duration=%g" % (size, rate, frames / float(rate))]


def x264(size, pix, profile, params=None, extra=None, frames=2):
    args = source(size, frames) + ["-pix_fmt", pix, "-c:v", "libx264"]
    if profile:
        args += ["-profile:v", profile]
    if params:
        args += ["-x264-params", params]
    return args + (extra or [])


REAL = [
    ("baseline_cropped", x264("320x180", "yuv420p", "baseline")),
    ("main_bframes", x264("176x144", "yuv420p", "main", "bframes=2:ref=3", frames=4)),
    ("high_1080p", x264("1920x1080", "yuv420p", "high", frames=1)),
    ("high_odd_size", x264("170x98", "yuv420p", "high")),
    ("high422_intra", x264("320x180", "yuv422p", "high422", "keyint=1")),
    ("high10", x264("320x240", "yuv420p10le", "high10")),
    ("high444", x264("176x144", "yuv444p", "high444")),
    ("interlaced_tff", x264("720x576", "yuv420p", "high", "interlaced=1:tff=1", frames=2)),
    ("cqm_jvt", x264("320x240", "yuv420p", "high", "cqm=jvt")),
    ("nal_hrd_vbr", x264("320x240", "yuv420p", "high", "nal-hrd=vbr:vbv-maxrate=800:vbv-bufsize=1600")),
    ("nal_hrd_cbr", x264("320x240", "yuv420p", "main",
                         "nal-hrd=cbr:bitrate=600:vbv-maxrate=600:vbv-bufsize=1200")),
    ("vui_colour", x264("352x288", "yuv420p", "high", "overscan=show:videoformat=pal:"
                        "fullrange=on:colorprim=bt709:transfer=bt709:colormatrix=bt709:chromaloc=1",
                        ["-vf", "setsar=12/11"])),
    ("vui_custom_sar", x264("320x240", "yuv420p", "main", "bframes=0", ["-vf", "setsar=7/5"])),
    ("level51_refs", x264("640x360", "yuv420p", "high", "level=5.1:ref=8:bframes=3:b-pyramid=normal")),
    ("weightp_bluray", x264("720x480", "yuv420p", "high", "bluray-compat=1:keyint=12:open-gop=1")),
]


# ---- A small SPS writer for the crafted rows ----

class BitWriter:
    def __init__(self):
        self.bits = []

    def u(self, n, v):
        for i in range(n - 1, -1, -1):
            self.bits.append((v >> i) & 1)

    def ue(self, v):
        v += 1
        n = v.bit_length()
        self.u(n - 1, 0)
        self.u(n, v)

    def se(self, v):
        self.ue(2 * v - 1 if v > 0 else -2 * v)

    def rbsp(self):
        bits = self.bits + [1]
        while len(bits) % 8:
            bits.append(0)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def add_emulation_prevention(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def write_sps(f):
    """f: field values; lists for scaling lists (deltas) and order-count offsets."""
    w = BitWriter()
    w.u(8, 0x67)
    w.u(8, f["profile_idc"])
    for i in range(6):
        w.u(1, f.get("constraint_set%d_flag" % i, 0))
    w.u(2, 0)
    w.u(8, f["level_idc"])
    w.ue(f.get("seq_parameter_set_id", 0))
    if f["profile_idc"] in (100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135):
        cf = f.get("chroma_format_idc", 1)
        w.ue(cf)
        if cf == 3:
            w.u(1, f.get("separate_colour_plane_flag", 0))
        w.ue(f.get("bit_depth_luma_minus8", 0))
        w.ue(f.get("bit_depth_chroma_minus8", 0))
        w.u(1, 0)
        lists = f.get("scaling_lists")
        w.u(1, 1 if lists is not None else 0)
        if lists is not None:
            for i in range(8 if cf != 3 else 12):
                deltas = lists.get(i)
                w.u(1, 1 if deltas is not None else 0)
                for d in deltas or []:
                    w.se(d)
    w.ue(f["log2_max_frame_num_minus4"])
    w.ue(f["pic_order_cnt_type"])
    if f["pic_order_cnt_type"] == 0:
        w.ue(f["log2_max_pic_order_cnt_lsb_minus4"])
    elif f["pic_order_cnt_type"] == 1:
        w.u(1, f.get("delta_pic_order_always_zero_flag", 0))
        w.se(f["offset_for_non_ref_pic"])
        w.se(f["offset_for_top_to_bottom_field"])
        w.ue(len(f["offset_for_ref_frame"]))
        for o in f["offset_for_ref_frame"]:
            w.se(o)
    w.ue(f["max_num_ref_frames"])
    w.u(1, 0)
    w.ue(f["pic_width_in_mbs_minus1"])
    w.ue(f["pic_height_in_map_units_minus1"])
    w.u(1, 1)  # frame_mbs_only_flag
    w.u(1, 1)  # direct_8x8_inference_flag
    crop = f.get("crop")
    w.u(1, 1 if crop else 0)
    for c in crop or []:
        w.ue(c)
    w.u(1, 0)  # no VUI
    return add_emulation_prevention(w.rbsp())


def scaling_deltas(values):
    """Deltas that code a list of scale values (zig-zag order)."""
    out, last = [], 8
    for v in values:
        d = (v - last + 128) % 256 - 128
        out.append(d)
        last = v
    return out


CRAFTED = [
    # High profile with scaling matrices in the SPS: explicit lists, a "use default" list
    # (first delta makes the next scale 0), a list that ends early, absent lists.
    ("crafted_sps_scaling", "high_base", dict(
        profile_idc=100, level_idc=30, log2_max_frame_num_minus4=0, pic_order_cnt_type=0,
        log2_max_pic_order_cnt_lsb_minus4=2, max_num_ref_frames=1, pic_width_in_mbs_minus1=19,
        pic_height_in_map_units_minus1=14,
        scaling_lists={0: scaling_deltas([6, 13, 13, 20, 20, 20, 28, 28, 28, 28, 32, 32, 32, 37, 37, 42]),
                       1: [-8],
                       3: scaling_deltas([10, 14, 14, 20, 24]) + [-24],
                       6: scaling_deltas([(i * 7) % 50 + 4 for i in range(64)])})),
    # Picture order count type 1 with an order-count cycle.
    ("crafted_poc_type1", "main_base", dict(
        profile_idc=77, level_idc=21, log2_max_frame_num_minus4=4, pic_order_cnt_type=1,
        delta_pic_order_always_zero_flag=0, offset_for_non_ref_pic=-2, offset_for_top_to_bottom_field=1,
        offset_for_ref_frame=[2, 4, -6], max_num_ref_frames=3, pic_width_in_mbs_minus1=10,
        pic_height_in_map_units_minus1=8)),
    # Baseline with constraint_set1 and constraint_set3 (level 1b) and a crop window.
    ("crafted_constraint_set3", "main_base", dict(
        profile_idc=66, level_idc=11, constraint_set0_flag=1, constraint_set1_flag=1, constraint_set3_flag=1,
        log2_max_frame_num_minus4=0, pic_order_cnt_type=2, max_num_ref_frames=1,
        pic_width_in_mbs_minus1=10, pic_height_in_map_units_minus1=8, crop=[1, 2, 0, 3])),
    # High 4:4:4 with twelve scaling lists.
    ("crafted_444_lists", "high_base", dict(
        profile_idc=244, level_idc=30, chroma_format_idc=3, bit_depth_luma_minus8=2, bit_depth_chroma_minus8=2,
        log2_max_frame_num_minus4=0, pic_order_cnt_type=0, log2_max_pic_order_cnt_lsb_minus4=2,
        max_num_ref_frames=1, pic_width_in_mbs_minus1=19, pic_height_in_map_units_minus1=14,
        scaling_lists={i: scaling_deltas([16 + (i + j) % 9 for j in range(16 if i < 6 else 64)])
                       for i in range(12) if i not in (2, 9)})),
]

BASES = {
    "high_base": x264("320x240", "yuv420p", "high", "bframes=0"),
    "main_base": x264("176x144", "yuv420p", "main", "bframes=0"),
}


def run(args, check=True):
    return subprocess.run(args, capture_output=True, text=True, check=check)


def encode(args, path):
    run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args +
        ["-fflags", "+bitexact", "-flags:v", "+bitexact", "-threads", "1", "-f", "h264", path])


def nal_units(data):
    units, i, n = [], 0, len(data)
    starts = [m.end() for m in re.finditer(b"\x00\x00\x01", data)]
    for k, s in enumerate(starts):
        e = starts[k + 1] - 3 if k + 1 < len(starts) else n
        unit = data[s:e]
        while unit.endswith(b"\x00"):
            unit = unit[:-1]
        units.append(unit)
    return units


LINE = re.compile(r"^\[trace_headers[^\]]*\]\s+\d+\s+(\S+)\s+[01]+\s+=\s+(-?\d+)\s*$")


def trace_sps(path):
    err = run(["ffmpeg", "-hide_banner", "-loglevel", "info", "-i", path, "-c", "copy",
               "-bsf:v", "trace_headers", "-frames:v", "1", "-f", "null", "-"], check=False).stderr
    fields, inside, hrd, lst = [], False, "", None
    for line in err.splitlines():
        if line.endswith("Sequence Parameter Set"):
            if fields:
                break
            inside = True
            continue
        if inside and re.search(r"\] [A-Z][a-z]", line) and "=" not in line:
            break
        m = LINE.match(line)
        if not inside or not m:
            continue
        name, value = m.group(1), m.group(2)
        if name in ("forbidden_zero_bit", "nal_ref_idc", "nal_unit_type", "rbsp_stop_one_bit",
                    "rbsp_alignment_zero_bit"):
            continue
        if name == "nal_hrd_parameters_present_flag":
            hrd = "nal."
        elif name == "vcl_hrd_parameters_present_flag":
            hrd = "vcl."
        elif name in ("low_delay_hrd_flag", "pic_struct_present_flag"):
            hrd = ""
        m2 = re.match(r"seq_scaling_list_present_flag\[(\d+)\]", name)
        if m2:
            lst = int(m2.group(1))
        if name.startswith("delta_scale"):
            name = "list%d.%s" % (lst, name)
        elif hrd and name not in ("nal_hrd_parameters_present_flag", "vcl_hrd_parameters_present_flag"):
            name = hrd + name
        fields.append("%s=%s" % (name, value))
    return fields


def probe_size(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries", "stream=width,height",
               "-of", "default=noprint_wrappers=1", path], check=False).stdout
    vals = dict(l.split("=", 1) for l in out.split() if "=" in l)
    return vals.get("width", "-"), vals.get("height", "-")


def main(argv):
    out = argv[1] if len(argv) > 1 else DEFAULT_OUT
    rows = []
    with tempfile.TemporaryDirectory() as tmp:
        for name, args in REAL:
            path = os.path.join(tmp, name + ".h264")
            encode(args, path)
            data = open(path, "rb").read()
            sps = next(u for u in nal_units(data) if u[0] & 0x1F == 7)
            w, h = probe_size(path)
            rows.append((name, sps, w, h, trace_sps(path)))
        for name, base, fields in CRAFTED:
            base_path = os.path.join(tmp, base + ".h264")
            if not os.path.exists(base_path):
                encode(BASES[base], base_path)
            units = nal_units(open(base_path, "rb").read())
            sps = write_sps(fields)
            rest = [u for u in units if u[0] & 0x1F != 7]
            path = os.path.join(tmp, name + ".h264")
            with open(path, "wb") as f:
                for u in [sps] + rest:
                    f.write(b"\x00\x00\x00\x01" + u)
            w, h = probe_size(path)
            rows.append((name, sps, w, h, trace_sps(path)))
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write("# Made by tools/h264/make_sps_table.py: name|sps|width|height|fields (trace_headers)\n")
        for name, sps, w, h, fields in rows:
            if not fields:
                sys.stderr.write("no trace for %s\n" % name)
                return 1
            f.write("%s|%s|%s|%s|%s\n" % (name, sps.hex(), w, h, ",".join(fields)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
