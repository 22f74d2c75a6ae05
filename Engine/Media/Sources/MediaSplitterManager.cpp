#include "Engine/Media/Sources/MediaSplitterManager.h"

#include <cstring>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Media/Sources/AdminPage.h"
#include "Engine/Media/Sources/SourceFacets.h"
#include "Engine/Media/Sources/SourceProbe.h"

using namespace velmora;

namespace {

using VPlayerSettings = Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>>;
using VSeekType = Var<IVelmoraStreamSeekType, CVIDTemplate<GID_IVelmoraStreamSeekType>>;
using VDocument = Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>>;
using VDocumentCache = Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>>;
using VPlayState = Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>>;
using VSkipUser = Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>;
using VURLUser = Var<IVelmoraURLInfoUser, CVIDTemplate<GID_IVelmoraURLInfoUser>>;
using VAudioInfo = Var<IVelmoraAudioStreamInfo, CVIDTemplate<GID_IVelmoraAudioStreamInfo>>;
using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
using VDataBuffer = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>;
using VOpening = Var<IVelmoraSourceStreamOpening, CVIDTemplate<GID_IVelmoraSourceStreamOpening>>;
using VCancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>;
using VBinSeek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>;

constexpr int kLargestBlockExponent = 30;

// The URL without a leading "remote::" (compared unit by unit).
VUString WithoutRemotePrefix(IUString* url) {
  const int n = kSplitterManagerRemotePrefixLength;
  if (url->GetLength() >= n &&
      CStringOperator::UCompareBuffer(url->GetText(), n, kSplitterManagerRemotePrefix, n) == 0)
    return CStringOperator::USubstr(url->GetText(), url->GetLength(), n, -1);
  return VUString(url);
}

// Whether the splitters should read the reader through a document cache: a seekable
// reader (2 in place, 3 over HTTP), one read forward only that knows its length (a server
// without ranges: the cache serves what it read and reads on to the places ahead, so the
// splitters can be tried in turn and a file read front to back plays), or one without a
// seeking type that is a document.
bool WantsCache(IVelmoraSourceStream* reader) {
  IVelmoraObject* o = VelmoraToObject(reader);
  if (VSeekType type = VSeekType::Query(o)) {
    const int t = type->GetSeekingType();
    if (t == kSeekForwardOnly) {
      VBinSeek seek = VBinSeek::Query(o);
      return seek && seek->GetBinDuration() > 0;
    }
    return t == kSeekRandomLocal || t == kSeekRandomRemote;
  }
  return bool(VDocument::Query(o));
}

// Whether the reader tells its length and knows none.
bool KnowsNoLength(IVelmoraSourceStream* reader) {
  VBinSeek seek = VBinSeek::Query(VelmoraToObject(reader));
  return seek && seek->GetBinDuration() < 0;
}

VUString ModuleNameOf(IVelmoraObject* object) {
  VModule module = VModule::Query(object);
  const char* name = module ? module->GetModuleName() : nullptr;
  return name ? UStrFromUtf8(name) : VUString();
}

}  // namespace

CMediaSplitterManager::CMediaSplitterManager() {}

CMediaSplitterManager::~CMediaSplitterManager() {
  CAutoLock lock(m_mutex);
  Close();
}

void CMediaSplitterManager::Close() {
  VVelmoraSplitter splitter;
  {
    CAutoLock fields(m_fieldsLock);
    if (m_sources) m_sources->Clean();
    splitter = std::move(m_splitter);
  }
  if (!splitter) return;
  CAutoUnlockAll unlocked(m_mutex);  // a splitter's stop may wait for its readers
  splitter->SetPlayState(ePlayStateStopped);
}

CMediaSplitterManager::VSource CMediaSplitterManager::MakeCache(IVelmoraSourceStream* reader,
                                                                const SPlayerTuning& tuning) {
  VDocumentCache cache(VelmoraCreate);
  if (!cache) return VSource();
  cache->SetSourceStream(reader);
  // No stream of this system reports a sync unit: blocks are whole powers of two.
  const int exponent = tuning.cacheBlockExponent;
  if (exponent >= 0 && exponent <= kLargestBlockExponent && tuning.docCacheSize > 0) {
    const int block = 1 << exponent;
    int count = tuning.docCacheSize / block;
    if (count < 1) count = 1;
    // The block count takes effect when the cache starts afresh.
    if (cache->SetCacheParams(count, block, tuning.cacheReadAhead != 0, tuning.cacheReadAlignExponent) >= 0)
      cache->ClearCache();
  }
  return VSource::Query(cache.Object());
}

