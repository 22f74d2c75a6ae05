#include "Engine/Media/Sources/MediaTransSourceURLManager.h"

#include <algorithm>

#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Media/Sources/SourceText.h"

namespace velmora {

int CSourceEventForwarder::SendEvent(IVelmoraEvent* event) {
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> receiver;
  VVelmoraObject sign;
  {
    CAutoLock lock(m_lock);
    receiver = m_receiver;
    sign = m_sign;
  }
  if (!event || !receiver) return 0;
  VVelmoraEvent copy = event->ChangeSign(sign);
  if (copy) receiver->SendEvent(copy);
  return 0;
}

void CSourceEventForwarder::SetReceiver(IVelmoraEventReceiver* receiver) {
  CAutoLock lock(m_lock);
  m_receiver = receiver;
}

void CSourceEventForwarder::SetSign(IVelmoraObject* sign) {
  CAutoLock lock(m_lock);
  m_sign = sign;
}

}  // namespace velmora

namespace {


using VTimeSeek = Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>>;
using VSeekInfo = Var<IVelmoraStreamTimeSeekInfo, CVIDTemplate<GID_IVelmoraStreamTimeSeekInfo>>;
using VFast = Var<IVelmoraFastStreamInfo, CVIDTemplate<GID_IVelmoraFastStreamInfo>>;
using VSkipUser = Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>;
using VCancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>;
using VInteractivity = Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>>;
using VPlayStateFacet = Var<IVelmoraMediaPlayState, CVIDTemplate<GID_IVelmoraMediaPlayState>>;
using VAudioInfo = Var<IVelmoraAudioStreamInfo, CVIDTemplate<GID_IVelmoraAudioStreamInfo>>;
using VSyncUser = Var<IVelmoraMediaTransPlaybackSyncUser, CVIDTemplate<GID_IVelmoraMediaTransPlaybackSyncUser>>;
using VBufferSettings = Var<IVelmoraStreamingBufferSettings, CVIDTemplate<GID_IVelmoraStreamingBufferSettings>>;
using VCantRenderUser =
    Var<IVelmoraCantRenderFileCallbackUser, CVIDTemplate<GID_IVelmoraCantRenderFileCallbackUser>>;
using VDecoders = Var<IDShowDecodersEnabler, CVIDTemplate<GID_IDShowDecodersEnabler>>;

// The two ways of combining the results of every source.
struct SFirstFailure {
  int kept = 0;
  void Add(int r) {
    if (kept >= 0) kept = r;
  }
};
struct SFirstSuccess {
  int kept = velmora::kSourceFailed;
  void Add(int r) {
    if (kept < 0) kept = r;
  }
};

// Leaves a locked recursive mutex for the life of a scope and takes it again after. The
// stage's public operations take the mutex once, so one Leave frees it.
class CUnlocked {
 public:
  explicit CUnlocked(CCriticalSection& cs) : m_cs(cs) { m_cs.Leave(); }
  ~CUnlocked() { m_cs.Enter(); }
  CUnlocked(const CUnlocked&) = delete;
  CUnlocked& operator=(const CUnlocked&) = delete;

 private:
  CCriticalSection& m_cs;
};

}  // namespace

using namespace velmora;

CMediaTransSourceURLManager::CMediaTransSourceURLManager()
    : m_events(VelmoraNew<CSourceEventForwarder>()) {}

CMediaTransSourceURLManager::~CMediaTransSourceURLManager() {
  CAutoLock lock(m_mutex);
  Terminate();
}

CMediaTransSourceURLManager::VSources CMediaTransSourceURLManager::Snapshot() {
  CAutoLock list(m_listLock);
  if (!m_sources) return VSources(nullptr);
  return m_sources->TClone(false);
}

void CMediaTransSourceURLManager::Terminate() {
  VSources sources = Snapshot();
  if (!sources) return;
  for (int i = 0; i < sources->Count(); ++i) {
    VVelmoraMediaTransSourceURL s = sources->TGetIndexed(i);
    if (!s) continue;
    s->SetPlayState(ePlayStateStopped);
    s->SetCallback(nullptr);
    s->SetMediaGrabber(nullptr);
  }
  CAutoLock list(m_listLock);
  m_sources->Clean();
}

