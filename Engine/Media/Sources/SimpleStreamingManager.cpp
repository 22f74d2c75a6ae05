/*
 * Connects a network URL to playback by joining a protocol module, a streaming buffer and a
 * push-splitter manager. Open picks the module, connects it, reads the header into the buffer,
 * lets the splitter manager open the buffer's reading side and then sizes the buffer from the bit
 * rate. From then on the worker thread steps the module, which fills the buffer while the splitter
 * side drains it. The recursive m_mutex guards the stream's fields and is let go around slow or
 * re-entrant calls, so code that takes it back must check again that m_module is still the same.
 * m_receiverLock covers the event receiver and the references CancelAction uses, and may be taken
 * inside m_mutex but not the other way round.
 */
#include "Engine/Media/Sources/SimpleStreamingManager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IHttpClient.h"
#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Linux/VelmoraPosixFile.h"
#include "Engine/Media/Sources/AdminPage.h"
#include "Engine/Media/Sources/SimpleStreamingDump.h"
#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceText.h"

using namespace velmora;

namespace {

using VAccel = VVelmoraSimpleStreamingAccelerator;
using VQualityReports = Var<IVelmoraMediaQualityReports, CVIDTemplate<GID_IVelmoraMediaQualityReports>>;
using VPlayControl = Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>>;
using VCancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>;
using VSeekInfo = Var<IVelmoraStreamTimeSeekInfo, CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>>;
using VCantRenderUser = Var<IVelmoraCantRenderFileCallbackUser, CVIDTemplate<GID_IVelmoraCantRenderFileCallbackUser>>;
using VSkipUser = Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>;
using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
using VDest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;
using VPlaybackFinished = Var<IVelmoraMediaEvent_PlaybackFinished, CVIDTemplate<GID_IVelmoraMediaEvent_PlaybackFinished>>;

constexpr int kTSBuffer = 1048576;  // the initial buffer of a transport-stream module
constexpr int kHeaderSleepMs = 10;
constexpr int kIdleWaitMs = 20;
constexpr int64_t kStatisticsIntervalMs = 5000;
// Compared by raw value: 384 / 256 = 1.5. SetBufferSize raises slower non-zero limits to this.
constexpr fixpoint<8> kLowestSpeed{384};  // 1.5 x real time

std::mutex g_dumpLock;
bool g_dumpFolderSet = false;
std::string g_dumpFolder;

std::string DumpFolder() {
  std::lock_guard<std::mutex> g(g_dumpLock);
  // Once SetDumpFolder has been called the environment no longer counts, so an empty folder set
  // there switches dumping off even when the variable names one.
  if (g_dumpFolderSet) return g_dumpFolder;
  const char* env = std::getenv("VELMORA_STREAM_DUMP_DIR");
  return env ? env : "";
}

std::string Utf8Of(IUString* s) {
  return s ? U16ToUtf8ForPrint(std::u16string_view(s->GetText(), size_t(s->GetLength()))) : std::string();
}

VUString ModuleNameOf(IVelmoraObject* o) {
  VModule m = VModule::Query(o);
  // An object without the module interface, or with a null name, gives an empty text, so callers
  // can append or compare the result without a check.
  const char* name = m ? m->GetModuleName() : nullptr;
  return UStrFromUtf8(name ? name : "");
}

// The URL's network form (null for a text that is not a network URL); "@" removed first
// when asked, as parameters are read from the text without user-info.
VInetURL ParseInet(IUString* url, bool dropAt) {
  // Null input, a failed parse and a URL without a network form all end as a null result; callers
  // then treat the parameter they wanted as absent.
  if (!url) return VInetURL();
  std::u16string text(url->GetText(), size_t(url->GetLength()));
  if (dropAt) text.erase(std::remove(text.begin(), text.end(), u'@'), text.end());
  VURLManager urls(VelmoraCreate);
  if (!urls || urls->LoadFromString(UFromView(text)) < 0) return VInetURL();
  return VInetURL::Query(urls->GetURL().Object());
}

// Writes every byte it is given to a file it owns.
class CDumpFile : public CImplements1<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, CVelmoraObject> {
 public:
  // Takes over the descriptor: the destructor closes it, so the creator must not close it once the
  // object exists.
  explicit CDumpFile(int fd) : m_fd(fd) {}
  ~CDumpFile() override { posix::CloseFd(m_fd); }
  int WriteData(const void* data, int size) override {
    // An empty write counts as success, so it cannot be mistaken for a disk failure.
    if (size <= 0) return kStreamOK;
    CAutoLock lock(m_mutex);
    return m_fd >= 0 && data && posix::WriteAll(m_fd, data, size_t(size)) == 0 ? kStreamOK : kStreamFailed;
  }

 private:
  int m_fd;
};

}  // namespace

void CSimpleStreamingManager::SetDumpFolder(const std::string& folder) {
  // The folder is process-wide while managers are many, hence its own lock instead of a manager's
  // mutex. A stream that is already open keeps the dump it has, because the folder is read during
  // Open.
  std::lock_guard<std::mutex> g(g_dumpLock);
  g_dumpFolderSet = true;
  g_dumpFolder = folder;
}

CSimpleStreamingManager::CSimpleStreamingManager()
    : m_sleep(VelmoraCreate),
      m_events(VelmoraCreate),
      m_clock(VelmoraCreate),
      m_helper(VelmoraNew<CSimpleStreamingHelper>()),
      m_seekTarget(kMediaNoTime) {}

