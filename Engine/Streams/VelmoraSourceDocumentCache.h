// CVelmoraSourceDocumentCache: the document block cache (module
// "VelmoraSourceDocumentCache", IVelmoraSourceDocumentCache id 195, also answering 1,
// 186, 190, 188 and 206; IVelmoraSourceStreamParsing 189/205, IVelmoraURLInfo 283 on
// facets of their own). The splitter manager puts it between a seekable source (a
// local file, an HTTP resource) and a demultiplexer that jumps around in it.
//
// The source is cut into fixed blocks (64 KiB by default, numbered by shifts when the
// size is a power of two); the store keeps the most recently used ones (8 by default,
// and the one just loaded until the next load: an ISmartCache evicting by access time
// into a recycle array whose elements and memory serve the next loads). Reads, block reads and parser locks are
// served from the store; a block is loaded on a miss by one positioned read of the
// source: its ReadBlock when it is a document, else a seek and reads under the source
// lock. A block holds only what was really read: a read that comes back short never
// presents other bytes as the document's, and a reader whose bytes are missing fails
// with -1 (nothing is cached; the next read tries again).
//
// Read-ahead: with the flag set, the first block miss more than 5 s after the source
// was attached starts the thread "DocumentCache". Every 250 ms it refreshes the length
// and, when the expected block (the last one read or announced) and at least two
// blocks before it are all present (a run of m >= 3, counted up to half the block
// count), loads whole groups of 2^group-shift blocks up to m blocks ahead. A reader
// jumping around causes no read-ahead.
//
// Locks: the object's recursive mutex is held through every public operation, the
// loads it causes included; the thread holds it only for its snapshot, to take an
// element and to store the length, and loads under the source lock alone (order: cache
// mutex, then source lock). Any thread may call. The thread is stopped (and woken from
// its pause) before anything else goes when the cache is destroyed.
//
// Results: 0; -1 no source, a position or range outside the document, a block that
// cannot be read, a second lock; -4 a read at the end (with a count of 0); -13 bad
// parameters of SetCacheParams or a lock mask outside 0..65,535.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kDocumentCacheDefaultCount = 8;
inline constexpr int kDocumentCacheDefaultBlock = 65536;
inline constexpr int kDocumentCacheMaxCount = 65536;
inline constexpr int64_t kDocumentCacheMaxBytes = int64_t(1) << 30;
inline constexpr int kDocumentCacheMaxGroupShift = 16;
// The read-ahead thread starts on a miss once the source has been attached this long.
inline constexpr int64_t kDocumentCacheReadAheadDelay = 50000001;
inline constexpr int kDocumentCacheTickMs = 250;
}  // namespace velmora

// One cached block: its number, the block size it was loaded with, its bytes and how
// many of them were really read.
class CVelmoraSourceDocumentCacheElement
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  static CVelmoraSourceDocumentCacheElement* From(IVelmoraObject* o) {
    return static_cast<CVelmoraSourceDocumentCacheElement*>(VelmoraFromObject<IEmptyInterface>(o));
  }
  IVelmoraObject* Root() { return VelmoraToObject(static_cast<IEmptyInterface*>(this)); }
  // Room for n bytes (the old bytes are not kept); false when refused.
  bool Reserve(int n);

  // Read by the read-ahead thread while it looks over the store, which can still list
  // an element a reader has taken back from the recycle list and is filling.
  std::atomic<int64_t> m_block{-1};
  std::atomic<int> m_blockSize{0};
  int m_valid = 0;
  std::unique_ptr<unsigned char[]> m_data;
  int m_capacity = 0;
};

// Orders elements by block number.
class CVelmoraSourceDocumentCacheEQComparator
    : public CImplements1<IVelmoraComparator, CVIDTemplate<GID_IVelmoraComparator>, CSimpleVelmoraObject> {
 public:
  int Compare(PVelmoraObject a, PVelmoraObject b) override;
};

