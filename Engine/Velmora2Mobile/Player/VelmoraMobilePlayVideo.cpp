// The video path of the controller's chain: the filter lists and the one working chain the
// filter stage receives from them (with the smart resizer, on-screen display and progress
// bar spliced in), the video record handed down to the renderers, picture-in-picture, the
// guest stage, the speed troubleshooting mode, and the lists callers show.
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace {

typedef Var<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> VHWNDInit;
typedef Var<IVelmoraVideoRendererHWNDInitPOP, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInitPOP>> VHWNDInitPOP;
typedef Var<IVelmoraMediaGrabberUser, CVIDTemplate<GID_IVelmoraMediaGrabberUser>> VGrabberUser;
typedef Var<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>> VGrabber;
typedef Var<IVelmoraSkipToUser, CVIDTemplate<GID_IVelmoraSkipToUser>> VSkipUser;
typedef Var<IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>> VQualityResource;

// Tells stage its next stage (none: no next stage).
void Wire(IVelmoraObject* stage, IVelmoraObject* next) {
  // A stage that takes no next stage is left as it is, and a null next clears the link of one that
  // does.
  if (VGrabberUser user = VGrabberUser::Query(stage)) user->SetMediaGrabber(VGrabber::Query(next).get());
}

// Appends object's transform-filter facet to chain, when it has one.
void AddFilter(ISmartArray* chain, IVelmoraObject* object) {
  if (VVelmoraTransformFilter filter = VVelmoraTransformFilter::Query(object)) chain->Add(filter.Object());
}

// Keeps the order of the list. A null list adds nothing, and entries without the transform-filter
// facet are dropped.
void AddAll(ISmartArray* chain, ISmartArray* list) {
  for (int i = 0; list && i < list->Count(); ++i) AddFilter(chain, list->GetIndexed(i).get());
}

// Every registered module of the filter kind id, as that kind.
VSmartArray AvailableFilters(unsigned int id) {
  VSmartArray list(VelmoraCreate);
  IVelmoraModuleManager* modules = g_pGlobal ? static_cast<IVelmoraModuleManager*>(g_pGlobal) : nullptr;
  // Without the global module manager the caller gets an empty list rather than an error.
  if (!list || !modules) return list;
  // A registered row this build does not make answers none; the rows after it still count.
  const int count = modules->GetNModules(id);
  for (int i = 0; i < count; ++i) {
    VarBaseShort module = modules->GetModuleID(id, i);
    if (IVelmoraObject* filter = module ? module->QueryInterfaceID(id) : nullptr) list->Add(filter);
  }
  return list;
}

}  // namespace

// ---- Filter lists and the working chain ----

int CVelmoraMobilePlay::SetFilterSamples(ISmartArray* filters) {
  // Every change to the video path ends here: the setters below store their part and call this
  // with the current samples, so the whole chain is rebuilt each time. They already hold m_mutex
  // when they do, so that lock must allow the same thread to enter it again.
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  m_filterSamples = filters;
  m_filter->SetSmartResizer(m_smartResizer.get());
  m_pendingSection->Enter();
  // One copy of the display serves both the chain and the playback stage below, so the two cannot
  // end up with different displays.
  VVelmoraComplexOSDFilter osd = m_osd;
  m_pendingSection->Leave();

  // First filter, samples, last filter and rotator, post-processing, OSD, progress bar.
  VSmartArray chain(VelmoraCreate);
  if (chain) {
    // With samples A and B, a resizer and a display, and nothing else set, the chain is first
    // filter, A, B, last filter, rotator, display. The resizer's filters thus bracket the samples,
    // and the display is placed after resizing and rotation.
    if (m_smartResizer) AddFilter(chain.get(), m_smartResizer->GetFirstFilter().Object());
    AddAll(chain.get(), m_filterSamples.get());
    if (m_smartResizer) {
      AddFilter(chain.get(), m_smartResizer->GetLastFilter().Object());
      AddFilter(chain.get(), m_smartResizer->GetRotator().Object());
    }
    AddAll(chain.get(), m_postProcessing.get());
    if (osd) AddFilter(chain.get(), osd.Object());
    if (m_progressBar) AddFilter(chain.get(), m_progressBar.Object());
  }
  // Pre-processing goes to the stage as its own list and is not part of the chain built above.
  m_filter->SetPreProcessing(m_preProcessing.get());
  m_filter->SetFilterSamples(chain.get());
  m_playback->SetOSD(osd.get());

  // The resource list is built anew on each pass from the pre-processing filters and the resizer,
  // so a filter removed from either no longer appears in it.
  if (m_qualityManager) {
    VSmartArray resources(VelmoraCreate);
    if (resources) {
      if (m_preProcessing)
        if (VVelmoraEnumerator all = m_preProcessing->Enumerate(false))
          m_qualityManager->AddResources(resources.get(), all.get());
      if (m_smartResizer)
        if (VQualityResource r = VQualityResource::Query(m_smartResizer.Object())) resources->Add(r.Object());
      m_qualityManager->SetResouces(resources.get());
    }
  }
  return 0;
}

