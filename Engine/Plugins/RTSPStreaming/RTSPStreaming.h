// CRTSPStreaming (module "RTSPStreaming", id 624 index 1): the streaming manager's RTSP
// protocol module. One RTSP session per module: DESCRIBE, SETUP of every medium with RTP
// interleaved on the RTSP connection, PLAY; every medium's frames go through its
// StreamSink into the X muxer (221), which writes the X container into the destination
// the manager gives (a streaming buffer), where the X splitter reads it back.
//
// Per module instance (nothing process-wide): the environment with its scheduler, the
// RTSP client, the session and the client's CSeq counter; two modules (a channel and a
// preview) play at once and share nothing.
//
//   SetSource   "rtsp" URLs (the URL object refuses "rtspt"); another scheme: -1
//   Connect     the whole exchange; media types from the SDP (RTSPMediaTypes.h); streams
//               without one learn it from their first frames (at most 50 scheduler steps
//               20 ms apart); 0, or -1 when DESCRIBE gives no usable description or no
//               stream sends a frame while types are missing
//   Process(0)  the X header (HEADER, a STREAMTYPE per stream, SEGMENTSTART): 1, or 4
//               while the destination has no room for it
//   Process(1)  waiting frames first (4 while the muxer is full, 2 when some went out),
//               then one scheduler step when a socket has data: 2 busy, 3 idle; -2 after
//               10 s of the data phase without data, -3 when the connection closed, 6
//               once every medium ended (source closed or RTCP BYE)
//
// Basic credentials are sent only when the module settings record "RTSPStreaming" has
// allowbasicauth="1" (Digest always). No reachability probe is made before connecting.
//
// Locks: the object's recursive mutex around SetSource, SetDestStream, Connect,
// Reconnect, Process, GetAccelDuration and GetComments; the RTP layer runs only inside
// them, on the calling thread.
#pragma once

#include <memory>
#include <vector>

#include "Engine/API/IVelmoraMediaTypeAnalizer.h"
#include "Engine/API/IVelmoraMediaXMuxer.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"

class UsageEnvironment;
class RTSPClient;
class MediaSession;
class MediaSubsession;
class StreamSink;

class CRTSPStreaming
    : public CImplements3<IVelmoraSimpleStreaming, CVIDTemplate<GID_IVelmoraSimpleStreaming>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  // Frame buffer of a sink, and of a stream's first-frame record.
  static constexpr unsigned kSinkBufferSize = 60000;
  static constexpr unsigned kLoopbackBufferSize = 50000;
  static constexpr int kAnalysisPasses = 50;
  static constexpr int kAnalysisSleepMs = 20;
  // The start timer's mark of a data phase that has not started (100 s), and the time
  // without data after which a data step gives -2 (10 s).
  static constexpr int64_t kNotStarted = 1000000000;
  static constexpr int64_t kNoDataLimit = 99999999;

  CRTSPStreaming();
  ~CRTSPStreaming() override;

  int SetCallback(IVelmoraSimpleStreamingCallback* callback) override;
  int SetDestStream(IVelmoraDestStream* dest) override;
  int SetSource(ISocket* socket, IUString* url) override;
  int SetSplitter(IVelmoraSimpleSplitter*) override { return 0; }
  int GetAccelDuration() override;
  int Connect() override;
  int Reconnect() override;
  int Process(ESimpleStreamingCommand command) override;
  int SetEventCallback(IVelmoraEventReceiver*) override { return 0; }

  VUString GetComments() override;
  const char* GetModuleName() override { return "RTSPStreaming"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleStreaming; }

  // For tests: the streams' media types in stream order, and the sinks' dropped frames.
  std::vector<VVelmoraMediaType> StreamTypes();
  bool HasSession();

 private:
  struct SStream;
  typedef Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> VTimer;

  int ConnectLocked();
  void TearDownLocked();
  void AnalyseFirstFramesLocked();
  int DataStepLocked();
  static void SubsessionAfterPlaying(void* clientData);
  static void SubsessionByeHandler(void* clientData);
  void AfterPlaying(MediaSubsession* subsession);
  void EndSessionLocked();
  bool AllowBasicAuthentication();

  VVelmoraSimpleStreamingCallback m_callback;
  Var<IInetURL, CVIDTemplate<GID_IInetURL>> m_url;
  VVelmoraMediaXMuxer m_muxer;
  std::vector<std::unique_ptr<SStream>> m_streams;
  bool m_received = false;
  VTimer m_timer;
  UsageEnvironment* m_env = nullptr;
  RTSPClient* m_client = nullptr;
  MediaSession* m_session = nullptr;
  bool m_ended = false;  // every medium ended; the session goes at the next Process
};