// Stopping joins the worker while the members still exist; otherwise a running step could touch
// fields that are being destroyed.
CSimpleStreamingManager::~CSimpleStreamingManager() { SetPlayState(ePlayStateStopped); }

void CSimpleStreamingManager::Log(const char16_t* text, IUString* more) {
  VAXLogger log(VelmoraCreate);
  if (!log || log->IsDisabled()) return;
  VUString line = UStr(text);
  // The second text is handled as a URL and redacted, so pass nothing else through it.
  if (more) line = line + VelmoraURLForLog(more).get();
  log->AddLogString(line);
}

// The receiver is copied under the lock and called after it is let go. m_receiverLock is not
// recursive, so a receiver that calls SetCallback or CancelAction from inside SendEvent would
// otherwise deadlock.
void CSimpleStreamingManager::PostEvent(IVelmoraEvent* event) {
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> receiver;
  {
    std::lock_guard<std::mutex> g(m_receiverLock);
    receiver = m_receiver;
  }
  if (receiver && event) receiver->SendEvent(event);
}

// Use this for each change of m_module except the move in the stop path, which calls it straight
// afterwards: the accelerator and CancelAction's copy must follow the module, or the worker would
// wait on, and a cancel would reach, the wrong one.
void CSimpleStreamingManager::SetModuleLocked(IVelmoraSimpleStreaming* module) {
  m_module = module;
  m_accelerator = VAccel::Query(VelmoraToObject(module));
  std::lock_guard<std::mutex> g(m_receiverLock);
  m_cancelModule = module;
}

void CSimpleStreamingManager::SetSplitterManagerLocked(IVelmoraSimpleSplitterManager* manager) {
  m_splitterManager = manager;
  std::lock_guard<std::mutex> g(m_receiverLock);
  m_cancelSplitter = manager;
}

// ---- opening ----

int CSimpleStreamingManager::Open(IUString* url) {
  // Runs before the lock is taken and before the fields are reset, so the old worker has been
  // joined and cannot write stale results into the new stream's state.
  SetPlayState(ePlayStateStopped);
  CAutoLock lock(m_mutex);
  // A cancel that came before this point is forgotten; one that comes later ends the header loop
  // or the worker.
  m_cancel = false;
  m_broken = false;
  m_serverPaused = false;
  m_seekTarget = kMediaNoTime;
  m_firstData = true;
  m_playState = ePlayStateOpening;
  // The worker's stall limits are measured on this clock, so the time spent connecting and reading
  // the header counts towards the first ten seconds.
  if (m_clock) m_clock->SetTime(0);
  if (!url) return kSourceFailed;
  m_helper->SetStreamsMask(nullptr);
  Log(u"StreamingManager - Opening..", url);

  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> receiver;
  {
    std::lock_guard<std::mutex> g(m_receiverLock);
    receiver = m_receiver;
  }
  int r = kSourceFailed;
  const int rows = m_p->GetNModules(GID_IVelmoraSimpleStreaming);
  for (int index = 0;; ++index) {
    // A null module may be a gap and not the end. With 3 rows and row 1 missing, the search goes
    // on to row 2; a null at row 2 ends it.
    VVelmoraSimpleStreaming module = m_p->GetModule<VVelmoraSimpleStreaming>(index);
    if (!module) {
      if (index + 1 < rows) continue;  // a row this program does not build
      break;
    }
    if (m_cantRender)
      if (VCantRenderUser user = VCantRenderUser::Query(module.Object())) user->SetCantRenderFileCallback(m_cantRender);
    // Both callbacks are in place before SetSource, so the module can already use the helper and
    // report events while it examines the URL. A module that refuses has them taken away again
    // below.
    module->SetCallback(m_helper.get());
    module->SetEventCallback(receiver);
    r = module->SetSource(nullptr, url);
    if (r >= 0) {
      SetModuleLocked(module);
      m_url = url;
      break;
    }
    module->SetCallback(nullptr);
    module->SetEventCallback(nullptr);
  }
  // Here r is the last module's refusal, or kSourceFailed when no module was found to ask.
  if (!m_module) return r;
  VVelmoraSimpleStreaming module = m_module;
  const VUString name = ModuleNameOf(module.Object());
  {
    // Written directly and not through Log, whose second argument would be treated as a URL.
    VAXLogger log(VelmoraCreate);
    if (log && !log->IsDisabled()) log->AddLogString(UStr(u"StreamingManager - Found Streaming: ") + name.get());
  }
  Log(u"Connecting to ", url);
  m_buffer = VBuffer(VelmoraCreate);
  if (!m_buffer) return kSourceFailed;
  m_buffer->SetStatisticsInterval(kStatisticsIntervalMs);
  // The splitter is not known yet, so this is a provisional size; HeaderPhaseLocked grows it when
  // the header does not fit and SizeBufferLocked sets the lasting one.
  m_buffer->InitBuffer(Utf8Of(name) == "TSStreaming" ? kTSBuffer : kStreamingInitialBuffer);
  module->SetDestStream(VDest::Query(m_buffer.Object()));
  // Comes before Connect so that the mirror is attached before the module is asked for data; it
  // needs m_url and m_buffer, both set by now.
  OpenDumpLocked();

  {
    // Connecting may take long. Without the lock other threads can query or stop the manager
    // meanwhile, and the local reference keeps the module alive if they do. HeaderPhaseLocked then
    // finds the fields empty and fails.
    CAutoUnlockAll unlocked(m_mutex);
    r = module->Connect();
  }
  if (r < 0) {
    Log(u"StreamingManager - Connect Failed");
    return r;
  }
  Log(u"StreamingManager - Connected");

  r = HeaderPhaseLocked();
  if (r < 0) return r;

  Log(u"StreamingManager - Header is read");
  Log(u"Searching for splitter..");
  VVelmoraSimpleSplitterManager manager =
      VVelmoraSimpleSplitterManager::Query(m_p->GetModuleByName<VVelmoraSplitter>("MediaSimpleSplitterManager").Object());
  r = kSourceFailed;
  if (manager && m_buffer) {
    // The splitter manager reports to this object and not to the receiver directly, so that
    // SendEvent can turn the end of a broken stream into a closed connection.
    manager->SetCallback(static_cast<IVelmoraEventReceiver*>(this));
    manager->SetMediaGrabber(m_grabber);
    // Read after the header phase, so a mask the module stored in the helper during SetSource,
    // Connect or the header steps is included.
    manager->SetStreamsMask(m_helper->GetStreamsMask());
    if (m_underflow) manager->SetBufferUnderflowCallback(m_underflow);
    if (m_skipManager)
      if (VSkipUser skip = VSkipUser::Query(manager.Object())) skip->SetTimeSeek(m_skipManager);
    r = manager->SetSourceStream(VSource::Query(m_buffer.Object()));
  }
  if (r < 0) {
    // Undoes the links made so far: the module loses the helper, and the splitter manager loses
    // its pointer to this object.
    module->SetCallback(nullptr);
    SetModuleLocked(nullptr);
    if (manager) manager->SetCallback(nullptr);
    return r;
  }
  // From here the other methods can reach the splitter manager; until now it was held by a local
  // variable, so settings that arrived during the search were merely stored.
  SetSplitterManagerLocked(manager);
  VVelmoraSimpleSplitter splitter = manager->GetCurrentSimpleSplitter();
  module->SetSplitter(splitter);
  Log(u"StreamingManager - Splitter is found");
  m_helper->InitFields(splitter);
  m_playState = ePlayStatePaused;
  // Needs the splitter manager, for the bit rate and the fast-start answer, and the module, for
  // its duration; both must be set first.
  SizeBufferLocked();
  // Means "no data time yet": the first stall check in the worker starts the count, so time spent
  // paused after Open is not taken for a stall.
  m_lastData = -1;
  return r;
}

