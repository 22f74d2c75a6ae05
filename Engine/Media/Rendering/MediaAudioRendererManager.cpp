/*
 * Gives one audio stream a place to play by choosing a platform output and, where the output wants
 * another type, putting a PCM converter in front of it. SetMediaType drives the choice and leaves
 * three linked references behind: the output, the optional converter and the head, which is
 * whichever of the two receives samples. The sample calls read the head, while the control calls
 * query the output for the interface they need. All three references are guarded by m_mutex and
 * have to change together, since a head that doesn't match the output would send samples to the
 * wrong place.
 */
#include "Engine/Media/Rendering/MediaAudioRendererManager.h"

#include "Engine/API/IVelmoraServices.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraNumeric.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>> VCorrector;

// The type the output will really play instead of `type`, or null.
VVelmoraMediaType Corrected(IVelmoraSimpleAudioRenderer* output, IVelmoraMediaType* type) {
  // An output without the corrector interface yields null here, and both callers treat that as a
  // refusal of the type.
  VCorrector corrector = VCorrector::Query(VelmoraToObject(output));
  return corrector ? corrector->CorrectMediaType(type) : nullptr;
}

}  // namespace

CMediaAudioRendererManager::CMediaAudioRendererManager() = default;

CMediaAudioRendererManager::~CMediaAudioRendererManager() {
  // The converter goes before the output it feeds. Destruction in reverse order of declaration
  // would release them in the same order.
  m_converter = nullptr;
  m_head = nullptr;
  m_renderer = nullptr;
}

template <class I, const uint32_t& G>
Var<I, CVIDTemplate<G>> CMediaAudioRendererManager::Facet() {
  // Takes no lock itself, so callers hold m_mutex until they are done with the result. The query
  // is repeated at each use, so no interface pointer from a dropped output is kept.
  return Var<I, CVIDTemplate<G>>::Query(m_renderer.Object());
}

// ---- Type ----

int CMediaAudioRendererManager::TryCurrentOutput(IVelmoraMediaType* type) {
  // Without a converter the type goes to the output uncorrected. If the output refuses it,
  // SetMediaType falls back to SearchOutput, which can then add a converter.
  if (!m_converter) return m_renderer->SetMediaType(type);
  VVelmoraMediaType corrected = Corrected(m_renderer, type);
  if (!corrected) return kMediaFailed;
  // The converter learns both its ends before the output changes type. A failure midway leaves the
  // pair half changed, which does no lasting harm because SetMediaType then runs SearchOutput and
  // that drops both the output and the head.
  int r = m_converter->SetMediaType(type);
  if (r >= 0) r = m_converter->SetDestMediaType(corrected);
  if (r >= 0) r = m_renderer->SetMediaType(corrected);
  return r;
}

int CMediaAudioRendererManager::SearchOutput(IVelmoraMediaType* type) {
  VVelmoraMediaOps ops(VelmoraCreate);
  if (m_renderer) {
    m_renderer->EndOfStream();
    m_renderer = nullptr;
  }
  m_head = nullptr;  // nothing plays until an output takes the type
  // Unlinks the old converter from its output, as a sample call on another thread may still hold a
  // reference to the converter.
  if (m_converter) m_converter->SetDestMedia(nullptr);
  if (!ops || !g_pGlobal) return kMediaFailed;
  // The loop has no upper bound of its own; it ends at the first index for which no module is
  // returned.
  for (int i = 0;; ++i) {
    VVelmoraSimpleAudioRenderer candidate = g_pGlobal->GetModule<VVelmoraSimpleAudioRenderer>(i);
    if (!candidate) return kMediaFailed;
    VVelmoraMediaType corrected = Corrected(candidate, type);
    // An output that would play the type unchanged compares equal and gets no converter. Each
    // candidate replaces m_converter, so one built for a refused output is never reused for the
    // next.
    if (ops->CompareMediaTypes(corrected, type) != 0)
      m_converter = VVelmoraMediaRAWPCMConverter(VelmoraCreate);
    else
      m_converter = nullptr;
    if (!corrected) continue;
    if (m_converter &&
        (m_converter->SetMediaType(type) < 0 || m_converter->SetDestMediaType(corrected) < 0))
      continue;
    // The output must accept the corrected type before the converter is linked to it. The head and
    // m_renderer are set last, so a candidate that fails at an earlier step is never visible to
    // the sample or control calls.
    if (candidate->SetMediaType(corrected) < 0) continue;
    if (m_converter) {
      if (m_converter->SetDestMedia(candidate) < 0) continue;
      m_head = VVelmoraDestMedia(m_converter.get());
    } else {
      m_head = VVelmoraDestMedia(candidate.get());
    }
    m_renderer = candidate;
    return kMediaOK;
  }
}

int CMediaAudioRendererManager::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (m_renderer) {
    const int r = TryCurrentOutput(type);
    // Non-negative results count as success and go back unchanged, so a caller may see a value
    // other than kMediaOK.
    if (r >= 0) return r;
  }
  return SearchOutput(type);
}

// ---- Samples ----

VVelmoraDestMedia CMediaAudioRendererManager::Head() {
  CAutoLock lock(m_mutex);
  return m_head;
}

int CMediaAudioRendererManager::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  // The local reference keeps the head alive through the call even if SetMediaType replaces it
  // meanwhile.
  VVelmoraDestMedia head = Head();
  return head ? head->SendSample(data, size, time, flags) : kMediaFailed;
}