int CMediaSplitterManager::Open(IUString* url) {
  CAutoLock lock(m_mutex);
  Close();
  {
    CAutoLock fields(m_fieldsLock);
    m_cancelled = false;
  }
  if (!url) return kSourceFailed;
  const VUString working = WithoutRemotePrefix(url);
  VVelmoraMediaGrabber grabber;
  Var<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>> receiver;
  VVelmoraSkipManager skipManager;
  {
    CAutoLock fields(m_fieldsLock);
    m_url = working;
    grabber = m_grabber;
    receiver = m_receiver;
    skipManager = m_skipManager;
  }

  // Without the settings module: the defaults, and no strict opening.
  const SPlayerTuning defaults;
  const SPlayerTuning* tuning = &defaults;
  bool strict = false;
  VPlayerSettings settings(VelmoraCreate);
  if (settings && settings->GetSettings()) {
    tuning = settings->GetSettings();
    strict = tuning->strictOpen != 0;
  }
  VFileSystem files(VelmoraCreate);
  const unsigned int flags = kSplitterManagerFailureReader | kSplitterManagerConnectLater |
                             (strict ? kSplitterManagerStrictOpen : 0);
  VSource reader = files ? files->CreateReader(working, flags) : VSource();
  if (!reader || !m_sources) return kSourceFailed;
  // The reader is among the sources before it connects: a cancel ends its connect.
  bool cancelled;
  {
    CAutoLock fields(m_fieldsLock);
    m_sources->Add(reader.Object());
    cancelled = m_cancelled;
  }
  if (cancelled) CancelSources();
  // A reader that failed answers its network code here, so does a streaming source whose
  // connection fails (other readers answer that they have nothing pending).
  int connected = kSourceOK;
  if (VOpening opening = VOpening::Query(reader.Object())) {
    connected = opening->Connect();
    if (VelmoraIsNetworkFailure(connected)) {
      Close();
      return connected;
    }
  }
  // A connected reader that knows no length (a server's chunked answer) can be read by
  // no splitter, through the cache or without it: that is the server's doing.
  if (connected >= 0 && KnowsNoLength(reader)) {
    Close();
    return kSourceNetworkNoLength;
  }
  VSource cache = WantsCache(reader) ? MakeCache(reader, *tuning) : VSource();
  {
    CAutoLock fields(m_fieldsLock);
    if (cache) m_sources->Add(cache.Object());
    cancelled = m_cancelled;
  }
  if (cancelled) CancelSources();
  VSource offered = cache ? cache : reader;

  auto prepare = [&](IVelmoraObject* module) {
    if (VVelmoraSplitter splitter = VVelmoraSplitter::Query(module)) splitter->SetCallback(receiver);
    if (VSkipUser skip = VSkipUser::Query(module)) skip->SetTimeSeek(skipManager);
    if (VURLUser user = VURLUser::Query(module)) user->SetURLInfo(working);
  };
  VarBaseShort accepted;
  const int r = VelmoraProbeSource(offered, VelmoraRegisteredCandidates<VVelmoraSplitter>(), prepare,
                                   kSplitterManagerProbe, &accepted);
  VVelmoraSplitter splitter = r >= 0 ? VVelmoraSplitter::Query(accepted.get()) : VVelmoraSplitter();
  if (!splitter) {
    Close();
    return r < 0 ? r : kSourceFailed;
  }
  // What was set while the splitters were tried reaches the taker as well.
  bool newReceiver, newSkipManager;
  {
    CAutoLock fields(m_fieldsLock);
    m_splitter = splitter;
    grabber = m_grabber;
    newReceiver = m_receiver != receiver;
    newSkipManager = m_skipManager != skipManager;
    receiver = m_receiver;
    skipManager = m_skipManager;
  }
  if (newReceiver) splitter->SetCallback(receiver);
  if (newSkipManager)
    if (VSkipUser skip = VSkipUser::Query(splitter.Object())) skip->SetTimeSeek(skipManager);
  splitter->SetMediaGrabber(grabber);
  return r;
}

// ---- what the manager keeps ----

VVelmoraSplitter CMediaSplitterManager::Current() {
  CAutoLock fields(m_fieldsLock);
  return m_splitter;
}

VVelmoraSplitter CMediaSplitterManager::GetCurrentSplitter() { return Current(); }

CMediaSplitterManager::VSource CMediaSplitterManager::GetCurrentSourceStream() {
  CAutoLock fields(m_fieldsLock);
  return m_sources && m_sources->Count() > 0 ? m_sources->TGetHead() : VSource();
}

VSmartTArray<CMediaSplitterManager::VSource> CMediaSplitterManager::GetOptimizators() {
  CAutoLock fields(m_fieldsLock);
  return m_sources ? m_sources->TClone(false) : VSmartTArray<VSource>(nullptr);
}

// ---- the sources' waits ----

int CMediaSplitterManager::CancelAction() {
  {
    CAutoLock fields(m_fieldsLock);
    m_cancelled = true;
  }
  CancelSources();
  return kSourceOK;
}

void CMediaSplitterManager::CancelSources() {
  VSmartTArray<VSource> sources = GetOptimizators();
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VCancel cancel = VCancel::Query(sources->GetIndexed(i).get())) cancel->CancelAction();
}

void CMediaSplitterManager::TellSources(EPlayState state) {
  VSmartTArray<VSource> sources = GetOptimizators();
  for (int i = 0; sources && i < sources->Count(); ++i)
    if (VPlayState control = VPlayState::Query(sources->GetIndexed(i).get())) control->SetPlayState(state);
}

VUString CMediaSplitterManager::GetURLInfo() {
  CAutoLock fields(m_fieldsLock);
  return m_url;
}

