// Scripted format plug-ins for testing demultiplexer managers.
//
//   FakePushSplitter    a push splitter (505): SetSourceStream reads `probeBytes` from
//                       the source, then answers `acceptResult`; ProcessSample plays a
//                       script of steps (a result, optionally a sample sent to one of
//                       its streams) and answers `endResult` once the script is over
//   FakeSplitterStream  its stream (508, also an IVelmoraMediaStream): a media type, the
//                       destination it was given, a stream id when one is set (630)
//   FakeParser          a pull parser (506) with the same probe
//   FakeParserStream    its stream (507), with a script of its own that a seek moves
//   ReadWhileSeeking    a reader thread reads while the caller seeks (for the
//                       ThreadSanitizer test every plug-in issue has)
//   FakeSplitterModule  a demultiplexer module (IVelmoraSplitter 280) as the splitter
//                       manager tries one, on the same body; besides, sample seek 320,
//                       skip-to user 525 and audio streams
//   (every plug-in keeps its source, so a test can read on through it: Read)
//   FakePlugin          what both plug-ins share: optional facets switched on by id
//                       (time seek 208, bin seek 206, comments 314, URL info 283,
//                       interactivity 372, fast stream 629, skip-to 298), their answers
//                       and a log of every call
//
// A plug-in keeps its script state under its own lock and sends samples without it, as
// real plug-ins must; a seek or query may come on any thread while ProcessSample runs.
// Make them with VelmoraNew in a started services object and hold them in a Var.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraSplitter.h"
#include "tests/support/MediaKit.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestText.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {

// One step of a plug-in's ProcessSample script. stream < 0: nothing is sent.
struct PluginStep {
  int result = 0;
  int stream = -1;
  std::string bytes;
  int64_t time = 0;
  uint32_t flags = 0;
};

// Facets, answers and the call log shared by the push splitter and the pull parser.
struct PluginSettings {
  std::string name = "plugin";
  std::vector<unsigned int> facets;  // optional facet ids answered
  int acceptResult = 0;              // SetSourceStream with a source
  int probeBytes = 0;                // read from the source before answering
  int64_t duration = -1, position = -1, binDuration = -1, binPosition = -1;
  int setTimeResult = 0, setBinResult = 0, onActionResult = 0;
  bool fastMode = false;
  std::string comments;
  bool Has(unsigned int id) const { return std::find(facets.begin(), facets.end(), id) != facets.end(); }
};

// What a plug-in saw: calls in order, the bytes its probes read, and values given.
struct PluginRecord {
  std::mutex lock;
  std::vector<std::string> calls;
  std::vector<std::string> probed;  // the bytes each probe read
  std::vector<int64_t> skipTo;
  int processCalls = 0;
  void Add(const std::string& c) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(c);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
};

// Media types for scripted streams: a video type (64 x 48 "avc1") and an audio type
// (MP3, stereo, 44.1 kHz).
inline VVelmoraMediaType VideoType() {
  VVelmoraDSTypeConstructor c(VelmoraCreate);
  SBitmapInfoHeader h = BitmapHeader(64, 48, VelmoraFourCC("avc1"), 24);
  return c ? VVelmoraMediaType(c->CreateDShowVideoType(0, &h, 0, 0)) : VVelmoraMediaType();
}

inline VVelmoraMediaType AudioType() {
  VVelmoraDSTypeConstructor c(VelmoraCreate);
  SWaveFormatEx w;
  w.wFormatTag = 0x55;
  w.nChannels = 2;
  w.nSamplesPerSec = 44100;
  return c ? VVelmoraMediaType(c->CreateDShowAudioType(0, &w, nullptr)) : VVelmoraMediaType();
}

// Reads size bytes from the source's position (fewer at its end); the bytes read. A
// forward-only source may answer "not yet" for a while; the reading gives up on it.
inline std::string ReadSourceBytes(IVelmoraSourceStream* source, int size) {
  std::string got;
  char buf[4096];
  for (int idle = 0; int(got.size()) < size && idle < 64;) {
    int n = 0;
    const int want = std::min(int(sizeof buf), size - int(got.size()));
    const int r = source->ReadData(buf, want, &n);
    if (n > 0) {
      got.append(buf, size_t(n));
      idle = 0;
    } else {
      ++idle;
    }
    if (r < 0 && r != kStreamNotReady) break;
  }
  return got;
}

