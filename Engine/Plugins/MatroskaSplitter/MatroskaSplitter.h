// CMatroskaSplitter: the push splitter for Matroska files (module "MatroskaSplitter",
// IVelmoraSimpleSplitter 505, also IVelmoraSourceStreamUser 210; IVelmoraStreamTimeSeek
// 208; IVelmoraModule). The push-splitter manager hands it a seekable source, takes its
// output streams and calls ProcessSample from its reader thread, one frame per call.
//
// Opening (SetSourceStream): the source must answer IVelmoraStreamBinSeek; the parser
// (mtlib) opens the file over the adapter SInputStream. Each track whose kind and codec
// identifier give a media type (MatroskaMediaTypes.h) becomes an output stream, in track
// order; the others are dropped. A track whose frames are zlib-compressed is inflated
// before its frames leave, or dropped when no inflater can be made. 0 when the file opened
// with at least one track, else -1 (the source closed, the null source and a file of no
// tracks included).
//
// Reading (ProcessSample): the parser gives the next frame in time order (its position
// and size); its bytes are read with one positioned read (or inflated) into a buffer from
// the services pool and sent to the track's stream: time = the frame's start in 100-ns
// units (signed), flags 0x4 on key frames, 0x2 on each stream's first frame after an
// open or a seek. A laced frame after the first of its block whose start the parser
// cannot tell (no block or default duration: Vorbis in Xiph lacing) carries
// kSampleNoTime: the block's time is earlier than its own. A frame of a track without a
// stream is dropped (0). At the end of the
// data, or when a frame cannot be read in full, every stream gets the end marker (empty,
// flags 0x10) and the result is -4, again at each further call, until a seek.
//
// Seeking: SetTimePosition(time, mode) moves to time (mode < 0: to the key frame at or
// before it); -1 when no file is open or the parser could not seek (no cues and no index
// could be built, or a read error), else 0. GetTimeDuration is the segment duration, and
// GetTimePosition the earliest frame queued (-1 when nothing is) as it stood after the
// last read, seek or opening, in 100-ns units.
//
// Counting: GetBinDuration (IVelmoraStreamBinSeek) is the source's length, -1 without a
// file; byte positioning is not offered (-1). Each stream's GetSampleDuration is its
// track's number of frames, counted on the first question by a second parser's pass over
// the file's blocks (CountFrames, under the lock: the reader waits meanwhile; over HTTP
// the pass reads the whole file), then kept until the file closes.
//
// Locking: the object's recursive mutex guards the parser, the adapter and the streams;
// every operation but the queries holds it, ProcessSample except around the send, so a
// seek on another thread never meets the parser mid-read (it waits for one read, which
// may wait for the network) and a destination may block or call back. The queries
// (duration, position, the source's length) never take it: they read atomics kept after
// each change and the source's facet under a lock of its own. Bounds: one frame is at most 4 MiB in the file (the parser's limit) and 16 MiB
// inflated; a larger inflated frame ends the data like a read failure.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaInputStream.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitterStream.h"

class CMatroskaSplitter
    : public CImplements4<IVelmoraSimpleSplitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>, IVelmoraStreamTimeSeek,
                          CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamBinSeek,
                          CVIDTemplate<GID_IVelmoraStreamBinSeek>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CMatroskaSplitter() = default;
  ~CMatroskaSplitter() override;

  // IVelmoraSourceStreamUser / IVelmoraSimpleSplitter
  int SetSourceStream(IVelmoraSourceStream* source) override;
  VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() override;
  int ProcessSample(VVelmoraSimpleSplitterStream* out) override;

  // IVelmoraStreamTimeSeek
  int64_t GetTimeDuration() override;
  int SetTimePosition(int64_t time, int mode) override;
  int64_t GetTimePosition() override;

  // IVelmoraStreamBinSeek
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t) override { return velmora::kSourceFailed; }
  int64_t GetBinPosition() override { return -1; }

  // Frames per track index of the open file by a pass of its own parser (empty without a
  // file or when the file does not open again); the reading position is kept.
  std::vector<int64_t> CountFrames();

  // IVelmoraModule
  const char* GetModuleName() override { return "MatroskaSplitter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleSplitter; }

  // The most an inflated frame may hold.
  static constexpr int kMaxInflatedFrame = 16 << 20;

 private:
  struct STrack {
    int stream = -1;                       // index in m_streams, -1 when the track has none
    CompressedStream* inflater = nullptr;  // zlib-compressed frames: their reader (owned)
    int64_t lastTime = INT64_MIN;          // of the frame read last
  };
  // Closes the file: streams, inflaters, parser and adapter.
  void Cleanup();
  // Stores what GetTimePosition answers (under the lock, a file open).
  void PublishPositionLocked();
  // The frame's bytes into *buffer (pool memory, freed by the caller); false when they
  // cannot be read in full.
  bool ReadFrame(const STrack& track, uint64_t position, unsigned int size, void** buffer, int* length);

  std::vector<Var<CMatroskaSplitterStream>> m_streams;
  std::vector<bool> m_discontinuity;  // per stream: the next frame starts a new run
  std::vector<STrack> m_tracks;       // per track of the file
  std::unique_ptr<SInputStream> m_adapter;
  MatroskaFile* m_file = nullptr;
  // What the queries answer: the open file's source facet under a lock of its own, the
  // duration and the position.
  CCriticalSection m_sourceLock;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> m_sourceSeek;
  std::atomic<int64_t> m_duration{-1};
  std::atomic<int64_t> m_position{-1};
  std::shared_ptr<CMkvFrameCounter> m_counter;  // of the open file's streams
};
