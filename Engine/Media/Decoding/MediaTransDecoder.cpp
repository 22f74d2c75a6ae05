/*
 * Gives each added stream its own decoder manager, set up before it renders and listed only on
 * success. Later changes of settings and skip manager are stored for streams still to come and
 * also pushed to the listed managers. Capture has two layers: the bound output and muxer, which
 * StartCapturing sets and StopCapturing drops, and the active muxer, which is set only while
 * ManageCapturing has a capture going. SetPlayState starts or ends that capture as the chain
 * moves. Public operations call one another with the lock held, so the mutex must stay recursive.
 */
#include "Engine/Media/Decoding/MediaTransDecoder.h"

#include <string>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/SoundDeviceStatus.h"
#include "Engine/Common/VelmoraStageManagers.h"

using namespace velmora;

namespace {

using VSkipToUser = Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>>;
using VManagerSettings =
    Var<IVelmoraMediaDecoderManagerSettings, CVIDTemplate<GID_IVelmoraMediaDecoderManagerSettings>>;
using VComments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>;

// Also false when the ops object cannot be made; AddStream then treats the failure like that of
// any other stream and asks the callback. The stream must not be null.
bool IsSound(IVelmoraMediaStream* stream) {
  VVelmoraMediaOps ops(VelmoraCreate);
  return ops && ops->GetStreamType(stream->GetDestMediaType()) == kStreamTypeAudio;
}

}  // namespace

CMediaTransDecoder::CMediaTransDecoder() : m_sync(VelmoraCreate) {}

CMediaTransDecoder::~CMediaTransDecoder() { StopCapturing(); }

// Works on a copy, so the stage's own mode is never changed by the rule. Only the first offered
// type decides whether the stream counts as video; a stream that offers none is passed to
// GetStreamType as a null type.
SVelmoraDecoderSettings CMediaTransDecoder::SettingsFor(IVelmoraMediaStream* stream) {
  SVelmoraDecoderSettings s = m_settings;
  if (!s.m_bSecondVideoLight) return s;
  VVelmoraMediaOps ops(VelmoraCreate);
  if (!ops) return s;
  VSmartTArray<VVelmoraMediaType> offered = stream->GetDestSupportedMediaTypes();
  VVelmoraMediaType first = (offered && offered->Count() > 0) ? offered->TGetIndexed(0) : VVelmoraMediaType();
  if (ops->GetStreamType(first) != kStreamTypeVideo) return s;
  int videos = 0;
  for (int i = 0; i < m_managers->Count(); ++i) {
    VVelmoraMediaDecoderManager m = m_managers->TGetIndexed(i);
    if (m && ops->GetStreamType(m->GetMediaType()) == kStreamTypeVideo) ++videos;
  }
  // The manager being set up is not in the list yet, so the count covers earlier videos only: the
  // first video sees 0, the second 1, and the third sees 2 and keeps the stage's mode.
  if (videos == 0) s.m_nMode = kDecoderModeAll;
  if (videos == 1) s.m_nMode = kDecoderModeNoB;
  return s;
}

