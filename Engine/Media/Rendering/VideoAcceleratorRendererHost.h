// CVideoAcceleratorRendererHost (module "VideoAcceleratorRendererHost", id 1149, one
// shared instance): runs the drawing of accelerator renderers on the application's event
// thread (Engine/API/IVelmoraVideoAcceleratorRenderer.h). A request sends one delegate-
// renderer event (1150) to the dispatcher; further requests send nothing until the
// application hands the event back through CallRenderer, which calls every registered
// renderer (a renderer answering that its stream ended is forgotten).
//
// Locking: one mutex over the dispatcher, the flag and the list; the dispatcher and the
// renderers are called after it is let go (renderers may register meanwhile).
#pragma once

#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraVideoAcceleratorRenderer.h"
#include "Engine/Common/VelmoraImplements.h"

class CVideoAcceleratorRendererHost
    : public CImplements2<IVelmoraVideoAcceleratorRendererHost, CVIDTemplate<GID_IVelmoraVideoAcceleratorRendererHost>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVideoAcceleratorRendererHost();
  ~CVideoAcceleratorRendererHost() override;

  int CallRenderer() override;
  int RequestCallRenderer() override;
  int SetDispatcher(IVelmoraEventReceiver* dispatcher) override;
  int AddRenderer(IVelmoraVideoAcceleratorRenderer* renderer) override;
  int RemoveRenderer(IVelmoraVideoAcceleratorRenderer* renderer) override;

  const char* GetModuleName() override { return "VideoAcceleratorRendererHost"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoAcceleratorRendererHost; }
  int GetModuleHeaping() override { return 2; }

 private:
  VVelmoraEventReceiver m_dispatcher;
  VVelmoraEvent m_event;
  std::vector<VVelmoraVideoAcceleratorRenderer> m_renderers;
  bool m_requested = false;
};
