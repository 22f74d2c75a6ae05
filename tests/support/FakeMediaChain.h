// The media chain a playback controller builds, as recording fakes: one class per stage
// (source 360, buffer 459, decoder 336, converter 501, playback 481, filter 462,
// rendering 322), the pointer-action manager (373), the file settings manager (565), an
// event manager (260) that records Init and delivers through a real one, and a streaming
// manager (625) a source can hand out as one of its current sources.
//
//   FakeChain chain;            // one CallLog for all of them
//   chain.Register(*registry);  // every id above answers a new fake, made in order
//   ... create the controller ...
//   chain.log.calls             // "create 360", "source.SetMediaGrabber(buffer)", ...
//
// Calls are recorded as "<stage>.<Operation>(<argument>)"; a stage named as an argument
// is written by its name, anything else as "obj"/"null". Play states are recorded for
// every stage as "<stage>.SetPlayState(N)". The source's answers are the test's
// (FakeChainScript); an open may block until CancelAction or Release. All fakes lock
// their own state and call out without it, so any thread may use them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraMediaConversion.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaPlayback.h"
#include "Engine/API/IVelmoraMediaStages.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraSimpleStreaming.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Core/EventManager.h"
#include "tests/support/MediaKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// Stands in for the stages of a media chain, so that a test can watch how a controller builds and
// drives them and can choose what they answer. The chain object registers a maker for each id; a
// fake that is made gets bound to the shared log and name table, and its recorded calls land there
// in one sequence. No samples flow: linking two stages is recorded, not carried out. Answers come
// from the shared script, which Script() hands out once the stages exist. The fakes hold raw
// pointers to the log, names and script, so the chain must outlive them.
struct FakeChain;

// What a blocked fake open answers when it is cancelled.
inline constexpr int kFakeOpenCancelled = -6;

// What the fake source answers; shared by the chain, changed by the test at any time.
struct FakeChainScript {
  // Atomic because the test may write it while a controller thread reads. An open reads it as its
  // last step, after any wait, so a test can block an open, set the result and then call
  // Release().
  std::atomic<int> openResult{0};
  // Looked at once per open. Clearing it does not wake an open that is already waiting.
  std::atomic<bool> blockOpen{false};   // OpenURLs waits for CancelAction or Release()
  std::atomic<int> startResult{0};      // SetPlayState(5)
  std::atomic<int> loadBookmarkResult{0};
  std::atomic<bool> fastStream{false};
  // The source answers the same -1 while it has no script, so a missing script and an untouched
  // one look alike here.
  std::atomic<int64_t> duration{-1};
  std::atomic<int> playbackLack{1};     // IsPlaybackContentLack(false)
  std::atomic<int> playbackTotalLack{1};
  std::atomic<int64_t> playbackPosition{0};
  // A playback stage without a script answers true as well, so a caller waiting for false keeps
  // waiting until Script() has run and the test has cleared this.
  std::atomic<bool> newSegmentWaiting{true};  // the playback stage's IsNewSegmentWaiting
  // The pointer-action manager's answers: to a press offered with 0x100 added, and to
  // any other action.
  std::atomic<int> interPressAnswer{0};
  std::atomic<int> interAnswer{0};
  // The streaming manager the source hands out among its current sources (null: none).
  VVelmoraObject streaming;
};

// Names stage objects for the log.
struct FakeChainNames {
  std::mutex lock;
  // The keys are plain addresses and own nothing. Entries stay until the table goes, so keep a
  // named object alive for as long as the log may mention it.
  std::map<IVelmoraObject*, std::string> names;
  // Pass the pointer that QueryInterfaceID(GID_IVelmoraObject) gives, since Of() looks up exactly
  // that one. Naming an object a second time replaces its name.
  void Name(IVelmoraObject* o, const std::string& n) {
    std::lock_guard<std::mutex> g(lock);
    names[o] = n;
  }
  std::string Of(IVelmoraObject* o) {
    if (!o) return "null";
    // Done before the lock is taken, so that no code of the object runs while the table is locked.
    o = o->QueryInterfaceID(GID_IVelmoraObject);  // any facet names its object
    std::lock_guard<std::mutex> g(lock);
    auto it = names.find(o);
    return it == names.end() ? "obj" : it->second;
  }
};

// The part every fake stage shares: its name, the log and a recorded play state.
class FakeStageState {
 public:
  // Must come before the stage is used by other threads, as these three fields are set and read
  // without a lock. The pointers are borrowed from the chain.
  void Bind(CallLog* log, FakeChainNames* names, std::string name) {
    m_log = log;
    m_names = names;
    m_name = std::move(name);
  }
  // Needs a bound stage, because the name table is used before the other overload checks the log.
  // With the name "source", an op "SetMediaGrabber" and the buffer stage as argument, the entry
  // reads "source.SetMediaGrabber(buffer)".
  void Rec(const std::string& op, IVelmoraObject* arg) { Rec(op + "(" + m_names->Of(arg) + ")"); }
  void Rec(const std::string& call) {
    if (m_log) m_log->Add(m_name + "." + call);
  }
  // Logs first and stores second, so a test that has seen the new state through State() also finds
  // its entry in the log. Repeated states are logged again, not merged.
  int StoreState(EPlayState s) {
    Rec("SetPlayState(" + std::to_string(int(s)) + ")");
    m_state = s;
    return 0;
  }
  EPlayState State() const { return m_state; }
  const std::string& Name() const { return m_name; }
  FakeChainNames* Names() { return m_names; }

