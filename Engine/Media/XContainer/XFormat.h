// The byte layout of the X container, the engine's own media container: the chunk kinds,
// the 32-byte chunk header, the fields of every chunk kind, and a writer that lays chunks
// out. Bit-packed packet headers are in XPacketHeader.h; taking chunks from a buffered
// source is CXChunkReader (XChunkReader.h).
//
// Content is a flat sequence of chunks. A chunk starts with a header: the kind GUID (a
// 32-bit, two 16-bit little-endian integers and 8 bytes), the size (int32, header
// included, padding excluded), a check sum (the sum modulo 2^32 of the five 32-bit words
// before it) and the sync words 0xAE4E661F, 0x00000D34. Padding follows every chunk up to
// a multiple of 16 bytes from its start. All integers are little-endian; offsets inside a
// chunk count from its first byte.
//
// The readers below take a chunk as (pointer, size): size is the chunk's size field and
// the caller guarantees that many bytes at the pointer (CXChunkReader locks the padded
// size). Every field is read through CByteReader; every offset, length and count read from
// the chunk is checked against the size before use. They return kXOK or kXMalformed and
// leave the output untouched on failure. Pointers they hand out point into the chunk.
//
// Plain functions and value types: no state, no locking; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Common/VelmoraGeometry.h"

namespace velmora {

// Packets carry the stage protocol's sample flags (kSample..., Engine/API/IVelmoraMedia.h).

// Results shared by all chunk reading.
inline constexpr int kXOK = 0;
inline constexpr int kXMalformed = -1;    // malformed data, or no source
inline constexpr int kXEndOfData = -4;    // the source ended before the unit was complete
inline constexpr int kXNoDataYet = -28;   // not enough bytes buffered yet; nothing was consumed

inline constexpr uint32_t kXSyncWord1 = 0xAE4E661F;
inline constexpr uint32_t kXSyncWord2 = 0x00000D34;
inline constexpr int kXChunkHeaderSize = 32;
inline constexpr int kXChunkAlignment = 16;
// The largest chunk a reader takes (a chunk is locked whole in the source's buffer).
inline constexpr int kXMaxChunkSize = 64 << 20;
// The largest SUPERINDEX or INDEX chunk (262,141 entries); also the bound for a caller
// that fetches an INDEX chunk by the size a SUPERINDEX entry states.
inline constexpr int kXMaxIndexChunkSize = 4 << 20;

// Fixed sizes of the chunk kinds (a shorter chunk is malformed).
inline constexpr int kXHeaderFlagsSize = 36;    // a HEADER below this has no flags field
inline constexpr int kXStreamTypeSize = 120;
inline constexpr int kXPacketSize = 56;         // PACKETEX and PACKET without payload
inline constexpr int kXSuperIndexFixedSize = 48;
inline constexpr int kXIndexFixedSize = 40;
inline constexpr int kXIndexEntrySize = 16;
inline constexpr int kXTimeChunkSize = 40;      // OVERFLOW, SEGMENTSEEK
inline constexpr int kXInfoSize = 56;

// HEADER flags.
inline constexpr uint32_t kXFlagFast = 0x01;
inline constexpr uint32_t kXFlagCompressed = 0x02;     // packets as bit-packed headers
inline constexpr uint32_t kXFlagAbsTime = 0x04;
inline constexpr uint32_t kXFlagManualQuality = 0x08;
inline constexpr uint32_t kXFlagType2 = 0x10;          // second flag coding, no check nibble
inline constexpr uint32_t kXFlagExtended = 0x20;       // absolute times: 14 more high bits
inline constexpr uint32_t kXFlagExtended2 = 0x40;      // absolute times: 19 more high bits

}  // namespace velmora

enum class EXChunkKind : uint8_t {
  Unknown,  // a chunk of a kind this reader does not know (skipped by readers)
  Header,
  StreamType,
  StreamType2,
  SuperIndex,
  SegmentStart,
  PacketEx,
  Packet,
  Index,
  Overflow,
  Info,
  SegmentSeek,
  SegmentEnd,
  CompactPacket,  // not a chunk: a bit-packed packet header and its payload
};

