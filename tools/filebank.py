#!/usr/bin/env python3
"""An independent reader and writer of the per-file bank pairs (bank_<n>.xml and
bank_<n>.bin), and the bank number of a file identity, for the store's tests.

  filebank.py hash < pairs            lines "<utf-16le hex of the name> <size>" -> bank numbers
  filebank.py read KIND XML BIN       the records as JSON (attributes, children, blocks in hex)
  filebank.py rewrite KIND XML BIN OUTXML OUTBIN
                                      reads a pair and writes it again with this writer
  filebank.py write KIND JSON OUTXML OUTBIN
                                      writes the records of a JSON file (the form `read` prints)
  filebank.py seeds FOLDER            writes fuzzing seeds (XML and block file in one input)

KIND is "settings" or "info": it says which attributes ask for blocks. Written XML is
UTF-16LE with a byte-order mark and a declaration naming "utf-16"; blocks are
u32 length, i32 check (136 - length), data (struct "<Ii").
"""
import json
import struct
import sys
import xml.etree.ElementTree as ET


def hash_id(name_units, size):
    s = 0
    for i, c in enumerate(name_units):
        s = (s + (i + 137) * c * c + 371) & 0xFFFFFFFF
    size &= 0xFFFFFFFFFFFFFFFF
    lo, hi = size & 0xFFFFFFFF, size >> 32
    return (lo * 11 + hi * 13 + s) & 0xFFFFFFFF & 0x3F


