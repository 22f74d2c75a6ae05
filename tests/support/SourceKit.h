// Source-side test kit: fakes for what surrounds a source module or a demultiplexer
// manager.
//
//   FakeSourceModule   a source module (358) driven by a SourceModuleSpec: Open results
//                      by URL, optional facets switched on one by one with their answers,
//                      an Open or a seek that blocks until CancelAction, events posted
//                      on request;
//                      every call is logged ("<name>.<Operation>") to the SourceModuleSpec's CallLog
//   SourceModuleSpec   shared by every module a registry factory makes (Factory());
//                      keeps each module made, in order
//   (the next stage, FakeGrabber, is in MediaKit.h)
//   RecordingReceiver  an event receiver that keeps (event id, sign) of each event
//   FakeEvent          an event with an id and a sign; ChangeSign makes a new one
//   FakeCantRender     a can't-render callback that records URLs and answers 18
//   (WaitFor, the bounded wait for what another thread does, is in WaitFor.h)
//
// All are engine objects: make them with VelmoraNew inside a started services object and
// hold them in a Var; release them before the services stop. Each locks its own state
// and calls out without its lock, so any thread may use them.
#pragma once

#include <chrono>
#include <functional>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/API/VelmoraText.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {

// The text of a string for logs and comparisons ("<null>" for none).
inline std::string Utf8(IUString* s) {
  return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string("<null>");
}
// A new engine string from UTF-8 (ASCII) text.
inline VUString UText(std::string_view s) {
  std::u16string u = AsciiToU16(s);
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

class FakeEvent : public CImplements1<IVelmoraEvent, CVIDTemplate<GID_IVelmoraEvent>, CVelmoraObject> {
 public:
  FakeEvent(unsigned int id, IVelmoraObject* sign) : m_id(id), m_sign(sign) {}
  unsigned int GetEventID() override { return m_id; }
  VVelmoraObject GetSign() override { return m_sign; }
  VVelmoraEvent ChangeSign(IVelmoraObject* sign) override { return VelmoraNew<FakeEvent>(m_id, sign); }

 private:
  unsigned int m_id;
  VVelmoraObject m_sign;
};

inline VVelmoraEvent MakeEvent(unsigned int id, IVelmoraObject* sign = nullptr) {
  return VelmoraNew<FakeEvent>(id, sign);
}

class RecordingReceiver
    : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  struct Received {
    unsigned int id;
    VVelmoraObject sign;
    VVelmoraEvent event;
  };
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.push_back({e ? e->GetEventID() : 0u, e ? e->GetSign() : VVelmoraObject(), e});
    return 0;
  }
  std::vector<Received> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }

 private:
  std::mutex m_lock;
  std::vector<Received> m_events;
};

class FakeCantRender : public CImplements1<IVelmoraCantRenderFileCallback,
                                           CVIDTemplate<GID_IVelmoraCantRenderFileCallback>, CVelmoraObject> {
 public:
  int CantRenderFile(IUString* url, IVelmoraMediaEvent_Progress*) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_urls.push_back(Utf8(url));
    return kSourceCantRenderRecorded;
  }
  std::vector<std::string> Urls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_urls;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_urls;
};

class FakeSourceModule;

// How the modules one registry factory makes behave. Facets are off unless switched on;
// a module answers the ids in `facets` (the module's own 358 family, IVelmoraModule and
// IVelmoraCancelAction are always answered).
struct SourceModuleSpec {
  std::string name = "source";
  CallLog* log = nullptr;
  // Open: onOpen's answer when set, else the result for a URL (UTF-8), else defaultOpen.
  std::function<int(const std::string& url)> onOpen;
  std::map<std::string, int> openResults;
  int defaultOpen = kSourceFailed;
  // Open of blockURL (any URL when empty) blocks until CancelAction or Unblock, then
  // returns resultAfterCancel; SetTimePosition blocks the same way while blockSeek.
  bool blockOpen = false;
  std::string blockURL;
  int resultAfterCancel = kSourceFailed;
  bool blockSeek = false;

  std::vector<unsigned int> facets;
  int64_t duration = -1, position = -1;
  int setTimeResult = 0, seekCapability = 2, onActionResult = 0, syncResult = 0;
  int setPlayStateResult = 0, setGrabberResult = 0;
  bool fastMode = false;
  VVelmoraFileBookmark bookmark;  // CreateBookmark's answer
  int loadBookmarkResult = 0;
  std::vector<VVelmoraUserStreamInfo> audioStreams;
  std::vector<VVelmoraMediaStream> streams;

  // Every module made, in order (held until the SourceModuleSpec goes).
  std::mutex lock;
  std::vector<Var<FakeSourceModule>> made;

