/*
 * Converts between the container's bytes and plain structs, in both directions. The readers share
 * one path: FieldsOf checks the minimum size and steps over the chunk header, the fields are read
 * in order, and the result is copied out only after every check has passed. CXFormatWriter works
 * the other way: each chunk method gathers its body in a temporary buffer and passes it to Chunk,
 * which adds the header and the padding. Bit-packed packets bypass Chunk, since they have neither.
 * The field order in a reader and in its writer method must stay the same, so a change to one
 * needs the same change to the other.
 */
#include "Engine/Media/XContainer/XFormat.h"

#include "Engine/Media/XContainer/XPacketHeader.h"

using namespace velmora;

namespace {

// Being constexpr, it lets the GUID constants below be built at compile time, so they are ready
// before any start-up code that looks up a kind.
constexpr SGUID MakeGUID(uint32_t d1, uint16_t d2, uint16_t d3, uint8_t a, uint8_t b, uint8_t c, uint8_t d,
                         uint8_t e, uint8_t f, uint8_t g, uint8_t h) {
  SGUID r;
  r.Data1 = d1;
  r.Data2 = d2;
  r.Data3 = d3;
  r.Data4[0] = a;
  r.Data4[1] = b;
  r.Data4[2] = c;
  r.Data4[3] = d;
  r.Data4[4] = e;
  r.Data4[5] = f;
  r.Data4[6] = g;
  r.Data4[7] = h;
  return r;
}

struct SKindRow {
  EXChunkKind kind;
  const SGUID* guid;
  const char* name;
};

// XChunkGUID returns a reference, so its answer for a kind without a GUID has to be an object that
// outlives the call.
const SGUID kNoGUID{};

}  // namespace

// Data1 alone does not identify a kind: STREAMTYPE and STREAMTYPE2 share it, and so do PACKETEX
// and PACKET.
const SGUID SGUID_XFORMAT_HEADER = MakeGUID(0x96b2ec79, 0xd899, 0x4d59, 0xa9, 0xdd, 0x18, 0x8c, 0xe2, 0xa9, 0xc7, 0xd4);
const SGUID SGUID_XFORMAT_STREAMTYPE =
    MakeGUID(0x6a096ac7, 0x56e3, 0x4217, 0x92, 0xb0, 0xcb, 0x59, 0x2b, 0xff, 0x93, 0xb1);
const SGUID SGUID_XFORMAT_STREAMTYPE2 =
    MakeGUID(0x6a096ac7, 0xe6c3, 0x4b25, 0x9b, 0x04, 0x8e, 0xa6, 0x73, 0x25, 0xbf, 0x40);
const SGUID SGUID_XFORMAT_SUPERINDEX =
    MakeGUID(0x5a099737, 0xcb3a, 0x4cea, 0x93, 0xbc, 0xe3, 0x31, 0x56, 0x48, 0xe2, 0x62);
const SGUID SGUID_XFORMAT_SEGMENTSTART =
    MakeGUID(0xed422a95, 0x522d, 0x4a35, 0x9f, 0xb7, 0x63, 0x08, 0x4c, 0x36, 0x24, 0xcd);
const SGUID SGUID_XFORMAT_PACKETEX = MakeGUID(0xb3ef4bb0, 0xf43e, 0x408a, 0xa5, 0x16, 0xea, 0x60, 0xbb, 0x59, 0x47, 0xd3);
const SGUID SGUID_XFORMAT_PACKET = MakeGUID(0xb3ef4bb0, 0x54e6, 0x4836, 0x91, 0xbf, 0x33, 0xa5, 0x8b, 0x4d, 0xd7, 0x13);
const SGUID SGUID_XFORMAT_INDEX = MakeGUID(0xc468f52a, 0xbb18, 0x4f3f, 0xb9, 0x41, 0xc0, 0x72, 0xfa, 0x15, 0xeb, 0x67);
const SGUID SGUID_XFORMAT_OVERFLOW = MakeGUID(0x8a2be35a, 0x9088, 0x488a, 0xbe, 0xdd, 0x11, 0xc1, 0x8d, 0x93, 0xa3, 0xcf);
const SGUID SGUID_XFORMAT_INFO = MakeGUID(0x145ce9a1, 0x6bfa, 0x4861, 0xb0, 0x8b, 0x88, 0x9b, 0x64, 0x24, 0xef, 0x8d);
const SGUID SGUID_XFORMAT_SEGMENTSEEK =
    MakeGUID(0x403e7387, 0x8a0b, 0x40fe, 0xa5, 0x28, 0xc6, 0x51, 0xbe, 0xb6, 0xa7, 0x5e);