int CSimpleStreamingManager::HeaderPhaseLocked() {
  Log(u"StreamingManager - Reading Header..");
  for (;;) {
    // Checked on each round because the sleep below gives up the lock: a stop empties m_module and
    // m_buffer, and CancelAction can set m_cancel even while Process runs.
    if (m_playState == ePlayStateStopped || m_cancel || !m_module || !m_buffer) return kSourceFailed;
    const int r = m_module->Process(eStreamingHeaderStep);
    if (r == kStreamingFull) {
      int capacity = 0;
      m_buffer->GetBufferStatus(&capacity, nullptr, nullptr);
      // Nothing reads the buffer during this phase, so waiting for room would not help. It grows
      // by one step, for instance from 102,400 to 204,800 bytes; the sum is made in 64 bits so
      // that it is capped and does not overflow.
      m_buffer->Resize(int(std::min<int64_t>(int64_t(capacity) + kStreamingInitialBuffer, INT32_MAX)));
      continue;
    }
    // 0 (nothing done: no connection yet) waits like 3 instead of spinning.
    if (r == kStreamingIdle || r == kStreamingNothingDone) {
      CAutoUnlockAll unlocked(m_mutex);
      if (m_sleep) m_sleep->Sleep(kHeaderSleepMs);
      continue;
    }
    // Errors return kSourceOK too: whether the bytes received so far are enough is left to the
    // splitter manager, whose refusal then fails Open.
    if (r == kStreamingHeaderDone || r == kStreamingEnd || r < 0) {
      if (r == kStreamingBrokenEnd || r == kStreamingEnd) {
        // Marks the end of the data, so that the splitter's reads do not wait for bytes that will
        // not come. The stopped state set next is replaced by paused when Open succeeds.
        m_buffer->FinishStream();
        m_playState = ePlayStateStopped;
      }
      return kSourceOK;
    }
  }
}

