// CAVIContent: the AVI file reader under the AVI parser module. It reads AVI files,
// OpenDML (AVI 2.0) index extensions included, through the RIFF chunk walker
// (IVelmoraRIFFSourceDocument, created by id) over the source's document.
//
// Opening parses the header lists once: at most 16 streams, rate and scale reduced,
// streams with a sample size (or more than 150 chunks a second) packed into frames of
// about a tenth of a second. Every stream keeps its own length (the last sound chunk after
// the last picture is read too); with neither video nor audio no stream has frames.
// Each stream's frame table is then filled lazily from whatever the file offers: the
// "idx1" index (loaded at opening, or at the first seek away from frame 0), OpenDML
// standard indexes reached through the stream's super index (one per needed range), a
// walk over the chunks of "movi" (at most 600 frames ahead of the walk), and for jumps
// further ahead in a file without usable index a search near the proportional byte
// position. On that table it answers frame reads, key-frame seeks, byte positions and
// media types.
//
// A frame is the sum of its pieces (position, size, key and seek-point flags); a frame
// packed from fixed-size samples may span several chunks, and a chunk may feed several
// frames. A piece larger than 0x3200000 bytes is broken: it counts 0 bytes and is never
// read. Streams that cannot be timed or decoded (rate or scale 0, no "strh", no "strf")
// are kept in the table, so that stream numbers keep matching chunk ids, but are refused:
// no frames, no type, ReadData answers kAVIUnusable.
//
// Counts read from the file are checked against their chunk sizes; tables grow only with
// what the file really indexes or holds, up to kAVIMaxFrames frames a stream.
//
// Threads: every public operation holds the object's lock, but for the bytes of a frame
// (and the first bytes that confirm its key flag), which ReadData reads from the document
// without it: the parser's stream threads share one reader, and a read that waits for the
// network keeps neither the other streams' reads nor the queries waiting. GetComments
// takes no lock. Ownership: the reader keeps references to the source document and the
// chunk walker until Free (or the next SetSourceStream); types returned carry one
// reference for the caller.
//
// Results: 0; -1 no such stream or the frame cannot be found (the source's network code
// when the walk that looked for it stopped because the source gave up); -4 frame number
// out of range; -5 the buffer is smaller than the frame (the size then holds the frame's
// size); -8 not an AVI file, or a refused stream; -18 the source is not a document; a
// negative read result of the document.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraRIFF.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kAVIOK = 0;
inline constexpr int kAVIFailed = -1;
inline constexpr int kAVIOutOfRange = -4;
inline constexpr int kAVIBufferTooSmall = -5;
inline constexpr int kAVIUnusable = -8;
inline constexpr int kAVINoDocument = -18;

inline constexpr int kAVIMaxStreams = 16;
inline constexpr int64_t kAVIMaxFrames = int64_t(1) << 22;
inline constexpr uint32_t kAVIBrokenPiece = 0x3200000;       // larger pieces count 0 bytes
inline constexpr uint32_t kAVIMaxSuggestedBuffer = 0x100000;
inline constexpr uint32_t kAVIMaxFormat = 1024000;
inline constexpr uint32_t kAVIMaxIndexBytes = 1u << 28;      // idx1 and standard index chunks read
inline constexpr int kAVIScanAhead = 600;                    // frames walked before the position search
inline constexpr int kAVIChunkLookAhead = 1000;              // chunks passed looking for a stream's chunk
inline constexpr int kAVIKeyProbeBytes = 128;                // a video chunk's bytes that tell its picture type
}  // namespace velmora

// The two options of the parser that the reader uses.
struct CAVISplitterOptions {
  bool loadIndex1OnOpen = true;
  bool scanWithoutLimit = false;
};