 private:
  CallLog* m_log = nullptr;
  FakeChainNames* m_names = nullptr;
  std::string m_name;
  std::atomic<EPlayState> m_state{ePlayStateStopped};
};

// The macros below expand inside a stage class and need a member called `stage` there. This one is
// for stages that take input: streams are accepted and dropped, and a new segment leaves a log
// entry but is not passed on to a next stage.
#define VELMORA_FAKE_GRABBER                                                              \
  int AddStream(IVelmoraMediaStream*) override { return 0; }                             \
  int RemoveStream(IVelmoraDestMedia*) override { return 0; }                            \
  int NewSegment() override {                                                            \
    stage.Rec("NewSegment()");                                                           \
    return 0;                                                                            \
  }
// For stages that have a next stage. The pointer is turned into its object so that the log can
// name it, and it is not kept: the log is the sole trace of how the chain was linked.
#define VELMORA_FAKE_GENERATOR                                                            \
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override {                             \
    stage.Rec("SetMediaGrabber", next ? VelmoraToObject(next) : nullptr);                \
    return 0;                                                                            \
  }
// For stages whose state change cannot fail. The source writes its own SetPlayState, because its
// answer can come from the script.
#define VELMORA_FAKE_PLAYSTATE                                                            \
  int SetPlayState(EPlayState s) override { return stage.StoreState(s); }                \
  EPlayState GetPlayState() override { return stage.State(); }
// The clock is written as a fixed word and not looked up, so the log shows whether one was given
// but not which one.
#define VELMORA_FAKE_SYNCUSER                                                             \
  int SetTransSyncPlaybackSync(IVelmoraMediaTransPlaybackSync* sync) override {          \
    stage.Rec(sync ? "SetTransSyncPlaybackSync(clock)" : "SetTransSyncPlaybackSync(null)"); \
    return 0;                                                                            \
  }

// Register() does not make this one: a test creates it and puts it in the script's `streaming`,
// from where the source hands it out. It has no stage state, so its calls do not show in the log;
// a test reads its public fields instead.
class FakeStreamingManager
    : public CImplements1<IVelmoraSimpleStreamingManager, CVIDTemplate<GID_IVelmoraSimpleStreamingManager>,
                          CVelmoraObject> {
 public:
  std::atomic<bool> preloading{false};
  std::atomic<int> need{100}, have{0}, bitrate{0}, reconnectResult{0};
  // Counts each SetBufferUnderflowCallback call, those with null included, so a test can tell a
  // callback that was set and cleared from one that was not set.
  std::atomic<int> underflowCallbacks{0};
  Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>> flags;
  std::mutex lock;

  int Open(IUString*) override { return 0; }
  VUString GetURLInfo() override { return VUString(); }
  VSmartTArray<VVelmoraMediaStream> GetStreams() override { return VSmartTArray<VVelmoraMediaStream>(); }
  int SetCallback(IVelmoraEventReceiver*) override { return 0; }
  int SetMediaGrabber(IVelmoraMediaGrabber*) override { return 0; }
  int SetPlayState(EPlayState) override { return 0; }
  EPlayState GetPlayState() override { return ePlayStatePlaying; }
  bool IsFastStreamMode() override { return false; }
  int64_t GetTimeDuration() override { return -1; }
  int SetTimePosition(int64_t, int) override { return 0; }
  int64_t GetTimePosition() override { return -1; }
  int CancelAction() override { return 0; }
  int SetBufferSize(int, int, fixpoint<8>) override { return 0; }
  VVelmoraSimpleStreaming GetCurrentStreaming() override { return VVelmoraSimpleStreaming(); }
  VVelmoraSimpleSplitter GetCurrentSplitter() override { return VVelmoraSimpleSplitter(); }
  Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> GetStreamingBuffer() override {
    return {};
  }
  int Reconnect() override { return reconnectResult; }
  bool IsPreloadingReasonable() override { return preloading; }
  // Both out pointers may be null. With the defaults, need 100 and have 0, the answer is false; it
  // turns true once have reaches 100, as equality counts as done. The flag argument has no effect.
  bool CheckBufferingIsDone(int* n, int* h, bool) override {
    if (n) *n = need;
    if (h) *h = have;
    return have >= need;
  }
  int GetStreamingBitrate() override { return bitrate; }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) override {
    std::lock_guard<std::mutex> g(lock);
    flags = callback;
    ++underflowCallbacks;
    return 0;
  }
  // Takes the lock that SetBufferUnderflowCallback holds while it writes, so use this rather than
  // the field when another thread may be setting it.
  Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>> Flags() {
    std::lock_guard<std::mutex> g(lock);
    return flags;
  }
};