// ---- forwarded ----

int CMediaSplitterManager::SetMediaGrabber(IVelmoraMediaGrabber* grabber) {
  VVelmoraSplitter splitter;
  {
    CAutoLock fields(m_fieldsLock);
    m_grabber = grabber;
    splitter = m_splitter;
  }
  return splitter ? splitter->SetMediaGrabber(grabber) : kSourceOK;
}

int CMediaSplitterManager::SetCallback(IVelmoraEventReceiver* receiver) {
  VVelmoraSplitter splitter;
  {
    CAutoLock fields(m_fieldsLock);
    m_receiver = receiver;
    splitter = m_splitter;
  }
  return splitter ? splitter->SetCallback(receiver) : kSourceOK;
}

int CMediaSplitterManager::SetTimeSeek(IVelmoraSkipManager* manager) {
  VVelmoraSplitter splitter;
  {
    CAutoLock fields(m_fieldsLock);
    m_skipManager = manager;
    splitter = m_splitter;
  }
  if (VSkipUser skip = VSkipUser::Query(splitter.Object())) skip->SetTimeSeek(manager);
  return kSourceOK;
}

VSmartTArray<VVelmoraMediaStream> CMediaSplitterManager::GetStreams() {
  VVelmoraSplitter splitter = Current();
  return splitter ? splitter->GetStreams() : VSmartTArray<VVelmoraMediaStream>(nullptr);
}

int CMediaSplitterManager::SetPlayState(EPlayState state) {
  // The sources first: a stop or a new segment (a seek on its way) ends a read that waits
  // for the network before the splitter waits for its reader, and play lets reads wait
  // again before the reader reads.
  TellSources(state);
  VPlayState control = VPlayState::Query(Current().Object());
  return control ? control->SetPlayState(state) : kSourceFailed;
}

EPlayState CMediaSplitterManager::GetPlayState() {
  VPlayState control = VPlayState::Query(Current().Object());
  return control ? control->GetPlayState() : ePlayStateStopped;
}

VSmartTArray<VVelmoraUserStreamInfo> CMediaSplitterManager::GetAudioStreams() {
  VAudioInfo info = VAudioInfo::Query(Current().Object());
  return info ? info->GetAudioStreams() : VSmartTArray<VVelmoraUserStreamInfo>(nullptr);
}

VUString CMediaSplitterManager::GetComments() { return VelmoraGetComments(Current().Object()); }
int64_t CMediaSplitterManager::GetTimeDuration() { return VelmoraGetTimeDuration(Current().Object()); }
int64_t CMediaSplitterManager::GetTimePosition() { return VelmoraGetTimePosition(Current().Object()); }
int CMediaSplitterManager::SetTimePosition(int64_t time, int mode) {
  TellSources(ePlayStatePlaying);  // the seek itself may read
  return VelmoraSetTimePosition(Current().Object(), time, mode);
}
int64_t CMediaSplitterManager::GetBinDuration() { return VelmoraGetBinDuration(Current().Object()); }
int64_t CMediaSplitterManager::GetBinPosition() { return VelmoraGetBinPosition(Current().Object()); }
int CMediaSplitterManager::SetBinPosition(int64_t position) {
  TellSources(ePlayStatePlaying);
  return VelmoraSetBinPosition(Current().Object(), position);
}
int64_t CMediaSplitterManager::GetSampleDuration() { return VelmoraGetSampleDuration(Current().Object()); }
int64_t CMediaSplitterManager::GetSamplePosition() { return VelmoraGetSamplePosition(Current().Object()); }
int CMediaSplitterManager::SetSamplePosition(int64_t sample) {
  VFacetSampleSeek seek = VFacetSampleSeek::Query(Current().Object());
  return seek ? seek->SetSamplePosition(sample) : kSourceFailed;
}
int CMediaSplitterManager::OnAction(SPoint point, SInterAction action) {
  return VelmoraOnAction(Current().Object(), point, action);
}

// ---- the status page ----

Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> CMediaSplitterManager::OnHttpAdminRequestDocuments() {
  return VelmoraAdminPaths(kSplitterManagerPage);
}

Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> CMediaSplitterManager::OnHttpAdmin(
    IHttpServerCallbackParams* params) {
  if (!VelmoraIsAdminPage(params, kSplitterManagerPage)) return VDataBuffer();
  VVelmoraXMLTag page(VelmoraCreate);
  if (!page) return VDataBuffer();
  page->SetName(UStr(u"splittermanager"));
  if (VVelmoraSplitter splitter = Current()) {
    if (VUString name = ModuleNameOf(splitter.Object())) page->SetParameter(u"splitter", name);
    if (VVelmoraSimpleSplitterManager push = VVelmoraSimpleSplitterManager::Query(splitter.Object()))
      if (VVelmoraSimpleSplitter simple = push->GetCurrentSimpleSplitter())
        if (VVelmoraXMLTag child = VelmoraXMLComments(simple.Object(), u"splitter", false)) page->Add(child.Object());
  }
  return VelmoraAdminDocument(params, page);
}