const SGUID SGUID_XFORMAT_SEGMENTEND =
    MakeGUID(0xa2dbb6a5, 0x79bb, 0x42a5, 0x86, 0x26, 0x83, 0xbb, 0x85, 0x83, 0x92, 0x69);

namespace {

// The one table behind all three lookups, so a new chunk kind needs a row here. Unknown and
// CompactPacket have none, and each lookup handles them by its fallback or a test of its own.
const SKindRow kKinds[] = {
    {EXChunkKind::Header, &SGUID_XFORMAT_HEADER, "header"},
    {EXChunkKind::StreamType, &SGUID_XFORMAT_STREAMTYPE, "streamtype"},
    {EXChunkKind::StreamType2, &SGUID_XFORMAT_STREAMTYPE2, "streamtype2"},
    {EXChunkKind::SuperIndex, &SGUID_XFORMAT_SUPERINDEX, "superindex"},
    {EXChunkKind::SegmentStart, &SGUID_XFORMAT_SEGMENTSTART, "segmentstart"},
    {EXChunkKind::PacketEx, &SGUID_XFORMAT_PACKETEX, "packetex"},
    {EXChunkKind::Packet, &SGUID_XFORMAT_PACKET, "packet"},
    {EXChunkKind::Index, &SGUID_XFORMAT_INDEX, "index"},
    {EXChunkKind::Overflow, &SGUID_XFORMAT_OVERFLOW, "overflow"},
    {EXChunkKind::Info, &SGUID_XFORMAT_INFO, "info"},
    {EXChunkKind::SegmentSeek, &SGUID_XFORMAT_SEGMENTSEEK, "segmentseek"},
    {EXChunkKind::SegmentEnd, &SGUID_XFORMAT_SEGMENTEND, "segmentend"},
};

// A reader over a chunk of at least minSize bytes, at the first field (offset 32).
bool FieldsOf(const uint8_t* chunk, int32_t size, int32_t minSize, CByteReader& r) {
  // On failure r is not assigned, so callers must stop without reading from it.
  if (!chunk || size < minSize) return false;
  r = CByteReader(chunk, size_t(size));
  return r.Skip(kXChunkHeaderSize);
}

// A payload (offset, size) read from a packet chunk: inside the chunk and not negative.
bool PayloadInside(uint32_t offset, int32_t payloadSize, int32_t size) {
  // The sum is taken in 64 bits: an offset of 0xFFFFFFF0 plus 32 would wrap to 16 in 32 bits and
  // pass.
  return payloadSize >= 0 && int64_t(offset) + payloadSize <= size;
}

}  // namespace

const SGUID& XChunkGUID(EXChunkKind kind) {
  for (const SKindRow& row : kKinds)
    if (row.kind == kind) return *row.guid;
  return kNoGUID;
}

EXChunkKind XChunkKindOf(const SGUID& guid) {
  for (const SKindRow& row : kKinds)
    if (*row.guid == guid) return row.kind;
  return EXChunkKind::Unknown;
}

const char* XChunkKindName(EXChunkKind kind) {
  if (kind == EXChunkKind::CompactPacket) return "compact";
  for (const SKindRow& row : kKinds)
    if (row.kind == kind) return row.name;
  return "unknown";
}

SGUID ReadXGUID(CByteReader& r) {
  SGUID g{};
  g.Data1 = r.LE32();
  g.Data2 = r.LE16();
  g.Data3 = r.LE16();
  // The last eight bytes are a plain byte string, copied in order; only the three integers before
  // them are little-endian.
  r.Read(g.Data4, sizeof g.Data4);
  return g;
}

void WriteXGUID(CByteWriter& w, const SGUID& g) {
  w.LE32(g.Data1);
  w.LE16(g.Data2);
  w.LE16(g.Data3);
  w.Bytes(g.Data4, sizeof g.Data4);
}

// Reads 20 bytes without a length to check, so the caller must have them. The header reader and
// CXFormatWriter::Begin both use this sum, which keeps the two sides in step.
uint32_t XChunkCheckSum(const uint8_t* header) {
  CByteReader r(header, 20);
  uint32_t sum = 0;
  for (int i = 0; i < 5; ++i) sum += r.LE32();
  return sum;
}