// A stream of either kind: sends are made outside its lock with a held destination. It
// is also a stage-protocol output stream (IVelmoraMediaStream), so a next stage can
// connect it directly.
template <class I, uint32_t const& G>
class FakePluginStream
    : public CImplementsCore<CVelmoraObject, TVelmoraIPair<I, CVIDTemplate<G>>,
                             TVelmoraIPair<IVelmoraMediaStream, CVIDTemplate<GID_IVelmoraMediaStream>>,
                             TVelmoraIPair<IVelmoraStreamIDInfo, CVIDTemplate<GID_IVelmoraStreamIDInfo>>> {
 public:
  explicit FakePluginStream(VVelmoraMediaType type = nullptr) : m_type(std::move(type)) {}

  // The id the stream reports (IVelmoraStreamIDInfo); without one it does not answer 630.
  void SetStreamID(int id) {
    m_id = id;
    m_hasID = true;
  }
  VVelmoraInt GetStreamID() override {
    VVelmoraInt v(VelmoraCreate);
    if (v) v->SetValue(m_id);
    return v;
  }
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraStreamIDInfo && !m_hasID) return nullptr;
    return FakePluginStream::CImplementsCore::QueryInterfaceID(id);
  }
  int SetDestMedia(IVelmoraDestMedia* dest) override {
    CAutoLock lock(this->m_mutex);
    m_dest = dest;
    ++m_destCalls;
    return 0;
  }
  VVelmoraMediaType GetDestMediaType() override { return m_type; }
  int SetDestMediaType(IVelmoraMediaType*) override { return -2; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override {
    VSmartTArray<VVelmoraMediaType> a;
    if (m_type) a->Add(m_type.Object());
    return a;
  }
  // Sends to the destination, if any (else the sample is dropped: 0).
  int Send(const PluginStep& s) {
    VVelmoraDestMedia dest;
    {
      CAutoLock lock(this->m_mutex);
      dest = m_dest;
    }
    if (!dest) return 0;
    std::string bytes = s.bytes;
    return dest->SendSample(bytes.empty() ? nullptr : bytes.data(), int(bytes.size()), s.time, s.flags);
  }
  VVelmoraDestMedia Dest() {
    CAutoLock lock(this->m_mutex);
    return m_dest;
  }

 private:
  VVelmoraMediaType m_type;
  VVelmoraDestMedia m_dest;
  int m_destCalls = 0;
  int m_id = 0;
  bool m_hasID = false;
};

using FakeSplitterStream = FakePluginStream<IVelmoraSimpleSplitterStream, GID_IVelmoraSimpleSplitterStream>;

class FakeParserStream : public FakePluginStream<IVelmoraSimpleParserStream, GID_IVelmoraSimpleParserStream> {
 public:
  using FakePluginStream::FakePluginStream;
  std::vector<PluginStep> script;
  int endResult = kSourceEndOfData;
  int ProcessSample() override {
    PluginStep s;
    {
      CAutoLock lock(m_mutex);
      if (m_next < script.size())
        s = script[m_next++];
      else
        s.result = endResult;
      if (s.stream >= 0) {
        s.flags |= m_pendingFlags;
        m_pendingFlags = 0;
      }
    }
    if (s.stream >= 0) Send(s);
    return s.result;
  }
  // A seek: the script goes on from `step`, and the next sample sent also carries flags.
  void Seek(size_t step, uint32_t flags = kSampleDiscontinuity) {
    CAutoLock lock(m_mutex);
    m_next = step;
    m_pendingFlags = flags;
  }

 private:
  size_t m_next = 0;
  uint32_t m_pendingFlags = 0;
};