class CVelmoraSourceDocumentCache
    : public CImplements4<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>,
                          IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>, IVelmoraURLInfo,
                          CVIDTemplate<GID_IVelmoraURLInfo>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject>,
      public IVelmoraSimpleThreadCallback {
 public:
  CVelmoraSourceDocumentCache();
  ~CVelmoraSourceDocumentCache() override;

  // Reader family
  int ReadData(void* buffer, int size, int* read) override;
  int GetCurrentMaxDistance() override;
  int GetAbsoluteMaxDistance() override { return velmora::kStreamNoLimit; }
  int SetPositionBack(int bytes) override;
  int MarkPosition() override;
  int GetMarkDistance() override;
  int ReadBlock(void* buffer, int size, int64_t position) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t position) override;
  int64_t GetBinPosition() override;
  // Parsing reader
  int GetSeekingType() override;
  int SkipData(int size, int* skipped) override { return ReadData(nullptr, size, skipped); }
  int GetMaxLockBufferSize() override;
  bool IsEOF(int bytes) override;
  int LockBuffer(int size, int* locked, const void** pointer, int mask) override;
  int UnlockBuffer() override;
  int64_t GetAbsolutePosition() override { return GetBinPosition(); }
  // The cache's own
  int ClearCache() override;
  int SetCacheParams(int count, int size, bool readAhead, int groupShift) override;
  int GetCacheParams(int* count, int* size, bool* readAhead, int* groupShift) override;
  int GetCacheSize() override;
  int NotifyExpectance(int64_t position, int size) override;
  int SetSourceStream(IVelmoraSourceStream* source) override;
  VUString GetURLInfo() override;
  // The read-ahead thread
  int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) override;

  const char* GetModuleName() override { return "VelmoraSourceDocumentCache"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSourceDocumentCache; }

 private:
  typedef CVelmoraSourceDocumentCacheElement CElement;
  typedef Var<CElement> VElement;
  typedef Var<ISmartCache, CVIDTemplate<GID_ISmartCache>> VSmartCache;

  // What a load needs, taken under the mutex (the thread works from a copy).
  struct SLoad {
    VSmartCache store;
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source;
    Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> seek;
    Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> document;
    int blockSize = 0;
    int shift = -1;
    int64_t length = 0;
  };

  static int64_t BlockOf(int64_t position, int blockSize, int shift) {
    return shift >= 0 ? position >> shift : position / blockSize;
  }
  static int64_t StartOf(int64_t block, int blockSize, int shift) {
    return shift >= 0 ? block << shift : block * blockSize;
  }
  SLoad SnapshotLocked();
  // The block with at least `needed` valid bytes, from the store or loaded (null when it
  // cannot be read). The reader calls it holding the mutex, the thread without.
  VElement LoadBlock(const SLoad& c, int64_t block, int needed, CElement* key, bool fromThread);
  // Reads n bytes at position from the source; the count really read, or a negative code.
  int PositionedRead(const SLoad& c, unsigned char* dst, int n, int64_t position);
  void StartReadAheadLocked();
  int ClearCacheLocked();

  int m_count = velmora::kDocumentCacheDefaultCount;
  bool m_readAhead = false;
  int m_shift = 16;
  int m_blockSize = velmora::kDocumentCacheDefaultBlock;
  int m_groupShift = 1;
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_timer;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> m_sourceSeek;
  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> m_sourceDocument;
  int m_seekingType = 0;
  int64_t m_position = 0;
  int64_t m_mark = 0;
  int64_t m_length = 0;
  int64_t m_expected = 0;
  int64_t m_lastRefresh = 0;
  VSmartCache m_store;
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> m_recycle;
  Var<CVelmoraSourceDocumentCacheEQComparator> m_comparator;
  VElement m_readerKey;
  VElement m_threadKey;
  std::vector<unsigned char> m_lockArea;  // not empty while a lock is outstanding
  std::vector<unsigned char> m_presence;  // the thread's
  CCriticalSection m_sourceLock;
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  std::atomic<bool> m_stopping{false};
};
