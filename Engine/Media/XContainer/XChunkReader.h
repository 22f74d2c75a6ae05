// Takes X-container units from a buffered source that lends its bytes in place
// (IVelmoraSourceStreamParsing): whole chunks (LockChunk, SkipChunk) for the header phase
// and for callers that copy chunks on, and, in the data phase, packets in all three forms
// (LockUnit, ConsumeUnit).
//
// A unit is locked in the source's buffer, 4-byte aligned, and read in place; its bytes
// stay valid until the next lock, Unlock, skip or consume. Nothing is consumed before
// SkipChunk or ConsumeUnit: a lack of data leaves the source's read point where it was, so
// the same unit is read again once more has arrived. There is no resynchronisation: a
// malformed unit is reported, never scanned past.
//
// Results: kXOK (0); kXMalformed (-1) malformed data, a failing source or none;
// kXEndOfData (-4) the source ended before the unit was complete; kXNoDataYet (-28) not
// enough bytes buffered yet (also for a lock the source answers with 14, partial, while
// the source has not ended; once it has, such a lock gives -4); the source's own code
// when it failed with a network code (-71 .. -60: it gave up, the data is not bad).
//
// Compact packets and time: an absolute time is the packet's own; a delta time is added
// to the time reference, the millisecond time of the last absolute packet its owner
// accepted (SetTimeReference). Without a reference the packet gets the flags 0x1 and 0x8
// and the time 0. The reader never sets the reference itself: its owner decides which
// packets count (a splitter takes only the ones it delivers) and clears it at a new
// segment.
//
// The reader holds a reference to its source. No locking: one thread at a time (its
// owner's lock).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Media/XContainer/XFormat.h"

// One unit as the reader took it.
struct SXUnit {
  EXChunkKind kind = EXChunkKind::Unknown;  // CompactPacket for a bit-packed packet
  SGUID guid;                              // the chunk's kind GUID (zero for compact)
  const uint8_t* data = nullptr;           // the unit's first byte
  int32_t size = 0;                        // chunk size field, or compact header + payload
  int32_t span = 0;                        // bytes the unit occupies in the stream
  SXPacket packet;                         // the three packet forms only
};

class CXChunkReader {
 public:
  CXChunkReader() = default;
  ~CXChunkReader();
  CXChunkReader(const CXChunkReader&) = delete;
  CXChunkReader& operator=(const CXChunkReader&) = delete;

  // Releases any lock on the previous source and forgets the unit taken.
  void SetSource(IVelmoraSourceStreamParsing* source);
  IVelmoraSourceStreamParsing* GetSource() const { return m_source; }

  // One whole chunk, locked with its padding. kXMalformed for a wrong check sum or sync
  // word and for sizes below 32 or above kXMaxChunkSize.
  int LockChunk();
  // Releases the lock and skips the unit taken last (a chunk's padded size); -1 when none
  // was taken or the source skips fewer bytes. ConsumeUnit is the same operation.
  int SkipChunk() { return ConsumeUnit(); }
  // Releases the lock held on the source, if any; the unit stays known for a skip.
  void Unlock();

  // The next unit of the data phase, locked. With HEADER flag 0x02 a bit-packed packet is
  // tried first and an ordinary chunk taken at the same place when none stands there.
  // PACKETEX, PACKET and bit-packed units come with unit->packet filled; a malformed
  // packet gives -1. The unit spans a PACKET's 56 + payload rounded up to 16.
  int LockUnit(uint32_t headerFlags, SXUnit* unit);
  int ConsumeUnit();

  // The unit taken last (its bytes valid while locked).
  const SXUnit& Unit() const { return m_unit; }

  void SetTimeReference(int64_t ms) {
    m_referenceMS = ms;
    m_hasReference = true;
  }
  void ClearTimeReference() { m_hasReference = false; }
  bool HasTimeReference() const { return m_hasReference; }

 private:
  int LockBytes(int64_t count, int mask, const uint8_t** bytes);
  int Shortage(int64_t needed);
  // kXOK with *taken false when no bit-packed header stands at the read point.
  int LockCompact(uint32_t headerFlags, bool* taken);

  Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>> m_source;
  bool m_locked = false;
  bool m_haveUnit = false;
  SXUnit m_unit;
  int64_t m_referenceMS = 0;
  bool m_hasReference = false;
};