extern const SGUID SGUID_XFORMAT_HEADER;
extern const SGUID SGUID_XFORMAT_STREAMTYPE;
extern const SGUID SGUID_XFORMAT_STREAMTYPE2;
extern const SGUID SGUID_XFORMAT_SUPERINDEX;
extern const SGUID SGUID_XFORMAT_SEGMENTSTART;
extern const SGUID SGUID_XFORMAT_PACKETEX;
extern const SGUID SGUID_XFORMAT_PACKET;
extern const SGUID SGUID_XFORMAT_INDEX;
extern const SGUID SGUID_XFORMAT_OVERFLOW;
extern const SGUID SGUID_XFORMAT_INFO;
extern const SGUID SGUID_XFORMAT_SEGMENTSEEK;
extern const SGUID SGUID_XFORMAT_SEGMENTEND;

// The GUID of a chunk kind (all zero for Unknown and CompactPacket), and the kind of a GUID.
const SGUID& XChunkGUID(EXChunkKind kind);
EXChunkKind XChunkKindOf(const SGUID& guid);
// A lower-case name of the kind ("packetex", "compact", ...), for texts and tests.
const char* XChunkKindName(EXChunkKind kind);

SGUID ReadXGUID(CByteReader& r);
void WriteXGUID(CByteWriter& w, const SGUID& guid);

// size rounded up to a multiple of 16.
inline int64_t XPaddedSize(int64_t size) { return (size + 15) & ~int64_t(15); }
// Milliseconds to engine time, wrapping in 64 bits (no undefined overflow).
inline int64_t XMSToTime(int64_t ms) { return int64_t(uint64_t(ms) * uint64_t(kVelmoraTimeUnitsPerMS)); }

// The chunk header, `SXFormatPacket`.
struct SXFormatPacket {
  SGUID kind;
  int32_t size = 0;
  uint32_t checkSum = 0;
};

// The check sum of the 20 bytes at header: kind GUID and size as five 32-bit words.
uint32_t XChunkCheckSum(const uint8_t* header);
// Reads and checks the header in the first 32 of count bytes. kXMalformed when fewer are
// given, the check sum or a sync word is wrong, or the size is below 32 (a chunk must hold
// its own header, so that every chunk advances a reader) or above kXMaxChunkSize.
int ReadXChunkHeader(const uint8_t* bytes, size_t count, SXFormatPacket* out);

// HEADER: the flags, 0 when the size is below 36.
uint32_t ReadXHeaderFlags(const uint8_t* chunk, int32_t size);

// STREAMTYPE and STREAMTYPE2: stream number, packet header, bitrate and the media-type
// image. The packet header and format block must lie inside the chunk (a length of 0
// means none, whatever its offset).
struct SXStreamType {
  uint32_t stream = 0;
  const uint8_t* packetHeader = nullptr;
  int32_t packetHeaderSize = 0;
  int32_t bitrate = 0;  // bits per second; 0 or less: unknown
  SGUID majorType;
  SGUID subType;
  int32_t fixedSizeSamples = 0;
  int32_t temporalCompression = 0;
  uint32_t sampleSize = 0;
  SGUID formatType;
  const uint8_t* format = nullptr;
  uint32_t formatSize = 0;
};
int ReadXStreamType(const uint8_t* chunk, int32_t size, SXStreamType* out);

// A packet in the one in-memory form all three packet forms take.
enum class EXTimeCoding : uint8_t { None, Absolute, Delta };
struct SXPacket {
  EXChunkKind form = EXChunkKind::PacketEx;  // PacketEx, Packet or CompactPacket
  uint32_t stream = 0;
  uint32_t flags = 0;
  int64_t time = 0;  // engine time; 0 when flags has kSampleNoTime
  const uint8_t* payload = nullptr;
  int32_t payloadSize = 0;
  int32_t payloadOffset = 0;  // from the first byte of the unit
  int32_t span = 0;           // bytes the unit occupies in the stream
  // Bit-packed packets only.
  int32_t headerLength = 0;
  EXTimeCoding coding = EXTimeCoding::None;
  int64_t absoluteMS = 0;  // the millisecond time of an absolute coding
};
// PACKETEX: size at least 56, the payload inside the chunk; span is the padded size.
int ReadXPacketEx(const uint8_t* chunk, int32_t size, SXPacket* out);
// PACKET: as PACKETEX, with the time in signed milliseconds; a reader advances by 56 plus
// the payload size rounded up to 16, so 56 + payload must not exceed the size.
int ReadXPacket(const uint8_t* chunk, int32_t size, SXPacket* out);

