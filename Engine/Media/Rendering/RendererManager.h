// CRendererManager (module "RendererManager", id 331): one stream's place in the
// rendering stage (RenderingManager.h). It is the stream's destination; when the stream
// sets a type it chooses the renderer: the forced one when the stage gave one, otherwise
// the registered renderers for the type's major type, by index (audio: 275, video: 332;
// any other major type has none), a new instance at each choice. A current renderer that
// accepts a changed type stays; one that refuses is dropped and the choice starts again.
// Each candidate that takes a window record (591) gets the stored record before it is
// offered the type; a chosen renderer is then given the stored play state, whose answer
// becomes SetMediaType's.
//
// Everything else passes to the matching facet of the current renderer, asked at each
// use. Without a renderer, or when it lacks the facet, each answers a fixed value:
// SendSample -11; GetBuffer, GetBufferInfo, GetSegmentTime, GetVolume, DisplayChanged,
// NewSegmentFading -1; SetVolume, TransformBackward -2; NewSegment, EndOfStream,
// GetMaxFadePeriod, GetAudioExt 0; capabilities none; comments null. SetPlayState and
// Init store their argument also without a renderer (and answer -1 then; 0 when the
// renderer lacks the facet). GetComments is the renderer's module name.
//
// Ownership: holds the current renderer, its lending facet (270, when it has one), the
// forced renderer and a copy of the last window record (its object counted).
//
// Locking: one recursive mutex over every operation, also while calling the renderer
// (order: stage, manager, renderer), except SendSample and GetBuffer, which take a
// reference to the renderer (or its lending facet) under the mutex and call it after
// letting the mutex go: a slow renderer holds up no control call, and an EndOfStream or
// renderer change on another thread cannot free it during the call.
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraImplements.h"

class CRendererManager
    : public CImplements9<IVelmoraRendererManager, CVIDTemplate<GID_IVelmoraRendererManager>, IVelmoraDestMediaDirect,
                          CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraMediaAudioExt,
                          CVIDTemplate<GID_IVelmoraMediaAudioExt>, IVelmoraVideoRendererCAPS,
                          CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, IVelmoraSegmentTime,
                          CVIDTemplate<GID_IVelmoraSegmentTime>, IVelmoraVolume, CVIDTemplate<GID_IVelmoraVolume>,
                          IVelmoraAudioRendererFading, CVIDTemplate<GID_IVelmoraAudioRendererFading>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CRendererManager();
  ~CRendererManager() override;

  // ---- The stream's destination ----
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;

  // ---- The manager ----
  VVelmoraRenderer GetCurrentRenderer() override;
  int ForceRenderer(IVelmoraRenderer* renderer) override;
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int DisplayChanged() override;
  int Init(SVideoRendererHWNDInit* init) override;
  int TransformBackward(SPoint* out, const SPoint* in) override;

  // ---- Passed to the renderer ----
  SVideoRendererCAPS GetVideoRendererCAPS() override;
  int64_t GetMaxFadePeriod() override;
  int NewSegmentFading(int64_t period) override;
  int64_t GetSegmentTime() override;
  int SetVolume(int percent) override;
  int GetVolume() override;
  int GetAudioExt() override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "RendererManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraRendererManager; }

 private:
  // Gives the candidate the stored window record (when it takes one), then the type.
  int CheckRenderer(IVelmoraRenderer* renderer, IVelmoraMediaType* type);
  // The index-th registered renderer for the type's major type, or null.
  VVelmoraRenderer GetRendererForType(int index, IVelmoraMediaType* type);
  // The current renderer's answer to interface id G, or null (mutex held).
  template <class I, const uint32_t& G>
  Var<I, CVIDTemplate<G>> Facet();

  VVelmoraDSTypeConstructor m_types;
  VVelmoraRenderer m_renderer;
  VVelmoraRenderer m_forced;
  EPlayState m_state = ePlayStateStopped;
  VVelmoraDestMediaDirect m_direct;  // the current renderer's lending facet, or null
  SVideoRendererHWNDInit m_geometry{};
};
