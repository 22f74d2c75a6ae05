/*
 * Sorts incoming streams by the major type of their media record and gives each accepted audio or
 * video stream a manager, kept in a list and in one of three slots. The list serves the walks over
 * all managers; the slots decide which filters a manager receives. The filter lists held here are
 * the source of every chain, and UpdateSampleFilters hands out fresh arrays built from them.
 * Display streams take another path: they add a filter to a list and get a sink whose end calls
 * back to remove it. The quality manager and resizer reach a manager only when it is made, so they
 * must be set before AddStream.
 */
#include "Engine/Media/Filters/MediaTransFilter.h"

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraStageManagers.h"

using namespace velmora;

namespace {

// Removes every element that is the object o (by identity).
void RemoveAll(ISmartArray* a, IVelmoraObject* o) {
  // Pointers to different interfaces of one object can differ, so both sides are reduced to their
  // GID_IVelmoraObject pointer before they are compared.
  IVelmoraObject* id = o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr;
  // Runs backwards so that a deletion moves only elements already visited: with three elements,
  // deleting index 1 shifts the old index 2, which was checked first.
  for (int i = a->Count() - 1; i >= 0; --i) {
    VVelmoraObject e = a->GetIndexed(i);
    if (e && e->QueryInterfaceID(GID_IVelmoraObject) == id) a->DeleteIndexed(i);
  }
}

void AddAll(ISmartArray* to, ISmartArray* from) {
  // A null source adds nothing, so a chain can be built while no pre-processing list is set.
  if (!from) return;
  const int n = from->Count();
  for (int i = 0; i < n; ++i) to->Add(from->GetIndexed(i).get());
}

}  // namespace

// The destination of a display stream: takes everything and ignores it; its end (or its
// release) takes the display filter out of the stage's lists.
class CMediaTransFilter::CMediaStreamOSD
    : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  CMediaStreamOSD(CMediaTransFilter* owner, IVelmoraTransformFilter* filter) : m_owner(owner), m_filter(filter) {}
  ~CMediaStreamOSD() override { EndOfStream(); }
  int SetMediaType(IVelmoraMediaType*) override { return kMediaOK; }
  int SendSample(void*, int, int64_t, uint32_t) override { return kMediaOK; }
  int NewSegment() override { return kMediaOK; }
  // Clearing both members makes a second call do nothing, so an explicit end followed by the
  // destructor removes the filter only once. It also drops the sink's references to the stage and
  // the filter.
  int EndOfStream() override {
    CAutoLock lock(m_mutex);
    if (m_owner && m_filter) m_owner->OSDFilterEndOfStream(m_filter);
    m_owner = nullptr;
    m_filter = nullptr;
    return kMediaOK;
  }

 private:
  Var<CMediaTransFilter> m_owner;
  VVelmoraTransformFilter m_filter;
};

CMediaTransFilter::CMediaTransFilter() = default;

CMediaTransFilter::~CMediaTransFilter() = default;

int CMediaTransFilter::AddStream(IVelmoraMediaStream* stream) {
  CAutoLock lock(m_mutex);
  if (!stream) return kMediaFailed;
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  VVelmoraMediaType type = stream->GetDestMediaType();
  VVelmoraDShowType record = (records && type) ? records->CreateDShowTypeFromMedia(type) : nullptr;
  if (!record) return kMediaDeclined;
  const SGUID major = record->GetMajorType();
  bool video;
  if (major == SGUID_MEDIATYPE_Audio) {
    if (m_audio) return kMediaDeclined;
    video = false;
  } else if (major == SGUID_MEDIATYPE_Video) {
    // With the main slot taken, a further video stream needs second-video mode and a free second
    // slot. With the main slot free it is accepted whatever the mode.
    if (m_mainVideo && (m_secondVideo || !m_pop)) return kMediaDeclined;
    video = true;
  } else if (major == SGUID_MEDIATYPE_OSDVideoFilter) {
    return AddDisplayStream(stream);
  } else {
    return kMediaDeclined;
  }

  VVelmoraMediaFilterManager manager(VelmoraCreate);
  if (!manager) return kMediaFailed;
  // Only video managers get these two, and they get the values held now; a later
  // SetQualityResourceManager or SetSmartResizer does not reach a manager already made.
  if (video) {
    manager->SetQualityResourceManager(m_quality);
    manager->SetSmartResizer(m_resizer);
  }
  Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> user;
  user.QueryFrom(manager.Object());
  if (user) user->SetMediaGrabber(m_grabber);
  m_managers->Add(manager.Object());
  VVelmoraMediaFilterManager* slot = video ? (m_mainVideo ? &m_secondVideo : &m_mainVideo) : &m_audio;
  *slot = manager;
  // Has to follow the slot assignment, because the slot selects the chain, and comes before
  // RenderStream so that the manager already has its filters when the stream is connected.
  UpdateSampleFilters();
  const int r = manager->RenderStream(stream);
  if (r < 0) *slot = nullptr;  // the manager stays in the list, without a slot
  return r;
}