// SUPERINDEX and INDEX entries share one 16-byte layout: byte offset of a chunk from the
// start of the content, time in ms, and a value (the INDEX chunk's size in a SUPERINDEX;
// passed to the caller of a seek in an INDEX).
struct SXIndexEntry {
  int64_t offset = 0;
  int32_t time = 0;
  int32_t value = 0;
};
struct SXFormatSuperIndex {
  int64_t duration = 0;  // engine time
  int32_t count = 0;
  const uint8_t* entries = nullptr;
};
struct SXFormatIndex {
  int32_t count = 0;
  int32_t number = 0;  // position of this sub-index in the SUPERINDEX's list
  const uint8_t* entries = nullptr;
};
// The counts must be 0 or more and fit the chunk: count <= (size - fixed part) / 16; the
// chunk must not exceed kXMaxIndexChunkSize.
int ReadXSuperIndex(const uint8_t* chunk, int32_t size, SXFormatSuperIndex* out);
int ReadXIndex(const uint8_t* chunk, int32_t size, SXFormatIndex* out);
// Entry i of a list that ReadXSuperIndex or ReadXIndex checked.
SXIndexEntry ReadXIndexEntry(const uint8_t* entries, int32_t i);

// OVERFLOW and SEGMENTSEEK: the int64 engine time at offset 32.
int ReadXTimeChunk(const uint8_t* chunk, int32_t size, int64_t* out);
// INFO: the sender's three running totals.
struct SXInfo {
  int64_t a = 0;
  int64_t b = 0;
  int64_t c = 0;
};
int ReadXInfo(const uint8_t* chunk, int32_t size, SXInfo* out);

struct SXCompactHeader;

// Lays chunks out, each with its header and zero padding, into a byte buffer it owns.
// Used by muxers and by tests; the bytes are exactly those a reader expects.
class CXFormatWriter {
 public:
  // A chunk of the given kind with body after the header. A body that would make the
  // chunk larger than kXMaxChunkSize is not written (false).
  bool Chunk(const SGUID& kind, const void* body, size_t bodySize);
  // HEADER with the flags field (36 bytes), or of size 32 without it.
  void Header(uint32_t flags);
  void HeaderWithoutFlags();
  // STREAMTYPE (or STREAMTYPE2 when second): the packet header and the format block of t
  // are copied behind the fixed part, and their offsets written.
  bool StreamType(const SXStreamType& t, bool second = false);
  bool SuperIndex(int64_t duration, const SXIndexEntry* entries, int32_t count);
  bool Index(int32_t number, const SXIndexEntry* entries, int32_t count);
  bool PacketEx(uint32_t stream, uint32_t flags, int64_t time, const void* payload, int32_t size);
  bool Packet(uint32_t stream, int32_t timeMS, uint32_t flags, const void* payload, int32_t size);
  // A bit-packed packet (no padding); false when the header cannot be coded (see
  // WriteXCompactHeader) or payloadSize is wrong.
  bool Compact(uint32_t headerFlags, const SXCompactHeader& header, const void* payload);
  void Overflow(int64_t offset);
  void SegmentSeek(int64_t time);
  void Info(const SXInfo& info);
  void SegmentStart();
  void SegmentEnd();

  const uint8_t* Data() const { return m_out.Data(); }
  size_t Size() const { return m_out.Size(); }
  CByteWriter& Bytes() { return m_out; }

 private:
  void Begin(const SGUID& kind, int32_t size);
  bool PacketChunk(const SGUID& kind, uint32_t stream, const void* payload, int32_t size, uint32_t word44,
                   uint64_t tail48);
  void Pad(size_t start);

  CByteWriter m_out;
};