// The stage with the most behaviour of its own: it opens URLs, can hold an open until told
// otherwise, and sends events back to the controller. m_lock covers the receiver, the last open's
// arguments and the two flags that end a wait.
class FakeSourceStage
    : public CImplements1<IVelmoraMediaTransSourceURLManager, CVIDTemplate<GID_IVelmoraMediaTransSourceURLManager>,
                          CVelmoraObject> {
 public:
  FakeStageState stage;
  FakeChainScript* script = nullptr;

  // Posts e (as the chain would) to the receiver the controller gave with SetCallback.
  void Post(IVelmoraEvent* e) {
    // The receiver is copied under the lock and called without it, because handling the event may
    // lead back into this stage, for instance into CancelAction, which takes the same lock. An
    // event posted before SetCallback, or after it was given null, is dropped.
    VVelmoraEventReceiver r;
    {
      std::lock_guard<std::mutex> g(m_lock);
      r = m_receiver;
    }
    if (r) r->SendEvent(e);
  }
  // Ends a blocked open with its script result.
  void Release() {
    // Works on an open that is already waiting. OpenURLs clears the flag when it starts, so a
    // release that comes earlier is forgotten; wait for InOpen() to be true first.
    std::lock_guard<std::mutex> g(m_lock);
    m_released = true;
    m_cv.notify_all();
  }
  int Opens() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_opens;
  }
  std::vector<std::string> LastURLs() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_urls;
  }
  VVelmoraObject LastSign() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sign;
  }
  // Reads an atomic and takes no lock. It becomes true while OpenURLs still holds m_lock, and
  // Release and CancelAction need that lock, so one called after seeing true cannot slip in ahead
  // of the wait.
  bool InOpen() { return m_inOpen; }

  int Open(IUString*) override { return 0; }
  VUString GetURLInfo() override { return VUString(); }
  VSmartTArray<VVelmoraMediaStream> GetStreams() override { return VSmartTArray<VVelmoraMediaStream>(); }
  int SetCallback(IVelmoraEventReceiver* receiver) override {
    stage.Rec("SetCallback", receiver ? VelmoraToObject(receiver) : nullptr);
    std::lock_guard<std::mutex> g(m_lock);
    m_receiver = receiver;
    return 0;
  }
  VELMORA_FAKE_GENERATOR
  int SetPlayState(EPlayState s) override {
    // The state is stored before the answer is chosen, so a start that the script makes fail still
    // leaves GetPlayState at the requested state. With startResult -3, the render state is logged
    // and stored and the caller gets -3; other states answer 0.
    stage.StoreState(s);
    return s == ePlayStateRender && script ? int(script->startResult) : 0;
  }
  EPlayState GetPlayState() override { return stage.State(); }
  int64_t GetTimeDuration() override { return script ? int64_t(script->duration) : -1; }
  int SetTimePosition(int64_t t, int mode) override {
    stage.Rec("SetTimePosition(" + std::to_string(t) + "," + std::to_string(mode) + ")");
    return 0;
  }
  int64_t GetTimePosition() override { return 0; }
  int GetTimeSeekCapability() override { return 2; }
  bool IsFastStreamMode() override { return script && script->fastStream; }
  int SetTimeSeek(IVelmoraSkipManager* m) override {
    stage.Rec("SetTimeSeek", m ? VelmoraToObject(m) : nullptr);
    return 0;
  }
  int CancelAction() override {
    // Logged before m_lock is taken, so the log's lock and this stage's lock are not held
    // together.
    stage.Rec("CancelAction()");
    std::lock_guard<std::mutex> g(m_lock);
    // Stays set until the next OpenURLs clears it. An open that does not block does not look at
    // it, so a cancel between two opens changes no result.
    m_cancelled = true;
    m_cv.notify_all();
    return 0;
  }
  int OnAction(SPoint, SInterAction) override { return 0; }
  VVelmoraFileBookmark CreateBookmark(bool) override { return VVelmoraFileBookmark(); }
  int LoadBookmark(IVelmoraFileBookmark*) override {
    stage.Rec("LoadBookmark()");
    return script ? int(script->loadBookmarkResult) : 0;
  }
  VSmartTArray<VVelmoraUserStreamInfo> GetAudioStreams() override { return VSmartTArray<VVelmoraUserStreamInfo>(); }
  VELMORA_FAKE_SYNCUSER
  int SetBufferSize(int a, int b, fixpoint<8> c) override {
    // The third figure is the raw number inside the fixed-point value, not its value as a
    // fraction; a test has to compare with that raw number.
    stage.Rec("SetBufferSize(" + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c.raw) + ")");
    return 7;
  }
  int SetDShowDecodersEnable(bool) override { return 0; }
  int SetYV12Mode(bool) override { return 0; }
  VSmartTArray<VVelmoraMediaTransSourceURL> GetCurrentSources() override {
    // A fresh list for each call, so a caller may change its copy, and a streaming manager put in
    // the script later shows up at the next call. Without one the list stays empty.
    VSmartTArray<VVelmoraMediaTransSourceURL> list;
    if (script && script->streaming && list) list->Add(script->streaming.get());
    return list;
  }
  // Runs in three steps: turn the list into text and log it, note the arguments under the lock,
  // then wait if the script says so. The log entry is therefore there before InOpen() turns true.
  int OpenURLs(ISmartArray* urls, IVelmoraObject* sign) override {
    std::vector<std::string> got;
    // A null list counts as an empty one and is logged as "OpenURLs()".
    for (int i = 0; urls && i < urls->Count(); ++i) {
      // An element that is not a text is kept as "<null>", so the positions in LastURLs() still
      // match the caller's list.
      VUString u = VUString::Query(urls->GetIndexed(i).get());
      got.push_back(u ? U16ToUtf8ForPrint(UView(u.get())) : "<null>");
    }
    std::string joined;
    for (auto& u : got) joined += (joined.empty() ? "" : ",") + u;
    // Two items "a" and "b" give "OpenURLs(a,b)". Commas inside an item are not escaped;
    // LastURLs() keeps the items apart.
    stage.Rec("OpenURLs(" + joined + ")");
    std::unique_lock<std::mutex> g(m_lock);
    ++m_opens;
    m_urls = got;
    m_sign = sign;
    // Both flags start afresh, so a cancel or release meant for an earlier open cannot end this
    // one.
    m_cancelled = false;
    m_released = false;
    if (script && script->blockOpen) {
      m_inOpen = true;
      // The wait gives up m_lock, which lets Release and CancelAction in. The condition is checked
      // again after each wake, so a spurious one does not end the open.
      m_cv.wait(g, [this] { return m_cancelled || m_released; });
      m_inOpen = false;
      // Cancel is checked first and wins when both flags were set before this thread woke.
      if (m_cancelled) return kFakeOpenCancelled;
    }
    return script ? int(script->openResult) : 0;
  }
  int SetCantSplitCallback(IVelmoraCantRenderFileCallback*) override { return 5; }
  VUString GetComments(IVelmoraMediaTransDecoder*, IVelmoraMediaTransBuffer*) override { return VUString(); }

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  VVelmoraEventReceiver m_receiver;
  VVelmoraObject m_sign;
  std::vector<std::string> m_urls;
  int m_opens = 0;
  bool m_cancelled = false, m_released = false;
  std::atomic<bool> m_inOpen{false};
};