void CSimpleStreamingManager::SizeBufferLocked() {
  VInetURL inet = ParseInet(m_url, false);
  VUString preview = inet ? inet->GetParameter(UStr(u"preview")) : VUString();
  const bool previewMode = preview && Utf8Of(preview) == "on";
  VVelmoraSimpleSplitter splitter = m_splitterManager ? m_splitterManager->GetCurrentSimpleSplitter()
                                                      : VVelmoraSimpleSplitter();
  VSimpleSplitterStreamingInfo info = VSimpleSplitterStreamingInfo::Query(splitter.Object());
  int bitrate = info ? info->GetStreamingBitrate() : 0;
  if (bitrate <= 0) bitrate = kStreamingDefaultBitrate;
  // The bounds also keep BytesFor inside an int: at the highest rate 20,000 ms come to 256,000,000
  // bytes. At the lowest, 8,000 ms are just 30,720 bytes, and the minimum size below takes over.
  m_bitrate = std::clamp(bitrate, kStreamingLowestBitrate, kStreamingHighestBitrate);
  const int accel = m_module ? m_module->GetAccelDuration() : 0;
  const int duration = accel > 0 ? accel : 20000;
  // A module duration of 3,000 gives 8,000 ms, 12,000 stays as it is, and 0 became 20,000 above.
  // At 307,200 bits a second, 12,000 ms are 460,800 bytes.
  const int window = previewMode ? 3000 : std::clamp(duration, 8000, 20000);
  int fill = 0;
  m_buffer->GetBufferStatus(nullptr, &fill, nullptr);
  // The current fill is one of the candidates so that the new size is not smaller than the header
  // bytes already waiting in the buffer.
  int64_t size = std::max<int64_t>({BytesFor(window), fill, m_minimumBytes, kStreamingMinimumBuffer});
  // Adding 63 and clearing the low six bits rounds up to a multiple of 64: 300,001 becomes
  // 300,032. The cap is itself a multiple of 64, so the result stays aligned.
  size = std::min<int64_t>((size + 63) & ~int64_t(63), INT32_MAX & ~63);
  m_buffer->Resize(int(size));
  m_fastStart = m_splitterManager && VelmoraIsFastStreamMode(m_splitterManager.Object());
  if (m_fastStart) {
    // Zero targets make CheckBufferingIsDone answer true at any fill, and the early return leaves
    // the start limit unset.
    m_preloadBytes = m_bufferingBytes = 0;
    return;
  }
  // At 307,200 bits a second the three cases are 38,400, 76,800 and 115,200 bytes, and the
  // buffering target below is 38,400 or 153,600.
  m_preloadBytes = BytesFor(previewMode ? 1000 : accel > 0 ? 2000 : 3000);
  m_bufferingBytes = BytesFor(previewMode ? 1000 : 4000);
  m_buffer->SetStartLimit(std::max(m_preloadBytes, BytesFor(8000)), m_speedLimit);
  // The limit is prepared here but stays off until WorkerStep sees the underflow callback answer
  // that playback runs; without such a callback it stays off.
  m_buffer->EnableLimit(false);
}

void CSimpleStreamingManager::OpenDumpLocked() {
  const std::string folder = DumpFolder();
  // Each missing condition ends quietly: a dump is an extra, and its failure must not stop the
  // stream from opening.
  if (folder.empty() || !m_buffer) return;
  VInetURL inet = ParseInet(m_url, true);
  VUString value = inet ? inet->GetParameter(UStr(u"dump")) : VUString();
  if (!value || value->GetLength() == 0) return;
  const int fd = VelmoraCreateDumpFile(folder, Utf8Of(value));
  if (fd < 0) return;
  Var<CDumpFile> dump(VelmoraNew<CDumpFile>(fd));
  // No object took the descriptor over, so it has to be closed here.
  if (!dump) {
    ::close(fd);
    return;
  }
  m_dump = VDest::Query(dump.Object());
  m_buffer->SetMirror(m_dump);
}

// ---- what an open stream offers ----

int CSimpleStreamingManager::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  // The reference is copied under the lock and used after it, a pattern repeated in the methods
  // below: a splitter manager that takes its own locks or calls back cannot deadlock with m_mutex.
  // The stored value serves the next Open, the direct call the stream that is open now.
  VVelmoraSimpleSplitterManager manager;
  {
    CAutoLock lock(m_mutex);
    m_grabber = grabber;
    manager = m_splitterManager;
  }
  if (manager) manager->SetMediaGrabber(grabber);
  return kSourceOK;
}

VSmartTArray<VVelmoraMediaStream> CSimpleStreamingManager::GetStreams() {
  VVelmoraSimpleSplitterManager manager;
  {
    CAutoLock lock(m_mutex);
    manager = m_splitterManager;
  }
  return manager ? manager->GetStreams() : VSmartTArray<VVelmoraMediaStream>(nullptr);
}

int CSimpleStreamingManager::SetCallback(IVelmoraEventReceiver* receiver) {
  std::lock_guard<std::mutex> g(m_receiverLock);
  m_receiver = receiver;
  return kSourceOK;
}

VUString CSimpleStreamingManager::GetURLInfo() {
  CAutoLock lock(m_mutex);
  return m_url;
}

VVelmoraSimpleStreaming CSimpleStreamingManager::GetCurrentStreaming() {
  CAutoLock lock(m_mutex);
  return m_module;
}

VVelmoraSimpleSplitter CSimpleStreamingManager::GetCurrentSplitter() {
  CAutoLock lock(m_mutex);
  return m_splitterManager ? m_splitterManager->GetCurrentSimpleSplitter() : VVelmoraSimpleSplitter();
}

Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> CSimpleStreamingManager::GetStreamingBuffer() {
  CAutoLock lock(m_mutex);
  return m_buffer;
}

bool CSimpleStreamingManager::IsPreloadingReasonable() {
  CAutoLock lock(m_mutex);
  return m_preloadBytes > 0;
}

bool CSimpleStreamingManager::CheckBufferingIsDone(int* need, int* have, bool preload) {
  CAutoLock lock(m_mutex);
  int fill = 0;
  if (m_buffer) m_buffer->GetBufferStatus(nullptr, &fill, nullptr);
  // Without a buffer both numbers are 0 and the answer is true. With a preload target of 115,200
  // and 100,000 bytes buffered it is false.
  const int needed = m_buffer ? (preload ? m_preloadBytes : m_bufferingBytes) : 0;
  if (need) *need = needed;
  if (have) *have = fill;
  return fill >= needed;
}

