// CVelmoraMediaFilterManager (module "VelmoraMediaFilterManager", id 463): one stream's
// place in the filter stage (MediaTransFilter.h). Upstream it is the destination of the
// playback stage's stream; downstream a stream it adds to the rendering stage. Between
// the two it keeps a chain of transform filters from its filter list: the first filter
// takes the input type, each next one is connected behind the one before (type
// negotiation by the toolbox's ConnectMedia), the last is connected to the renderer's
// destination, and samples go into the chain's head (the "entry"; without filters, the
// renderer's destination itself). A compressed input gets no filters.
//
// The chain is built lazily (the "pass"), by the next sample, new segment, buffer
// request, type correction or output-type request after the list or the input type
// changed; the renderer is asked to take a new type only when the chain's output type
// differs from the one it agreed to. A failing filter ends the walk and its result is
// returned; the filters accepted so far stay connected and samples go into them.
// Each pass hands the chain to the pointer mapper (MediaInterManager) and the chain's
// quality resources to the quality resource manager.
//
// A new filter list (SetFilterSamples, usually from another thread) only records the
// list: the old chain is disconnected and the new one built by the next pass, so a sample
// on its way through the chain never meets a filter being disconnected. SetMediaType and
// EndOfStream drop the chain at once (they come on the stream's own thread).
//
// Renderer controls (volume, fading, play state, segment time, capabilities, audio
// extension bits) pass straight to the renderer's destination; without one, or when it
// does not answer the interface, each answers a fixed value (see the source).
//
// Locking: one recursive mutex over every operation, held while calling the filters, the
// toolbox, the mapper, the quality manager and the renderer (order: filter stage, manager,
// callee), except OnAction (no lock) and the push of a sample into the entry (the mutex
// let go, the entry held by a reference).
#pragma once

#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraMediaFilterManagerFacets
    : public CImplementsC<IVelmoraMediaFilterManager, CVIDTemplate<GID_IVelmoraMediaFilterManager>,
                          IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                          IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>, IVelmoraMediaAudioExt,
                          CVIDTemplate<GID_IVelmoraMediaAudioExt>, IVelmoraMediaDestUpdateInfo,
                          CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>, IVelmoraDestMediaDirect,
                          CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraMediaTypeCorrector,
                          CVIDTemplate<GID_IVelmoraMediaTypeCorrector>, IVelmoraSegmentTime,
                          CVIDTemplate<GID_IVelmoraSegmentTime>, IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                          IVelmoraAudioRendererFading, CVIDTemplate<GID_IVelmoraAudioRendererFading>,
                          IVelmoraVideoRendererCAPS, CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, CVelmoraObject> {};

class CVelmoraMediaFilterManager
    : public CExtends2<CVelmoraMediaFilterManagerFacets, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                       IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> {
 public:
  CVelmoraMediaFilterManager();
  ~CVelmoraMediaFilterManager() override;

  // ---- Input ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* type) override;

  // ---- Output ----
  int SetDestMedia(IVelmoraDestMedia* dest) override;
  VVelmoraMediaType GetDestMediaType() override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  VSmartTArray<VVelmoraMediaType> GetDestSupportedMediaTypes() override;
  int SetMediaGrabber(IVelmoraMediaGrabber* next) override;
  int RenderStream(IVelmoraMediaStream* stream) override;

  // ---- The manager ----
  int SetFilterSamples(ISmartArray* filters) override;
  VSmartTArray<VVelmoraTransformFilter> GetFilterChain() override;
  int SetSmartResizer(IVelmoraMediaSmartResizer* resizer) override;
  int SetQualityResourceManager(IVelmoraQualityResourceManager* manager) override;
  int ManageInit() override;
  int OnAction(SPoint point, SInterAction action) override;
  int TransformBackward(SPoint* out, const SPoint* in) override;
  int IsUpdateNeeded() override;
  VUString GetComments() override;

  // ---- Passed to the renderer ----
  int64_t GetSegmentTime() override;
  int SetVolume(int percent) override;
  int GetVolume() override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int64_t GetMaxFadePeriod() override;
  int NewSegmentFading(int64_t period) override;
  SVideoRendererCAPS GetVideoRendererCAPS() override;
  int GetAudioExt() override;

  const char* GetModuleName() override { return "VelmoraMediaFilterManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaFilterManager; }

 private:
  // The pass: builds the chain when it is not built; the entry is recomputed either way.
  int UpdateFilters();
  bool IsBuilt() const { return m_chain && !m_listChanged; }
  // Disconnects every chained filter (head first) and forgets the chain.
  void ClearFilterChain();
  // The entry: the chain's head, else the renderer's destination.
  void ManageOutput();
  void UpdateCompressedStatus();
  // The renderer's answer to interface id G, or null.
  template <class I, const uint32_t& G>
  Var<I, CVIDTemplate<G>> Downstream();

  bool m_compressed = false;
  VVelmoraMediaType m_inputType;
  VSmartTArray<VVelmoraTransformFilter> m_chain{nullptr};  // null: not built
  VSmartTArray<VVelmoraTransformFilter> m_filters;
  bool m_listChanged = false;  // a new list waits for the next pass
  VVelmoraMediaOps m_ops;
  VVelmoraMediaGrabber m_grabber;
  VVelmoraMediaSmartResizer m_resizer;
  VVelmoraQualityResourceManager m_quality;
  VVelmoraMediaInterManager m_mapper;
  VVelmoraDestMedia m_downstream;
  VVelmoraDestMedia m_entry;
  VVelmoraDestMediaDirect m_directEntry;
  VVelmoraMediaType m_agreedType;
  bool m_rebuilt = false;
};