int CVelmoraMobilePlay::SetPreProcessing(ISmartArray* filters) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  m_preProcessing = filters;
  // Passing the stored samples back keeps them unchanged and only triggers the rebuild.
  return SetFilterSamples(m_filterSamples.get());
}

int CVelmoraMobilePlay::SetPostProcessing(ISmartArray* filters) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  m_postProcessing = filters;
  return SetFilterSamples(m_filterSamples.get());
}

int CVelmoraMobilePlay::SetOSD(IVelmoraComplexOSDFilter* osd) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  // The worker reads the display while it opens: it changes under the pending section.
  m_pendingSection->Enter();
  // Other readers take only this section, not m_mutex, so the section is what protects them. It is
  // left before SetFilterSamples, which enters it for itself.
  m_osd = osd;
  m_pendingSection->Leave();
  return SetFilterSamples(m_filterSamples.get());
}

int CVelmoraMobilePlay::SetProgressBar(IMediaProgressBarFilter* bar) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  m_progressBar = bar;
  return SetFilterSamples(m_filterSamples.get());
}

int CVelmoraMobilePlay::SetSmartResizer(IVelmoraMediaSmartResizer* resizer) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  // A null resizer is allowed: the rebuild then leaves out its three filters, and Init hands
  // records straight to the rendering stage.
  m_smartResizer = resizer;
  return SetFilterSamples(m_filterSamples.get());
}

int CVelmoraMobilePlay::SetQualityResourceManager(IVelmoraQualityResourceManager* manager) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  // Setting the manager does not rebuild the chain. It receives its resource list on the next pass
  // through SetFilterSamples.
  m_qualityManager = manager;
  m_playback->SetQualityResourceManager(manager);
  return 0;
}

// Answers a clone, so a caller can edit the list without touching the stored one and apply it with
// SetFilterSamples. It holds only the samples that were set, without the filters spliced in around
// them.
VSmartArray CVelmoraMobilePlay::ObtainFilterSamples() {
  CAutoLock lock(m_mutex);
  // Before any list is set: an empty one.
  return m_filterSamples ? VSmartArray::Query(m_filterSamples->Clone(false).get()) : VSmartArray(VelmoraCreate);
}

VSmartArray CVelmoraMobilePlay::ObtainAvailableVideoFilterSamples() {
  CAutoLock lock(m_mutex);
  return AvailableFilters(GID_IVelmoraTransformVideoFilter);
}

VSmartArray CVelmoraMobilePlay::ObtainAvailableAudioFilterSamples() {
  CAutoLock lock(m_mutex);
  return AvailableFilters(GID_IVelmoraTransformAudioFilter);
}

// ---- Lists for menus and diagnostics ----