int CSimpleStreamingManager::GetStreamingBitrate() {
  // This is the splitter's own figure, 0 when unknown; the default and the bounds applied to
  // m_bitrate do not show here.
  VSimpleSplitterStreamingInfo info = VSimpleSplitterStreamingInfo::Query(GetCurrentSplitter().Object());
  return info ? info->GetStreamingBitrate() : 0;
}

int CSimpleStreamingManager::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  VVelmoraSimpleSplitterManager manager;
  {
    CAutoLock lock(m_mutex);
    m_underflow = callback;
    manager = m_splitterManager;
  }
  if (manager) manager->SetBufferUnderflowCallback(callback);
  return kSourceOK;
}

int CSimpleStreamingManager::SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) {
  CAutoLock lock(m_mutex);
  // The values are just stored: they take effect when the next Open sizes its buffer, and the
  // buffer in use keeps its size. They outlast a stop.
  m_minimumBytes = minimum;
  m_maximumBytes = maximum;
  // A raw 256 (1.0) becomes 384, 512 stays, and 0 passes unchanged.
  m_speedLimit = speedLimit.raw != 0 && speedLimit.raw < kLowestSpeed.raw ? kLowestSpeed : speedLimit;
  return m_playState != ePlayStateStopped ? 1 : 0;
}

bool CSimpleStreamingManager::IsFastStreamMode() {
  CAutoLock lock(m_mutex);
  return m_fastStart;
}

EPlayState CSimpleStreamingManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  return EPlayState(m_playState);
}

int64_t CSimpleStreamingManager::GetTimeDuration() {
  CAutoLock lock(m_mutex);
  return VelmoraGetTimeDuration(m_module.Object());
}

int64_t CSimpleStreamingManager::GetTimePosition() {
  CAutoLock lock(m_mutex);
  // While a seek is pending the module may still report the old place, so the target is answered
  // until the worker sees kStreamingSeekDone.
  return m_seekTarget != kMediaNoTime ? m_seekTarget : VelmoraGetTimePosition(m_module.Object());
}

int CSimpleStreamingManager::SetTimePosition(int64_t time, int direction) {
  CAutoLock lock(m_mutex);
  VFacetTimeSeek seek = VFacetTimeSeek::Query(m_module.Object());
  if (!seek) return kSourceFailed;
  const int r = seek->SetTimePosition(time, direction);
  // A refused seek leaves the buffer and an earlier pending target untouched.
  if (r < 0) return r;
  // A set target is also what makes WorkerStep send the seek command in place of the data command.
  m_seekTarget = time;
  if (r != kStreamingSeekKeepsBuffer && m_buffer) m_buffer->ClearBuffer();
  return kSourceOK;
}

int CSimpleStreamingManager::GetTimeSeekCapability() {
  CAutoLock lock(m_mutex);
  VSeekInfo info = VSeekInfo::Query(m_module.Object());
  return info ? info->GetTimeSeekCapability() : 0;
}

int CSimpleStreamingManager::SetTimeSeek(IVelmoraSkipManager* manager) {
  VVelmoraSimpleSplitterManager splitters;
  {
    CAutoLock lock(m_mutex);
    // Stored despite the failure code returned below, so the next Open hands it to its splitter
    // manager.
    m_skipManager = manager;
    splitters = m_splitterManager;
  }
  if (VSkipUser skip = VSkipUser::Query(splitters.Object())) skip->SetTimeSeek(manager);
  return kSourceFailed;  // always: the seeking goes through the module
}

VSmartTArray<VVelmoraUserStreamInfo> CSimpleStreamingManager::GetAudioStreams() {
  return VSmartTArray<VVelmoraUserStreamInfo>(nullptr);
}

int CSimpleStreamingManager::OnAction(SPoint point, SInterAction action) {
  VVelmoraSimpleSplitterManager manager;
  {
    CAutoLock lock(m_mutex);
    manager = m_splitterManager;
  }
  return VelmoraOnAction(manager.Object(), point, action);
}

int CSimpleStreamingManager::SetCantRenderFileCallback(IVelmoraCantRenderFileCallback* callback) {
  CAutoLock lock(m_mutex);
  // Reaches the modules when the next Open tries them; the current module is not told.
  m_cantRender = callback;
  return kSourceOK;
}

VUString CSimpleStreamingManager::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_buffer) return VUString();
  CHeapBuf text;
  m_buffer->GetRTStatisticsB(text);
  VUString out = text.ToString();
  // An empty text is turned into null, so callers have one case to test for "nothing to show".
  return out && out->GetLength() > 0 ? out : VUString();
}

// ---- the status page and the self-check ----

