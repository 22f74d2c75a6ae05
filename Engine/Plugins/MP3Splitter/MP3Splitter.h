// CMP3Splitter: the push splitter for raw MPEG audio, MPEG-1, 2 and 2.5, Layers I to III
// (module "MP3Splitter", IVelmoraSimpleSplitter 505 at index 3, merit 1000; also
// IVelmoraStreamTimeSeek 208, IVelmoraComments 314, IVelmoraModule 19,
// IVelmoraModuleMerit 20). One output stream (CMP3Stream) whose type is built from the
// first frame header found.
//
// Reading: through the source's in-place facet (IVelmoraSourceStreamParsing): lock a run
// of bytes at the read point, walk frame headers in it, push a packet of up to 20 whole
// frames straight out of the locked bytes (no copy), then skip what was delivered.
// `position` counts the bytes between the source's read point and the next frame.
//
// Synchronising: a run of consecutive frames whose headers agree (version, layer, rate)
// and chain at their nominal lengths. A live source (seeking type 1) needs 3 frames
// within 6,144 bytes; a seekable one (2 or 3) 500 frames, or frames that run to the end
// of the 131,072-byte window or to the end of the data or a closing ID3v1 tag (at least
// 3), so ordinary 128 kbit/s files open. A run found by searching makes a packet of at
// most 20 frames, like any other. An ID3v2 tag at the start is skipped by its size before the search
// (on a live source only when the whole tag is already buffered); durations and seeks
// count from the end of that tag.
//
// ProcessSample: 0 a packet went out; -28 not enough bytes buffered yet (nothing
// consumed); -1 no stream, no destination, not synchronised, or the end of the data; the
// source's network code (-71 .. -60) when it gave up while the bytes were locked.
// An encoder's tag frame ("Xing" or "Info" behind a Layer III frame's side information,
// no sound) that starts a segment is skipped: the segment's time 0 is the frame after it.
// The first packet after opening or a seek carries 0x6 (discontinuity, key) and follows
// the destination's NewSegment; a packet found by searching again (bytes that are not a
// frame at the position) carries 0x2. Times: the samples of the frames delivered since
// the start (or the sought time) over the sampling rate, so variable rates keep exact
// times.
//
// Duration: the data length over the bitrate (the opening sequence's until 2 s were
// delivered, then the measured one), reported again unchanged unless it moved by a second
// or more. Seeking maps the time to a byte proportionally (-24 on a live source; the
// source's result otherwise, after which the splitter searches frames again; a failed
// seek leaves it unsynchronised until a seek succeeds).
//
// Locking: the object's recursive mutex guards the reading and seeking; ProcessSample
// releases it only around NewSegment and SendSample, holding the destination by a counted
// reference (it holds it while it locks bytes of the source, which may wait for the
// network). What the queries answer (time, duration, bitrate, comments, content
// information) lies under a second lock, taken after the first and only for moments, so
// they never wait for a read.
// A seek that arrives while a packet is being pushed is recorded and carried out as soon
// as the push returns (the packet's bytes stay locked until then); that push does not
// move the position afterwards. Its answer is 0, or -1 at once when the byte lies outside
// the data.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/MPEGOps/MPEGOps.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kMP3SplitterMerit = 1000;
inline constexpr int kMP3PacketFrames = 20;           // frames per packet
inline constexpr int kMP3SyncFramesLive = 3;           // frames that synchronise a live source
inline constexpr int kMP3SyncFramesSeekable = 500;     // ... and a seekable one
inline constexpr int kMP3SyncMinimumRun = 3;           // the least run that fills the window
inline constexpr int kMP3SyncWindow = 131072;          // bytes searched at most
inline constexpr int kMP3SyncBytesPerFrame = 2048;     // window per frame wanted
inline constexpr int kMP3PacketLock = 25600;           // bytes looked at per packet
inline constexpr int kMP3HeaderLook = 100;             // bytes a frame header is read with
inline constexpr int kMP3MaxID3v2Tags = 4;             // tags skipped in a row at the start
inline constexpr int kMP3BitrateSettleMs = 2000;       // delivered before the bitrate is measured
inline constexpr int64_t kMP3DurationStep = 10000000;  // the duration moves by at least 1 s
// Internal results of the packet search.
inline constexpr int kMP3NoFrames = -1;
inline constexpr int kMP3WaitForData = -2;
}  // namespace velmora

