// Inside the Matroska parser: the open-file record, element ids, the EBML primitive
// readers, growing tables and the error mechanism. Not for use outside mtlib.
//
// Errors: errorjmp formats the message into the file's error text (127 characters at
// most), sets the error flag and throws CMkvError. Every mkv_* function that can meet an
// error catches it (a "recovery point"); an inner recovery point is a nested try. Memory
// that a parse step holds while it may throw is owned by CMkvBlock guards or by the file
// (freed by mkv_Close), so an unwinding error leaks nothing.
#pragma once

#include <cstdint>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaParser.h"

namespace mtlib {

// Element ids, kept with their length-marker bits.
enum : uint32_t {
  kIdEBML = 0x1A45DFA3,
  kIdEBMLVersion = 0x4286,
  kIdEBMLReadVersion = 0x42F7,
  kIdEBMLMaxIDLength = 0x42F2,
  kIdEBMLMaxSizeLength = 0x42F3,
  kIdDocType = 0x4282,
  kIdDocTypeVersion = 0x4287,
  kIdDocTypeReadVersion = 0x4285,
  kIdSegment = 0x18538067,
  kIdSeekHead = 0x114D9B74,
  kIdSeek = 0x4DBB,
  kIdSeekID = 0x53AB,
  kIdSeekPosition = 0x53AC,
  kIdSegmentInfo = 0x1549A966,
  kIdTracks = 0x1654AE6B,
  kIdCues = 0x1C53BB6B,
  kIdChapters = 0x1043A770,
  kIdTags = 0x1254C367,
  kIdAttachments = 0x1941A469,
  kIdCluster = 0x1F43B675,
  kIdTimecode = 0xE7,
  kIdClusterPosition = 0xA7,
  kIdPrevSize = 0xAB,
  kIdSilentTracks = 0x5854,
  kIdSilentTrackNumber = 0x58D7,
  kIdBlockGroup = 0xA0,
  kIdBlock = 0xA1,
  kIdSimpleBlock = 0xA3,
  kIdBlockDuration = 0x9B,
  kIdReferenceBlock = 0xFB,
  kIdBlockAdditions = 0x75A1,
  kIdBlockMore = 0xA6,
  kIdBlockAddID = 0xEE,
  kIdBlockAdditional = 0xA5,
  kIdTrackEntry = 0xAE,
  kIdEncryptedBlock = 0xAF,
  kIdVoid = 0xEC,
  kIdCRC32 = 0xBF,
};

// Parsed-element flags (MatroskaFile::seen).
enum : uint32_t {
  kSeenSegmentInfo = 0x01,
  kSeenFirstCluster = 0x02,
  kSeenTracks = 0x04,
  kSeenCues = 0x08,
  kSeenAttachments = 0x10,
  kSeenChapters = 0x20,
  kSeenTags = 0x40,
};

inline constexpr unsigned kMaxTracks = 32;
inline constexpr int kErrorTextSize = 128;
// The unknown size and the end of an unknown-size segment.
inline constexpr uint64_t kUnknownTop = ~uint64_t(0);
// The largest table ArrayAlloc grows (count x element size), in bytes.
inline constexpr uint64_t kMaxTableBytes = uint64_t(64) << 20;
// Texts are read into buffers of at most this size (1023 characters kept).
inline constexpr uint32_t kMaxTextBuffer = 1024;

// Thrown by errorjmp; the text is in the file.
struct CMkvError {};

// One frame waiting in a track's queue.
struct QueueEntry {
  QueueEntry* next;
  uint32_t Length;
  int64_t Start;
  int64_t End;
  uint64_t Position;
  uint32_t Ref;
  uint32_t flags;
};

struct Queue {
  QueueEntry* head;
  QueueEntry* tail;
};

// Queue entries come from chunks of this many.
inline constexpr uint32_t kQueueChunkEntries = 512;

struct Cue {
  int64_t Time;       // ns from the first block (after the fix-up)
  uint64_t Position;  // cluster position, relative to the segment's data
  uint64_t Block;
  uint8_t Track;
};

}  // namespace mtlib

// The open file. One zero-filled block from io->Malloc; trivially copyable so that a
// zero fill is its initial state.
struct MatroskaFile {
  unsigned int flags;  // open flags (kMkvAvoidSeeks)
  bool failed;         // set when an error is raised
  char errmsg[mtlib::kErrorTextSize];
  InputStream* io;