int CMediaTransFilter::AddDisplayStream(IVelmoraMediaStream* stream) {
  Var<IVelmoraMediaOSDVideoFilterProvider, CVIDTemplate<GID_IVelmoraMediaOSDVideoFilterProvider>> provider;
  provider.QueryFrom(VelmoraToObject(stream));
  bool front = false;
  VVelmoraTransformFilter filter = provider ? provider->GetVideoFilter(&front) : nullptr;
  if (!filter) return kMediaDeclined;
  (front ? m_frontDisplay : m_backDisplay)->Add(filter.Object());
  // The filter is already in its list here, but the managers hear of it only after a successful
  // connection. The sink carries the filter, so its release undoes the addition on failure too.
  Var<CMediaStreamOSD> sink(VelmoraNew<CMediaStreamOSD>(this, filter));
  VVelmoraMediaOps ops(VelmoraCreate);
  int r = ops ? ops->ConnectMedia(stream, sink, false, true, nullptr, true) : kMediaFailed;
  if (r >= 0) r = SetFilterSamples(SampleFilters());
  return r;  // a sink the stream did not keep goes here and takes its filter out again
}

int CMediaTransFilter::RemoveStream(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // Finds the manager by the destination it gave to the stream; a negative index means that no
  // manager here owns it.
  const int i = VelmoraFindManagerOf(m_managers, dest);
  if (i < 0) return kMediaFailed;
  // This reference keeps the manager alive after it leaves the list, so that it can still be
  // compared with the slots.
  VVelmoraMediaFilterManager m = m_managers->TGetIndexed(i);
  m_managers->DeleteIndexed(i);
  for (VVelmoraMediaFilterManager* slot : {&m_secondVideo, &m_mainVideo, &m_audio})
    if (slot->get() == m.get()) {
      *slot = nullptr;
      UpdateSampleFilters();
    }
  return kMediaOK;
}

int CMediaTransFilter::NewSegment() {
  CAutoLock lock(m_mutex);
  if (m_grabber) m_grabber->NewSegment();
  return kMediaOK;
}

int CMediaTransFilter::SetMediaGrabber(IVelmoraMediaGrabber* next) {
  CAutoLock lock(m_mutex);
  m_grabber = next;
  // A null grabber is stored, and managers made later receive null, but the existing managers are
  // not told.
  if (next) VelmoraSetGrabberOfManagers(m_managers, next);
  return kMediaOK;
}

VSmartTArray<VVelmoraMediaFilterManager> CMediaTransFilter::GetFilters() {
  CAutoLock lock(m_mutex);
  // The caller gets a separate array, so it can walk it without the stage's lock while streams
  // come and go. Managers whose RenderStream failed are in it as well.
  return m_managers->TClone(false);
}

int CMediaTransFilter::SetPreProcessing(ISmartArray* filters) {
  CAutoLock lock(m_mutex);
  m_preProcessing = filters;
  return kMediaOK;
}