int ReadXChunkHeader(const uint8_t* bytes, size_t count, SXFormatPacket* out) {
  if (!bytes || count < size_t(kXChunkHeaderSize)) return kXMalformed;
  CByteReader r(bytes, kXChunkHeaderSize);
  SXFormatPacket h;
  h.kind = ReadXGUID(r);
  h.size = int32_t(r.LE32());
  h.checkSum = r.LE32();
  const uint32_t sync1 = r.LE32();
  const uint32_t sync2 = r.LE32();
  if (h.checkSum != XChunkCheckSum(bytes) || sync1 != kXSyncWord1 || sync2 != kXSyncWord2) return kXMalformed;
  if (h.size < kXChunkHeaderSize || h.size > kXMaxChunkSize) return kXMalformed;
  if (out) *out = h;
  return kXOK;
}

uint32_t ReadXHeaderFlags(const uint8_t* chunk, int32_t size) {
  CByteReader r;
  // A missing flags field and a null chunk both read as no flags set.
  return FieldsOf(chunk, size, kXHeaderFlagsSize, r) ? r.LE32() : 0;
}

int ReadXStreamType(const uint8_t* chunk, int32_t size, SXStreamType* out) {
  CByteReader r;
  if (!FieldsOf(chunk, size, kXStreamTypeSize, r)) return kXMalformed;
  SXStreamType t;
  t.stream = r.LE32();
  const uint32_t headerOffset = r.LE32();
  t.packetHeaderSize = int32_t(r.LE32());
  t.bitrate = int32_t(r.LE32());
  t.majorType = ReadXGUID(r);
  t.subType = ReadXGUID(r);
  t.fixedSizeSamples = int32_t(r.LE32());
  t.temporalCompression = int32_t(r.LE32());
  t.sampleSize = r.LE32();
  t.formatType = ReadXGUID(r);
  r.Skip(4);  // the owner-object slot of the media-type image
  t.formatSize = r.LE32();
  const uint32_t formatOffset = r.LE32();
  // A negative size would slip past the test for a packet header below and reach the caller, so it
  // is refused here.
  if (r.Failed() || t.packetHeaderSize < 0) return kXMalformed;
  if (t.packetHeaderSize > 0) {
    // Lengths are checked in 64 bits against the chunk's size. When a length is 0 the offset is
    // not looked at and the pointer stays null.
    if (int64_t(headerOffset) + t.packetHeaderSize > size) return kXMalformed;
    t.packetHeader = chunk + headerOffset;
  }
  if (t.formatSize > 0) {
    if (int64_t(formatOffset) + int64_t(t.formatSize) > size) return kXMalformed;
    t.format = chunk + formatOffset;
  }
  if (out) *out = t;
  return kXOK;
}

namespace {

// The fields both packet chunks start with: stream number, payload offset and size. r is
// left at offset 44.
bool ReadPacketStart(const uint8_t* chunk, int32_t size, EXChunkKind form, CByteReader& r, SXPacket& p) {
  // The minimum covers the whole fixed part, so the fields each caller reads next, from 44 to 56,
  // are present as well.
  if (!FieldsOf(chunk, size, kXPacketSize, r)) return false;
  p.form = form;
  p.stream = r.LE32();
  p.payloadOffset = int32_t(r.LE32());
  p.payloadSize = int32_t(r.LE32());
  return true;
}

// Checks the payload against the chunk and points at it.
bool FinishPacket(const uint8_t* chunk, int32_t size, const CByteReader& r, SXPacket& p) {
  // Back to unsigned, so that an offset with its top bit set counts as a huge one and fails the
  // check, rather than as a negative one that points before the chunk.
  const uint32_t offset = uint32_t(p.payloadOffset);
  if (r.Failed() || !PayloadInside(offset, p.payloadSize, size)) return false;
  p.payloadOffset = int32_t(offset);
  p.payload = chunk + offset;
  // Whatever time the chunk stores is dropped when the flags say there is none.
  if (p.flags & kSampleNoTime) p.time = 0;
  return true;
}

}  // namespace