namespace {
constexpr char16_t kStreamingManagerPage[] = u"/streamingmanager";
constexpr int kStarvedWrites = 511;   // 8.8 fixed point: just under two writes a second
constexpr int kStarvedBits = 10239;   // bits a second
using VSelfAnalize = Var<IVelmoraHttpAdminSelfAnalizeCallback, CVIDTemplate<GID_IVelmoraHttpAdminSelfAnalizeCallback>>;
}  // namespace

Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> CSimpleStreamingManager::OnHttpAdminRequestDocuments() {
  return VelmoraAdminPaths(kStreamingManagerPage);
}

Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> CSimpleStreamingManager::OnHttpAdmin(
    IHttpServerCallbackParams* params) {
  using VDataBuffer = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>;
  CAutoLock lock(m_mutex);
  if (!VelmoraIsAdminPage(params, kStreamingManagerPage)) return VDataBuffer();
  VVelmoraXMLTag page(VelmoraCreate);
  if (!page) return VDataBuffer();
  page->SetName(UStr(u"streamingmanager"));
  if (m_module)
    if (VVelmoraXMLTag t = VelmoraXMLComments(m_module.Object(), u"streaming", true)) page->Add(t.Object());
  if (m_buffer) {
    if (VVelmoraXMLTag t = VelmoraXMLComments(m_buffer.Object(), u"buffer", true)) {
      int capacity = 0, used = 0, bits = 0;
      fixpoint<8> writes(0);
      m_buffer->GetBufferStatus(&capacity, &used, nullptr);
      m_buffer->GetRTStatistics(&writes, &bits);
      Var<IVelmoraToStringConverter, CVIDTemplate<GID_IVelmoraToStringConverter>> numbers(VelmoraCreate);
      // Without the converter the buffer element is still added, just without its four numbers.
      if (numbers) {
        t->SetParameter(u"used", numbers->ConvertSizeToString(used));
        t->SetParameter(u"total", numbers->ConvertSizeToString(capacity));
        t->SetParameter(u"framerate", numbers->ConvertPoint1(writes));
        t->SetParameter(u"bitrate", numbers->ConvertBitrateToString(bits));
      }
      page->Add(t.Object());
    }
  }
  if (VVelmoraSimpleSplitter splitter =
          m_splitterManager ? m_splitterManager->GetCurrentSimpleSplitter() : VVelmoraSimpleSplitter())
    if (VVelmoraXMLTag t = VelmoraXMLComments(splitter.Object(), u"splitter", true)) page->Add(t.Object());
  return VelmoraAdminDocument(params, page);
}

int CSimpleStreamingManager::OnSelfAnalize(VUString& text) {
  CAutoLock lock(m_mutex);
  if (m_buffer) {
    fixpoint<8> writes(0);
    int bits = 0;
    m_buffer->GetRTStatistics(&writes, &bits);
    // Both rates must be low. One write and 5,000 bits a second fail here; one write with 50,000
    // bits passes, because few but large writes are normal input, and the splitter's check
    // decides.
    if (writes.raw <= kStarvedWrites && bits <= kStarvedBits) {
      Var<IVelmoraToStringConverter, CVIDTemplate<GID_IVelmoraToStringConverter>> numbers(VelmoraCreate);
      VUString fps = numbers ? numbers->ConvertPoint1(writes) : UStr(u"0");
      text = UStr(u"StreamingManager buffer input is too small: ") + fps.get() + u"fps, " + bits;
      return kSourceFailed;
    }
  }
  VVelmoraSimpleSplitter splitter =
      m_splitterManager ? m_splitterManager->GetCurrentSimpleSplitter() : VVelmoraSimpleSplitter();
  VSelfAnalize own = VSelfAnalize::Query(splitter.Object());
  return own ? own->OnSelfAnalize(text) : kSourceOK;
}

int CSimpleStreamingManager::CancelAction() {
  // Set before the calls below, so that a loop whose blocking call they interrupt finds the flag
  // when it comes round. m_mutex is not taken because the header phase holds it while Process
  // runs, and a cancel would have to wait for the very call it should end.
  m_cancel = true;
  VVelmoraSimpleStreaming module;
  VVelmoraSimpleSplitterManager manager;
  {
    std::lock_guard<std::mutex> g(m_receiverLock);
    module = m_cancelModule;
    manager = m_cancelSplitter;
  }
  if (VCancel c = VCancel::Query(module.Object())) c->CancelAction();
  if (VCancel c = VCancel::Query(manager.Object())) c->CancelAction();
  return kSourceOK;
}

int CSimpleStreamingManager::SendEvent(IVelmoraEvent* event) {
  if (!event) return kSourceOK;
  VVelmoraEvent sent(event);
  // Applies to playback-finished alone; other events pass unchanged, as does this one when there
  // is no event factory. m_broken stays set until the next Open.
  if (m_broken && VPlaybackFinished::Query(VelmoraToObject(event)) && m_events)
    sent = VVelmoraEvent::Query(m_events->CreateEvent_ConnectionClosed().Object());
  PostEvent(sent);
  return kSourceOK;
}

// ---- play states ----

void CSimpleStreamingManager::CreateThreadLocked() {
  if (m_thread && m_thread->IsFinished()) {
    // Moved out before the lock is released, so that another caller in that gap cannot release the
    // same thread.
    VThread finished = std::move(m_thread);
    CAutoUnlockAll unlocked(m_mutex);  // its end has run; letting go joins nothing that waits on us
    finished.Release();
  }
  // Checked after the unlocked gap above, in which another caller may already have created a
  // worker; there must not be two.
  if (m_thread) return;
  m_thread = VThread(VelmoraCreate);
  if (!m_thread) return;
  m_thread->SetPriority(kStreamingWorkerPriority);  // real-time where allowed, else the default
  m_thread->SetCallback(this, "MediaSimpleStreamingManager");
}

int CSimpleStreamingManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  switch (state) {
    case ePlayStateStopped: {
      m_playState = ePlayStateStopped;
      if (m_buffer) m_buffer->SetStartLimit(0, fixpoint<8>(0));
      // The members are emptied under the lock before anything is torn down. A worker step that
      // returns from Process then sees that m_module has changed and drops its result, and a
      // second stop finds nothing to do.
      VVelmoraSimpleSplitterManager manager = std::move(m_splitterManager);
      VThread thread = std::move(m_thread);
      VDest dump = std::move(m_dump);
      VBuffer buffer = std::move(m_buffer);
      VVelmoraSimpleStreaming module = std::move(m_module);
      SetModuleLocked(nullptr);
      SetSplitterManagerLocked(nullptr);
      m_url.Release();
      // The worker needs the mutex to finish its step, so joining it while holding the lock would
      // deadlock; the mutex is recursive, hence the release of every level. Declared last, this
      // guard is destroyed first, so the lock is held again when the module, the buffer and the
      // dump are let go, in that order.
      CAutoUnlockAll unlocked(m_mutex);
      // The splitter's reader may wait inside the buffer for bytes that will not come:
      // the buffer's end releases it (and, the receiver gone, ends nothing else).
      if (manager) manager->SetCallback(nullptr);
      if (buffer) buffer->FinishStream();
      if (manager) manager->SetPlayState(ePlayStateStopped);
      thread.Release();  // joins the worker, which finds nothing to do
      manager.Release();
      // Detaches the dump file from the buffer before the last local reference to it goes.
      if (buffer) buffer->SetMirror(nullptr);
      return kSourceOK;
    }
    case ePlayStatePaused:
    case ePlayStatePlaying:
    case ePlayStateNewSegment: {
      VVelmoraSimpleSplitterManager manager = m_splitterManager;
      if (!manager) return kSourceFailed;
      {
        CAutoUnlockAll unlocked(m_mutex);
        manager->SetPlayState(state);
      }
      m_playState = state;
      // The worker exists in all three states, but WorkerStep asks the module for data in
      // ePlayStatePlaying alone and sleeps in the other two.
      CreateThreadLocked();
      return kSourceOK;
    }
    case ePlayStateRender: {
      VVelmoraSimpleSplitterManager manager = m_splitterManager;
      if (!manager) return kSourceFailed;
      int r;
      {
        CAutoUnlockAll unlocked(m_mutex);
        r = manager->SetPlayState(ePlayStateRender);
      }
      m_playState = ePlayStateRender;
      return r;  // -31 when the next stage refused a stream
    }
    case ePlayStateNetworkPause:
    case ePlayStateNetworkResume: {
      if (!m_splitterManager || !m_module) return kSourceFailed;
      const bool pause = state == ePlayStateNetworkPause;
      // m_playState is left alone, so GetPlayState keeps its answer and a playing worker goes on
      // stepping the module during the pause.
      m_serverPaused = pause;
      if (!pause) m_lastData = -1;  // the 10 s count starts again
      if (VPlayControl control = VPlayControl::Query(m_module.Object())) control->SetPlayState(state);
      return kSourceOK;
    }
    default:
      return kSourceFailed;
  }
}

int CSimpleStreamingManager::Reconnect() {
  VVelmoraSimpleStreaming module;
  {
    CAutoLock lock(m_mutex);
    module = m_module;
  }
  if (!module) return kSourceFailed;
  // Called without the lock because it may block; the local reference keeps the module alive. On
  // failure the present worker is left as it is.
  const int r = module->Reconnect();
  if (r < 0) return r;
  VThread old;
  {
    CAutoLock lock(m_mutex);
    m_lastData = -1;
    // The worker ends itself after kStreamingReconnect, so a new one is needed. The old one is
    // taken out under the lock but joined outside it, since its last step may be waiting for
    // m_mutex.
    old = std::move(m_thread);
  }
  old.Release();
  CAutoLock lock(m_mutex);
  // A stop or another Open may have come during the join; a worker is started just for the module
  // that was reconnected.
  if (m_module == module) CreateThreadLocked();
  return r;
}

// ---- the worker ----

int CSimpleStreamingManager::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg message) {
  if (message != eSimpleThreadTick) return eSimpleThreadSleep10;
  IVelmoraObject* self = VelmoraToObject(static_cast<IVelmoraSimpleStreamingManager*>(this));
  // Holds the manager for the length of the step, so that the last outside release cannot destroy
  // it in the middle of WorkerStep. When no reference can be had the step is skipped.
  if (!VelmoraTryAddRef(self->VelmoraCounter())) return eSimpleThreadSleep10;
  const int result = WorkerStep();
  VelmoraRelease(self);  // may destroy the manager: nothing of it is touched after
  return result;
}