int CMediaTransDecoder::AddStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  if (!stream) return kMediaFailed;
  VVelmoraMediaDecoderManager manager(VelmoraCreate);
  if (!manager) return kMediaFailed;
  // Clock, callback, next stage, skip manager and settings all go in before RenderStream, so the
  // manager has them when it starts on the stream.
  manager->SetSync(m_sync);
  manager->SetCantRenderCallback(m_callback);
  manager->SetMediaGrabber(m_next);
  if (VSkipToUser user = VSkipToUser::Query(manager.Object())) user->SetTimeSeek(m_skipManager);
  if (VManagerSettings settings = VManagerSettings::Query(manager.Object())) settings->SetSettings(SettingsFor(stream));

  int r = manager->RenderStream(stream);
  // Sound that cannot be played for want of a sound device is no decoder's fault: the
  // callback (which names missing decoders) is not asked, and the rest plays on.
  const bool noDevice = r < 0 && IsSound(stream) && SoundDeviceMissing();
  // A callback that keeps asking for another try must not hold the stage (and its lock)
  // forever.
  for (int retries = 0; r < 0 && r != kMediaDeclined && m_callback && !noDevice;) {
    // The callback's answer replaces the error in r. Any answer but a retry ends the loop and is
    // judged by the tests below it.
    r = m_callback->CantRenderStream(stream->GetDestSupportedMediaTypes());
    if (r != kCantRenderRetry) break;
    // With kRenderRetries at 3, the first three retry answers each render again and the fourth
    // ends in kMediaCannotRender: at most four renders and four questions for one stream.
    if (retries++ == kRenderRetries) {
      r = kMediaCannotRender;
      break;
    }
    r = manager->RenderStream(stream);
  }
  // This must come before the next test: the answer 18 is positive and would otherwise pass as
  // success and put a manager that failed to render on the list.
  if (r == kCantRenderImpossible) return kMediaCannotRender;
  // The ignore answer 16 is positive too, so it needs its own exclusion. The caller still gets 16
  // and can tell a skipped stream from a decoded one.
  if (r >= 0 && r != kCantRenderIgnore) m_managers->Add(manager.Object());
  return r;
}

int CMediaTransDecoder::RemoveStream(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  const int i = VelmoraFindManagerOf(m_managers, dest);
  if (i < 0) return kMediaFailed;
  m_managers->DeleteIndexed(i);
  return kMediaOK;
}

int CMediaTransDecoder::NewSegment() {
  CAutoLock lock(m_mutex);
  // The managers share this one clock, so a single reset here serves them all, and it is done
  // before the next stage hears of the segment.
  if (m_sync) m_sync->ResetCaptureDelta();
  return m_next ? m_next->NewSegment() : kMediaOK;
}

int CMediaTransDecoder::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_next = next;
  // A null grabber only clears the stage's own reference; the managers already kept are not told.
  if (next) VelmoraSetGrabberOfManagers(m_managers, next);
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaDecoderManager> CMediaTransDecoder::GetDecoders() {
  CAutoLock lock(m_mutex);
  // A clone of the list, so the caller can walk it without the stage's lock while streams are
  // added or removed.
  return m_managers->TClone(false);
}

int CMediaTransDecoder::SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) {
  CAutoLock lock(m_mutex);
  // Read only by AddStream: a new callback reaches the streams added from now on, not the managers
  // already kept.
  m_callback = callback;
  return kMediaOK;
}

int CMediaTransDecoder::SetSettings(const SVelmoraDecoderSettings& settings) {
  CAutoLock lock(m_mutex);
  m_settings = settings;
  for (int i = 0; i < m_managers->Count(); ++i)
    if (VManagerSettings s = VManagerSettings::Query(m_managers->GetIndexed(i).get())) s->SetSettings(m_settings);
  return kMediaOK;
}

int CMediaTransDecoder::SetTimeSeek(IVelmoraSkipManager* manager) {
  CAutoLock lock(m_mutex);
  m_skipManager = manager;
  for (int i = 0; i < m_managers->Count(); ++i)
    if (VSkipToUser user = VSkipToUser::Query(m_managers->GetIndexed(i).get())) user->SetTimeSeek(manager);
  return kMediaOK;
}

// ---- capture ----

int CMediaTransDecoder::StartCapturing(IVelmoraDestStream* out, IVelmoraMediaSimpleMuxer* muxer, bool flag) {
  CAutoLock lock(m_mutex);
  // Comes before the check of the output, so even a call with a null output ends the earlier
  // capture and drops its binding.
  StopCapturing();
  if (!out) return kMediaFailed;
  m_captureOutput = out;
  m_captureMuxer = muxer;
  m_captureFlag = flag;
  // Without a muxer from the caller the stage makes one. If that fails the muxer stays null and
  // ManageCapturing answers kMediaUnchecked.
  if (!m_captureMuxer) {
    VarBaseCommon made(GID_IVelmoraMediaXMuxer, 0);
    m_captureMuxer = VVelmoraMediaSimpleMuxer::Query(made.get());
  }
  if (m_playState == ePlayStateStopped) return kMediaOK;
  return ManageCapturing();
}