void CMediaTransSourceURLManager::Prepare(IVelmoraMediaTransSourceURL* module) {
  IVelmoraObject* o = VelmoraToObject(module);
  if (VBufferSettings b = VBufferSettings::Query(o)) b->SetBufferSize(m_bufferMinimum, m_bufferMaximum, m_speedLimit);
  if (m_cantSplit)
    if (VCantRenderUser c = VCantRenderUser::Query(o)) c->SetCantRenderFileCallback(m_cantSplit);
  if (VDecoders d = VDecoders::Query(o)) {
    d->SetDShowDecodersEnable(m_decodersEnabled.load());
    d->SetYV12Mode(m_yv12.load());
  }
  module->SetCallback(m_events.get());
  module->SetMediaGrabber(m_grabber);
  if (VSkipUser k = VSkipUser::Query(o)) k->SetTimeSeek(m_skipManager);
}

int CMediaTransSourceURLManager::OpenOne(IUString* url) {
  const int count = m_p->GetNModules(GID_IVelmoraMediaTransSourceURL);
  for (int index = 0;; ++index) {
    VVelmoraMediaTransSourceURL module = m_p->GetModule<VVelmoraMediaTransSourceURL>(index);
    if (!module) {
      // A row this program does not build is passed over; past the rows, the end.
      if (index + 1 < count) continue;
      return kSourceFailed;
    }
    Prepare(module);
    {
      CAutoLock list(m_listLock);
      m_sources->Add(module.Object());
    }
    int r = kSourceFailed;
    if (url) {
      CUnlocked unlocked(m_mutex);
      r = module->Open(url);
    }
    if (r >= 0) return kSourceOK;
    {
      CAutoLock list(m_listLock);
      m_sources->Delete(module.Object());
    }
    if (VelmoraIsFinalOpenFailure(r)) return r;
    if (m_cancel.load()) return kSourceFailed;
  }
}

int CMediaTransSourceURLManager::OpenURLs(ISmartArray* urls, IVelmoraObject* sign) {
  CAutoLock lock(m_mutex);
  Terminate();
  m_cancel = false;
  m_events->SetSign(sign);
  if (!urls) return kSourceOK;
  VSmartTArray<VUString> list = ISmartTArray<VUString>::View(urls)->TClone(false);
  bool anyOpened = false;
  int overall = kSourceOK;
  const int n = list ? list->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VUString url = list->TGetIndexed(i);
    const int before = overall;
    const int r = OpenOne(url);
    if (r >= 0) {
      anyOpened = true;
      overall = before;
      continue;
    }
    if (r != kSourceStopSearch && m_cantSplit && !m_cancel.load()) m_cantSplit->CantRenderFile(url, nullptr);
    overall = VelmoraIsFinalOpenFailure(r) ? r : kSourceFailed;
  }
  if (overall < 0) {
    if (anyOpened)
      overall = kSourcePartlyOpened;
    else
      Terminate();
  }
  return overall;
}

int CMediaTransSourceURLManager::Open(IUString* url) {
  VSmartTArray<VUString> list;
  if (!list) return kSourceFailed;
  list->Add(VelmoraToObject(url));
  return OpenURLs(list.get(), nullptr);
}

VSmartTArray<VVelmoraMediaTransSourceURL> CMediaTransSourceURLManager::GetCurrentSources() { return Snapshot(); }

int CMediaTransSourceURLManager::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  CAutoLock lock(m_mutex);
  m_grabber = grabber;
  VSources sources = Snapshot();
  SFirstFailure rule;
  for (int i = 0; sources && i < sources->Count(); ++i) rule.Add(sources->TGetIndexed(i)->SetMediaGrabber(grabber));
  return rule.kept;
}

