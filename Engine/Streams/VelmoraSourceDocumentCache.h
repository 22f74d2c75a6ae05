// CVelmoraSourceDocumentCache: the document block cache (module
// "VelmoraSourceDocumentCache", IVelmoraSourceDocumentCache id 195, also answering 1,
// 186, 190, 188 and 206; IVelmoraSourceStreamParsing 189/205, IVelmoraURLInfo 283,
// IVelmoraCancelAction and IVelmoraPlayStateControl on facets of their own). The splitter
// manager puts it between a seekable source (a local file, an HTTP resource) and a
// demultiplexer that jumps around in it.
//
// The source is cut into fixed blocks (64 KiB by default, numbered by shifts when the
// size is a power of two); the store keeps the most recently used ones (8 by default,
// and the one just loaded until the next load: an ISmartCache evicting by access time
// into a recycle array whose elements and memory serve the next loads). Reads, block
// reads and parser locks are served from the store; a missing part of a block is loaded
// by one positioned read of the source: its ReadBlock when it is a document, else a seek
// and reads under the source lock. A block holds only what was really read: a read that
// comes back short never presents other bytes as the document's, and a block of which
// only a first part came is kept as such and read on from its end when more is needed.
//
// Waiting: ReadBlock and LockBuffer wait for all their bytes; ReadData waits for its
// first byte only and then takes what the source has at the moment (a short read), so a
// reader sees everything that has arrived before a source that stalls. A wait ends when
// the bytes come, when the source fails (its code is the answer, also after some bytes
// of the block came: a network source's own time-out, the HTTP source's 60 s, ends a
// stall), after kDocumentCachePatience without a byte (-1), at CancelAction (every read
// from then on fails with -6 at once, also one whose source failed under the cancel, and
// the source is cancelled too) and while reads are held (play state 6, a new segment, or
// 0, stopped: reads fail with -6 at once until play state 2, 5 or 7 lets them go on, so
// that neither a seek nor a stop waits for a read of the position it leaves).
//
// A source read forward only (an HTTP server that takes no ranges, seeking type 1, with a
// length) is made one that seeks as a network source does (type 3): what the store holds
// is served from it, a place ahead of the source is reached by reading on, every block on
// the way stored (at most the store's size ahead: the blocks before would be gone), and a
// place behind the source that the store no longer holds, or one farther ahead, fails the
// read with -60 (kSourceNetworkNoRanges), at once.
//
// A network source stands at one place at a time. A reader that needs another place while
// the answer for the block that another reader thread reads (or the block the read-ahead
// loads ahead of it) is still arriving first reads that block to its end and then moves
// the source: each place is asked for once, and no answer a reader will need is dropped
// half-way (two streams of a file read from two far places of it, by turns, block by
// block). A thread that moves on from its own place moves the source at once. A hold (a
// seek, a stop) forgets the places read.
//
// Read-ahead: with the flag set, the first block miss more than 5 s after the source
// was attached starts the thread "DocumentCache". Every 250 ms it refreshes the length
// (a source that answers none at the moment, between two answers of a network source,
// leaves it as it was) and, when the expected block (the last one read or announced)
// and at least two blocks before it are all present (a run of m >= 3, counted up to
// half the block count), loads whole groups of 2^group-shift blocks up to m blocks
// ahead, taking what the source has and never waiting for more. A reader jumping around
// causes no read-ahead. A slow source is asked for each range once: the thread stops at the first
// block that did not come whole (the next tick reads on from its end), and never moves
// the source away from an answer still arriving (a network source would drop it and
// ask anew).
//
// Locks: reads (ReadData, SkipData, ReadBlock, LockBuffer) are one at a time under the
// read lock, but for a block read whose bytes the store holds: it is served at once. The object's recursive mutex guards the fields and the store's elements
// while bytes are copied out of them; it is never held across a source read, so the
// queries (length, position, seeking type, parameters, size, URL) never wait for the
// network or the disk. Loads run under the source lock alone; a block is loaded by the
// reader or the thread, never both at once (the thread skips the reader's, the reader
// waits for the thread's). Order: read lock, object mutex, source lock. The read-ahead
// thread takes the mutex only for its snapshot, to take an element and to store the
// length. Any thread may call. The thread is stopped
// (and woken from its pause) before anything else goes when the cache is destroyed.
//
// Results: 0; -1 no source, a position or range outside the document, a block that
// cannot be read, a source silent for kDocumentCachePatience, a second lock; the
// source's own failure code when a read of it fails; -60 a place a source read forward
// only cannot reach; -4 a read at the end (with a count
// of 0); -6 cancelled or held; -13 bad parameters of SetCacheParams or a lock mask
// outside 0..65,535.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"  // play states (the hold during a seek)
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
// A source that delivers no byte for this long (100-ns units) while a reader waits has
// stalled: longer than the network sources' own limits, so that theirs ends a wait.
inline constexpr int64_t kDocumentCachePatience = 900000000;  // 90 s
// The reader threads whose place (the block each read last) the cache keeps in mind.
inline constexpr int kDocumentCachePlaces = 4;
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
  std::atomic<int> m_valid{0};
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
    : public CImplements6<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>,
                          IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>, IVelmoraURLInfo,
                          CVIDTemplate<GID_IVelmoraURLInfo>, IVelmoraCancelAction,
                          CVIDTemplate<GID_IVelmoraCancelAction>, IVelmoraPlayStateControl,
                          CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject>,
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
  // Every read from now on fails with -6, a waiting one at once; the source is cancelled.
  int CancelAction() override;
  // 6 and 0 hold reads (they fail with -6 at once, a waiting one too); 2, 5 and 7 let
  // them go on; other states change nothing. 0. GetPlayState: 6 while held, else 2.
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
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
    int count = 0;
    int64_t length = 0;
    bool forwardOnly = false;
  };

  static int64_t BlockOf(int64_t position, int blockSize, int shift) {
    return shift >= 0 ? position >> shift : position / blockSize;
  }
  static int64_t StartOf(int64_t block, int blockSize, int shift) {
    return shift >= 0 ? block << shift : block * blockSize;
  }
  SLoad SnapshotLocked();
  // Reads n bytes at position into dst through the store (reader, read lock held): all
  // of them (wholly), or at least the first and then what the source has at the moment.
  // The count, or a negative code when not even the bytes waited for came.
  int ReadRange(unsigned char* dst, int n, int64_t position, bool wholly);
  // Copies what the store holds of block from offset (at most n bytes) into dst; the
  // count (object mutex held).
  int CopyCachedLocked(const SLoad& c, int64_t block, int offset, unsigned char* dst, int n);
  // Copies n bytes at position when the store holds all of them (no read lock, no load).
  bool CopyHeld(unsigned char* dst, int n, int64_t position);
  // Loads the block, or reads on from the end of the first part of it the store has,
  // up to `needed` bytes of it at least when they come before the source pauses, and
  // waiting for `waitFor` of them (0: not at all). The block's valid count after, or a
  // negative code when the source failed (or the read was stopped) before the bytes
  // waited for (what came before is kept).
  int LoadBlock(const SLoad& c, int64_t block, int needed, int waitFor, CElement* key, bool fromThread);
  // Reads up to n bytes at position from the source, waiting until waitFor of them came
  // (the source's pauses past that end the read); the count, or a negative code when the
  // source failed (or the read was stopped) before a byte; *failure is that code when it
  // came after some bytes (else 0). Without mayMove it reads nothing (0) when that takes
  // the source away from an answer still arriving elsewhere.
  int PositionedRead(const SLoad& c, unsigned char* dst, int n, int64_t position, int waitFor, bool mayMove,
                     int* failure);
  // The store's element of the block (object mutex held), or null.
  CElement* FindLocked(const SLoad& c, int64_t block);
  // How many bytes of the block the store holds (object mutex held).
  int HeldLocked(const SLoad& c, int64_t block);
  // Notes that the calling thread read from the block: its place (object mutex held).
  void NoteReadLocked(int64_t block);
  // Whether another reader thread than the caller will read from the block: it is its
  // place, or lies ahead of it within the read-ahead's reach (object mutex held).
  bool NeededLocked(int64_t block, int count) const;
  // A source read forward only: reads on from where it stands, storing what it reads, until
  // it stands at the first byte of the block that the store does not hold. 0, or the code
  // (-60 when that place lies behind it or farther ahead than the store holds).
  int ReachForward(const SLoad& c, int64_t block);
  // Before the reader moves the source to the block: an answer still arriving for another
  // block that a reader needs is read to that block's end. 0, or a stop's code.
  int FinishNeededAnswer(const SLoad& c, int64_t block);
  // The reason reads must stop now (0: none).
  int StopCode() const;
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
  bool m_forwardOnly = false;  // the source reads forward only (see above)
  struct SPlace {
    std::thread::id reader;  // none: a free slot
    int64_t block = -1;
  };
  SPlace m_places[velmora::kDocumentCachePlaces];  // the newest first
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
  CCriticalSection m_readLock;
  CCriticalSection m_sourceLock;
  // The source's last read stopped before its bytes were all in, neither at the end nor
  // failed: the rest of that answer is on its way (the source lock guards it).
  bool m_sourceArriving = false;
  std::atomic<bool> m_cancelled{false};
  std::atomic<bool> m_held{false};
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> m_sleep;
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> m_thread;
  std::atomic<bool> m_stopping{false};
  // The block the reader and the read-ahead thread are loading (-1: none).
  std::atomic<int64_t> m_readerLoading{-1};
  std::atomic<int64_t> m_threadLoading{-1};
};