// Carries the play state as a second interface beside the buffer one, as several of the stages
// below do, so a controller can reach it by asking for IVelmoraPlayStateControl. The underflow
// callback is kept so that a test can get at it.
class FakeBufferStage
    : public CImplements2<IVelmoraMediaTransBuffer, CVIDTemplate<GID_IVelmoraMediaTransBuffer>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, CVelmoraObject> {
 public:
  FakeStageState stage;
  // What GetBuffers answers (each a FakeBufferManager below, or none).
  std::vector<VVelmoraMediaBufferManager> buffers;

  VELMORA_FAKE_GRABBER
  VELMORA_FAKE_GENERATOR
  VELMORA_FAKE_PLAYSTATE
  int SetTransPlayback(IVelmoraMediaTransPlayback* p) override {
    stage.Rec("SetTransPlayback", p ? VelmoraToObject(p) : nullptr);
    return 0;
  }
  int SetAudioStream(IVelmoraUserStreamInfo* s) override {
    // The stream info is not looked up in the name table, so even a named one is logged as "obj".
    stage.Rec(s ? "SetAudioStream(obj)" : "SetAudioStream(null)");
    return 0;
  }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* c) override {
    stage.Rec(c ? "SetBufferUnderflowCallback(flags)" : "SetBufferUnderflowCallback(null)");
    flags = c;
    return 0;
  }
  VSmartTArray<VVelmoraMediaBufferManager> GetBuffers() override {
    VSmartTArray<VVelmoraMediaBufferManager> list;
    // The list is built anew from `buffers` on each call, so what the test adds there is seen at
    // the next call.
    for (auto& b : buffers) list->Add(b.Object());
    return list;
  }
  bool CheckUnderflow() override { return false; }
  int Flush() override {
    stage.Rec("Flush()");
    return 0;
  }
  Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>> flags;
};

// A buffer manager that answers GetBufferStatus with fixed figures.
class FakeBufferManager
    : public CImplements1<IVelmoraMediaBufferManager, CVIDTemplate<GID_IVelmoraMediaBufferManager>, CVelmoraObject> {
 public:
  // FakeBufferManager(2000, 500) reports 2000 bytes and a time of 500 from GetBufferStatus. Both
  // fields are public and plain, so a test may change them between calls.
  FakeBufferManager(int b, int64_t t) : bytes(b), time(t) {}
  int bytes;
  int64_t time;
  int SendSample(void*, int, int64_t, uint32_t) override { return 0; }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  VVelmoraMediaType GetDestMediaType() override { return {}; }
  int SetDestMediaType(IVelmoraMediaType*) override { return 0; }
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override { return {}; }
  int SetMediaGrabber(IVelmoraMediaGrabber*) override { return 0; }
  int RenderStream(IVelmoraMediaStream*) override { return 0; }
  int SetDestMedia(IVelmoraDestMedia*) override { return 0; }
  int Clean() override { return 0; }
  // Each out pointer may be null and is then skipped. The sample count is a fixed 1, whatever the
  // bytes and the time are.
  int GetBufferStatus(int* samples, int* b, int64_t* t) override {
    if (samples) *samples = 1;
    if (b) *b = bytes;
    if (t) *t = time;
    return 0;
  }
  bool CheckUnderflow() override { return false; }
  int SetTransPlayback(IVelmoraMediaTransPlayback*) override { return 0; }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback*) override { return 0; }
  int GetRTStatistics(fixpoint<8>*, int*) override { return 0; }
  int Flush() override { return 0; }
  int GetSenderWait() override { return 0; }
};