// The plug-in body shared by both kinds; P is the plug-in interface (505 or 506).
template <class P, uint32_t const& G>
class FakePlugin
    : public CImplementsCore<CVelmoraObject, TVelmoraIPair<P, CVIDTemplate<G>>,
                             TVelmoraIPair<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>>,
                             TVelmoraIPair<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>,
                             TVelmoraIPair<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>,
                             TVelmoraIPair<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>,
                             TVelmoraIPair<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>>,
                             TVelmoraIPair<IVelmoraFastStreamInfo, CVIDTemplate<GID_IVelmoraFastStreamInfo>>,
                             TVelmoraIPair<IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>>,
                             TVelmoraIPair<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>> {
 public:
  explicit FakePlugin(PluginSettings settings) : settings(std::move(settings)) {}

  PluginSettings settings;
  PluginRecord record;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    switch (id) {
      case GID_IVelmoraStreamTimeSeek:
      case GID_IVelmoraStreamBinSeek:
      case GID_IVelmoraComments:
      case GID_IVelmoraURLInfo:
      case GID_IVelmoraMediaInteractivity:
      case GID_IVelmoraFastStreamInfo:
      case GID_IVelmoraSkipTo:
        if (!settings.Has(id)) return nullptr;
        break;
      default:
        break;
    }
    return FakePlugin::CImplementsCore::QueryInterfaceID(id);
  }

  int SetSourceStream(IVelmoraSourceStream* source) override {
    record.Add(source ? "SetSourceStream" : "SetSourceStream(null)");
    {
      CAutoLock lock(this->m_mutex);
      m_source = source;
    }
    if (!source) return 0;
    std::string got = ReadSourceBytes(source, settings.probeBytes);
    std::lock_guard<std::mutex> g(record.lock);
    record.probed.push_back(got);
    return settings.acceptResult;
  }
  // The source it was given last (null before).
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> Source() {
    CAutoLock lock(this->m_mutex);
    return m_source;
  }
  // Reads size bytes at position through the source it keeps ("" without one, or when
  // the source cannot go there).
  std::string Read(int64_t position, int size) {
    auto source = Source();
    auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(source.Object());
    if (!seek || seek->SetBinPosition(position) < 0) return "";
    return ReadSourceBytes(source, size);
  }

  int64_t GetTimeDuration() override { return settings.duration; }
  int SetTimePosition(int64_t time, int mode) override {
    record.Add("SetTimePosition(" + std::to_string(time) + "," + std::to_string(mode) + ")");
    return settings.setTimeResult;
  }
  int64_t GetTimePosition() override { return settings.position; }
  int64_t GetBinDuration() override { return settings.binDuration; }
  int SetBinPosition(int64_t position) override {
    record.Add("SetBinPosition(" + std::to_string(position) + ")");
    return settings.setBinResult;
  }
  int64_t GetBinPosition() override { return settings.binPosition; }
  VUString GetComments() override {
    std::u16string u = AsciiToU16(settings.comments);
    return CStringOperator::UFromBuffer(u.data(), int(u.size()));
  }
  VUString GetURLInfo() override { return GetComments(); }
  int OnAction(SPoint, SInterAction) override { return settings.onActionResult; }
  bool IsFastStreamMode() override { return settings.fastMode; }
  int SkipTo(int64_t time) override {
    std::lock_guard<std::mutex> g(record.lock);
    record.skipTo.push_back(time);
    return 0;
  }
  const char* GetModuleName() override { return settings.name.c_str(); }
  unsigned int GetMainInterfaceID() override { return G; }

 private:
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_source;
};

class FakePushSplitter : public FakePlugin<IVelmoraSimpleSplitter, GID_IVelmoraSimpleSplitter> {
 public:
  using FakePlugin::FakePlugin;

  std::vector<Var<FakeSplitterStream>> streams;
  std::vector<PluginStep> script;
  int endResult = kSourceEndOfData;

  // Adds a stream of the given type; returns it.
  Var<FakeSplitterStream> AddStream(VVelmoraMediaType type = nullptr) {
    Var<FakeSplitterStream> s(VelmoraNew<FakeSplitterStream>(std::move(type)));
    streams.push_back(s);
    return s;
  }
  VSmartTArray<VVelmoraSimpleSplitterStream> GetStreams() override {
    record.Add("GetStreams");
    VSmartTArray<VVelmoraSimpleSplitterStream> a;
    for (auto& s : streams) a->Add(VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(s.get())));
    return a;
  }
  // ProcessSample calls so far (any thread may ask).
  int ProcessCalls() {
    CAutoLock lock(m_mutex);
    return record.processCalls;
  }
  int ProcessSample(VVelmoraSimpleSplitterStream* out) override {
    PluginStep s;
    {
      CAutoLock lock(m_mutex);
      ++record.processCalls;
      if (m_next < script.size())
        s = script[m_next++];
      else
        s.result = endResult;
    }
    if (s.stream >= 0 && size_t(s.stream) < streams.size()) {
      streams[size_t(s.stream)]->Send(s);
      if (out) *out = static_cast<IVelmoraSimpleSplitterStream*>(streams[size_t(s.stream)].get());
    }
    return s.result;
  }

 private:
  size_t m_next = 0;
};

class FakeParser : public FakePlugin<IVelmoraSimpleParser, GID_IVelmoraSimpleParser> {
 public:
  using FakePlugin::FakePlugin;

  std::vector<Var<FakeParserStream>> streams;

  Var<FakeParserStream> AddStream(VVelmoraMediaType type = nullptr) {
    Var<FakeParserStream> s(VelmoraNew<FakeParserStream>(std::move(type)));
    streams.push_back(s);
    return s;
  }
  VSmartTArray<VVelmoraSimpleParserStream> GetStreams() override {
    record.Add("GetStreams");
    VSmartTArray<VVelmoraSimpleParserStream> a;
    for (auto& s : streams) a->Add(VelmoraToObject(static_cast<IVelmoraSimpleParserStream*>(s.get())));
    return a;
  }
};

