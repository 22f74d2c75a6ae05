/*
 * Keeps one converter manager for each stream it has accepted and wires it to the next stage.
 * SetMediaGrabber and SetPowerMode belong before AddStream, since a new manager receives the next
 * stage and its pass-through flags as they stand at that moment. A later non-null grabber is also
 * handed to the existing managers, whereas a later power mode is not. The list filled by AddStream
 * and emptied by RemoveStream also serves the counting and the statistics.
 */
#include "Engine/Media/Conversion/MediaTransConverter.h"

#include <string>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraStageManagers.h"

using namespace velmora;

CMediaTransConverter::CMediaTransConverter() = default;

CMediaTransConverter::~CMediaTransConverter() = default;

// Judges a manager by its present output type, so a stream that has changed kind counts under the
// new one. Callers hold the lock.
int CMediaTransConverter::CountManagers(int kind) {
  VVelmoraMediaOps ops(VelmoraCreate);
  int n = 0;
  for (int i = 0; ops && i < m_managers->Count(); ++i)
    if (VVelmoraMediaConverterManager m = m_managers->TGetIndexed(i))
      if (ops->GetStreamType(m->GetDestMediaType()) == kind) ++n;
  return n;
}

int CMediaTransConverter::AddStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  if (!stream) return kMediaFailed;
  VVelmoraMediaOps ops(VelmoraCreate);
  const int kind = ops ? ops->GetStreamType(stream->GetDestMediaType()) : kStreamTypeOther;
  bool video = false, audio = false;
  if ((m_powerMode == eSmartCloneFirstVideo || m_powerMode == eSmartCloneFirstTwoVideos) && kind == kStreamTypeVideo) {
    // The new stream is not in the list yet, so the count covers earlier ones only. In the
    // two-video mode the first three video streams see 0, 1 and 2 and get true, true and false.
    const int videos = CountManagers(kStreamTypeVideo);
    video = m_powerMode == eSmartCloneFirstVideo ? videos <= 0 : videos < 2;
  } else if (m_powerMode == eSmartCloneFirstAudio && !m_powerFlag && kind == kStreamTypeAudio) {
    audio = CountManagers(kStreamTypeAudio) == 0;
  }
  VVelmoraMediaConverterManager manager(VelmoraCreate);
  if (!manager) return kMediaFailed;
  // Both settings have to precede RenderStream, which chooses the path by the flags and fails
  // without a next stage.
  manager->SetPowerMode(video, audio);
  manager->SetMediaGrabber(m_next);
  const int r = manager->RenderStream(stream);
  // A manager that failed to render is not listed and goes away with the local reference.
  if (r >= 0) m_managers->Add(manager.Object());
  return r;
}

int CMediaTransConverter::RemoveStream(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  const int i = VelmoraFindManagerOf(m_managers, dest);
  if (i < 0) return kMediaFailed;
  m_managers->DeleteIndexed(i);
  return kMediaOK;
}

int CMediaTransConverter::NewSegment() {
  CAutoLock lock(m_mutex);
  // Goes straight to the next stage rather than through the managers; having no next stage counts
  // as success.
  return m_next ? m_next->NewSegment() : kMediaOK;
}

int CMediaTransConverter::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_next = next;
  // With null, the existing managers keep the next stage they had.
  if (next) VelmoraSetGrabberOfManagers(m_managers, next);
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaConverterManager> CMediaTransConverter::GetConverters() {
  CAutoLock lock(m_mutex);
  // Hands out a separate list, so a caller can walk it without the lock while streams come and go.
  return m_managers->TClone(false);
}

void CMediaTransConverter::SetPowerMode(ETranscoderSettingsSmartClone mode, bool flag) {
  CAutoLock lock(m_mutex);
  m_powerMode = mode;
  m_powerFlag = flag;
}

VUString CMediaTransConverter::GetComments() {
  CAutoLock lock(m_mutex);
  Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> strings(VelmoraCreate);
  std::u16string text = u"Converter:\r\n";
  for (int i = 0; i < m_managers->Count(); ++i) {
    VVelmoraMediaConverterManager m = m_managers->TGetIndexed(i);
    // Null for a stream passed through, which has no converter to name.
    VVelmoraMediaRAWConverter converter = m ? m->GetCurrentConverter() : VVelmoraMediaRAWConverter();
    VelmoraAppendStageLine(text, strings, i, converter.Object());
    text += u"\r\n";
  }
  return CStringOperator::UFromBuffer(text.data(), int(text.size()));
}