// Takes a skip manager through its third interface, IVelmoraSkipToUser. SetTimeSeek logs it by
// name, so a test can see that the playback stage was the one handed over.
class FakeDecoderStage
    : public CImplements3<IVelmoraMediaTransDecoder, CVIDTemplate<GID_IVelmoraMediaTransDecoder>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraSkipToUser,
                          CVIDTemplate<GID_IVelmoraSkipToUser>, CVelmoraObject> {
 public:
  FakeStageState stage;
  VELMORA_FAKE_GRABBER
  VELMORA_FAKE_GENERATOR
  VELMORA_FAKE_PLAYSTATE
  VSmartTArray<VVelmoraMediaDecoderManager> GetDecoders() override { return {}; }
  int SetCantRenderCallback(IVelmoraCantRenderStreamCallback*) override { return 4; }
  int SetSettings(const SVelmoraDecoderSettings&) override { return 0; }
  int SetTimeSeek(IVelmoraSkipManager* m) override {
    stage.Rec("SetTimeSeek", m ? VelmoraToObject(m) : nullptr);
    return 0;
  }
};

// Passes nothing on and decides nothing: apart from the shared recorded calls it answers empty
// values, and SetPowerMode leaves no trace in the log.
class FakeConverterStage
    : public CImplements2<IVelmoraMediaTransConverter, CVIDTemplate<GID_IVelmoraMediaTransConverter>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, CVelmoraObject> {
 public:
  FakeStageState stage;
  VELMORA_FAKE_GRABBER
  VELMORA_FAKE_GENERATOR
  VELMORA_FAKE_PLAYSTATE
  VUString GetComments() override { return VUString(); }
  VSmartTArray<VVelmoraMediaConverterManager> GetConverters() override { return {}; }
  void SetPowerMode(ETranscoderSettingsSmartClone, bool) override {}
};

// One object with four interfaces, among them the skip manager and the volume. The name table
// resolves each of them to the same object, so any of the four is logged as "playback".
class FakePlaybackStage
    : public CImplements4<IVelmoraMediaTransPlayback, CVIDTemplate<GID_IVelmoraMediaTransPlayback>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraSkipManager,
                          CVIDTemplate<GID_IVelmoraSkipManager>, IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>,
                          CVelmoraObject> {
 public:
  FakeStageState stage;
  FakeChainScript* script = nullptr;
  // Made together with the stage, and GetSync returns this same one each time, so a test that sets
  // the clock here reaches the one the controller was given.
  VVelmoraMediaTransPlaybackSync clock{VelmoraCreate};
  std::atomic<int> volume{100};
  std::mutex lock;
  std::vector<std::pair<int, int>> dataLackParams;

  VELMORA_FAKE_GRABBER
  VELMORA_FAKE_GENERATOR
  VELMORA_FAKE_PLAYSTATE
  VSmartTArray<VVelmoraMediaPlaybackManager> GetPlaybacks() override { return {}; }
  int NextFrame() override {
    stage.Rec("NextFrame()");
    return 1;
  }
  bool IsNewSegmentWaiting() override {
    // Counted in `polls` and not logged, so the log does not depend on how often or how fast a
    // caller asks. A test can wait for the counter to grow to know that polling has begun.
    ++polls;
    return !script || script->newSegmentWaiting;
  }
  std::atomic<int> polls{0};
  VVelmoraMediaVideoManager FindVideoManager() override { return {}; }
  int SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode m) override {
    stage.Rec("SetSpeedTroubleshootingMode(" + std::to_string(int(m)) + ")");
    return 0;
  }
  VVelmoraMediaTransPlaybackSync GetSync() override { return clock; }
  // Logged with 1 or 0, so a test can check that each block is followed by its unblock. The stage
  // itself holds nothing back.
  int TempBlockRendering(bool block) override {
    stage.Rec(block ? "TempBlockRendering(1)" : "TempBlockRendering(0)");
    return 0;
  }
  bool CheckUnderflow() override { return false; }
  int DenySpeedDangerous(bool) override { return 0; }
  int SetQualityResourceManager(IVelmoraQualityResourceManager* m) override {
    stage.Rec("SetQualityResourceManager", m ? VelmoraToObject(m) : nullptr);
    return 0;
  }
  int SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* c) override {
    stage.Rec(c ? "SetBufferUnderflowCallback(flags)" : "SetBufferUnderflowCallback(null)");
    flags = c;
    return 0;
  }
  int SetPIP(IVelmoraMobilePIP* pip) override {
    stage.Rec("SetPIP", pip ? VelmoraToObject(pip) : nullptr);
    return 0;
  }
  int SetOSD(IVelmoraComplexOSDFilter* osd) override {
    stage.Rec("SetOSD", osd ? VelmoraToObject(osd) : nullptr);
    return 0;
  }
  // The flag picks which of two script values is answered. Without a script both cases answer 1,
  // the same as the script's defaults.
  int IsPlaybackContentLack(bool total) override {
    if (!script) return 1;
    return total ? int(script->playbackTotalLack) : int(script->playbackLack);
  }
  int ClearFrame(SRGBColor, bool) override { return 0; }
  int SetDataLackParams(int ms, int totalMs) override {
    stage.Rec("SetDataLackParams(" + std::to_string(ms) + "," + std::to_string(totalMs) + ")");
    return 3;
  }
  int DisableBlackScreen(bool) override { return 0; }
  // Skip manager and time.
  int FrameSkipped() override { return 0; }
  bool IsSpeedTroubles() override { return false; }
  int64_t GetSkipPosition() override { return 0; }
  bool GetSkipSilenceState() override { return false; }
  int64_t GetTimeDuration() override { return -1; }
  int SetTimePosition(int64_t, int) override { return 0; }
  // Comes from the script alone: SetTimePosition on this stage answers 0 but does not move it.
  int64_t GetTimePosition() override { return script ? int64_t(script->playbackPosition) : 0; }
  int SetVolume(int v) override {
    stage.Rec("SetVolume(" + std::to_string(v) + ")");
    // Kept as given, with no range check, and returned by GetVolume. It is 100 until the first
    // call.
    volume = v;
    return 0;
  }
  int GetVolume() override { return volume; }

  Var<IVelmoraBufferUnderflowCallback, CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>> flags;
};

