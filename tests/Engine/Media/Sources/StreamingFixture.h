// What the streaming manager tests share: a scripted protocol module that writes X
// content into the streaming buffer it is given, a worker thread that never runs (the
// tests step the manager's worker themselves), and a fixture on the stepping clock with
// the log captured, the real streaming buffer, push-splitter manager and X splitter.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Sources/SimpleStreamingManager.h"
#include "Engine/Media/XContainer/XFormat.h"
#include "tests/support/FakeLogger.h"
#include "tests/support/MediaKit.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// One step of a script: the answer of Process and the bytes written first.
struct StreamingStep {
  // Process writes the bytes first and then returns this, so a step that sets only bytes reports
  // kStreamingData.
  int result = kStreamingData;
  std::string bytes;
};

// What a module saw, shared by every module one spec makes.
struct StreamingRecord {
  // Guards every field below. Modules may be called from several threads while the test reads, so
  // take it before touching a field directly; Add and Calls take it themselves and must not be
  // called with it held.
  std::mutex lock;
  std::vector<std::string> calls;  // "SetSource", "Connect", "Process0" ...
  std::vector<int> playStates;
  int notifyErrors = 0;
  int socketWaits = 0;
  // Raised in the module's constructor and lowered in its destructor, so a test can tell whether
  // the manager has let go of its modules. The count outlives them because the spec also holds the
  // record.
  int alive = 0;  // modules not yet destroyed
  void Add(const std::string& c) {
    std::lock_guard<std::mutex> g(lock);
    calls.push_back(c);
  }
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
};

// A protocol module whose answers come from a Spec it shares with the test and with other modules
// made from the same spec. Changing a field of the spec therefore affects modules that already
// exist. The header script is replayed from the start by each new module, because the position is
// kept per module, while the data script is consumed from the shared queue, so a second module
// continues where the first stopped.
class FakeStreamingModule
    : public CImplements7<IVelmoraSimpleStreaming, CVIDTemplate<GID_IVelmoraSimpleStreaming>,
                          IVelmoraSimpleStreamingAccelerator, CVIDTemplate<GID_IVelmoraSimpleStreamingAccelerator>,
                          IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                          IVelmoraMediaQualityReports, CVIDTemplate<GID_IVelmoraMediaQualityReports>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>,
                          CVelmoraObject> {
 public:
  struct Spec {
    std::string prefix = "xttp://";  // SetSource accepts URLs that start with it
    int refusal = -8;
    int connectResult = 0;
    int accelDuration = 0;
    int seekResult = 0;
    int notifyAnswer = -1;
    bool answersQuality = false;
    bool answersAccelerator = true;
    // Read by index and never emptied, unlike data below.
    std::vector<StreamingStep> header;
    std::deque<StreamingStep> data;  // then kStreamingIdle
    std::shared_ptr<StreamingRecord> record = std::make_shared<StreamingRecord>();
  };

  explicit FakeStreamingModule(std::shared_ptr<Spec> spec) : m_spec(std::move(spec)) {
    std::lock_guard<std::mutex> g(m_spec->record->lock);
    ++m_spec->record->alive;
  }
  ~FakeStreamingModule() override {
    std::lock_guard<std::mutex> g(m_spec->record->lock);
    --m_spec->record->alive;
  }

  int SetCallback(IVelmoraSimpleStreamingCallback* c) override {
    m_spec->record->Add(c ? "SetCallback" : "SetCallback(null)");
    return 0;
  }
  int SetDestStream(IVelmoraDestStream* dest) override {
    CAutoLock lock(m_mutex);
    m_dest = dest;
    return 0;
  }
  int SetSource(ISocket*, IUString* url) override {
    m_spec->record->Add("SetSource");
    // rfind with position 0 can match only at the start of the string, which makes this a "starts
    // with" test.
    return Utf8(url).rfind(m_spec->prefix, 0) == 0 ? 0 : m_spec->refusal;
  }
  int SetSplitter(IVelmoraSimpleSplitter* s) override {
    m_spec->record->Add(s ? "SetSplitter" : "SetSplitter(null)");
    return 0;
  }
  int GetAccelDuration() override { return m_spec->accelDuration; }
  int Connect() override {
    m_spec->record->Add("Connect");
    return m_spec->connectResult;
  }
  int Reconnect() override {
    m_spec->record->Add("Reconnect");
    return 0;
  }
  // Takes one step from the script the command selects: the header script for
  // eStreamingHeaderStep, the data queue for any other command. A script that has run out leaves
  // the default step in place, so the call writes nothing and returns kStreamingIdle.
  int Process(ESimpleStreamingCommand command) override {
    m_spec->record->Add("Process" + std::to_string(int(command)));
    StreamingStep step{kStreamingIdle, ""};
    {
      CAutoLock lock(m_mutex);
      if (command == eStreamingHeaderStep) {
        if (m_header < m_spec->header.size()) step = m_spec->header[m_header++];
      } else if (!m_spec->data.empty()) {
        step = m_spec->data.front();
        m_spec->data.pop_front();
      }
    }
    // The lock's scope has ended here, so the destination runs its WriteData without this module's
    // lock held. A step without bytes makes no write at all.
    if (!step.bytes.empty() && m_dest) m_dest->WriteData(step.bytes.data(), int(step.bytes.size()));
    return step.result;
  }
  int SetEventCallback(IVelmoraEventReceiver*) override { return 0; }
  int SocketEmptyWait(int) override {
    std::lock_guard<std::mutex> g(m_spec->record->lock);
    ++m_spec->record->socketWaits;
    return -1;
  }
  int64_t GetTimeDuration() override { return 60 * kMediaTimeUnitsPerSecond; }
  int SetTimePosition(int64_t, int) override {
    m_spec->record->Add("Seek");
    return m_spec->seekResult;
  }
  int64_t GetTimePosition() override { return 1234; }
  int SetPlayState(EPlayState state) override {
    std::lock_guard<std::mutex> g(m_spec->record->lock);
    m_spec->record->playStates.push_back(int(state));
    return 0;
  }
  EPlayState GetPlayState() override { return ePlayStatePlaying; }
  int NotifyError(XRESULT) override {
    std::lock_guard<std::mutex> g(m_spec->record->lock);
    ++m_spec->record->notifyErrors;
    return m_spec->notifyAnswer;
  }
  int CancelAction() override {
    m_spec->record->Add("CancelAction");
    return 0;
  }
  const char* GetModuleName() override { return "FakeStreaming"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSimpleStreaming; }

  // Hides an interface the class does implement, so the manager meets a module that lacks it. The
  // flags are read at each query: by default the accelerator is answered and the quality reports
  // are not.
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id == GID_IVelmoraMediaQualityReports && !m_spec->answersQuality) return nullptr;
    if (id == GID_IVelmoraSimpleStreamingAccelerator && !m_spec->answersAccelerator) return nullptr;
    return FakeStreamingModule::CImplementsCore::QueryInterfaceID(id);
  }

 private:
  std::shared_ptr<Spec> m_spec;
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> m_dest;
  // Index of the next header step for this module alone.
  size_t m_header = 0;
};

