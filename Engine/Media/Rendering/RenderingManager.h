// CRenderingManager (module "RenderingManager", id 322): the last stage of the media
// chain. For every stream the stage before it adds, it makes a renderer manager
// (RendererManager.h, 331), gives it the forced renderer, the window record and the play
// state, and connects the stream to it by type negotiation (the toolbox's ConnectMedia:
// the manager's SetMediaType picks the renderer). It then fans the play state, window
// record changes, display changes and pointer mapping out to its managers.
//
// Streams: with a forced renderer (a channel preview's) only one stream is taken; a
// video stream is refused while another stream is already shown by a window video
// renderer manager, unless a second window record was given (InitPOP), which the second
// video stream gets; audio and other streams are always offered to a manager. Refusals
// answer -30, a null stream -1, a failed connection its own result (and leaves no
// manager). Log lines: "[Playback] Rendering.." and "[Playback] Rendered:" + result.
//
// RemoveStream(dest) forgets the manager whose destination facet is dest's (without
// telling it anything: its stream has ended it already).
//
// Locking: one recursive mutex over every operation, held while creating, connecting and
// calling the managers (order: stage, renderer manager, renderer).
#pragma once

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraImplements.h"

class CRenderingManager
    : public CImplements6<IVelmoraRenderingManager, CVIDTemplate<GID_IVelmoraRenderingManager>,
                          IVelmoraPlayStateControl, CVIDTemplate<GID_IVelmoraPlayStateControl>,
                          IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>,
                          IVelmoraVideoRendererHWNDInitPOP, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInitPOP>,
                          IVelmoraMediaInterPipe, CVIDTemplate<GID_IVelmoraMediaInterPipe>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CRenderingManager();
  ~CRenderingManager() override;

  // ---- Streams ----
  int AddStream(IVelmoraMediaStream* stream) override;
  int RemoveStream(IVelmoraDestMedia* dest) override;
  int NewSegment() override;
  int ForceRenderer(IVelmoraRenderer* renderer) override;
  VSmartTArray<VVelmoraRendererManager> GetRenderers() override;
  bool IsVideo(bool allowOne) override;

  // ---- Fanned out to the managers ----
  int SetPlayState(EPlayState state) override;
  EPlayState GetPlayState() override;
  int DisplayChanged() override;
  int Init(SVideoRendererHWNDInit* init) override;
  int InitPOP(SVideoRendererHWNDInit* init) override;
  // The first manager's answer that is not -2; -2 when none maps the point.
  int TransformBackward(SPoint* out, const SPoint* in) override;

  const char* GetModuleName() override { return "RenderingManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraRenderingManager; }

 private:
  int Connect(IVelmoraMediaStream* stream);
  // The n-th manager (from 0) whose current renderer takes a window record, or null.
  VVelmoraRendererManager WindowManager(int n);

  EPlayState m_state = ePlayStateStopped;
  VVelmoraMediaOps m_ops;
  VVelmoraRenderer m_forced;
  VSmartTArray<VVelmoraRendererManager> m_managers;
  bool m_pop = false;
  SVideoRendererHWNDInit m_popGeometry{};
  SVideoRendererHWNDInit m_mainGeometry{};
};