// What a splitter module answers besides the plug-in's settings.
struct SplitterModuleExtras {
  int64_t sampleDuration = -1, samplePosition = -1;
  int setSampleResult = 0, setPlayStateResult = 0, setGrabberResult = 0, setCallbackResult = 0;
  std::vector<VVelmoraUserStreamInfo> audioStreams;
  std::vector<VVelmoraMediaStream> streams;
};

// A demultiplexer module: the plug-in body under IVelmoraSplitter, with the facets a
// source asks of such a module (sample seek 320, skip-to user 525, audio streams)
// switched on by id in settings.facets like the others.
class FakeSplitterModule
    : public CExtends3<FakePlugin<IVelmoraSplitter, GID_IVelmoraSplitter>, IVelmoraStreamSampleSeek,
                       CVIDTemplate<GID_IVelmoraStreamSampleSeek>, IVelmoraSkipToUser,
                       CVIDTemplate<GID_IVelmoraSkipToUser>, IVelmoraAudioStreamInfo,
                       CVIDTemplate<GID_IVelmoraAudioStreamInfo>> {
 public:
  explicit FakeSplitterModule(PluginSettings settings) : CExtendsCore(std::move(settings)) {}

  SplitterModuleExtras extras;

  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if ((id == GID_IVelmoraStreamSampleSeek || id == GID_IVelmoraSkipToUser || id == GID_IVelmoraAudioStreamInfo) &&
        !settings.Has(id))
      return nullptr;
    return CExtendsCore::QueryInterfaceID(id);
  }

  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override {
    record.Add(grabber ? "SetMediaGrabber" : "SetMediaGrabber(null)");
    return extras.setGrabberResult;
  }
  VSmartTArray<VVelmoraMediaStream> GetStreams() override {
    VSmartTArray<VVelmoraMediaStream> a;
    for (auto& s : extras.streams) a->Add(s.Object());
    return a;
  }
  int SetCallback(IVelmoraEventReceiver* receiver) override {
    record.Add(receiver ? "SetCallback" : "SetCallback(null)");
    return extras.setCallbackResult;
  }
  int SetPlayState(EPlayState state) override {
    record.Add("SetPlayState(" + std::to_string(int(state)) + ")");
    CAutoLock lock(m_mutex);
    m_state = state;
    return extras.setPlayStateResult;
  }
  EPlayState GetPlayState() override {
    CAutoLock lock(m_mutex);
    return m_state;
  }
  int SetURLInfo(IUString* url) override {
    record.Add("SetURLInfo(" + Utf8(url) + ")");
    return 0;
  }
  int SetTimeSeek(IVelmoraSkipManager* manager) override {
    record.Add(manager ? "SetTimeSeek" : "SetTimeSeek(null)");
    return 0;
  }
  int64_t GetSampleDuration() override { return extras.sampleDuration; }
  int SetSamplePosition(int64_t sample) override {
    record.Add("SetSamplePosition(" + std::to_string(sample) + ")");
    return extras.setSampleResult;
  }
  int64_t GetSamplePosition() override { return extras.samplePosition; }
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override {
    VSmartTArray<VVelmoraUserStreamInfo> a;
    for (auto& s : extras.audioStreams) a->Add(s.Object());
    return a;
  }

 private:
  EPlayState m_state = ePlayStateStopped;
};

// The concurrency every plug-in must stand: a reader thread calls read() (a push
// splitter's ProcessSample, a pull stream's ProcessSample) again and again while this
// thread calls seek() (SetTimePosition, SetBinPosition, a query) `seeks` times. Returns
// the number of reads made. Run it in a *_thread_test.cpp: ThreadSanitizer then reports
// state that reading and seeking share without a lock.
template <class Read, class Seek>
int ReadWhileSeeking(Read read, Seek seek, int seeks = 200) {
  std::atomic<bool> stop{false};
  std::atomic<int> reads{0};
  std::thread reader([&] {
    while (!stop.load()) {
      read();
      ++reads;
    }
  });
  // The seeks start once the reader has read, however late a busy machine runs it (a
  // minute at most: a bound for a hang).
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
       reads.load() == 0 && std::chrono::steady_clock::now() < end;)
    std::this_thread::yield();
  for (int i = 0; i < seeks; ++i) seek(i);
  stop = true;
  reader.join();
  return reads.load();
}

}  // namespace velmora::test
