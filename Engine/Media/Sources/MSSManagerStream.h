// CMSSManagerStream: one output stream of the push-splitter manager
// (CMediaSimpleSplitterManager), wrapping one stream of the push splitter. The next stage
// connects it (AddStream, then SetDestMedia); the destination is handed on to the wrapped
// splitter stream, which sends its samples there itself: the output stream never sees a
// sample. Facets: IVelmoraMediaStream (302, also 300 and 504), IVelmoraMediaStreamSeparateInfo
// (466), IVelmoraComments (314), IVelmoraStreamSampleSeek (320), IVelmoraMediaGrabberUser
// (303).
//
// Connection: SetMediaGrabber remembers the stage the stream is (to be) added to;
// RenderStream(stage) adds it (AddStream; the stage's result). SetDestMedia first ends
// any previous connection, then passes the destination on (a refusal of the wrapped
// stream forgets it again). EndOfStream ends the connection: the wrapped stream lets go
// of the destination, the destination gets EndOfStream and the remembered stage
// RemoveStream. SendEndOfStream does the same at the end of the data, the empty sample
// (null, 0 bytes, time 0, flags 0x11) first, and returns that sample's result (0 without
// a destination).
//
// Statistics: GetComments is the wrapped stream's text (empty when it has none), ", ",
// the frame counter and " frames". The manager counts a frame for each sample its reader
// learns went to this stream (CountFrame); NewSegment resets the counter.
//
// Locking: one recursive lock per stream guards its fields; it is never held while the
// destination, the stage or the wrapped stream is called, so a destination that blocks
// or calls back does not stall other callers. Any thread may call.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/Common/VelmoraImplements.h"

class CMSSManagerStream
    : public CImplements5<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>, IVelmoraMediaStreamSeparateInfo,
                          CVIDTemplate<GID_IVelmoraMediaStreamSeparateInfo>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraStreamSampleSeek,
                          CVIDTemplate<GID_IVelmoraStreamSampleSeek>, IVelmoraMediaGrabberUser,
                          CVIDTemplate<GID_IVelmoraMediaGrabberUser>, CVelmoraObject> {
 public:
  // stream: the wrapped splitter stream (held); fastStream: the splitter reads a
  // fast-start stream (then only non-audio streams count as separated).
  CMSSManagerStream(IVelmoraSimpleSplitterStream* stream, bool fastStream);
  ~CMSSManagerStream() override;

  // IVelmoraDestMediaUser / IVelmoraSimpleMediaStream
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;

  // IVelmoraStreamSampleSeek: through the wrapped stream (getters -1, the setter 0 when it
  // does not answer).
  int64_t GetSampleDuration() override;
  int SetSamplePosition(int64_t sample) override;
  int64_t GetSamplePosition() override;

  // IVelmoraMediaGrabberUser: the stage this stream is (to be) added to. 0.
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override;

  // IVelmoraMediaStreamSeparateInfo
  bool IsStreamSeparated() override;
  bool IsStreamNotBlocking() override { return true; }

  // IVelmoraComments
  VUString GetComments() override;

  // ---- the manager's side ----
  // AddStream(this) on the stage; its result.
  int RenderStream(IVelmoraMediaGrabber* grabber);
  // Frame counter := 0; NewSegment on the destination, if any.
  int NewSegment();
  // Ends the connection (see above).
  int EndOfStream();
  // Ends the connection after the end of the data (see above).
  int SendEndOfStream();
  // Counts one sample that went to this stream's destination.
  void CountFrame();
  // The wrapped splitter stream.
  IVelmoraSimpleSplitterStream* Wrapped() const { return m_stream.get(); }
  bool IsConnected();
  // 1 video, 2 audio, 3 text, 0 other (the media operations' GetStreamType).
  int StreamType();
  // The output-stream facet, as the stage sees it.
  IVelmoraMediaStream* AsMediaStream() { return this; }

 private:
  // Takes and forgets the destination and the remembered stage's link to it.
  VVelmoraDestMedia TakeDest();
  // Ends a connection taken with TakeDest: wrapped stream detached, then (optionally the
  // empty sample), EndOfStream, RemoveStream. Outside the lock.
  int Disconnect(IVelmoraDestMedia* dest, bool endOfData);

  Var<IVelmoraSimpleSplitterStream, CVIDTemplate<GID_IVelmoraSimpleSplitterStream>> m_stream;
  VVelmoraDestMedia m_dest;
  VVelmoraMediaGrabber m_grabber;
  VVelmoraMediaOps m_ops;
  int m_frames = 0;
  const bool m_fastStream;
};
typedef Var<CMSSManagerStream> VMSSManagerStream;