VSmartTArray<VVelmoraMediaStream> CMediaTransSourceURLManager::GetStreams() {
  VSmartTArray<VVelmoraMediaStream> all;
  VSources sources = Snapshot();
  for (int i = 0; all && sources && i < sources->Count(); ++i) {
    VSmartTArray<VVelmoraMediaStream> streams = sources->TGetIndexed(i)->GetStreams();
    for (int k = 0; streams && k < streams->Count(); ++k) all->Add(streams->GetIndexed(k));
  }
  return all;
}

int CMediaTransSourceURLManager::SetCallback(IVelmoraEventReceiver* receiver) {
  m_events->SetReceiver(receiver);
  return kSourceOK;
}

int CMediaTransSourceURLManager::SendEvent(IVelmoraEvent* event) { return m_events->SendEvent(event); }

int CMediaTransSourceURLManager::SetCantSplitCallback(IVelmoraCantRenderFileCallback* callback) {
  CAutoLock lock(m_mutex);
  m_cantSplit = callback;
  return kSourceOK;
}

int CMediaTransSourceURLManager::SetBufferSize(int minimum, int maximum, fixpoint<8> speedLimit) {
  CAutoLock lock(m_mutex);
  m_bufferMinimum = minimum;
  m_bufferMaximum = maximum;
  m_speedLimit = speedLimit;
  return kSourceOK;
}

int CMediaTransSourceURLManager::SetDShowDecodersEnable(bool enable) {
  m_decodersEnabled = enable;
  return kSourceOK;
}

int CMediaTransSourceURLManager::SetYV12Mode(bool on) {
  m_yv12 = on;
  return kSourceOK;
}

int CMediaTransSourceURLManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  if (state == ePlayStateStopped) {
    Terminate();
    return kSourceOK;
  }
  VSources sources = Snapshot();
  if (!sources || sources->Count() == 0) return kSourceFailed;
  SFirstFailure rule;
  for (int i = 0; i < sources->Count(); ++i) rule.Add(sources->TGetIndexed(i)->SetPlayState(state));
  return rule.kept;
}

EPlayState CMediaTransSourceURLManager::GetPlayState() {
  VSources sources = Snapshot();
  VVelmoraMediaTransSourceURL first = sources ? sources->TGetHead() : VVelmoraMediaTransSourceURL();
  return first ? first->GetPlayState() : ePlayStateStopped;
}

VUString CMediaTransSourceURLManager::GetURLInfo() {
  VSources sources = Snapshot();
  VVelmoraMediaTransSourceURL first = sources ? sources->TGetHead() : VVelmoraMediaTransSourceURL();
  return first ? first->GetURLInfo() : VUString();
}

int64_t CMediaTransSourceURLManager::GetTimeDuration() {
  VSources sources = Snapshot();
  int64_t longest = -1;
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VTimeSeek t = VTimeSeek::Query(sources->GetIndexed(i).get())) longest = std::max(longest, t->GetTimeDuration());
  return longest;
}

int64_t CMediaTransSourceURLManager::GetTimePosition() {
  VSources sources = Snapshot();
  int64_t earliest = -1;
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VTimeSeek t = VTimeSeek::Query(sources->GetIndexed(i).get())) {
      const int64_t p = t->GetTimePosition();
      if (p >= 0 && (earliest < 0 || p < earliest)) earliest = p;
    }
  return earliest;
}

int CMediaTransSourceURLManager::SetTimePosition(int64_t time, int mode) {
  CAutoLock lock(m_mutex);
  VSources sources = Snapshot();
  SFirstSuccess rule;
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VTimeSeek t = VTimeSeek::Query(sources->GetIndexed(i).get())) {
      CUnlocked unlocked(m_mutex);
      rule.Add(t->SetTimePosition(time, mode));
    }
  return rule.kept;
}

int CMediaTransSourceURLManager::GetTimeSeekCapability() {
  VSources sources = Snapshot();
  if (!sources || sources->Count() == 0) return 0;
  int capability = 2;
  for (int i = 0; i < sources->Count(); ++i)
    if (VSeekInfo s = VSeekInfo::Query(sources->GetIndexed(i).get()))
      capability = std::min(capability, s->GetTimeSeekCapability());
  return capability;
}