typedef Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>> VVelmoraSourceStreamParsing;
typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VVelmoraStreamBinSeek;

// One packet: the first frame's header, its bytes in the source's locked memory, and the
// frames counted from there.
struct SMP3Packet {
  SMPEGAudioHeader header{};
  const uint8_t* data = nullptr;
  int total = 0;        // bytes of the counted frames
  int bitrateSum = 0;   // the counted frames' bitrates, bytes per second, summed
  int count = 0;        // frames counted
  int first = 0;        // bytes of the first frame
  int samples = 0;      // PCM samples per channel of the counted frames
};

// The one stream of the splitter: its type never changes; the destination is stored.
class CMP3Stream
    : public CImplements1<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>,
                          CVelmoraObject> {
 public:
  explicit CMP3Stream(VVelmoraMediaType type) : m_type(std::move(type)) {}

  VVelmoraMediaType GetDestMediaType() override { return m_type; }
  int SetDestMediaType(IVelmoraMediaType*) override { return -2; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetDestMedia(IVelmoraDestMedia* dest) override;

  VVelmoraDestMedia Dest();

 private:
  VVelmoraMediaType m_type;
  VVelmoraDestMedia m_dest;
};
typedef Var<CMP3Stream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>> VMP3Stream;

class CMP3Splitter
    : public CImplements5<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>, IVelmoraModuleMerit,
                          CVIDTemplate<GID_IVelmoraModuleMerit>, CVelmoraObject> {
 public:
  CMP3Splitter() = default;
  ~CMP3Splitter() override;

  // IVelmoraSimpleSplitter: 0 when a frame sequence was found, the source's network code
  // when it gave up while the frames were looked for, -1 otherwise.
  int SetSourceStream(IVelmoraSourceStream* source) override;
  VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() override;
  int ProcessSample(VVelmoraSimpleSplitterStream* out) override;

  // IVelmoraStreamTimeSeek (the mode is not used).
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;

  // "MP3 Split: Layer 3 bitrate 128" (kbit/s), or "MP3 Split: Layer " without a bitrate.
  VUString GetComments() override;

  const char* GetModuleName() override { return "MP3Splitter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleSplitter; }
  int GetModuleMerit() override { return velmora::kMP3SplitterMerit; }

  // The ID3v1 tag at the end of a seekable source (read by ReadContentInfo; null before
  // or when there is none). Nothing in the player asks for it.
  int ReadContentInfo();
  VVelmoraMediaContentInfo GetContentInfo();

  // Bytes per second: the opening sequence's until 2 s were delivered, then measured.
  int GetBitrate();

 private:
  int LockBuffer(int want, bool partial, int* locked, const uint8_t** data);
  int FindPacketSequence(SMP3Packet* packet, int64_t position, int count);
  // nominal: the frame length of the header at position, which sizes the lock.
  int ReadPacket(SMP3Packet* packet, int64_t position, int frames, int nominal);
  int GetPacket(SMP3Packet* packet, int64_t position, bool* resync, int frames);
  void NormalizeLogicalPos();
  void Unlock();
  int SkipID3v2();
  void ApplyPendingSeek();

  VVelmoraSourceStreamParsing m_parsing;
  VVelmoraStreamBinSeek m_binSeek;
  VMP3Stream m_stream;
  int64_t m_position = -1;
  bool m_discontinuity = false;
  bool m_locked = false;
  // What the queries read: changed under both locks, read under either.
  CCriticalSection m_statsLock;
  SMPEGAudioHeader m_header{};
  VVelmoraMediaContentInfo m_contentInfo;
  int m_bitrate = -1;
  int64_t m_fileLength = -1;
  int64_t m_dataStart = 0;  // bytes of the ID3v2 tags skipped at the start
  int64_t m_time = 0;
  int64_t m_bytesDelivered = 0;
  int64_t m_unitsDelivered = 0;  // the duration delivered, 100-ns units
  int64_t m_lastDuration = -1;
  // The current segment: its start time, the samples delivered since and their rate.
  int64_t m_segmentTime = 0;
  int64_t m_segmentSamples = 0;
  int m_segmentRate = 0;
  int m_syncFrames = velmora::kMP3SyncFramesLive;
  // A push is running (the mutex is released); a seek meanwhile waits in m_pendingSeek.
  bool m_pushing = false;
  int m_sourceFailure = 0;  // the network failure of a lock of the opening or of this read
  bool m_seekPending = false;
  int64_t m_pendingSeek = 0;
};
