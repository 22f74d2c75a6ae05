// CZFileContext: one member of an open archive (CZArcContext), read at any position.
//
// Stored members are read straight from the archive. Deflated members are inflated with
// the member's own zlib service (raw deflate) from their start, in order:
//   - a member of at most kZipMemberCacheLimit bytes keeps everything inflated so far in
//     memory, so reading again and positioning anywhere before the furthest byte read
//     costs no inflation, and reading further continues the same inflation;
//   - a larger member is read through without a cache: positioning backwards starts the
//     inflation again from the member's start, positioning forwards inflates and drops
//     the bytes in between.
// The CRC-32 of the member is checked when its last byte has been produced in order
// (for stored members: when it was read in order from its start).
//
// Damaged data is a read error, never a shorter member: a local header that cannot be
// read, data that ends before the member's size, inflation errors and a CRC mismatch
// make the read that meets them, and every later one, answer kStreamReadError.
//
// Not locked: a member context is used by one source (CZipSource) under its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IZLibServer.h"
#include "Engine/Plugins/Zip/ZArcContext.h"

namespace velmora {
// The largest deflated member whose inflated bytes are kept in memory.
inline constexpr int64_t kZipMemberCacheLimit = 64 << 20;
}  // namespace velmora

class CZFileContext : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  // Compressed bytes read from the archive at a time.
  static constexpr int kInputStep = 16384;
  // Largest step by which the cache of a member grows (bytes are inflated into it).
  static constexpr int kCacheStep = 1 << 20;

  CZFileContext();
  ~CZFileContext() override;

  // Binds the member and reads its local header. 0; kStreamReadError when the header
  // cannot be read (the member then fails every read that is not empty).
  int SetSourceStream(CZArcContext* archive, const ZRootEntry& entry);
  // 0; -1 (position unchanged) for a position outside 0..size.
  int SetPosition(int64_t position);
  int64_t GetPosition() const { return m_position; }
  int64_t GetSize() const { return m_entry.uncompressedSize; }
  const ZRootEntry& GetEntry() const { return m_entry; }
  // Reads up to n bytes at the position and advances it: the count (0 at the end), or
  // kStreamReadError.
  int Read(void* buffer, int n);
  // Moves the position forward by up to n bytes as a read would: the count, or
  // kStreamReadError.
  int Skip(int n);
  // True once the member's data proved damaged.
  bool IsDamaged() const { return m_damaged; }
  // Changes the largest member size that is cached (before the first read).
  void SetCacheLimit(int64_t bytes) { m_cacheLimit = bytes; }

 private:
  int ReadStored(uint8_t* buffer, int n);
  int ReadCached(uint8_t* buffer, int n);
  int ReadThrough(uint8_t* buffer, int n);
  // Starts (or starts again) the inflation at the member's start.
  bool StartInflation();
  // Inflates n more bytes of the current run into out: the count produced (n unless the
  // data proved damaged, which it records).
  int InflateMore(uint8_t* out, int n);
  // Adds bytes produced in order to the running CRC; checks it at the member's end.
  void CheckInOrder(const uint8_t* bytes, int n);
  int Damaged();

  VZArcContext m_archive;
  Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> m_zlib;
  ZRootEntry m_entry;
  int64_t m_dataStart = -1;  // the member's data in the archive; -1 when unreadable
  int64_t m_position = 0;
  bool m_damaged = false;
  int64_t m_cacheLimit = velmora::kZipMemberCacheLimit;
  // Inflation: the run in progress, compressed bytes consumed, bytes produced.
  bool m_inflating = false;
  int64_t m_consumed = 0;
  int64_t m_produced = 0;
  std::vector<uint8_t> m_input;
  // Bytes 0 .. size()-1 of a cached member (everything produced so far).
  std::vector<uint8_t> m_cache;
  // The running CRC covers bytes 0 .. m_crcPosition-1.
  uint32_t m_crc = 0;
  int64_t m_crcPosition = 0;
};
typedef Var<CZFileContext, CVIDTemplate<GID_IEmptyInterface>> VZFileContext;
