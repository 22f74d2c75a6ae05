"""Two H.264 byte streams (Annex B) spliced picture by picture into one.

    splice(first, second, plan) -> bytes

The streams are two encodes of the same pictures with the same parameter sets (one slice a
picture and several, say). plan names, for each access unit in decode order, the stream
it is taken from: "a" the first, "b" the second. The streams must have as many access
units as the plan has letters, agree on each picture's kind (IDR or not, reference or
not) and carry the same parameter sets, so that the result is a valid stream whose
pictures mix the two encodes. Every unit is written behind a 4-byte start code.
"""

SLICE_TYPES = (1, 5)
PARAMETER_SETS = (7, 8)


def units(stream):
    """The NAL units of a byte stream, start codes and trailing zero bytes taken off."""
    starts = []
    i = stream.find(b"\x00\x00\x01")
    while i >= 0:
        starts.append(i + 3)
        i = stream.find(b"\x00\x00\x01", i + 3)
    out = []
    for k, begin in enumerate(starts):
        end = starts[k + 1] - 3 if k + 1 < len(starts) else len(stream)
        unit = stream[begin:end].rstrip(b"\x00")
        if unit:
            out.append(unit)
    return out


def kind(unit):
    return unit[0] & 0x1F


def begins_picture(unit):
    """A slice whose first_mb_in_slice is 0: its ue(v) code is the single bit 1."""
    return kind(unit) in SLICE_TYPES and len(unit) > 1 and unit[1] & 0x80 != 0


def access_units(stream):
    """The units grouped into access units: one starts at a unit other than a slice that
    follows a slice, and at a slice that begins a picture after a slice."""
    out = []
    after_slice = False
    for unit in units(stream):
        if not out or (after_slice and (kind(unit) not in SLICE_TYPES or begins_picture(unit))):
            out.append([])
        out[-1].append(unit)
        after_slice = kind(unit) in SLICE_TYPES
    return out


def picture_kind(au):
    """(NAL type, nal_ref_idc) of the access unit's first slice."""
    for unit in au:
        if kind(unit) in SLICE_TYPES:
            return kind(unit), unit[0] >> 5
    raise ValueError("an access unit without a slice")


def splice(first, second, plan):
    sources = {"a": access_units(first), "b": access_units(second)}
    a, b = sources["a"], sources["b"]
    if len(a) != len(plan) or len(b) != len(plan):
        raise ValueError("the streams have %d and %d access units, the plan %d" % (len(a), len(b), len(plan)))
    sets = [[u for au in s for u in au if kind(u) in PARAMETER_SETS] for s in (a, b)]
    if sets[0] != sets[1]:
        raise ValueError("the streams carry different parameter sets")
    out = bytearray()
    for i, letter in enumerate(plan):
        if picture_kind(a[i]) != picture_kind(b[i]):
            raise ValueError("access unit %d is not the same kind of picture in both streams" % i)
        for unit in sources[letter][i]:
            out += b"\x00\x00\x00\x01" + unit
    return bytes(out)