// Replaces both sample filter lists, sorting by the interface an object offers. The lists are
// emptied before the argument is read, so a caller that wants to keep the present filters must
// pass a separate array, as SampleFilters makes. Null clears both lists.
int CMediaTransFilter::SetFilterSamples(ISmartArray* filters) {
  CAutoLock lock(m_mutex);
  m_audioFilters->Clean();
  m_videoFilters->Clean();
  const int n = filters ? filters->Count() : 0;
  for (int i = 0; i < n; ++i) {
    VVelmoraObject f = filters->GetIndexed(i);
    if (!f) continue;
    // Audio is asked first, so an object offering both interfaces counts as audio; one offering
    // neither is dropped.
    if (IVelmoraObject* audio = f->QueryInterfaceID(GID_IVelmoraTransformAudioFilter))
      m_audioFilters->Add(audio);
    else if (IVelmoraObject* video = f->QueryInterfaceID(GID_IVelmoraTransformVideoFilter))
      m_videoFilters->Add(video);
  }
  return UpdateSampleFilters();
}

VSmartArray CMediaTransFilter::SampleFilters() {
  VSmartArray all(VelmoraCreate);
  AddAll(all, m_videoFilters);
  AddAll(all, m_audioFilters);
  return all;
}

int CMediaTransFilter::UpdateSampleFilters() {
  const int n = m_managers->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMediaFilterManager m = m_managers->TGetIndexed(i);
    // A manager in the list that is in neither the audio nor the main slot, such as the second
    // video, is passed over and keeps what it had.
    if (!m) continue;
    // Each manager gets an array of its own: the stage's lists change again later.
    if (m.get() == m_audio.get()) {
      m->SetFilterSamples(m_audioFilters->TClone(false));
    } else if (m.get() == m_mainVideo.get()) {
      VSmartArray chain(VelmoraCreate);
      AddAll(chain, m_preProcessing);
      AddAll(chain, m_frontDisplay);
      AddAll(chain, m_videoFilters);
      AddAll(chain, m_backDisplay);
      m->SetFilterSamples(chain);
    }
  }
  return kMediaOK;
}

int CMediaTransFilter::OSDFilterEndOfStream(IVelmoraTransformFilter* filter) {
  CAutoLock lock(m_mutex);
  RemoveAll(m_frontDisplay, VelmoraToObject(filter));
  RemoveAll(m_backDisplay, VelmoraToObject(filter));
  // Feeds the sample filters back unchanged, only to have the chains rebuilt without the removed
  // display filter.
  return SetFilterSamples(SampleFilters());
}

int CMediaTransFilter::SetQualityResourceManager(IVelmoraQualityResourceManager* manager) {
  CAutoLock lock(m_mutex);
  m_quality = manager;
  return kMediaOK;
}

int CMediaTransFilter::SetSmartResizer(IVelmoraMediaSmartResizer* resizer) {
  CAutoLock lock(m_mutex);
  m_resizer = resizer;
  return kMediaOK;
}

int CMediaTransFilter::ManageInit() {
  CAutoLock lock(m_mutex);
  // Works through the slots, so the audio manager and managers without a slot are not called.
  if (m_mainVideo) m_mainVideo->ManageInit();
  if (m_secondVideo) m_secondVideo->ManageInit();
  return kMediaOK;
}

int CMediaTransFilter::SetPOP(bool on) {
  CAutoLock lock(m_mutex);
  // Read only when a video stream is added; switching it off leaves a running second video in
  // place.
  m_pop = on;
  return kMediaOK;
}

int CMediaTransFilter::OnAction(SPoint point, SInterAction action) {
  // This reference keeps the manager alive during the unlocked call, even if the stream is removed
  // meanwhile.
  VVelmoraMediaFilterManager main;
  {
    CAutoLock lock(m_mutex);  // only to read the slot; the call runs without the lock
    main = m_mainVideo;
  }
  Var<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>> interactive;
  interactive.QueryFrom(main.Object());
  return interactive ? interactive->OnAction(point, action) : 0;
}

int CMediaTransFilter::TransformBackward(SPoint* out, const SPoint* in) {
  CAutoLock lock(m_mutex);
  Var<IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>> pipe;
  pipe.QueryFrom(m_mainVideo.Object());
  // Without a main video manager that offers the mapping, the output point is left untouched.
  return pipe ? pipe->TransformBackward(out, in) : kMediaNotSupported;
}