int CMediaAudioRendererManager::NewSegment() {
  VVelmoraDestMedia head = Head();
  return head ? head->NewSegment() : kMediaFailed;
}

int CMediaAudioRendererManager::EndOfStream() {
  // The head and output stay chosen afterwards, so a following SetMediaType tries the same output
  // first. CRendererManager::EndOfStream differs in that it drops its renderer.
  VVelmoraDestMedia head = Head();
  return head ? head->EndOfStream() : kMediaFailed;
}

// ---- Passed to the output ----

uint32_t CMediaAudioRendererManager::GetSpeakersMask() {
  CAutoLock lock(m_mutex);
  return m_renderer ? m_renderer->GetSpeakersMask() : 0;
}

int CMediaAudioRendererManager::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  auto control = Facet<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>();
  return control ? control->SetPlayState(state) : kMediaNotSupported;
}

EPlayState CMediaAudioRendererManager::GetPlayState() {
  CAutoLock lock(m_mutex);
  auto control = Facet<IVelmoraPlayStateControl, GID_IVelmoraPlayStateControl>();
  return control ? control->GetPlayState() : ePlayStateStopped;
}

int CMediaAudioRendererManager::SetVolume(int percent) {
  CAutoLock lock(m_mutex);
  auto volume = Facet<IVelmoraVolume, GID_IVelmoraVolume>();
  // The percentage isn't stored in this class, so an output chosen later by SearchOutput is not
  // given it.
  return volume ? volume->SetVolume(percent) : kMediaNotSupported;
}

int CMediaAudioRendererManager::GetVolume() {
  CAutoLock lock(m_mutex);
  auto volume = Facet<IVelmoraVolume, GID_IVelmoraVolume>();
  return volume ? volume->GetVolume() : kMediaFailed;
}

int CMediaAudioRendererManager::GetAudioExt() {
  CAutoLock lock(m_mutex);
  auto ext = Facet<IVelmoraMediaAudioExt, GID_IVelmoraMediaAudioExt>();
  return ext ? ext->GetAudioExt() : 0;
}

int64_t CMediaAudioRendererManager::GetBufferFreeSpace() {
  CAutoLock lock(m_mutex);
  auto space = Facet<IVelmoraStreamFreeBufSpaceInfo, GID_IVelmoraStreamFreeBufSpaceInfo>();
  // 0 can be a real answer for a full buffer, so -1 is what marks the amount as unknown.
  return space ? space->GetBufferFreeSpace() : -1;
}

int64_t CMediaAudioRendererManager::GetSegmentTime() {
  CAutoLock lock(m_mutex);
  auto time = Facet<IVelmoraSegmentTime, GID_IVelmoraSegmentTime>();
  return time ? time->GetSegmentTime() : -1;
}

int64_t CMediaAudioRendererManager::GetMaxFadePeriod() {
  CAutoLock lock(m_mutex);
  auto fading = Facet<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  return fading ? fading->GetMaxFadePeriod() : 0;
}

int CMediaAudioRendererManager::NewSegmentFading(int64_t period) {
  CAutoLock lock(m_mutex);
  auto fading = Facet<IVelmoraAudioRendererFading, GID_IVelmoraAudioRendererFading>();
  return fading ? fading->NewSegmentFading(period) : kMediaNotSupported;
}

VUString CMediaAudioRendererManager::GetComments() {
  VVelmoraSimpleAudioRenderer renderer;
  VVelmoraMediaRAWPCMConverter converter;
  {
    // Both references are copied under one lock so that they belong to the same choice of output.
    // The text is then built without the mutex, unlike in the other control calls, so slow queries
    // here don't hold up a type change.
    CAutoLock lock(m_mutex);
    renderer = m_renderer;
    converter = m_converter;
  }
  CHeapBuf text;
  if (!renderer) return text.ToString();
  typedef Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> VComments;
  if (VComments c = VComments::Query(converter.Object())) {
    text.Add(u"\n    ", -1, 0, 0);
    if (VUString s = c->GetComments()) text.Add(s.get());
  }
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(renderer.Object());
  if (module) {
    text.Add(u"\n    ", -1, 0, 0);
    // The converted string is a temporary that lives until the end of the statement, long enough
    // for Add to read it.
    if (const char* name = module->GetModuleName()) text.Add(CStringOperator::ConvertBuffer(name, 0, -1).get());
    auto time = Var<IVelmoraSegmentTime, CVIDTemplate<GID_IVelmoraSegmentTime>>::Query(renderer.Object());
    const int64_t position = time ? time->GetSegmentTime() : -1;
    // A missing time interface and an unknown time both arrive as -1 and leave the position out,
    // while 0 is printed. With module name Out, a position of 1500 ms and comments X, the line
    // reads "Out (1500 ms) - X".
    if (position >= 0) {
      text.Add(u" (", -1, 0, 0);
      text.Add(BaseTimeToMS(position), 0, 0);
      text.Add(u" ms)", -1, 0, 0);
    }
    if (VComments c = VComments::Query(renderer.Object())) {
      text.Add(u" - ", -1, 0, 0);
      if (VUString s = c->GetComments()) text.Add(s.get());
    }
  }
  return text.ToString();
}