int ReadXPacketEx(const uint8_t* chunk, int32_t size, SXPacket* out) {
  CByteReader r;
  SXPacket p;
  if (!ReadPacketStart(chunk, size, EXChunkKind::PacketEx, r, p)) return kXMalformed;
  // PACKETEX has the flags at 44 and a 64-bit engine time at 48; PACKET has a 32-bit time at 44
  // and the flags at 48.
  p.flags = r.LE32();
  p.time = int64_t(r.LE64());
  if (!FinishPacket(chunk, size, r, p)) return kXMalformed;
  p.span = int32_t(XPaddedSize(size));
  if (out) *out = p;
  return kXOK;
}

int ReadXPacket(const uint8_t* chunk, int32_t size, SXPacket* out) {
  CByteReader r;
  SXPacket p;
  if (!ReadPacketStart(chunk, size, EXChunkKind::Packet, r, p)) return kXMalformed;
  // The cast to int32 keeps the sign when the value widens: 0xFFFFFFFF is -1 ms, not about 49
  // days.
  p.time = XMSToTime(int32_t(r.LE32()));
  p.flags = r.LE32();
  if (!FinishPacket(chunk, size, r, p)) return kXMalformed;
  // FinishPacket alone does not ensure this, because the payload may start before 56: in a chunk
  // of 100, offset 40 with 60 bytes ends at 100 and passes there, yet 56 + 60 is 116.
  if (int64_t(kXPacketSize) + p.payloadSize > size) return kXMalformed;  // the advance stays inside
  p.span = int32_t(XPaddedSize(int64_t(kXPacketSize) + p.payloadSize));
  if (out) *out = p;
  return kXOK;
}

namespace {

// The entry count read next, checked against the room for entries behind fixedSize.
bool ReadIndexCount(CByteReader& r, int32_t size, int fixedSize, int32_t* count) {
  const int32_t n = int32_t(r.LE32());
  if (r.Failed() || size > kXMaxIndexChunkSize || size < fixedSize) return false;
  // Dividing the room, rather than multiplying the count, cannot overflow. A SUPERINDEX of 128
  // bytes has (128 - 48) / 16 = 5 places, so a count of 6 is refused.
  if (n < 0 || n > (size - fixedSize) / kXIndexEntrySize) return false;
  *count = n;
  return true;
}

}  // namespace

int ReadXSuperIndex(const uint8_t* chunk, int32_t size, SXFormatSuperIndex* out) {
  CByteReader r;
  if (!FieldsOf(chunk, size, kXSuperIndexFixedSize, r)) return kXMalformed;
  SXFormatSuperIndex s;
  s.duration = int64_t(r.LE64());
  if (!ReadIndexCount(r, size, kXSuperIndexFixedSize, &s.count)) return kXMalformed;
  // The count ends at 44 and the entries start at 48; the four bytes between are not read.
  s.entries = chunk + kXSuperIndexFixedSize;
  if (out) *out = s;
  return kXOK;
}

int ReadXIndex(const uint8_t* chunk, int32_t size, SXFormatIndex* out) {
  CByteReader r;
  if (!FieldsOf(chunk, size, kXIndexFixedSize, r)) return kXMalformed;
  SXFormatIndex x;
  if (!ReadIndexCount(r, size, kXIndexFixedSize, &x.count)) return kXMalformed;
  // The number is passed on unchecked, since its range depends on the SUPERINDEX;
  // CVelmoraMediaXSeeking::LoadIndex tests it.
  x.number = int32_t(r.LE32());
  x.entries = chunk + kXIndexFixedSize;
  if (out) *out = x;
  return kXOK;
}

SXIndexEntry ReadXIndexEntry(const uint8_t* entries, int32_t i) {
  // The position is computed in 64 bits. i itself is not checked and must be below the count that
  // was read with the list.
  CByteReader r(entries + int64_t(i) * kXIndexEntrySize, kXIndexEntrySize);
  SXIndexEntry e;
  e.offset = int64_t(r.LE64());
  e.time = int32_t(r.LE32());
  e.value = int32_t(r.LE32());
  return e;
}

int ReadXTimeChunk(const uint8_t* chunk, int32_t size, int64_t* out) {
  CByteReader r;
  if (!FieldsOf(chunk, size, kXTimeChunkSize, r)) return kXMalformed;
  const int64_t v = int64_t(r.LE64());
  if (out) *out = v;
  return kXOK;
}

int ReadXInfo(const uint8_t* chunk, int32_t size, SXInfo* out) {
  CByteReader r;
  if (!FieldsOf(chunk, size, kXInfoSize, r)) return kXMalformed;
  SXInfo info;
  info.a = int64_t(r.LE64());
  info.b = int64_t(r.LE64());
  info.c = int64_t(r.LE64());
  if (out) *out = info;
  return kXOK;
}