int CSimpleStreamingManager::WorkerStep() {
  CAutoLock lock(m_mutex);
  if (m_cancel) return eSimpleThreadExit;
  if (m_playState != ePlayStatePlaying || !m_buffer || !m_module) return eSimpleThreadSleep10;
  // Local references outlive the unlocked stretches below, in which a stop may empty the members.
  VBuffer buffer = m_buffer;
  VVelmoraSimpleStreaming module = m_module;
  if (VVelmoraBufferUnderflowCallback underflow = m_underflow) {
    EPlayState s;
    {
      CAutoUnlockAll unlocked(m_mutex);
      s = underflow->GetPlayState();
    }
    // The input speed limit applies while the player really plays; in other states, such as
    // buffering, data may come in as fast as the server sends it.
    buffer->EnableLimit(s == ePlayStatePlaying);
    if (s == ePlayStateBuffering) buffer->ResetStatistics();
  }
  const ESimpleStreamingCommand command = m_seekTarget != kMediaNoTime ? eStreamingSeekStep : eStreamingDataStep;
  int r;
  {
    CAutoUnlockAll unlocked(m_mutex);
    r = module->Process(command);
  }
  // The code in r belongs to a module no longer in use; acting on it would change the state of a
  // stopped or newly opened stream.
  if (m_module != module) return eSimpleThreadSleep10;  // stopped meanwhile

  int result = eSimpleThreadSleep10;
  bool idle = false;
  switch (r) {
    case kStreamingBroken:
    case kStreamingBrokenEnd:
    case kStreamingBroken3:
      // Set before FinishStream: that call lets the reader run to its end, and the
      // playback-finished event may then arrive on another thread at once, where SendEvent must
      // already find the flag.
      m_broken = true;
      buffer->FinishStream();
      m_playState = ePlayStateStopped;
      return eSimpleThreadExit;
    case kStreamingNothingDone:  // no connection or destination: wait as when idle
    case kStreamingIdle:
      idle = true;
      break;
    case kStreamingData:
      result = eSimpleThreadAgain;
      break;
    case kStreamingSeekDone:
      m_seekTarget = kMediaNoTime;
      result = eSimpleThreadAgain;
      break;
    case kStreamingFull:
      // The buffer has no room until the reader takes something out, so the reader is woken and
      // this thread sleeps below.
      buffer->WakeSleep();
      break;
    case kStreamingReconnect: {
      VVelmoraMediaEvent_Reconnect event = m_events ? m_events->CreateEvent_Reconnect() : VVelmoraMediaEvent_Reconnect();
      CAutoUnlockAll unlocked(m_mutex);
      PostEvent(VVelmoraEvent::Query(event.Object()));
      // The play state stays at playing, so the worker that Reconnect creates carries on at once.
      return eSimpleThreadExit;
    }
    case kStreamingEnd:
      buffer->FinishStream();
      m_playState = ePlayStateStopped;
      return eSimpleThreadExit;
    default:
      break;
  }

  const int64_t t = m_clock ? m_clock->GetTime() : 0;
  bool stallCheck = result != eSimpleThreadAgain;
  if (result == eSimpleThreadAgain && r != kStreamingNothingDone) {
    if (m_firstData) {
      Log(u"StreamingManager - DataStarted");
      m_firstData = false;
    }
    m_lastData = t;
    // Times are in units of 100 ns. With the last idle step at 10,000,000, a data step at
    // 11,428,572 or later takes the 20 ms sleep below, which also sets m_lastIdle anew.
    if (m_lastIdle != -1 && std::llabs(t - m_lastIdle) >= kStreamingBusyYield) {
      result = eSimpleThreadSleep10;  // a long run of data: yield once
      stallCheck = true;
    }
  }
  if (stallCheck) {
    // A full buffer means that the reader is behind, not that the server is silent, so it counts
    // as data. The value -1 starts the count afresh.
    if (r == kStreamingFull || m_lastData == -1) m_lastData = t;
    const int64_t gap = std::llabs(t - m_lastData);
    // With the last data at 20,000,000 (2 s) and now at 75,000,000 (7.5 s), the gap of 55,000,000
    // is long enough and the window still open, so the module is asked. An answer other than 0
    // changes nothing, and the question comes again at the next idle step while these conditions
    // hold.
    if (gap >= kStreamingStallCheck && t < kStreamingStallWindow && !m_serverPaused) {
      VQualityReports reports = VQualityReports::Query(module.Object());
      int answer = -1;
      if (reports) {
        CAutoUnlockAll unlocked(m_mutex);
        answer = reports->NotifyError(kStreamingNoDataError);
      }
      // The module is compared again because the lock was released for NotifyError, and a stop may
      // have come in between.
      if (reports && answer == 0 && m_module == module) {
        // The module changed its transport: a new Open uses it.
        buffer->FinishStream();
        m_playState = ePlayStateStopped;
        VVelmoraMediaEvent_CantOpenFile event =
            m_events ? m_events->CreateEvent_CantOpenFile(kSourceTransportChanged) : VVelmoraMediaEvent_CantOpenFile();
        CAutoUnlockAll unlocked(m_mutex);
        PostEvent(VVelmoraEvent::Query(event.Object()));
        return eSimpleThreadExit;
      }
    }
    // Strictly more than the limit: with the last data at 20,000,000, a step at 120,000,000 still
    // waits and one at 120,000,001 ends the stream.
    if (gap > kStreamingStallLimit && !m_serverPaused) {
      m_broken = true;
      buffer->FinishStream();
      return eSimpleThreadExit;
    }
  }
  if (result == eSimpleThreadSleep10) {
    m_lastIdle = t;
    VAccel accelerator = m_accelerator;
    // Waiting on the socket ends as soon as data comes, which a fixed sleep cannot do. It is used
    // just when the module had nothing to read; after a full buffer or a busy yield the socket may
    // hold data and the wait would return at once.
    if (idle && accelerator) {
      int waited;
      {
        CAutoUnlockAll unlocked(m_mutex);
        waited = accelerator->SocketEmptyWait(kIdleWaitMs);
      }
      // A negative answer means that the wait did not take place, so the plain sleep below stands
      // in for it.
      if (waited >= 0) result = eSimpleThreadAgain;
    }
    if (result == eSimpleThreadSleep10) {
      CAutoUnlockAll unlocked(m_mutex);
      if (m_sleep) m_sleep->Sleep(kIdleWaitMs);
      // The pause has been taken here, so the thread is told to go on without adding its own.
      result = eSimpleThreadAgain;
    }
  }
  return result;
}