bool CMediaTransSourceURLManager::IsFastStreamMode() {
  VSources sources = Snapshot();
  if (!sources || sources->Count() == 0) return false;
  for (int i = 0; i < sources->Count(); ++i) {
    VFast f = VFast::Query(sources->GetIndexed(i).get());
    if (!f || !f->IsFastStreamMode()) return false;
  }
  return true;
}

int CMediaTransSourceURLManager::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  VSources sources = Snapshot();
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VSkipUser k = VSkipUser::Query(sources->GetIndexed(i).get())) k->SetTimeSeek(manager);
  return kSourceOK;
}

int CMediaTransSourceURLManager::CancelAction() {
  m_cancel = true;
  VSources sources = Snapshot();
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VCancel c = VCancel::Query(sources->GetIndexed(i).get())) c->CancelAction();
  return kSourceOK;
}

int CMediaTransSourceURLManager::OnAction(SPoint point, SInterAction action) {
  VSources sources = Snapshot();
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VInteractivity a = VInteractivity::Query(sources->GetIndexed(i).get()))
      if (const int r = a->OnAction(point, action)) return r;
  return 0;
}

VVelmoraFileBookmark CMediaTransSourceURLManager::CreateBookmark(bool force) {
  VSources sources = Snapshot();
  bool answered = false;
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VPlayStateFacet p = VPlayStateFacet::Query(sources->GetIndexed(i).get())) {
      answered = true;
      if (VVelmoraFileBookmark b = p->CreateBookmark(force)) return b;
    }
  if (answered) return VVelmoraFileBookmark();
  // No source marks its own place: the stage's position within the stage's duration.
  const int64_t position = GetTimePosition();
  const int64_t duration = GetTimeDuration();
  if (duration <= 0) return VVelmoraFileBookmark();
  if (!force && (position <= kBookmarkMargin || position >= duration - kBookmarkMargin))
    return VVelmoraFileBookmark();
  VVelmoraFileBookmark bookmark(VelmoraCreate);
  if (bookmark && position >= 0) {
    bookmark->SetStart(position);
    bookmark->SetTotal(duration);
  }
  return bookmark;
}

int CMediaTransSourceURLManager::LoadBookmark(IVelmoraFileBookmark* bookmark) {
  VSources sources = Snapshot();
  int last = kSourceFailed;
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VPlayStateFacet p = VPlayStateFacet::Query(sources->GetIndexed(i).get())) {
      const int r = p->LoadBookmark(bookmark);
      if (r >= 0) return r;
      last = r;
    }
  return last;
}

VSmartTArray<VVelmoraUserStreamInfo> CMediaTransSourceURLManager::GetAudioStreams() {
  VSmartTArray<VVelmoraUserStreamInfo> all;
  VSources sources = Snapshot();
  for (int i = 0; all && sources && i < sources->Count(); ++i)
    if (VAudioInfo a = VAudioInfo::Query(sources->GetIndexed(i).get())) {
      VSmartTArray<VVelmoraUserStreamInfo> streams = a->GetAudioStreams();
      for (int k = 0; streams && k < streams->Count(); ++k) all->Add(streams->GetIndexed(k));
    }
  return all;
}

int CMediaTransSourceURLManager::SetTransSyncPlaybackSync(IVelmoraMediaTransPlaybackSync* sync) {
  CAutoLock lock(m_mutex);
  VSources sources = Snapshot();
  SFirstSuccess rule;
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VSyncUser s = VSyncUser::Query(sources->GetIndexed(i).get())) rule.Add(s->SetTransSyncPlaybackSync(sync));
  return rule.kept;
}

VUString CMediaTransSourceURLManager::GetComments(IVelmoraMediaTransDecoder*, IVelmoraMediaTransBuffer* buffers) {
  return VelmoraSourceStageText(Snapshot(), buffers);
}