// Records the filter lists by name, so a test should name its own samples through the chain's
// `names` before the controller passes them in; others show as "obj".
class FakeFilterStage
    : public CImplements2<IVelmoraMediaTransFilter, CVIDTemplate<GID_IVelmoraMediaTransFilter>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>, CVelmoraObject> {
 public:
  FakeStageState stage;
  VELMORA_FAKE_GRABBER
  VELMORA_FAKE_GENERATOR
  VELMORA_FAKE_PLAYSTATE
  VSmartTArray<VVelmoraMediaFilterManager> GetFilters() override { return {}; }
  // Lists are recorded by the names of their elements: "SetFilterSamples(first,s1,...)".
  int SetPreProcessing(ISmartArray* list) override {
    stage.Rec("SetPreProcessing(" + Names(list) + ")");
    return 0;
  }
  int SetFilterSamples(ISmartArray* list) override {
    stage.Rec("SetFilterSamples(" + Names(list) + ")");
    return 0;
  }
  int SetQualityResourceManager(IVelmoraQualityResourceManager*) override { return 0; }
  int SetSmartResizer(IVelmoraMediaSmartResizer* r) override {
    stage.Rec("SetSmartResizer", r ? VelmoraToObject(r) : nullptr);
    return 0;
  }
  int ManageInit() override {
    stage.Rec("ManageInit()");
    return 0;
  }
  int SetPOP(bool on) override {
    stage.Rec(on ? "SetPOP(1)" : "SetPOP(0)");
    return 0;
  }

 private:
  // Tells a missing list from an empty one: null gives "none", as in "SetPreProcessing(none)",
  // while an empty list gives "SetPreProcessing()". A named element "s1" followed by an unnamed
  // one gives "s1,obj". The stage must be bound.
  std::string Names(ISmartArray* list) {
    if (!list) return "none";
    std::string names;
    for (int i = 0; i < list->Count(); ++i) names += (i ? "," : "") + stage.Names()->Of(list->GetIndexed(i).get());
    return names;
  }
};

// The end of the chain: it takes input but has no SetMediaGrabber, as no stage follows it. The
// window set-up arrives through its third interface.
class FakeRenderingStage
    : public CImplements3<IVelmoraRenderingManager, CVIDTemplate<GID_IVelmoraRenderingManager>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                          IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>,
                          CVelmoraObject> {
 public:
  FakeStageState stage;
  VELMORA_FAKE_GRABBER
  VELMORA_FAKE_PLAYSTATE
  int ForceRenderer(IVelmoraRenderer*) override { return 0; }
  VSmartTArray<VVelmoraRendererManager> GetRenderers() override { return {}; }
  bool IsVideo(bool) override { return false; }
  // The video record: recorded by its video rectangle's width ("Init(640)", "Init(null)").
  int Init(SVideoRendererHWNDInit* init) override {
    // A rectangle from left 100 to right 740 is logged as "Init(640)". Position and height are
    // left out, so two records that differ just in those look the same in the log.
    stage.Rec(init ? "Init(" + std::to_string(init->video.right - init->video.left) + ")" : "Init(null)");
    return 0;
  }
  int DisplayChanged() override { return 0; }
};

