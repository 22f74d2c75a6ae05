// CHWNDRendererManager (module "HWNDRendererManager", id 332, answering 510): the engine's
// video renderer. It stands between a decoded video stream and a platform window renderer
// (IVelmoraVideoRendererHWND, 324, by index: 0 the OpenGL renderer), keeps the caller's
// window record and fits the picture into it, puts converters in front of the renderer
// when it refuses the decoded type, keeps the pointer mapper told which units the picture
// passes, and measures what it is given.
//
// Geometry. Init stores the record as requested (-1 for none or an empty picture
// rectangle, the old one staying in force); the record handed to renderers ("effective")
// is a copy whose picture rectangle is fitted to the picture's display aspect
// (IVelmoraMediaOps::CorrectTargetRectAspect, with the record's rotation and scale
// factors), which also gives the distortion. A type whose record names a visible part
// (a filter that put the picture in bands) is fitted by that part, the one the renderer
// stretches over the rectangle: its display aspect is the frame's scaled by the part's
// share of each side. That fit is aligned to 4 pixels; a picture
// rectangle that has the picture's display aspect already (and no zoom) is kept as it is,
// so a picture 642 wide in a place 642 wide is drawn whole, not squeezed into 640 beside
// two black columns. A change is applied at the next sample: an
// unchanged effective record re-initialises the renderer in place; a changed one
// re-initialises it and sets the type again, keeping the converters; only a renderer that
// refuses that rebuilds the connection.
//
// Connection (at the first type, a new type, or when re-initialising fails): the current
// renderer first, then renderers 0, 1, 2...; each gets Init with the effective record, then
// the type. One that refuses the type gets one converter adapter (513) over a converter
// manager (576) in front; failing that, every registered frame converter (573) j in turn
// behind an adapter of its own, followed by an adapter over a converter manager, for each
// output type the first one offers. With no converter able, the result is the renderer's
// refusal (or -1). A failed connection ends the renderer and leaves the manager
// unconnected until the next new type, Init or DisplayChanged. A new input type never
// reuses converters built for the one before it. DisplayChanged rebuilds from renderer 0.
//
// Samples: counted by the statistics (frames and bits per second over 4 s of the engine
// clock), then passed to the head (first converter or the renderer). EndOfStream sets the
// distortion to -1.0 and passes on (-1 without a head, as NewSegment).
//
// GetComments: the statistics text; with a type and a renderer ": " and the type's
// description, then for each converter and the renderer a new line, four spaces, its
// module name and "[" + its comments + "]" when it has some. GetFPS: the renderer's own
// (IVelmoraFPSInfo) when it gives one, else the measured rate.
//
// Locking: one recursive mutex over every operation, sample delivery included, so a type
// or geometry change and a sample never overlap; calls into renderers, converters, the
// toolbox and the pointer mapper are made with it held (order: renderer manager, this,
// renderer).
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

class CHWNDRendererManager
    : public CImplements6<IVelmoraVideoRendererManagerHWND, CVIDTemplate<GID_IVelmoraVideoRendererManagerHWND>,
                          IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraVideoRendererCAPS,
                          CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, IVelmoraFPSInfo,
                          CVIDTemplate<GID_IVelmoraFPSInfo>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CHWNDRendererManager();
  ~CHWNDRendererManager() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  SRect GetActualTargetRect() override;
  fixpoint<16> GetDistortion() override;

  int Init(SVideoRendererHWNDInit* init) override;
  int DisplayChanged() override;
  int TransformBackward(SPoint* out, const SPoint* in) override;
  SVideoRendererCAPS GetVideoRendererCAPS() override;
  fixpoint<8> GetFPS() override;
  VUString GetComments() override;

  const char* GetModuleName() override { return "HWNDRendererManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoRenderer; }

  // The units in front of the renderer, in stream order (for statistics and tests).
  VSmartArray GetAdapters();
  VVelmoraVideoRendererHWND GetRenderer();

 private:
  int UpdateType(IVelmoraMediaType* type);
  int ConnectRenderer(IVelmoraVideoRendererHWND* renderer);
  // One pass on a renderer: the input type directly, else through one converter adapter.
  int ConnectDirect(IVelmoraVideoRendererHWND* renderer);
  // A specific converter, then a converter adapter, in front of the renderer.
  int ConnectTwoStage(IVelmoraVideoRendererHWND* renderer);
  VVelmoraSimpleVideoConverterAdapter CreateConverter();
  void FinishStream();
  int InteractivityUpdate();
  // Fits the requested picture rectangle into *out (unchanged when fitting fails) and
  // updates the distortion.
  void FitTarget(SRect* out);

  VVelmoraMediaOps m_ops;
  SVideoRendererHWNDInit m_requested{};
  SVideoRendererHWNDInit m_effective{};
  bool m_dirty = false;
  VVelmoraVideoRendererHWND m_renderer;
  VVelmoraDestMedia m_head;
  VVelmoraMediaType m_input;
  VVelmoraMediaType m_rendered;
  VVelmoraMediaType m_adaptersInput;  // the input type the adapters were built for
  VSmartArray m_adapters;
  VVelmoraMediaInterManager m_inter;
  fixpoint<16> m_distortion{-fixpoint<16>::kOne};
  CRealtimeStatistics m_statistics;
};