// ---- writing ----

void CXFormatWriter::Begin(const SGUID& kind, int32_t size) {
  // The first 20 bytes are built apart from m_out, because the check sum is taken over them and
  // must follow them in the output.
  CByteWriter header;
  WriteXGUID(header, kind);
  header.LE32(uint32_t(size));
  const uint32_t sum = XChunkCheckSum(header.Data());
  m_out.Bytes(header.Data(), header.Size());
  m_out.LE32(sum);
  m_out.LE32(kXSyncWord1);
  m_out.LE32(kXSyncWord2);
}

void CXFormatWriter::Pad(size_t start) {
  // Measured from the chunk's own start, not from the start of the buffer, since a bit-packed
  // packet written earlier may leave the buffer at any length. A chunk of 36 bytes gets 12 zeros.
  const size_t used = m_out.Size() - start;
  m_out.Zeros(size_t(XPaddedSize(int64_t(used))) - used);
}

bool CXFormatWriter::Chunk(const SGUID& kind, const void* body, size_t bodySize) {
  // Tested before anything is written, so a refused chunk leaves the buffer as it was. The limit
  // is subtracted from, so a huge bodySize cannot overflow a sum.
  if (bodySize > size_t(kXMaxChunkSize - kXChunkHeaderSize) || (bodySize > 0 && !body)) return false;
  const size_t start = m_out.Size();
  // The size field leaves the padding out, as the readers expect.
  Begin(kind, int32_t(kXChunkHeaderSize + bodySize));
  m_out.Bytes(body, bodySize);
  Pad(start);
  return true;
}

void CXFormatWriter::Header(uint32_t flags) {
  CByteWriter body;
  body.LE32(flags);
  Chunk(SGUID_XFORMAT_HEADER, body.Data(), body.Size());
}

void CXFormatWriter::HeaderWithoutFlags() { Chunk(SGUID_XFORMAT_HEADER, nullptr, 0); }

bool CXFormatWriter::StreamType(const SXStreamType& t, bool second) {
  // A length counts only when its pointer is set, so a null block is written as absent instead of
  // being copied.
  const int32_t headerSize = t.packetHeader ? t.packetHeaderSize : 0;
  const uint32_t formatSize = t.format ? t.formatSize : 0;
  // Bounding each length here keeps the offset sum below within 32 bits; Chunk then refuses the
  // two together when they exceed the limit.
  if (headerSize < 0 || headerSize > kXMaxChunkSize || formatSize > uint32_t(kXMaxChunkSize)) return false;
  CByteWriter b;
  b.LE32(t.stream);
  // Offsets count from the chunk's first byte and the fixed size of 120 already includes the chunk
  // header. A 10-byte packet header thus stands at 120 and the format block at 130; an absent
  // block gets offset 0.
  b.LE32(headerSize > 0 ? uint32_t(kXStreamTypeSize) : 0);
  b.LE32(uint32_t(headerSize));
  b.LE32(uint32_t(t.bitrate));
  WriteXGUID(b, t.majorType);
  WriteXGUID(b, t.subType);
  b.LE32(uint32_t(t.fixedSizeSamples));
  b.LE32(uint32_t(t.temporalCompression));
  b.LE32(t.sampleSize);
  WriteXGUID(b, t.formatType);
  // Fills the four bytes that ReadXStreamType skips; without them the format size and offset would
  // be read from the wrong place.
  b.LE32(0);
  b.LE32(formatSize);
  b.LE32(formatSize > 0 ? uint32_t(kXStreamTypeSize + headerSize) : 0);
  b.Bytes(t.packetHeader, size_t(headerSize));
  b.Bytes(t.format, formatSize);
  return Chunk(second ? SGUID_XFORMAT_STREAMTYPE2 : SGUID_XFORMAT_STREAMTYPE, b.Data(), b.Size());
}

namespace {
// The same order and widths as ReadXIndexEntry: 8 bytes of offset, 4 of time, 4 of value.
void WriteEntries(CByteWriter& b, const SXIndexEntry* entries, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    b.LE64(uint64_t(entries[i].offset));
    b.LE32(uint32_t(entries[i].time));
    b.LE32(uint32_t(entries[i].value));
  }
}
}  // namespace