// Logs each pointer action and answers it from the script, so a test decides what the controller
// is told about it.
class FakeInterManager
    : public CImplements2<IVelmoraMediaInterManager, CVIDTemplate<GID_IVelmoraMediaInterManager>,
                          IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>, CVelmoraObject> {
 public:
  FakeStageState stage;
  FakeChainScript* script = nullptr;
  // Answers -1 and leaves the output point unwritten, so a caller must not use that point.
  int TransformBackward(SPoint*, const SPoint*) override { return -1; }
  int OnAction(SPoint, SInterAction a) override {
    stage.Rec("OnAction(" + std::to_string(a.kind) + "," + std::to_string(a.button) + ")");
    if (!script) return 0;
    // The bit 0x100 in the button marks the press case. Button 0x101 is logged as 257 and gets
    // interPressAnswer; button 1 is logged as 1 and gets interAnswer.
    return a.button & 0x100 ? int(script->interPressAnswer) : int(script->interAnswer);
  }
  int SetChain(IVelmoraEnumerator* chain) override {
    std::string names;
    if (chain) {
      // Rewound first, so that the list is read from its start wherever the caller left the
      // enumerator. The items are then copied to an array, which can be walked by index.
      chain->Reset();
      VSmartArray all(VelmoraCreate);
      all->AddList(chain);
      for (int i = 0; i < all->Count(); ++i)
        names += (names.empty() ? "" : ",") + stage.Names()->Of(all->GetIndexed(i).get());
    }
    // A null chain and an empty one both give "SetChain()". Otherwise the names stand in the order
    // of the enumerator, which is what a test of the stage order compares.
    stage.Rec("SetChain(" + names + ")");
    return 0;
  }
};

// Answers with empty objects and fixed numbers and logs no calls, so its one trace is the "create"
// entry. The stage member is still needed, because the maker in Register binds it on each type.
class FakeFileSettings
    : public CImplements1<IVelmoraFileSettingsManager, CVIDTemplate<GID_IVelmoraFileSettingsManager>,
                          CVelmoraObject> {
 public:
  FakeStageState stage;
  int CompressMemoryUsage() override { return 0; }
  VVelmoraFileThumbInfo GetFileInfo(IVelmoraFileID*) override { return {}; }
  VVelmoraFileSettings GetFileSettings(IVelmoraFileID*) override { return {}; }
  int FileRenamed(IVelmoraFileID*, IUString*) override { return 0; }
  VVelmoraFileID CreateFileID(IUString*) override { return {}; }
  int LoadFileInfo(IVelmoraFileThumbInfo*, IVelmoraMediaTransSource*) override { return -1; }
  int Flush() override { return 0; }
  int ClearCache() override { return -2; }
};

// An event manager that records Init and delivers through a real one. Hold() keeps the
// events sent from then on until Release() passes them on in order (an event that waits
// in the queue while the controller does something else).
class FakeEventManager
    : public CImplements1<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>, CVelmoraObject> {
 public:
  FakeStageState stage;
  // Made with the fake, so it is there before Init. Delivery, delays and signs are its work; this
  // class adds the log entry and the hold.
  Var<CEventManager> real{VelmoraNew<CEventManager>()};
  int SendEvent(IVelmoraEvent* e) override {
    {
      // The block ends before the event is passed on, so m_holdLock is free during delivery and a
      // handler may send further events, or call Hold, from there.
      std::lock_guard<std::mutex> g(m_holdLock);
      if (m_holding) {
        m_held.push_back(VVelmoraEvent(e));
        return 0;
      }
    }
    return real->SendEvent(e);
  }
  void Hold() {
    // Affects SendEvent alone. SendDelayedEvent goes straight to the real manager, Flush does not
    // pass the held events on, and Clear does not drop them.
    std::lock_guard<std::mutex> g(m_holdLock);
    m_holding = true;
  }
  void Release() {
    std::vector<VVelmoraEvent> held;
    {
      std::lock_guard<std::mutex> g(m_holdLock);
      // Holding ends before the held events are sent, so an event that another thread sends from
      // now on goes directly to the real manager and may get there between them.
      m_holding = false;
      held.swap(m_held);
    }
    // Sent from a local list with no lock held, because the real manager may run code that comes
    // back to SendEvent.
    for (VVelmoraEvent& e : held) real->SendEvent(e.get());
  }
  int Init(IVelmoraEventReceiver* receiver, bool manual, IVelmoraEventChecker* checker) override {
    // Logs the receiver's name and the mode, for example "Init(obj,thread)" for a receiver without
    // a name. The checker is passed on but not logged.
    stage.Rec(std::string("Init(") + stage.Names()->Of(receiver ? VelmoraToObject(receiver) : nullptr) +
              (manual ? ",manual" : ",thread") + ")");
    return real->Init(receiver, manual, checker);
  }
  int Clear() override { return real->Clear(); }
  int Flush() override { return real->Flush(); }
  int SendDelayedEvent(IVelmoraEvent* e, int ms) override { return real->SendDelayedEvent(e, ms); }
  int ManualProcess(bool wait) override { return real->ManualProcess(wait); }
  int Wake() override { return real->Wake(); }
  VVelmoraObject NewSign() override { return real->NewSign(); }

 private:
  std::mutex m_holdLock;
  bool m_holding = false;
  std::vector<VVelmoraEvent> m_held;
};

