// A video renderer that shows pictures as an image item of the platform accelerator
// (Engine/API/IVelmoraMobileAccelerator.h), and the shared host through which such
// renderers can have their drawing run on the application's event thread.
//
//   IVelmoraVideoAcceleratorRenderer (1148): CallRenderer draws the queued picture, or,
//     after the end of the stream, takes the item off; 1 once the stream has ended (the
//     host then forgets the renderer), else 0.
//   IVelmoraVideoAcceleratorRendererHost (1149, module "VideoAcceleratorRendererHost",
//     one shared instance): SetDispatcher: where the delegate-renderer event (1150) goes
//     (the application's delivery to its event thread; null: nowhere). AddRenderer /
//     RemoveRenderer: the renderers to call (each once). RequestCallRenderer: sends the
//     event unless one is out. CallRenderer (the application, on seeing event 1150): calls
//     every renderer's CallRenderer and lets the next request send an event again.
//
// Results 0 unless said otherwise.
#pragma once

#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"

class IVelmoraVideoAcceleratorRenderer : public CInherits0 {
 public:
  virtual int CallRenderer() = 0;
};
typedef Var<IVelmoraVideoAcceleratorRenderer, CVIDTemplate<GID_IVelmoraVideoAcceleratorRenderer>>
    VVelmoraVideoAcceleratorRenderer;

class IVelmoraVideoAcceleratorRendererHost : public CInherits0 {
 public:
  virtual int CallRenderer() = 0;
  virtual int RequestCallRenderer() = 0;
  virtual int SetDispatcher(IVelmoraEventReceiver* dispatcher) = 0;
  virtual int AddRenderer(IVelmoraVideoAcceleratorRenderer* renderer) = 0;
  virtual int RemoveRenderer(IVelmoraVideoAcceleratorRenderer* renderer) = 0;
};
typedef Var<IVelmoraVideoAcceleratorRendererHost, CVIDTemplate<GID_IVelmoraVideoAcceleratorRendererHost>>
    VVelmoraVideoAcceleratorRendererHost;