VSmartArray CVelmoraMobilePlay::ObtainFiles() {
  VSmartArray files(VelmoraCreate);
  VSmartArray sources = ObtainSources();
  // Sources without a URL facet or without URL information are skipped, so positions here need not
  // match those in ObtainSources.
  for (int i = 0; files && sources && i < sources->Count(); ++i)
    if (VVelmoraMediaTransSourceURL source = VVelmoraMediaTransSourceURL::Query(sources->GetIndexed(i).get()))
      if (auto info = source->GetURLInfo()) files->Add(info.Object());
  return files;
}

VSmartArray CVelmoraMobilePlay::ObtainSources() {
  // No lock is taken. While the source is still opening the answer is an empty list and the source
  // stage is not asked.
  if (m_missing || SourceOpening()) return VSmartArray(VelmoraCreate);
  VSmartArray sources = m_source->GetCurrentSources();
  return sources ? sources : VSmartArray(VelmoraCreate);
}

VSmartArray CVelmoraMobilePlay::ObtainDecoders() {
  if (m_missing) return VSmartArray(VelmoraCreate);
  CAutoLock lock(m_mutex);
  VSmartArray decoders = m_decoder->GetDecoders();
  // A null answer from the stage is replaced by an empty list, so callers can loop without a
  // special case.
  return decoders ? decoders : VSmartArray(VelmoraCreate);
}

VSmartArray CVelmoraMobilePlay::ObtainRenderers() {
  VSmartArray renderers(VelmoraCreate);
  if (m_missing || !renderers) return renderers;
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraRendererManager> managers = m_rendering->GetRenderers();
  // Managers without a current renderer are left out, so an index in this list is not a manager
  // index.
  for (int i = 0; managers && i < managers->Count(); ++i)
    if (VVelmoraRendererManager m = managers->TGetIndexed(i))
      if (VVelmoraRenderer r = m->GetCurrentRenderer()) renderers->Add(r.Object());
  return renderers;
}

VSmartArray CVelmoraMobilePlay::ObtainFilters() {
  VSmartArray filters(VelmoraCreate);
  if (m_missing || !filters) return filters;
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraMediaFilterManager> managers = m_filter->GetFilters();
  for (int i = 0; managers && i < managers->Count(); ++i)
    if (VVelmoraMediaFilterManager m = managers->TGetIndexed(i)) {
      VSmartTArray<VVelmoraTransformFilter> chain = m->GetFilterChain();
      // The chains are laid end to end in manager order: chains of two and three filters give one
      // list of five, with no mark where the second begins.
      for (int k = 0; chain && k < chain->Count(); ++k) filters->Add(chain->GetIndexed(k).get());
    }
  return filters;
}

// ---- Video output ----

int CVelmoraMobilePlay::ForceRenderer(IVelmoraRenderer* renderer) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  m_rendering->ForceRenderer(renderer);
  return 0;
}

bool CVelmoraMobilePlay::IsVideo() { return m_missing ? false : m_rendering->IsVideo(false); }

int CVelmoraMobilePlay::DisplayChanged() {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  VHWNDInit target = VHWNDInit::Query(m_rendering.Object());
  // A rendering stage without the window facet has nothing to update, and that counts as success.
  return target ? target->DisplayChanged() : 0;
}