#undef VELMORA_FAKE_GRABBER
#undef VELMORA_FAKE_GENERATOR
#undef VELMORA_FAKE_PLAYSTATE
#undef VELMORA_FAKE_SYNCUSER

// Owns what the fakes share. Use it in this order: Register, create the controller, Script, then
// read Calls(). The log, names and script are declared first and so are destroyed last, after the
// chain's own handles to the fakes.
struct FakeChain {
  CallLog log;
  FakeChainNames names;
  FakeChainScript script;
  std::shared_ptr<TestRegistry::Made<FakeSourceStage>> source;
  std::shared_ptr<TestRegistry::Made<FakeBufferStage>> buffer;
  std::shared_ptr<TestRegistry::Made<FakeDecoderStage>> decoder;
  std::shared_ptr<TestRegistry::Made<FakeConverterStage>> converter;
  std::shared_ptr<TestRegistry::Made<FakePlaybackStage>> playback;
  std::shared_ptr<TestRegistry::Made<FakeFilterStage>> filter;
  std::shared_ptr<TestRegistry::Made<FakeRenderingStage>> rendering;
  std::shared_ptr<TestRegistry::Made<FakeInterManager>> inter;
  std::shared_ptr<TestRegistry::Made<FakeFileSettings>> fileSettings;
  std::shared_ptr<TestRegistry::Made<FakeEventManager>> events;

  // Every id of the chain answers a new fake; skip leaves one id out (an empty row).
  void Register(TestRegistry& r, uint32_t skip = 0) {
    // Builds the hook that AddFake gets for one id. The inner lambda copies the name pointer and
    // the id because it runs after Register has returned; the names are string literals, so that
    // pointer stays valid. It also holds `this`, so the chain must stay where it is.
    auto bind = [this](const char* name, uint32_t id) {
      return [this, name, id](auto& fake) {
        // Logged before the stage is bound, so "create 360" stands ahead of any call that the
        // source records.
        log.Add("create " + std::to_string(id));
        fake.stage.Bind(&log, &names, name);
        // From here on the stage is written by its name when another stage gets it as an argument.
        names.Name(fake.QueryInterfaceID(GID_IVelmoraObject), name);
      };
    };
    // The fake's type is deduced from the handle passed in, so a line below cannot pair a handle
    // with a maker of another type.
    auto add = [&]<class T>(std::shared_ptr<TestRegistry::Made<T>>& made, uint32_t id, const char* name) {
      if (id == skip) {
        // The id gets an empty row and the handle stays null. Script() allows for that, but the
        // accessor of a stage left out, such as Playback(), must not be called.
        r.SetRow(id, {});
        return;
      }
      made = r.AddFake<T>(id, bind(name, id));
    };
    add(fileSettings, GID_IVelmoraFileSettingsManager, "files");
    add(source, GID_IVelmoraMediaTransSourceURLManager, "source");
    add(buffer, GID_IVelmoraMediaTransBuffer, "buffer");
    add(decoder, GID_IVelmoraMediaTransDecoder, "decoder");
    add(converter, GID_IVelmoraMediaTransConverter, "converter");
    add(playback, GID_IVelmoraMediaTransPlayback, "playback");
    add(filter, GID_IVelmoraMediaTransFilter, "filter");
    add(rendering, GID_IVelmoraRenderingManager, "rendering");
    add(inter, GID_IVelmoraMediaInterManager, "inter");
    add(events, GID_IVelmoraEventManager, "events");
  }
  // The one made of each (after the controller was created).
  FakeSourceStage& Source() { return *source->Last(); }
  // Like the other accessors, it needs Register to have set the handle and the controller to have
  // made the stage, since it dereferences both without a check.
  FakePlaybackStage& Playback() { return *playback->Last(); }
  FakeBufferStage& Buffer() { return *buffer->Last(); }
  FakeEventManager& Events() { return *events->Last(); }
  // Gives the script to the source and playback fakes made so far.
  void Script() {
    // Both checks are needed: the handle is null when the id was skipped, and the count is zero
    // until a stage has been made. A stage made after this call has no script and answers its
    // built-in defaults, so call again after creating another controller.
    if (source && source->Count()) Source().script = &script;
    if (playback && playback->Count()) Playback().script = &script;
    // The pointer-action manager gets the script too, for its two answers.
    if (inter && inter->Count()) inter->Last()->script = &script;
  }
  std::vector<std::string> Calls() {
    // Copies under the log's own lock, so the result is one consistent state even while stages
    // still record.
    std::lock_guard<std::mutex> g(log.lock);
    return log.calls;
  }
  // Empties the log and leaves the names, so later calls are still written with the stage names.
  // Useful after creation, to look at just the calls of the next step.
  void ClearCalls() {
    std::lock_guard<std::mutex> g(log.lock);
    log.calls.clear();
  }
};

}  // namespace velmora::test