// The streaming manager's worker never runs (the tests step it themselves); any other
// simple thread (the push-splitter manager's reader) is a real one from the application's
// registry.
class IdleThread : public CImplements1<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>, CVelmoraObject> {
 public:
  using VThread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>;
  // Kept here because the real thread, if there is to be one, is not made until SetCallback brings
  // the name. The initial -1 means no priority was asked for, and the real thread then keeps its
  // own.
  int SetPriority(unsigned int p) override {
    priority = int(p);
    return 0;
  }
  int GetPriority() override { return priority; }
  // The name decides what this object becomes. For the streaming manager's worker, real stays null
  // and the callback is not kept, so nothing ticks by itself. Any other name, a null one included,
  // gets a real thread that the methods below forward to.
  int SetCallback(IVelmoraSimpleThreadCallback* callback, const char* n) override {
    name = n ? n : "";
    if (name == "MediaSimpleStreamingManager" && onWorker) onWorker(this);
    if (name != "MediaSimpleStreamingManager") {
      // The static module manager is asked, not the test's registry, whose row for simple threads
      // makes IdleThread objects again.
      Var<IVelmoraModuleManager, CVIDTemplate<GID_IVelmoraModuleManager>> rows = VelmoraCreateStaticModuleManager();
      real = VThread::Query(rows->GetModuleID(GID_IVelmoraSimpleThread, 0).get());
      if (!real) return -1;
      if (priority >= 0) real->SetPriority(unsigned(priority));
      return real->SetCallback(callback, n);
    }
    return 0;
  }
  int WaitForTick() override { return real ? real->WaitForTick() : 0; }
  int Wake() override { return real ? real->Wake() : 0; }
  Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> GetSleep() override {
    return real ? real->GetSleep() : Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>>();
  }
  int IsFinished() override { return real ? real->IsFinished() : 0; }
  int priority = -1;
  std::string name;
  VThread real;
  std::function<void(IdleThread*)> onWorker;  // told when it becomes the manager's worker
};