bool CXFormatWriter::SuperIndex(int64_t duration, const SXIndexEntry* entries, int32_t count) {
  // The same bound the reader applies, so a list that ReadXSuperIndex would refuse for its length
  // is not written.
  if (count < 0 || count > (kXMaxIndexChunkSize - kXSuperIndexFixedSize) / kXIndexEntrySize) return false;
  CByteWriter b;
  b.LE64(uint64_t(duration));
  b.LE32(uint32_t(count));
  // Fills 44 to 48, so that the entries start where the reader looks for them.
  b.LE32(0);
  WriteEntries(b, entries, count);
  return Chunk(SGUID_XFORMAT_SUPERINDEX, b.Data(), b.Size());
}

bool CXFormatWriter::Index(int32_t number, const SXIndexEntry* entries, int32_t count) {
  if (count < 0 || count > (kXMaxIndexChunkSize - kXIndexFixedSize) / kXIndexEntrySize) return false;
  CByteWriter b;
  b.LE32(uint32_t(count));
  b.LE32(uint32_t(number));
  WriteEntries(b, entries, count);
  return Chunk(SGUID_XFORMAT_INDEX, b.Data(), b.Size());
}

// Both packet chunks differ only in the 12 bytes from 44 on, which the callers pass as one 32-bit
// word and one 64-bit value. The payload follows directly at 56.
bool CXFormatWriter::PacketChunk(const SGUID& kind, uint32_t stream, const void* payload, int32_t size,
                                 uint32_t word44, uint64_t tail48) {
  if (size < 0 || size > kXMaxChunkSize - kXPacketSize || (size > 0 && !payload)) return false;
  CByteWriter b;
  b.LE32(stream);
  b.LE32(uint32_t(kXPacketSize));
  b.LE32(uint32_t(size));
  b.LE32(word44);
  b.LE64(tail48);
  b.Bytes(payload, size_t(size));
  return Chunk(kind, b.Data(), b.Size());
}

bool CXFormatWriter::PacketEx(uint32_t stream, uint32_t flags, int64_t time, const void* payload, int32_t size) {
  return PacketChunk(SGUID_XFORMAT_PACKETEX, stream, payload, size, flags, uint64_t(time));
}

bool CXFormatWriter::Packet(uint32_t stream, int32_t timeMS, uint32_t flags, const void* payload, int32_t size) {
  // The time in ms at 44, the flags at 48, 4 bytes not read.
  return PacketChunk(SGUID_XFORMAT_PACKET, stream, payload, size, uint32_t(timeMS), flags);
}

bool CXFormatWriter::Compact(uint32_t headerFlags, const SXCompactHeader& header, const void* payload) {
  if (header.payloadSize > uint32_t(kXMaxChunkSize) || (header.payloadSize > 0 && !payload)) return false;
  CXBitBufferW w;
  // The header is coded into a buffer of its own, so a header that cannot be coded leaves m_out
  // unchanged.
  if (!WriteXCompactHeader(w, headerFlags, header)) return false;
  m_out.Bytes(w.GetData(), size_t(w.GetSize()));
  m_out.Bytes(payload, header.payloadSize);
  return true;
}

void CXFormatWriter::Overflow(int64_t offset) {
  CByteWriter b;
  b.LE64(uint64_t(offset));
  // The result is dropped here and in the other void methods, because a body this small cannot
  // fail Chunk's size test.
  Chunk(SGUID_XFORMAT_OVERFLOW, b.Data(), b.Size());
}

void CXFormatWriter::SegmentSeek(int64_t time) {
  CByteWriter b;
  b.LE64(uint64_t(time));
  Chunk(SGUID_XFORMAT_SEGMENTSEEK, b.Data(), b.Size());
}

void CXFormatWriter::Info(const SXInfo& info) {
  CByteWriter b;
  b.LE64(uint64_t(info.a));
  b.LE64(uint64_t(info.b));
  b.LE64(uint64_t(info.c));
  Chunk(SGUID_XFORMAT_INFO, b.Data(), b.Size());
}

// With no body the chunk is its 32-byte header alone, already a multiple of 16, so no padding
// follows.
void CXFormatWriter::SegmentStart() { Chunk(SGUID_XFORMAT_SEGMENTSTART, nullptr, 0); }

void CXFormatWriter::SegmentEnd() { Chunk(SGUID_XFORMAT_SEGMENTEND, nullptr, 0); }
