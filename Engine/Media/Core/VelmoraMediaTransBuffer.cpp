/*
 * Gives each accepted stream a buffer manager of its own and passes play state, flushes and new
 * segments on to all of them. AddStream equips a manager with the stored callback, grabber and
 * playback, starts it on the stream and keeps it in m_managers if that succeeds. The callback,
 * playback and audio choice affect only streams added later, so they have to be set first. The
 * public operations hold m_mutex throughout, and because NewSegment calls SetPlayState under the
 * lock, the mutex must let the same thread enter again.
 */
#include "Engine/Media/Core/VelmoraMediaTransBuffer.h"

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraStageManagers.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>> VPlayStateControl;
typedef Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> VGrabberUser;

}  // namespace

CVelmoraMediaTransBuffer::CVelmoraMediaTransBuffer() = default;

CVelmoraMediaTransBuffer::~CVelmoraMediaTransBuffer() = default;

// Called by AddStream with the lock held. Only audio streams are filtered, and only once a
// selection exists: file name and stream name must both match it.
bool CVelmoraMediaTransBuffer::IsWanted(IVelmoraMediaStream* stream) {
  if (!m_audio) return true;
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaType type = stream->GetDestMediaType();
  // If the type cannot be examined, the stream is let in.
  if (!ops || ops->GetStreamType(type) != kStreamTypeAudio) return true;
  VVelmoraUserStreamInfo info;
  info.QueryFrom(VelmoraToObject(stream));
  // An audio stream that cannot say who it is cannot match the selection.
  if (!info) return false;
  return VUString(info->GetFileName()).Compare(m_audio->GetFileName()) == 0 &&
         info->GetStreamName() == m_audio->GetStreamName();
}

int CVelmoraMediaTransBuffer::AddStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  if (!stream) return kMediaFailed;
  // A separate code lets the caller tell an unselected audio stream from a real failure.
  if (!IsWanted(stream)) return kMediaDeclined;
  VVelmoraMediaBufferManager manager(VelmoraCreate);
  if (!manager) return kMediaFailed;
  // The manager is fully equipped before RenderStream, so nothing it starts there runs without the
  // callback, grabber or playback.
  manager->SetBufferUnderflowCallback(m_callback);
  VGrabberUser user;
  user.QueryFrom(manager.Object());
  if (user) user->SetMediaGrabber(m_grabber);
  manager->SetTransPlayback(m_playback);
  const int r = manager->RenderStream(stream);
  // A manager that failed to render is not stored, and the local reference to it ends with this
  // call.
  if (r >= 0 && m_managers) m_managers->Add(manager.Object());
  return r;
}

int CVelmoraMediaTransBuffer::RemoveStream(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // The stream is identified by its destination. The index stays valid until the deletion because
  // the lock is held.
  const int i = VelmoraFindManagerOf(m_managers, dest);
  if (i < 0) return kMediaFailed;
  m_managers->DeleteIndexed(i);
  return kMediaOK;
}

int CVelmoraMediaTransBuffer::NewSegment() {
  CAutoLock lock(m_mutex);
  if (!m_grabber) return kMediaOK;
  // Saved first, because the SetPlayState calls below overwrite m_state.
  const EPlayState previous = m_state;
  int first = kMediaOK;
  // Keeps the first error without stopping, so a failing step cannot leave the managers in a
  // temporary state.
  auto note = [&first](int r) {
    if (r < 0 && first >= 0) first = r;
  };
  // The managers enter the new-segment state before the grabber starts the segment, and are paused
  // before they start it themselves. The previous state returns last.
  note(SetPlayState(ePlayStateNewSegment));
  note(m_grabber->NewSegment());
  note(SetPlayState(ePlayStatePaused));
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaBufferManager m = m_managers->TGetIndexed(i)) note(m->NewSegment());
  const int last = SetPlayState(previous);
  return first < 0 ? first : last;
}

// The state is remembered even without managers. Managers without play control are skipped, and
// the results of the others are not collected.
int CVelmoraMediaTransBuffer::SetPlayState(EPlayState state) {
  CAutoLock lock(m_mutex);
  m_state = state;
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VPlayStateControl control;
    control.QueryFrom(m_managers->GetIndexed(i).get());
    if (control) control->SetPlayState(state);
  }
  return kMediaOK;
}

EPlayState CVelmoraMediaTransBuffer::GetPlayState() {
  CAutoLock lock(m_mutex);
  return m_state;
}

int CVelmoraMediaTransBuffer::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_grabber = next;
  // Unlike the other settings, a new grabber also reaches managers that already exist. A null is
  // only stored for later streams.
  if (next) VelmoraSetGrabberOfManagers(m_managers, next);
  return kMediaOK;
}

int CVelmoraMediaTransBuffer::SetTransPlayback(IVelmoraMediaTransPlayback* playback) {
  CAutoLock lock(m_mutex);
  m_playback = playback;
  return kMediaOK;
}

int CVelmoraMediaTransBuffer::SetAudioStream(IVelmoraUserStreamInfo* selected) {
  CAutoLock lock(m_mutex);
  m_audio = selected;
  return kMediaOK;
}

int CVelmoraMediaTransBuffer::SetBufferUnderflowCallback(IVelmoraBufferUnderflowCallback* callback) {
  CAutoLock lock(m_mutex);
  m_callback = callback;
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaBufferManager> CVelmoraMediaTransBuffer::GetBuffers() {
  CAutoLock lock(m_mutex);
  // The caller gets a separate array and can walk it without the lock while streams come and go.
  return m_managers ? m_managers->TClone(false) : nullptr;
}

bool CVelmoraMediaTransBuffer::CheckUnderflow() {
  CAutoLock lock(m_mutex);
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraMediaBufferManager m = m_managers->TGetIndexed(i);
    // One starved manager is enough, so those after it are not asked.
    if (m && m->CheckUnderflow()) return true;
  }
  return false;
}

int CVelmoraMediaTransBuffer::Flush() {
  CAutoLock lock(m_mutex);
  const int n = m_managers ? m_managers->Count() : 0;
  for (int i = 0; i < n; ++i)
    if (VVelmoraMediaBufferManager m = m_managers->TGetIndexed(i)) m->Flush();
  return kMediaOK;
}

VUString CVelmoraMediaTransBuffer::GetComments() {
  CAutoLock lock(m_mutex);
  const int n = m_managers ? m_managers->Count() : 0;
  // Without managers the text is empty, with no heading.
  if (n == 0) return CStringOperator::UEmpty();
  VUString text = VUString(CStringOperator::UEmpty()) + u"Buffers:\r\n";
  for (int i = 0; i < n; ++i) {
    text = text + u"  " + i + u".";
    Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>> comments;
    comments.QueryFrom(m_managers->GetIndexed(i).get());
    // A manager without comments still gets its numbered line, so the numbers match the positions
    // in m_managers.
    if (comments)
      if (VUString c = comments->GetComments()) text = text + u"[" + c + u"]";
    text = text + u"\r\n";
  }
  return text;
}