// X content: a HEADER (flags), streams of the given bit rates, SEGMENTSTART; and packets.
inline std::string XHeaderBytes(std::vector<int> bitrates, uint32_t flags = 0) {
  CXFormatWriter w;
  w.Header(flags);
  uint32_t n = 1;
  for (int b : bitrates) {
    SXStreamType t;
    t.stream = n++;
    t.bitrate = b;
    // n has already moved on, so 2 means the first stream: bit rates {500000, 64000} give stream 1
    // as video and stream 2 as audio.
    t.majorType = n == 2 ? SGUID_MEDIATYPE_Video : SGUID_MEDIATYPE_Audio;
    w.StreamType(t);
  }
  w.SegmentStart();
  return std::string(reinterpret_cast<const char*>(w.Data()), w.Size());
}
inline std::string XPacketBytes(int64_t time, int size) {
  CXFormatWriter w;
  // The size must not be negative, since the cast would turn it into a huge length.
  const std::string payload(size_t(size), 'p');
  w.PacketEx(1, kSampleKeyFrame, time, payload.data(), size);
  return std::string(reinterpret_cast<const char*>(w.Data()), w.Size());
}

class StreamingTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    spec = std::make_shared<FakeStreamingModule::Spec>();
    // The lambda reads spec when a module is made, so a test that assigns a new Spec changes the
    // modules made afterwards.
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
    registry->SetRow(GID_IVelmoraSimpleThread, {[this] {
                       Var<IdleThread> t(VelmoraNew<IdleThread>());
                       // Holds a reference to the worker, so a test can still inspect it after the
                       // manager drops it.
                       t->onWorker = [this](IdleThread* w) { threads.push_back(Var<IdleThread>(w)); };
                       return VarBaseShort(t.Object());
                     }});
    manager = VelmoraNew<CSimpleStreamingManager>();
    grabber = VelmoraNew<FakeGrabber>();
    owner = VelmoraNew<RecordingReceiver>();
    manager->SetMediaGrabber(grabber);
    manager->SetCallback(owner);
  }
  void ReleaseAll() override {
    // Stops the manager while the next stage and the owner it was given still exist; they are
    // released only after it.
    if (manager) manager->SetPlayState(ePlayStateStopped);
    manager.Release();
    if (grabber) grabber->Clear();
    grabber.Release();
    owner.Release();
    threads.clear();
  }
  static VarBaseShort Make(const std::shared_ptr<FakeStreamingModule::Spec>& s) {
    Var<FakeStreamingModule> m(VelmoraNew<FakeStreamingModule>(s));
    return VarBaseShort(m.Object());
  }
  // Workers of the streaming manager made so far.
  std::vector<Var<IdleThread>> Workers() { return threads; }
  // The header in two writes, with a full buffer and an idle step between.
  void ScriptHeader(std::vector<int> bitrates, uint32_t flags = 0) {
    const std::string h = XHeaderBytes(bitrates, flags);
    // Takes five header steps to play through. The cut at 40 needs a header of at least 40 bytes,
    // because substr throws when the start lies past the end.
    spec->header = {{kStreamingIdle, ""},
                    {kStreamingData, h.substr(0, 40)},
                    {kStreamingFull, ""},
                    {kStreamingData, h.substr(40)},
                    {kStreamingHeaderDone, ""}};
  }
  // Runs one tick of the manager's worker on the calling thread, in place of the thread that never
  // runs.
  int Step() { return manager->CallSimpleThread(nullptr, eSimpleThreadTick); }
  bool Received(unsigned int id) {
    for (auto& e : owner->Events())
      if (e.id == id) return true;
    return false;
  }
  int BufferCapacity() {
    int capacity = 0;
    manager->GetStreamingBuffer()->GetBufferStatus(&capacity, nullptr, nullptr);
    return capacity;
  }

  std::shared_ptr<FakeStreamingModule::Spec> spec;
  Var<CSimpleStreamingManager> manager;
  Var<FakeGrabber> grabber;
  Var<RecordingReceiver> owner;
  std::vector<Var<IdleThread>> threads;  // the manager's workers
};

}  // namespace velmora::test