int CVelmoraMobilePlay::Init(SVideoRendererHWNDInit* init) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  // A host hands the stored record again after each repaint of its window (the TV
  // program's playback page every ping while windowed); that changes nothing, so only a
  // new record is logged.
  m_pendingSection->Enter();
  // m_videoInit is written under this section, so it is compared under it too. A null record is
  // never a repeat and is logged with zeros.
  const bool repeated = init && *init == m_videoInit;
  m_pendingSection->Leave();
  if (!repeated)
    LogFormat("CVelmoraMobilePlay::Init + osd: %d rot: %d", init ? int(init->osd) : 0, init ? int(init->rotation) : 0);
  // The pending section has been left by now. Elsewhere it is entered while m_mutex is held, so
  // taking the two in the opposite order here could deadlock.
  CAutoLock lock(m_mutex);
  VHWNDInit target = VHWNDInit::Query(m_rendering.Object());
  int result;
  // With a resizer the record goes to it, with the rendering stage as its target, and the filter
  // stage then manages the init. The result is 0 on this path; only the direct path reports the
  // rendering stage's own answer.
  if (m_smartResizer) {
    m_smartResizer->SetSyncInit(target.get());
    m_smartResizer->Init(init);
    m_filter->ManageInit();
    result = 0;
  } else {
    result = target ? target->Init(init) : velmora::kMediaFailed;
  }
  // The video manager gets the record whatever the result above, and also when the record is null.
  if (VVelmoraMediaVideoManager video = m_playback->FindVideoManager()) video->Init(init);
  // Only an accepted record is stored, since ReDraw replays it later. A null record leaves the
  // stored one in place.
  if (init && result >= 0) {
    m_pendingSection->Enter();
    m_videoInit = *init;
    VVelmoraComplexOSDFilter osd = m_osd;
    m_pendingSection->Leave();
    VPlayStateControl playback = VPlayStateControl::Query(m_playback.Object());
    if (osd && playback && playback->GetPlayState() != ePlayStateStopped) {
      // The display gets its own copy, so anything it writes there reaches neither the caller's
      // record nor m_videoInit.
      SVideoRendererHWNDInit stored = *init;
      osd->Init(&stored);
      UpdateDistortion();
    }
  }
  if (!repeated) Log(u"CVelmoraMobilePlay::Init -");
  return result;
}

int CVelmoraMobilePlay::InitPOP(SVideoRendererHWNDInit* init) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  VHWNDInitPOP rendering = VHWNDInitPOP::Query(m_rendering.Object());
  // The stages are set up in order: rendering, playback, then the filter stage. Each is reached
  // only if the one before did not answer a negative code, and a stage without the facet counts as
  // failed.
  int result = rendering ? rendering->InitPOP(init) : velmora::kMediaFailed;
  if (result >= 0) {
    VHWNDInitPOP playback = VHWNDInitPOP::Query(m_playback.Object());
    result = playback ? playback->InitPOP(init) : velmora::kMediaFailed;
    if (result >= 0) result = m_filter->SetPOP(true);
  }
  return result;
}

int CVelmoraMobilePlay::ReDraw(SRect) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  m_pendingSection->Enter();
  // Copied out because Init enters the same section and writes m_videoInit. The rectangle argument
  // is not used: a redraw hands the whole stored record to Init again, which sees it as a repeat
  // and does not log it.
  SVideoRendererHWNDInit stored = m_videoInit;
  m_pendingSection->Leave();
  // A record counts as stored once its video rectangle has a width.
  if (stored.video.right - stored.video.left <= 0) return 1;
  return Init(&stored);
}

void CVelmoraMobilePlay::UpdateDistortion() {
  m_pendingSection->Enter();
  VVelmoraComplexOSDFilter osd = m_osd;
  m_pendingSection->Leave();
  // Without a display the method ends here, so rendering is not unblocked at the bottom either.
  if (!osd) return;
  VSmartTArray<VVelmoraRendererManager> managers = m_rendering->GetRenderers();
  for (int i = 0; managers && i < managers->Count(); ++i) {
    VVelmoraRendererManager manager = managers->TGetIndexed(i);
    VVelmoraRenderer current = manager ? manager->GetCurrentRenderer() : VVelmoraRenderer();
    if (VVelmoraVideoRendererManagerHWND hwnd = VVelmoraVideoRendererManagerHWND::Query(current.Object())) {
      osd->NotifyDistortion(hwnd->GetDistortion());
      // The display follows one distortion only, that of the first window renderer found.
      break;
    }
  }
  // The rectangles are updated after the distortion has been passed on, and rendering is released
  // last, once the display is up to date.
  osd->UpdateRects();
  TempBlockRendering(false);
}

int CVelmoraMobilePlay::UpdateRenderer() {
  // Unlike most commands here, an incomplete controller answers 0, as there is nothing to refresh.
  if (m_missing) return 0;
  CAutoLock lock(m_mutex);
  UpdateDistortion();
  return 0;
}