  bool Has(unsigned int id) const { return std::find(facets.begin(), facets.end(), id) != facets.end(); }
  TestRegistry::Factory Factory();
  Var<FakeSourceModule> Made(size_t i) {
    std::lock_guard<std::mutex> g(lock);
    return i < made.size() ? made[i] : Var<FakeSourceModule>();
  }
  size_t MadeCount() {
    std::lock_guard<std::mutex> g(lock);
    return made.size();
  }
};

class FakeSourceModule
    : public CImplementsCore<
          CVelmoraObject, TVelmoraIPair<IVelmoraMediaTransSourceURL, CVIDTemplate<GID_IVelmoraMediaTransSourceURL>>,
          TVelmoraIPair<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>>,
          TVelmoraIPair<IVelmoraStreamTimeSeekInfo, CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>>,
          TVelmoraIPair<IVelmoraFastStreamInfo, CVIDTemplate<GID_IVelmoraFastStreamInfo>>,
          TVelmoraIPair<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>,
          TVelmoraIPair<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>,
          TVelmoraIPair<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>>,
          TVelmoraIPair<IVelmoraMediaPlayState, CVIDTemplate<GID_IVelmoraMediaPlayState>>,
          TVelmoraIPair<IVelmoraAudioStreamInfo, CVIDTemplate<GID_IVelmoraAudioStreamInfo>>,
          TVelmoraIPair<IVelmoraMediaTransPlaybackSyncUser, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSyncUser>>,
          TVelmoraIPair<IVelmoraStreamingBufferSettings, CVIDTemplate<GID_IVelmoraStreamingBufferSettings>>,
          TVelmoraIPair<IVelmoraCantRenderFileCallbackUser, CVIDTemplate<GID_IVelmoraCantRenderFileCallbackUser>>,
          TVelmoraIPair<IDShowDecodersEnabler, CVIDTemplate<GID_IDShowDecodersEnabler>>,
          TVelmoraIPair<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>> {
 public:
  explicit FakeSourceModule(SourceModuleSpec* spec) : m_spec(spec) {}

  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    switch (id) {
      case GID_IVelmoraStreamTimeSeek:
      case GID_IVelmoraStreamTimeSeekInfo:
      case GID_IVelmoraFastStreamInfo:
      case GID_IVelmoraSkipToUser:
      case GID_IVelmoraMediaInteractivity:
      case GID_IVelmoraMediaPlayState:
      case GID_IVelmoraAudioStreamInfo:
      case GID_IVelmoraMediaTransPlaybackSyncUser:
      case GID_IVelmoraStreamingBufferSettings:
      case GID_IVelmoraCantRenderFileCallbackUser:
      case GID_IDShowDecodersEnabler:
        if (!m_spec->Has(id)) return nullptr;
        break;
      default:
        break;
    }
    return CImplementsCore::QueryInterfaceID(id);
  }

  // ---- source module ----
  int SetMediaGrabber(IVelmoraMediaGrabber* grabber) override {
    Log(grabber ? "SetMediaGrabber" : "SetMediaGrabber(null)");
    std::lock_guard<std::mutex> g(m_lock);
    m_grabber = grabber;
    return m_spec->setGrabberResult;
  }
  VSmartTArray<VVelmoraMediaStream> GetStreams() override {
    VSmartTArray<VVelmoraMediaStream> a;
    for (auto& s : m_spec->streams) a->Add(s.Object());
    return a;
  }
  int SetCallback(IVelmoraEventReceiver* receiver) override {
    Log(receiver ? "SetCallback" : "SetCallback(null)");
    std::lock_guard<std::mutex> g(m_lock);
    m_receiver = receiver;
    return 0;
  }
  int SetPlayState(EPlayState state) override {
    Log("SetPlayState(" + std::to_string(int(state)) + ")");
    std::lock_guard<std::mutex> g(m_lock);
    m_state = state;
    return m_spec->setPlayStateResult;
  }
  EPlayState GetPlayState() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_state;
  }
  VUString GetURLInfo() override {
    std::lock_guard<std::mutex> g(m_lock);
    return m_url;
  }
  int Open(IUString* url) override {
    const std::string text = Utf8(url);
    Log("Open(" + text + ")");
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_url = url;
    }
    if (m_spec->blockOpen && (m_spec->blockURL.empty() || m_spec->blockURL == text)) {
      Block();
      return m_spec->resultAfterCancel;
    }
    if (m_spec->onOpen) return m_spec->onOpen(text);
    auto it = m_spec->openResults.find(text);
    return it != m_spec->openResults.end() ? it->second : m_spec->defaultOpen;
  }

  // ---- facets ----
  int64_t GetTimeDuration() override { return m_spec->duration; }
  int SetTimePosition(int64_t time, int mode) override {
    Log("SetTimePosition(" + std::to_string(time) + "," + std::to_string(mode) + ")");
    if (m_spec->blockSeek) Block();
    return m_spec->setTimeResult;
  }
  int64_t GetTimePosition() override { return m_spec->position; }
  int GetTimeSeekCapability() override { return m_spec->seekCapability; }
  bool IsFastStreamMode() override { return m_spec->fastMode; }
  int SetTimeSeek(IVelmoraSkipManager* manager) override {
    Log(manager ? "SetTimeSeek" : "SetTimeSeek(null)");
    return 0;
  }
  int CancelAction() override {
    Log("CancelAction");
    std::lock_guard<std::mutex> g(m_lock);
    m_cancelled = true;
    m_changed.notify_all();
    return 0;
  }
  int OnAction(SPoint, SInterAction) override {
    Log("OnAction");
    return m_spec->onActionResult;
  }
  VVelmoraFileBookmark CreateBookmark(bool force) override {
    Log(force ? "CreateBookmark(true)" : "CreateBookmark(false)");
    return m_spec->bookmark;
  }
  int LoadBookmark(IVelmoraFileBookmark*) override {
    Log("LoadBookmark");
    return m_spec->loadBookmarkResult;
  }
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override {
    VSmartTArray<VVelmoraUserStreamInfo> a;
    for (auto& s : m_spec->audioStreams) a->Add(s.Object());
    return a;
  }
  int SetTransSyncPlaybackSync(IVelmoraMediaTransPlaybackSync*) override {
    Log("SetTransSyncPlaybackSync");
    return m_spec->syncResult;
  }
  int SetBufferSize(int minimum, int maximum, fixpoint<8> speed) override {
    Log("SetBufferSize(" + std::to_string(minimum) + "," + std::to_string(maximum) + "," +
        std::to_string(speed.raw) + ")");
    return 0;
  }
  int SetCantRenderFileCallback(IVelmoraCantRenderFileCallback* callback) override {
    Log(callback ? "SetCantRenderFileCallback" : "SetCantRenderFileCallback(null)");
    return 0;
  }
  int SetDShowDecodersEnable(bool on) override {
    Log(on ? "SetDShowDecodersEnable(true)" : "SetDShowDecodersEnable(false)");
    return 0;
  }
  int SetYV12Mode(bool on) override {
    Log(on ? "SetYV12Mode(true)" : "SetYV12Mode(false)");
    return 0;
  }
  const char* GetModuleName() override { return m_spec->name.c_str(); }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaTransSourceURL; }

  // ---- for the test ----
  // Posts an event to the receiver given with SetCallback, outside the module's lock.
  int Post(IVelmoraEvent* e) {
    Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> r;
    {
      std::lock_guard<std::mutex> g(m_lock);
      r = m_receiver;
    }
    return r ? r->SendEvent(e) : -1;
  }
  // Waits until Open or SetTimePosition blocks (true) or the time runs out (false).
  bool WaitBlocked(int ms = 5000) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_blocked; });
  }
  // Ends a blocking Open or SetTimePosition without a cancel.
  void Unblock() {
    std::lock_guard<std::mutex> g(m_lock);
    m_cancelled = true;
    m_changed.notify_all();
  }
  bool HasReceiver() {
    std::lock_guard<std::mutex> g(m_lock);
    return bool(m_receiver);
  }
  VUString Url() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_url;
  }

 private:
  void Log(const std::string& what) {
    if (m_spec->log) m_spec->log->Add(m_spec->name + "." + what);
  }
  void Block() {
    std::unique_lock<std::mutex> g(m_lock);
    m_blocked = true;
    m_changed.notify_all();
    m_changed.wait(g, [this] { return m_cancelled; });
    m_blocked = false;
  }
  SourceModuleSpec* m_spec;
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_cancelled = false, m_blocked = false;
  EPlayState m_state = ePlayStateStopped;
  VUString m_url;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> m_receiver;
  VVelmoraMediaGrabber m_grabber;
};

inline TestRegistry::Factory SourceModuleSpec::Factory() {
  return [this]() -> VarBaseShort {
    Var<FakeSourceModule> m(VelmoraNew<FakeSourceModule>(this));
    {
      std::lock_guard<std::mutex> g(lock);
      made.push_back(m);
    }
    return VarBaseShort(m->QueryInterfaceID(GID_IVelmoraModule));
  };
}

}  // namespace velmora::test
