/*
 * Runs one RTSP session and feeds its media into the muxer, driven by the caller's Process calls.
 * SetSource checks the URL, Connect does the RTSP exchange and builds the stream list, and a
 * header step has to come before the data steps. In a data step the scheduler reads the sockets,
 * and the sources hand frames to the sinks, which write to the muxer. The end of a medium comes
 * back through static callbacks to AfterPlaying, which closes the sink and, after the last one,
 * sets a flag that Process acts on.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPStreaming.h"

#include <string>

#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTCP.h"
#include "Engine/Plugins/RTSPStreaming/RTPLib/RTPSource.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/DelayQueue.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/RTSPClient.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/StreamSink.h"
#include "Engine/Plugins/RTSPStreaming/RTSPMediaTypes.h"

using namespace velmora;

namespace {

constexpr int kRefused = -1;
constexpr int kNoMuxer = -11;
constexpr int kAccelDurationMs = 10000;
constexpr int kSocketClosed = -4;  // a socket stream's poll: the peer closed

}  // namespace

// One medium with a data source: its sink (owned by the subsession), type and the record
// of its first frames.
struct CRTSPStreaming::SStream {
  // A raw pointer, so code that closes the sink must also clear this copy.
  StreamSink* sink = nullptr;
  VVelmoraMediaType type;
  std::vector<uint8_t> codecData;
  uint32_t flags = 0;
  SGUID major, sub;
  bool h264 = false;
  // Belongs to the session; EndSessionLocked clears it before the session is closed.
  MediaSubsession* subsession = nullptr;
  // First frames, asked for while some stream has no type: NAL units of H.264 are
  // gathered behind start codes (its sets come as units of their own), other streams
  // keep their first frame.
  struct {
    unsigned frames = 0;
    unsigned firstSize = 0;
    unsigned used = 0;
    bool pending = false;
    std::vector<uint8_t> buffer;
  } loopback;

  static void AfterLoopbackFrame(void* clientData, unsigned frameSize, unsigned, struct timeval, unsigned) {
    auto* self = static_cast<SStream*>(clientData);
    auto& l = self->loopback;
    l.pending = false;
    if (l.frames++ == 0) l.firstSize = frameSize;
    // H.264 units add up with their 4-byte start codes: units of 10 and 4 bytes make 14, then 22.
    l.used += self->h264 ? frameSize + 4 : 0;
    if (!self->h264) l.used = l.firstSize;
  }
  static void OnLoopbackClose(void* clientData) { static_cast<SStream*>(clientData)->loopback.pending = false; }
  // Asks the source for the next first frame into the rest of the record.
  void AskFrame() {
    auto& l = loopback;
    FramedSource* source = subsession ? subsession->readSource() : nullptr;
    if (!source || l.pending) return;
    if (l.frames > 0 && (!h264 || type)) return;
    const unsigned offset = h264 ? l.used + 4 : 0;
    if (offset + 16 > kLoopbackBufferSize) return;
    if (h264) {
      // Written ahead of the frame but counted in used only when the frame arrives, so a request
      // that never completes adds no stray start code to the analysed bytes.
      l.buffer[l.used] = l.buffer[l.used + 1] = l.buffer[l.used + 2] = 0;
      l.buffer[l.used + 3] = 1;
    }
    l.pending = true;
    // The source writes straight into the buffer, so it must neither move nor be freed while
    // pending is true.
    source->getNextFrame(l.buffer.data() + offset, kLoopbackBufferSize - offset, AfterLoopbackFrame, this,
                         OnLoopbackClose, this);
  }
};

CRTSPStreaming::CRTSPStreaming() : m_timer(VelmoraCreate) {
  m_url = Var<IInetURL, CVIDTemplate<GID_IInetURL>>::Query(m_p->GetModuleByName<VVelmoraURL>("InetURL").Object());
}

CRTSPStreaming::~CRTSPStreaming() {
  CAutoLock lock(m_mutex);
  if (m_muxer) TearDownLocked();
  m_timer.Release();
  m_muxer.Release();
  m_streams.clear();
}

int CRTSPStreaming::SetCallback(IVelmoraSimpleStreamingCallback* callback) {
  m_callback = callback;
  return 0;
}

int CRTSPStreaming::SetDestStream(IVelmoraDestStream* dest) {
  CAutoLock lock(m_mutex);
  return m_muxer ? m_muxer->SetMuxDestStream(dest) : kNoMuxer;
}

int CRTSPStreaming::SetSource(ISocket*, IUString* url) {
  CAutoLock lock(m_mutex);
  if (!m_url) m_url = Var<IInetURL, CVIDTemplate<GID_IInetURL>>(VelmoraCreate);
  if (!m_url || !url) return kRefused;
  int r = m_url->LoadFromString(url);
  if (r != 0) return r;
  const std::u16string_view scheme = UView(m_url->GetProtocol());
  if (scheme != u"rtspt" && scheme != u"rtsp") return kRefused;
  // Nothing of the URL may break a request line.
  for (char16_t c : UView(url))
    if (c < 0x20 || c == 0x7F) return kRefused;
  // Made here already so that SetDestStream can succeed before Connect.
  if (!m_muxer) m_muxer = VVelmoraMediaXMuxer(VelmoraCreate);
  return r;
}

int CRTSPStreaming::GetAccelDuration() {
  CAutoLock lock(m_mutex);
  return kAccelDurationMs;
}

VUString CRTSPStreaming::GetComments() {
  CAutoLock lock(m_mutex);
  return UStr(u"TCP");
}

bool CRTSPStreaming::AllowBasicAuthentication() {
  VVelmoraModuleSettingsManager settings(VelmoraCreate);
  if (!settings) return false;
  VVelmoraXMLTag record = settings->GetXMLSettings(UStr(u"RTSPStreaming"), false, nullptr);
  return record && UView(record->GetParameter(u"allowbasicauth", -1)) == u"1";
}

int CRTSPStreaming::Connect() {
  CAutoLock lock(m_mutex);
  return ConnectLocked();
}

int CRTSPStreaming::Reconnect() {
  CAutoLock lock(m_mutex);
  TearDownLocked();
  if (ConnectLocked() < 0) return kRefused;
  // Back to the not-started mark, so the time spent connecting does not count against the no-data
  // limit.
  if (m_timer) m_timer->SetTime(kNotStarted);
  return 0;
}

int CRTSPStreaming::ConnectLocked() {
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep(VelmoraCreate);
  if (!m_muxer) m_muxer = VVelmoraMediaXMuxer(VelmoraCreate);
  if (!m_muxer || !m_url) return kRefused;
  // Environment and client outlive a failed DESCRIBE and a session whose media all ended;
  // TearDownLocked is what removes them.
  if (!m_env) {
    TaskScheduler* scheduler = TaskScheduler::createNew();
    if (!scheduler) return kRefused;
    m_env = UsageEnvironment::createNew(*scheduler);
    m_client = RTSPClient::createNew(*m_env, 1, nullptr, 0);
    m_client->setAllowBasicAuthentication(AllowBasicAuthentication());
  }
  if (m_session) return 0;  // already connected
  const std::string url = U16ToUtf8ForPrint(UView(m_url->SaveToString()));
  char* sdp = m_client->describeURL(url.c_str());
  if (!sdp) return kRefused;
  m_session = MediaSession::createNew(*m_env, sdp);
  delete[] sdp;
  if (!m_session) return kRefused;

  MediaSubsessionIterator iter(*m_session);
  while (MediaSubsession* s = iter.next()) {
    if (!s->initiate(-1, true)) continue;
    // RTP arrives in order over the RTSP connection, so waiting for late packets would gain
    // nothing.
    if (s->rtpSource()) s->rtpSource()->setPacketReorderingThresholdTime(0);
    s->miscPtr = this;
  }
  iter.reset();
  while (MediaSubsession* s = iter.next())
    if (s->readSource()) m_client->setupMediaSubsession(*s, false, true, false);

  VVelmoraMediaTypeAnalizerManager analyser(VelmoraCreate);
  m_streams.clear();
  iter.reset();
  while (MediaSubsession* s = iter.next()) {
    if (!s->readSource()) continue;
    SRTSPMediaType t = RTSPMediaTypeOf(*s, analyser.get());
    auto stream = std::make_unique<SStream>();
    stream->type = t.type;
    stream->codecData = t.codecData;
    stream->major = t.major;
    stream->sub = t.sub;
    stream->h264 = t.h264;
    stream->subsession = s;
    // The index counts only media with a source and equals the position in m_streams, by which the
    // header step declares the muxer streams; the two must stay equal. If the first medium has no
    // source, the second becomes stream 0. The type may still be empty here.
    stream->sink = StreamSink::createNew(*m_env, m_muxer.get(), t.type.get(), uint32_t(m_streams.size()),
                                         kSinkBufferSize, t.h264);
    s->sink = stream->sink;
    if (s->rtcpInstance()) s->rtcpInstance()->setByeHandler(SubsessionByeHandler, s, true);
    m_streams.push_back(std::move(stream));
  }

  // An open end: a range ending at its start is not answered by every server.
  m_client->playMediaSession(*m_session, 0.0, -1.0, 1.0f);
  for (int i = 0; i < m_env->socketCount(); ++i) {
    if (IInetSocket* socket = m_env->socket(i)) socket->SetTimeout(0);
    if (ISocketStream* stream = m_env->socketStream(i)) stream->SetAutoBlockingMode(kSocketStreamReadBlock);
  }

  bool missing = false;
  for (const auto& s : m_streams) missing |= !s->type;
  if (missing) {
    // One untyped stream puts all of them through this phase. The loop ends early only when each
    // has a first frame, so one silent medium uses up all 50 passes, about a second of sleeping.
    for (auto& s : m_streams) s->loopback.buffer.assign(kLoopbackBufferSize, 0);
    bool any = false;
    for (int pass = 0; pass < kAnalysisPasses; ++pass) {
      for (auto& s : m_streams) s->AskFrame();
      m_env->taskScheduler().SingleStep(0);
      bool done = true;
      any = false;
      for (auto& s : m_streams) {
        any |= s->loopback.frames > 0;
        if (s->loopback.frames == 0) done = false;
        // H.264 sets come as units of their own: gather until they make a type.
        if (s->h264 && !s->type && s->loopback.frames > 0 && !s->loopback.pending) {
          if (analyser)
            s->type = analyser->AnalizeType(s->major, s->sub, s->loopback.buffer.data(), int(s->loopback.used), -1,
                                            nullptr);
          if (!s->type) done = false;
        }
      }
      if (done) break;
      if (sleep) sleep->Sleep(kAnalysisSleepMs);
    }
    if (!any) return kRefused;
    for (auto& s : m_streams) {
      FramedSource* source = s->subsession->readSource();
      // Must come before the buffer is released below, or a late frame would be written into freed
      // memory.
      if (s->loopback.pending && source) source->stopGettingFrames();
      s->loopback.pending = false;
      if (!s->type && analyser && s->loopback.frames > 0) {
        const unsigned size = s->h264 ? s->loopback.used : s->loopback.firstSize;
        s->type = analyser->AnalizeType(s->major, s->sub, s->loopback.buffer.data(), int(size), -1, nullptr);
      }
      if (s->sink) s->sink->setMediaType(s->type.get());
      s->loopback.buffer.clear();
      s->loopback.buffer.shrink_to_fit();
    }
  }

  // The sinks start only now, because until here the sources delivered into the records. Frames
  // read there do not reach the sinks.
  for (auto& s : m_streams)
    if (s->sink && s->subsession->readSource())
      s->sink->startPlaying(*s->subsession->readSource(), SubsessionAfterPlaying, s->subsession);
  return 0;
}

void CRTSPStreaming::TearDownLocked() {
  if (!m_muxer) return;
  m_ended = false;
  // Closing goes from the users to what they use: sinks, session, client, environment. TEARDOWN is
  // sent while session and client both still exist.
  if (m_session) {
    MediaSubsessionIterator iter(*m_session);
    while (MediaSubsession* s = iter.next()) {
      Medium::close(s->sink);
      s->sink = nullptr;
    }
  }
  for (auto& s : m_streams) s->sink = nullptr;
  if (m_session && m_client) m_client->teardownMediaSession(*m_session);
  Medium::close(m_session);
  m_session = nullptr;
  Medium::close(m_client);
  m_client = nullptr;
  delete m_env;
  m_env = nullptr;
}

void CRTSPStreaming::SubsessionByeHandler(void* clientData) { SubsessionAfterPlaying(clientData); }

void CRTSPStreaming::SubsessionAfterPlaying(void* clientData) {
  auto* s = static_cast<MediaSubsession*>(clientData);
  if (s && s->miscPtr) static_cast<CRTSPStreaming*>(s->miscPtr)->AfterPlaying(s);
}

void CRTSPStreaming::AfterPlaying(MediaSubsession* subsession) {
  Medium::close(subsession->sink);
  // The stream's copy of the pointer is cleared too, so that DataStepLocked skips this medium.
  for (auto& s : m_streams)
    if (s->subsession == subsession) s->sink = nullptr;
  subsession->sink = nullptr;
  if (!m_session) return;
  MediaSubsessionIterator iter(*m_session);
  while (MediaSubsession* s = iter.next())
    if (s->sink) return;
  // Every medium ended. The session is closed after the scheduler step that told us:
  // the RTP objects calling us still run.
  m_ended = true;
}

// Runs once m_ended is set, when AfterPlaying has already closed the sinks. Client and environment
// stay for another Connect.
void CRTSPStreaming::EndSessionLocked() {
  m_ended = false;
  if (!m_session) return;
  // The subsessions go with the session, but the stream entries stay, so StreamTypes still answers
  // afterwards.
  for (auto& s : m_streams) s->subsession = nullptr;
  if (m_client) m_client->teardownMediaSession(*m_session);
  Medium::close(m_session);
  m_session = nullptr;
}

int CRTSPStreaming::Process(ESimpleStreamingCommand command) {
  CAutoLock lock(m_mutex);
  // Catches an end reported outside a data step, for example during the first-frame analysis in
  // Connect.
  if (m_ended) EndSessionLocked();
  if (!m_session) return kStreamingEnd;
  switch (command) {
    case eStreamingHeaderStep: {
      if (!m_muxer) return kStreamingBroken;
      m_muxer->BeginMux();
      for (size_t i = 0; i < m_streams.size(); ++i) {
        const SStream& s = *m_streams[i];
        m_muxer->AddMuxStream(uint32_t(i), s.type.get(), s.codecData.empty() ? nullptr : s.codecData.data(),
                              int(s.codecData.size()), s.flags);
      }
      // Reset after the streams are added, so the count below shows only what StartMux wrote.
      m_muxer->ResetOutputCount();
      if (m_muxer->StartMux() < 0) return kStreamingBroken;
      // The whole header must be in the destination before the splitter looks.
      if (m_muxer->GetOutputCount() == 0) return kStreamingFull;
      if (m_timer) m_timer->SetTime(kNotStarted);
      m_received = false;
      return kStreamingHeaderDone;
    }
    case eStreamingDataStep:
      return DataStepLocked();
    default:
      return kStreamingBroken;
  }
}

int CRTSPStreaming::DataStepLocked() {
  if (!m_received && m_timer) {
    // After the header step the timer reads at least 1000000000, so the first data step sets it to
    // 0. At 5 s it reads 50000000 and the step goes on; at 10 s, 100000000 is above the limit of
    // 99999999 and the step gives up. Once m_received is set, this check is skipped.
    const int64_t t = m_timer->GetTime();
    if (t > kNoDataLimit && t < kNotStarted) return kStreamingBrokenEnd;
    if (t >= kNotStarted) m_timer->SetTime(0);
  }
  int r = StreamSink::kNothingDelayed;
  // Stops at the first stream that had a frame waiting. While the muxer is full, nothing new is
  // read from the sockets.
  for (auto& s : m_streams) {
    if (!s->sink) continue;
    r = s->sink->SendDelayedSample();
    if (r != StreamSink::kNothingDelayed) break;
  }
  if (r == kXMuxerFull) return kStreamingFull;
  if (r == kXMuxerOK) return kStreamingData;

  bool waiting = false;
  for (int i = 0; i < m_env->socketCount(); ++i) {
    ISocketStream* stream = m_env->socketStream(i);
    if (!stream) continue;
    const int p = stream->Poll(nullptr, false);
    if (p == kSocketStreamDataReady) {
      waiting = true;
      break;
    }
    if (p == kSocketClosed) return kStreamingBroken3;
  }
  // A due task (an RTCP report, the BYE handler of an ended medium) runs without data too.
  const bool due = !m_env->taskScheduler().delayQueue().empty() &&
                   m_env->taskScheduler().delayQueue().timeToNextAlarm() == DELAY_ZERO;
  if (!waiting && !due) return kStreamingIdle;

  m_muxer->ResetOutputCount();
  for (int i = 0; i < m_env->socketCount(); ++i)
    if (ISocketStream* stream = m_env->socketStream(i)) stream->ResetCounter();
  m_env->taskScheduler().SingleStep(0);
  if (m_env->discontinuity()) {
    m_env->setDiscontinuity(false);
    for (auto& s : m_streams)
      if (s->sink) s->sink->EnvironmentDiscontinuity();
  }
  // A socket counter above zero counts as activity even when the muxer wrote nothing, as with a
  // packet that completes no frame.
  bool idle = m_muxer->GetOutputCount() == 0;
  for (int i = 0; i < m_env->socketCount() && idle; ++i)
    if (ISocketStream* stream = m_env->socketStream(i))
      if (stream->GetCounter() > 0) idle = false;
  if (!idle) m_received = true;
  // SingleStep has returned, so no RTP object is still on the call stack and the session can be
  // closed.
  if (m_ended) {
    EndSessionLocked();
    return kStreamingEnd;
  }
  return idle ? kStreamingIdle : kStreamingData;
}

std::vector<VVelmoraMediaType> CRTSPStreaming::StreamTypes() {
  CAutoLock lock(m_mutex);
  std::vector<VVelmoraMediaType> out;
  // The entry is empty for a stream whose type was never found.
  for (const auto& s : m_streams) out.push_back(s->type);
  return out;
}

bool CRTSPStreaming::HasSession() {
  CAutoLock lock(m_mutex);
  return m_session != nullptr;
}