int CMediaTransDecoder::StopCapturing() {
  CAutoLock lock(m_mutex);
  // The muxer has to finish its file and let go of the output before the stage drops its own
  // references to both.
  StopCaptureInternal();
  m_captureOutput.Release();
  m_captureMuxer.Release();
  m_captureFlag = false;
  return kMediaOK;
}

int CMediaTransDecoder::ManageCapturing() {
  int r = kMediaUnchecked;
  if (m_captureMuxer && m_captureOutput) {
    // An output that can seek is rewound, so the capture is written from its beginning; one that
    // cannot is used as it stands.
    Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> seek;
    seek.QueryFrom(VelmoraToObject(m_captureOutput.get()));
    if (seek) seek->SetBinPosition(0);
    // Set before the first muxer call that can fail, because StopCaptureInternal does nothing
    // without an active muxer and could not undo a half-made start.
    m_activeMuxer = m_captureMuxer;
    r = m_activeMuxer->SetCaptureOutput(m_captureOutput);
    if (r >= 0) r = m_activeMuxer->StartCaptureFile();
    int accepted = 0;
    for (int i = 0; r >= 0 && i < m_managers->Count(); ++i) {
      VVelmoraMediaDecoderManager m = m_managers->TGetIndexed(i);
      // The count doubles as the stream number and rises only on success, so numbers have no gaps:
      // if the second of three managers refuses, the first gets 0 and the third gets 1.
      if (m && m->StartCapturing(m_activeMuxer, accepted) >= 0) ++accepted;
    }
    if (r >= 0 && m_captureFlag) r = m_activeMuxer->ApplyCaptureFlag(0);
    if (r >= 0) r = m_activeMuxer->BeginCaptureData();
    // Only kMediaOK counts as running. Any other result, a positive one included, falls through to
    // the stop below and is returned.
    if (r == kMediaOK) return kMediaOK;
  }
  StopCaptureInternal();
  return r;
}

// The managers stop first, so that none is still capturing into the muxer when its file is ended.
// The early return makes a repeated call harmless.
void CMediaTransDecoder::StopCaptureInternal() {
  if (!m_activeMuxer) return;
  for (int i = 0; i < m_managers->Count(); ++i)
    if (VVelmoraMediaDecoderManager m = m_managers->TGetIndexed(i)) m->StopCapturing();
  m_activeMuxer->EndCaptureFile();
  m_activeMuxer->SetCaptureOutput(nullptr);
  m_activeMuxer.Release();
}

int CMediaTransDecoder::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  // State 5 (ePlayStateRender) counts as stopped here: going from 0 to 5 starts nothing, and going
  // on from 5 to a playing state starts the bound capture. A change between two playing states
  // leaves a running capture alone.
  const bool stopped = m_playState == ePlayStateStopped || m_playState == ePlayStateRender;
  if (state == ePlayStateStopped)
    StopCapturing();
  else if (stopped && state != ePlayStateRender)
    ManageCapturing();
  m_playState = state;
  return kMediaOK;
}

EPlayState CMediaTransDecoder::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_playState;
}

// ---- statistics ----

VUString CMediaTransDecoder::GetComments() {
  CAutoLock lock(m_mutex);
  Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> strings(VelmoraCreate);
  std::u16string text = m_captureMuxer ? u"Decoders (capturing):\r\n" : u"Decoders:\r\n";
  for (int i = 0; i < m_managers->Count(); ++i) {
    VVelmoraMediaDecoderManager m = m_managers->TGetIndexed(i);
    VVelmoraMediaCodec codec = m ? m->GetCurrentDecoder() : VVelmoraMediaCodec();
    VelmoraAppendStageLine(text, strings, i, codec.Object());
    VComments own = VComments::Query(m.Object());
    VUString c = own ? own->GetComments() : VUString();
    if (c && c->GetLength() > 0) {
      text += u'[';
      text.append(c->GetText(), size_t(c->GetLength()));
      text += u']';
    }
    text += u"\r\n";
  }
  return CStringOperator::UFromBuffer(text.data(), int(text.size()));
}