  uint64_t pSegment;     // start of the segment's data
  uint64_t pSegmentTop;  // its end, kUnknownTop when unknown
  uint64_t pSeekHead;    // positions, 0 = unknown
  uint64_t pSegmentInfo;
  uint64_t pCluster;
  uint64_t pTracks;
  uint64_t pCues;
  uint64_t pAttachments;
  uint64_t pChapters;
  uint64_t pTags;
  uint32_t seen;

  int64_t firstTimecode;  // segment timecode units: zero of all times
  SegmentInfo Seg;

  TrackInfo** Tracks;
  uint32_t nTracks, nTracksSize;

  mtlib::Queue* Queues;  // one per track once opened
  uint32_t trackMask;
  uint64_t readPosition;
  int64_t tcCluster;  // current cluster timecode
  // The end of the cluster being read (0 before the first, and after a seek until the
  // next cluster is entered), and whether its Timecode was read: what damage is told by
  // and where a block may be found again after it.
  uint64_t clusterEnd;
  bool clusterTimecodeRead;
  // The last search for a cluster after damage: from where, and the cluster found (or
  // the segment's end), so that damage after damage in one cluster scans the rest once.
  uint64_t resyncScanFrom, resyncScanFound;
  bool resyncScanned;

  mtlib::Cue* Cues;
  uint32_t nCues, nCuesSize;

  Chapter* Chapters;
  uint32_t nChapters, nChaptersSize;
  Tag* Tags;
  uint32_t nTags, nTagsSize;
  Attachment* Attachments;
  uint32_t nAttachments, nAttachmentsSize;

  mtlib::QueueEntry* QFreeList;
  void** QBlocks;
  uint32_t nQBlocks, nQBlocksSize;
};

namespace mtlib {

// ---- Error mechanism ----
[[noreturn]] void errorjmp(MatroskaFile* mf, const char* fmt, ...) __attribute__((format(printf, 2, 3)));

// ---- Memory through the callbacks ----
void* AllocOrNull(MatroskaFile* mf, uint64_t size);
void FreeBlock(MatroskaFile* mf, void* p);
// Makes room for one more element (doubling the capacity, from 0 to 1) and returns the
// new element; count grows by one. "Out of memory in ArrayAlloc" when the reallocation
// fails or the table would pass kMaxTableBytes.
void* ArrayAlloc(MatroskaFile* mf, void** table, uint32_t* count, uint32_t* capacity, uint32_t elementSize);
// Shrinks a table to its count.
void ArrayReleaseMemory(MatroskaFile* mf, void** table, uint32_t count, uint32_t* capacity, uint32_t elementSize);

template <class T>
T* ArrayAppend(MatroskaFile* mf, T** table, uint32_t* count, uint32_t* capacity) {
  return static_cast<T*>(ArrayAlloc(mf, reinterpret_cast<void**>(table), count, capacity, uint32_t(sizeof(T))));
}

// A block from the callbacks freed on scope exit unless released.
class CMkvBlock {
 public:
  explicit CMkvBlock(MatroskaFile* mf, void* p = nullptr) : m_mf(mf), m_p(p) {}
  ~CMkvBlock() { FreeBlock(m_mf, m_p); }
  CMkvBlock(const CMkvBlock&) = delete;
  CMkvBlock& operator=(const CMkvBlock&) = delete;
  void reset(void* p) {
    FreeBlock(m_mf, m_p);
    m_p = p;
  }
  void* get() const { return m_p; }
  void* release() {
    void* p = m_p;
    m_p = nullptr;
    return p;
  }