def units(text):
    b = text.encode('utf-16-le', 'surrogatepass')
    return list(struct.unpack('<%dH' % (len(b) // 2), b))


class Blocks:
    def __init__(self, data):
        self.data, self.pos, self.lost = data, 0, False

    def next(self):
        if self.lost or len(self.data) - self.pos < 8:
            self.lost = True
            return None
        length, check = struct.unpack_from('<Ii', self.data, self.pos)
        want = struct.unpack('<i', struct.pack('<I', (136 - length) & 0xFFFFFFFF))[0]
        if check != want or length > len(self.data) - self.pos - 8:
            self.lost = True
            return None
        self.pos += 8
        block = self.data[self.pos:self.pos + length]
        self.pos += length
        return block


def block_slots(kind, element):
    """The attributes of a file element, in block order, that ask for a block."""
    slots = []
    if kind == 'settings':
        if element.get('Picture') == '':
            slots.append('Picture')
        marks = element.find('BOOKMARKS')
        if marks is not None:
            for i, b in enumerate(x for x in marks if x.tag == 'BOOKMARK'):
                if b.get('Icon') == '':
                    slots.append('Icon%d' % i)
    else:
        if element.get('Thumb') is not None:
            slots.append('Thumb')
        if element.get('Program') is not None:
            slots.append('Program')
    return slots


def tree_json(e):
    return {'tag': e.tag, 'attrs': list(e.attrib.items()), 'text': e.text if e.text and e.text.strip() else None,
            'children': [tree_json(c) for c in e]}


def read_pair(kind, xml_bytes, bin_bytes):
    root = ET.fromstring(xml_bytes)
    out = {'root': root.tag, 'records': [], 'complete': True}
    if root.tag != 'files':
        return out
    blocks = Blocks(bin_bytes)
    for e in root:
        if e.tag != 'file':
            continue
        rec = tree_json(e)
        rec['blocks'] = {}
        for slot in block_slots(kind, e):
            b = blocks.next()
            if b is None:
                out['complete'] = False
                break
            rec['blocks'][slot] = b.hex()
        out['records'].append(rec)
        if not out['complete']:
            break
    return out


def build(e_json):
    e = ET.Element(e_json['tag'])
    for k, v in e_json['attrs']:
        e.set(k, v)
    if e_json.get('text'):
        e.text = e_json['text']
    for c in e_json['children']:
        e.append(build(c))
    return e


def write_pair(kind, records):
    root = ET.Element('files')
    blob = bytearray()
    for rec in records:
        e = build(rec)
        root.append(e)
        for slot in block_slots(kind, e):
            data = bytes.fromhex(rec['blocks'][slot])
            check = struct.unpack('<i', struct.pack('<I', (136 - len(data)) & 0xFFFFFFFF))[0]
            blob += struct.pack('<Ii', len(data), check) + data
    text = '<?xml version="1.0" encoding="utf-16"?>\r\n' + ET.tostring(root, encoding='unicode')
    return b'\xff\xfe' + text.encode('utf-16-le', 'surrogatepass'), bytes(blob)


def main(argv):
    cmd = argv[1]
    if cmd == 'hash':
        for line in sys.stdin:
            hexname, size = line.split()
            b = b'' if hexname == '-' else bytes.fromhex(hexname)
            name = list(struct.unpack('<%dH' % (len(b) // 2), b))
            print(hash_id(name, int(size)))
    elif cmd == 'read':
        kind, xml_path, bin_path = argv[2:5]
        with open(xml_path, 'rb') as x, open(bin_path, 'rb') as b:
            print(json.dumps(read_pair(kind, x.read(), b.read())))
    elif cmd == 'rewrite':
        kind, xml_path, bin_path, out_xml, out_bin = argv[2:7]
        with open(xml_path, 'rb') as x, open(bin_path, 'rb') as b:
            pair = read_pair(kind, x.read(), b.read())
        xml_bytes, bin_bytes = write_pair(kind, pair['records'])
        with open(out_xml, 'wb') as x, open(out_bin, 'wb') as b:
            x.write(xml_bytes)
            b.write(bin_bytes)
    elif cmd == 'write':
        kind, json_path, out_xml, out_bin = argv[2:6]
        with open(json_path) as j:
            records = json.load(j)
        xml_bytes, bin_bytes = write_pair(kind, records)
        with open(out_xml, 'wb') as x, open(out_bin, 'wb') as b:
            x.write(xml_bytes)
            b.write(bin_bytes)
    elif cmd == 'seeds':
        write_seeds(argv[2])
    else:
        raise SystemExit(__doc__)


def fuzz_input(kind, xml_bytes, bin_bytes):
    # The fuzz target's input: kind byte, u32 XML length, XML, block file.
    return bytes([0 if kind == 'settings' else 1]) + struct.pack('<I', len(xml_bytes)) + xml_bytes + bin_bytes


PNG = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415478'
                    '9c63f8cfc0000003010100c9fe92ef0000000049454e44ae426082')


def write_seeds(folder):
    import os
    os.makedirs(folder, exist_ok=True)
    a = lambda **kw: list(kw.items())
    settings = [
        {'tag': 'file', 'attrs': a(fileid_name='/a.mkv', fileid_size='0', Zoom='2', Time='1700000000000',
                                   Timeout='2592000'), 'children': [], 'blocks': {}},
        {'tag': 'file', 'attrs': a(fileid_name='/b.avi', fileid_size='-1', AudioSkew='-40', Comments='x y',
                                   ActiveVideoStreamFileName='/b.avi', ActiveVideoStreamStreamName='2',
                                   Time='1', Timeout='0', Picture=''),
         'children': [{'tag': 'ActiveAudioStreams', 'attrs': [], 'children': [
             {'tag': 'STREAM', 'attrs': a(FileName='/b.ac3', StreamName='1'), 'children': []},
             {'tag': 'STREAM', 'attrs': a(StreamName='0'), 'children': []}]},
             {'tag': 'BOOKMARKS', 'attrs': [], 'children': [
                 {'tag': 'BOOKMARK', 'attrs': a(Comments='c', Start='10', Total='20'), 'children': [
                     {'tag': 'data', 'attrs': a(k='v'), 'children': []}]},
                 {'tag': 'BOOKMARK', 'attrs': a(Start='5', Total='20', Icon=''), 'children': []}]}],
         'blocks': {'Picture': PNG.hex(), 'Icon1': PNG.hex()}},
    ]
    info = [
        {'tag': 'file', 'attrs': a(fileid_name='/c.mp4', fileid_size='0', Size='1000', Time='5', Timeout='60'),
         'children': [], 'blocks': {}},
        {'tag': 'file', 'attrs': a(fileid_name='/d.ts', NumFrames='250', Thumb='', Program='',
                                   ProgramTime='77'), 'children': [],
         'blocks': {'Thumb': PNG.hex(), 'Program': '00112233'}},
        {'tag': 'file', 'attrs': a(fileid_name='/e.ts', Duration='9', Thumb='x', Program=''), 'children': [],
         'blocks': {'Thumb': PNG.hex(), 'Program': 'ff'}},
    ]
    for kind, records in (('settings', settings), ('info', info)):
        x, b = write_pair(kind, records)
        with open(os.path.join(folder, kind + '_bank'), 'wb') as f:
            f.write(fuzz_input(kind, x, b))
        with open(os.path.join(folder, kind + '_cut'), 'wb') as f:
            f.write(fuzz_input(kind, x, b[:len(b) // 2]))
        planted = struct.pack('<Ii', 0xFFFFFFF0, struct.unpack('<i', struct.pack('<I', (136 - 0xFFFFFFF0) & 0xFFFFFFFF))[0])
        with open(os.path.join(folder, kind + '_huge'), 'wb') as f:
            f.write(fuzz_input(kind, x, planted + b))


if __name__ == '__main__':
    main(sys.argv)