int CVelmoraMobilePlay::TempBlockRendering(bool block) {
  return m_missing ? velmora::kMobilePlayIncomplete : m_playback->TempBlockRendering(block);
}

int CVelmoraMobilePlay::SetPIP(IVelmoraMobilePIP* pip) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  m_playback->SetPIP(pip);
  // A new picture-in-picture undoes what InitPOP set in the playback and filter stages. Passing
  // null only removes the picture-in-picture and leaves those settings alone.
  if (pip) {
    if (VHWNDInitPOP playback = VHWNDInitPOP::Query(m_playback.Object())) playback->InitPOP(nullptr);
    m_filter->SetPOP(false);
  }
  return 0;
}

int CVelmoraMobilePlay::ClearFrame(SRGBColor color, bool main) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  return m_playback->ClearFrame(color, main);
}

// ---- The guest stage and the speed mode ----

int CVelmoraMobilePlay::SetTransGuest(IVelmoraMediaTransformator* guest) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  CAutoLock lock(m_mutex);
  // Both sides are compared as plain objects because the argument and the member are different
  // interface types. Setting the current guest again, or null when there is none, changes nothing.
  if (VelmoraToObject(guest) == m_guest.Object()) return 0;
  // The old guest is cut off from the playback stage before the new links are made, so it does not
  // go on feeding it.
  if (m_guest) Wire(m_guest.Object(), nullptr);
  VTransformator next(guest);
  if (next) {
    // With a guest the path is converter, guest, playback; without one the converter feeds
    // playback directly.
    Wire(m_converter.Object(), next.Object());
    Wire(next.Object(), m_playback.Object());
  } else {
    Wire(m_converter.Object(), m_playback.Object());
  }
  // The worker reads the guest's control while it opens and closes.
  m_pendingSection->Enter();
  // The guest and its control change within one stay in the section, so a reader cannot pair one
  // guest with the control of another.
  m_guest = next;
  m_guestControl = VPlayStateControl::Query(next.Object());
  m_pendingSection->Leave();
  return 0;
}

int CVelmoraMobilePlay::SetSpeedTroubleshootingMode(ESpeedTroubleshootingMode mode) {
  if (m_missing) return velmora::kMobilePlayIncomplete;
  m_speedMode = mode;
  // Skip-all gives this manager to both the source and the decoder, and skip-decoder to the
  // decoder alone. Any other mode passes null to both, which withdraws a manager set by an earlier
  // mode.
  VVelmoraSkipManager skip = VVelmoraSkipManager::Query(m_playback.Object());
  static_cast<IVelmoraSkipToUser*>(m_source.get())->SetTimeSeek(mode == eSpeedTroubleshootingSkipAll ? skip.get()
                                                                                                     : nullptr);
  if (VSkipUser decoder = VSkipUser::Query(m_decoder.Object()))
    decoder->SetTimeSeek(mode == eSpeedTroubleshootingSkipAll || mode == eSpeedTroubleshootingSkipDecoder ? skip.get()
                                                                                                        : nullptr);
  // A fast stream overrides the mode for the playback stage only. m_speedMode and the two links
  // above still follow the requested mode.
  const bool fast = static_cast<IVelmoraFastStreamInfo*>(m_source.get())->IsFastStreamMode();
  return m_playback->SetSpeedTroubleshootingMode(fast ? eSpeedTroubleshootingTurbo : mode);
}

int CVelmoraMobilePlay::SetCantRenderCallback(IVelmoraCantRenderStreamCallback* callback) {
  // The callback goes straight to the decoder stage without the controller lock, and nothing is
  // stored here.
  return m_missing ? velmora::kMobilePlayIncomplete : m_decoder->SetCantRenderCallback(callback);
}

int CVelmoraMobilePlay::SetCantSplitCallback(IVelmoraCantRenderFileCallback* callback) {
  return m_missing ? velmora::kMobilePlayIncomplete : m_source->SetCantSplitCallback(callback);
}