class CAVIContent : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  CAVIContent();
  ~CAVIContent() override;

  void SetOptions(const CAVISplitterOptions& options);
  int SetSourceStream(IVelmoraSourceStream* source);
  void Free();

  int GetNumStreams();
  VVelmoraMediaType GetMediaType(int stream);
  // -1 always; numerator and denominator are set when the stream is valid.
  int GetRate(int stream, uint32_t* numerator, uint32_t* denominator);
  int64_t GetSampleDuration(int stream);  // frames
  int64_t GetStartPosition(int stream);
  int64_t GetBinDuration();               // the document's length, -1 without one
  int64_t GetBinDuration(int stream);     // bytes of the frames "idx1" gave
  bool SkipToSupported(int stream);
  // The four-character stream type ("vids", "auds", ...), 0 for no such stream.
  uint32_t GetStreamType(int stream);

  // The frame's total size to *size, its flags (kSampleKeyFrame) to *flags and, with a
  // buffer whose capacity *size gives, its bytes.
  int ReadData(int stream, int64_t frame, void* buffer, int* size, uint32_t* flags);
  // The frame to start playing from when moving from `current` to `wanted`.
  int64_t Seek(int stream, int64_t current, int64_t wanted);
  int64_t GetBinPosition(int stream, int64_t frame);
  int64_t FindBinSample(int stream, int64_t position);
  const char16_t* GetComments();
  int GetPlayState() { return m_playState; }
  void SetPlayState(int state) { m_playState = state; }

 private:
  // One piece of a frame: a 48-bit position, the size word (bits 0-28 size, bit 29 a key
  // flag of an index that the picture's bytes have not confirmed yet, bit 30 seek point,
  // bit 31 key frame; all ones: no entry yet) and the pool index of the next piece (0:
  // none). Sizes never need bit 29: larger pieces are broken and count 0.
  struct SPiece {
    static constexpr uint32_t kUnconfirmed = 0x20000000u;
    uint32_t posLow = 0;
    uint16_t posHigh = 0;
    uint32_t sizeWord = 0xFFFFFFFFu;
    uint32_t next = 0;
    bool Empty() const { return sizeWord == 0xFFFFFFFFu; }
    int64_t Position() const { return int64_t(posHigh) << 32 | posLow; }
    uint32_t Size() const { return sizeWord & 0x1FFFFFFF; }
  };
  struct SSuperIndex {
    int64_t position = 0;
    uint32_t size = 0;
    int64_t firstFrame = 0;
    uint32_t firstFrameOffset = 0;  // bytes of the first frame that earlier entries hold
    int64_t frameCount = 0;
    uint8_t subtype = 0;
    bool loaded = false;
  };
  // Where packing chunks into frames stands.
  struct SFill {
    int64_t nextFrame = 0;
    uint32_t bytesInFrame = 0;
    bool skipFrame = false;  // the frame being packed was known already
  };
  struct SStream {
    // "strh" (after the fix-ups)
    uint32_t fccType = 0, fccHandler = 0, flags = 0, initialFrames = 0, scale = 0, rate = 0, start = 0, length = 0,
             suggestedBufferSize = 0, quality = 0, sampleSize = 0;
    bool refused = false;
    std::vector<uint8_t> format;
    int64_t frameCount = 0;
    int64_t fileFrames = 0;  // the frames the header declares (kept when a refused stream drops them)
    uint32_t rateNum = 0, rateDen = 1;
    int64_t totalBytes = 0;
    std::vector<SPiece> frames;  // grows as frames become known, up to frameCount
    std::vector<SSuperIndex> superIndex;
    uint32_t chunkId = 0;
    SRiffChunk scanChunk;
    uint32_t scanUsed = 0;
    uint32_t samplesPerFrame = 1;
    int64_t scanCount = 0;
    uint8_t indexKind = 0;
    uint32_t FrameBytes() const { return sampleSize * samplesPerFrame; }
  };

  int Open(IVelmoraSourceDocument* document);
  bool ReadStreamList(SRiffChunk strl, int index, SStream* s);
  void DropUnplayableStreams();
  void LoadIndex1();
  void LoadSuperIndex(SStream* s, SRiffChunk indx);
  void LoadFrameIndex2(SStream* s, int64_t frame);
  void LoadIndex2(SStream* s, size_t entry);
  // Reads a standard index chunk (header at position) into frames from firstFrame on
  // (its first bytes completing that frame after `offset` bytes). True when its last
  // frame is only partly filled.
  bool LoadStandardIndex(SStream* s, int64_t position, int64_t firstFrame, uint32_t offset);
  // One chunk of the stream into the frame table: a frame of its own, or packed.
  void LoadChunkData(SStream* s, int64_t position, uint32_t size, uint32_t flagBits, SFill* fill);

  const SPiece* FindFrame(SStream* s, int index, int64_t frame, bool heuristic);
  // FindFrame for a frame's size only: a frame already known is taken as it is.
  const SPiece* SizeOfFrame(SStream* s, int index, int64_t frame);
  void RestartScan(SStream* s);
  void FindFrameChunk(SStream* s, int64_t frame);
  bool FindFrameHeur(SStream* s, int index, int64_t frame);
  SRiffChunk NextStreamChunk(SStream* s, SRiffChunk chunk);
  // What a video chunk's first bytes say about starting to decode there: key frame and
  // seek point for an intra picture; 0 for another picture, an empty chunk or a
  // not-coded placeholder; seek point only when they tell nothing.
  uint32_t CheckChunkKey(int64_t position, uint32_t size, SStream* s);
  // The bytes CheckChunkKey reads of a chunk of the stream (0: none).
  static int KeyProbeBytes(const SStream* s, uint32_t size);
  // Reads the bytes that confirm the frame's key flag, when it waits for them, without
  // the lock; 0, or the network failure that ended the read.
  int FetchKeyProbe(int stream, int64_t frame);
  // The flags of a chunk an index gives: a key flag on an MPEG-4 or MS-MPEG4 picture is
  // marked for confirmation from its bytes when the frame is first used (ConfirmKey).
  uint32_t IndexKeyFlags(const SStream* s, bool key) const;
  void ConfirmKey(SStream* s, SPiece* head);
  int64_t SeekForward(SStream* s, int index, int64_t from);

  SPiece* Entry(SStream* s, int64_t frame);  // the frame's entry, growing the table
  void AppendPiece(SStream* s, int64_t frame, int64_t position, uint32_t size, uint32_t flagBits);
  static uint32_t PieceSize(uint32_t size) { return size > velmora::kAVIBrokenPiece ? 0 : size; }
  int64_t FrameSize(const SPiece* head) const;
  int64_t FrameDuration100ns(const SStream* s) const;
  SStream* StreamAt(int index);
  // The container's name for GetComments: the strongest index kind of the streams (-1
  // while nothing is loaded).
  void PublishIndexKindLocked();

  Var<IVelmoraRIFFSourceDocument, CVIDTemplate<GID_IVelmoraRIFFSourceDocument>> m_riff;
  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> m_document;
  bool m_loaded = false;
  SRiffChunk m_file, m_movi, m_moviFirst;
  std::vector<SStream> m_streams;
  std::vector<SPiece> m_pool;  // continuation pieces; index 0 unused
  bool m_index1Pending = false;
  int m_playState = 0;
  int64_t m_videoJumpPosition = 0;
  int64_t m_videoJumpTime = 0;  // 100-ns units walked since the jump
  CAVISplitterOptions m_options;
  std::atomic<int> m_indexKind{-1};
};
