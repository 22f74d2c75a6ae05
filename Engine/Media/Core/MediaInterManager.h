// CMediaInterManager (module "MediaInterManager", id 373): carries a point on the video
// area back through a chain of video stages, from the stage nearest the screen to the
// source, converting it at each stage from the stage's output picture to its input
// picture: by the stage's geometry record (IVelmoraMediaInterSimplePipe), else by the
// stage itself (IVelmoraMediaInterPipe); a stage that offers neither leaves it. OnAction
// offers the action to each interactive stage (IVelmoraMediaInteractivity) on the way, in
// that stage's output coordinates, and stops after the first that takes it (non-zero).
//
// Geometry conversion: both rectangles must be non-empty (else the point becomes (0, 0));
// the destination rectangle and the point are turned by the difference of the two
// rotations, then the point is projected from the turned rectangle onto the source
// rectangle, rounding halves away from zero.
//
// Locking: the mutex guards only the chain; the walk runs without it on a chain that
// SetChain replaces whole, so a stage may call back into the manager or its owner.
#pragma once

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaInterManager
    : public CImplements3<IVelmoraMediaInterManager, CVIDTemplate<GID_IVelmoraMediaInterManager>,
                          IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CMediaInterManager();
  ~CMediaInterManager() override;

  int SetChain(IVelmoraEnumerator* chain) override;
  int TransformBackward(SPoint* out, const SPoint* in) override;
  int OnAction(SPoint point, SInterAction action) override;

  const char* GetModuleName() override { return "MediaInterManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaInterManager; }

  // The geometry conversion of one stage.
  static SPoint MapBack(const SInterSimplePipeGeometry& g, SPoint p);

 private:
  // The walk: returns the action result; the converted point goes to out when given.
  int Walk(SPoint p, const SInterAction* action, SPoint* out);

  VSmartArray m_chain;
};