 private:
  MatroskaFile* m_mf;
  void* m_p;
};

// ---- Fixed point ----
// value x scale with the fraction dropped; the sign is kept. Saturates at the int64 range.
int64_t mul3(MKFLOAT scale, int64_t value);

// ---- EBML primitives (at the current position, most significant byte first) ----
inline constexpr uint32_t kIdEndOfData = 0xFFFFFFFFu;  // readID at the end of the data
// An element id with its marker bits; 0 for an invalid id (or the end of data inside
// one), kIdEndOfData at the end of the data.
uint32_t readID(MatroskaFile* mf);
// A variable-length integer; *extra receives the number of bytes after the first (0 for
// an invalid first byte 0). All ones at the end of the data; 0 when it ends inside.
uint64_t readVLUIntImp(MatroskaFile* mf, int* extra);
inline uint64_t readVLUInt(MatroskaFile* mf) {
  int extra;
  return readVLUIntImp(mf, &extra);
}
// An element size; the unknown size raises "Unspecified element size is not supported here."
uint64_t readSize(MatroskaFile* mf);
// An element size that may be unknown (the Segment's): kUnknownTop then.
uint64_t readSegmentSize(MatroskaFile* mf);
uint64_t readUInt(MatroskaFile* mf, uint64_t len);
int64_t readSInt(MatroskaFile* mf, uint64_t len);
MKFLOAT readFloat(MatroskaFile* mf, uint64_t len);
// Reads min(len, size - 1) bytes into buffer, skips the rest, terminates the text.
void readString(MatroskaFile* mf, uint64_t len, char* buffer, int size);
// A text of the element into a new Malloc block of min(len + 1, 1024) bytes.
char* readStringAlloc(MatroskaFile* mf, uint64_t len);

// Positioning. filepos: the current position. skipbytes: moves forward (a failed move
// raises the end-of-data error). seek: absolute.
uint64_t filepos(MatroskaFile* mf);
void skipbytes(MatroskaFile* mf, uint64_t len);
void seek(MatroskaFile* mf, uint64_t pos);
[[noreturn]] void errorEOF(MatroskaFile* mf);

inline uint64_t AddSat(uint64_t a, uint64_t b) { return a + b < a ? kUnknownTop : a + b; }

// An element header read at the current position: where it starts, its id and size, and
// the end of its data. The end of data raises "Unexpected EOF while reading EBML container".
struct ElementHeader {
  uint64_t at;
  uint32_t id;
  uint64_t size;
  uint64_t start;  // of its data
  uint64_t end;
};
inline ElementHeader readElementHeader(MatroskaFile* mf) {
  ElementHeader h;
  h.at = filepos(mf);
  h.id = readID(mf);
  if (h.id == kIdEndOfData) errorEOF(mf);
  h.size = readSize(mf);
  h.start = filepos(mf);
  h.end = AddSat(h.start, h.size);
  return h;
}

// Walks the children of an element ending at end: fn(id, size, childStart) for each;
// afterwards the position is moved to the child's end, whatever fn read. The end of data
// raises "Unexpected EOF while reading EBML container".
template <class F>
void ForEachChild(MatroskaFile* mf, uint64_t end, F&& fn) {
  while (filepos(mf) < end) {
    ElementHeader h = readElementHeader(mf);
    fn(h.id, h.size, h.start);
    if (filepos(mf) != h.end) seek(mf, h.end);
  }
}

// ---- Tracks and times ----
// The index of the track with that number, or -1.
int trackIndexByNumber(MatroskaFile* mf, uint64_t number);
// A block's time in ns: cluster timecode plus the relative timecode, from the first block.
int64_t blockTime(MatroskaFile* mf, const TrackInfo* ti, int64_t clusterTimecode, int64_t relative);

// ---- Queues (MatroskaBlocks.cpp) ----
QueueEntry* QAlloc(MatroskaFile* mf);
void QFree(MatroskaFile* mf, QueueEntry* qe);
void QPut(Queue* q, QueueEntry* qe);
QueueEntry* QGet(Queue* q);
void EmptyQueues(MatroskaFile* mf);
void FreeQueueMemory(MatroskaFile* mf);
// Reads blocks on from the read position, up to a budget of bytes per call. Once a frame
// of a track outside `mask` is queued, an element whose bytes are not all in hand is
// left for the next call: a player gets the frames that arrived before a source that
// stalls. -1 at the end of the data, 0 after reading, 1 after a resynchronisation.
int readMoreBlocks(MatroskaFile* mf, unsigned int mask);
int fillQueues(MatroskaFile* mf, unsigned int mask);
void parseBlockGroup(MatroskaFile* mf, uint64_t len, int64_t timecode);
void parseSimpleBlock(MatroskaFile* mf, uint64_t len, int64_t timecode);

// ---- Chapters, tags and attachments (MatroskaChapters.cpp) ----
// Chapters nested deeper than this are not read (the element is skipped).
inline constexpr int kMaxChapterDepth = 32;
void parseChapters(MatroskaFile* mf, uint64_t len);
void parseTags(MatroskaFile* mf, uint64_t len);
void parseAttachments(MatroskaFile* mf, uint64_t len);
// Makes every chapter time count from the first block.
void fixChapterTimes(MatroskaFile* mf);
// Frees the three tables and everything in them.
void freeChaptersTagsAttachments(MatroskaFile* mf);

// ---- Cues and seeking (MatroskaSeek.cpp) ----
void parseCues(MatroskaFile* mf, uint64_t len);
void setReadPositionAtCue(MatroskaFile* mf, const Cue* cue);

}  // namespace mtlib
