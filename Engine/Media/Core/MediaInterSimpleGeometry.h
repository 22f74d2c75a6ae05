// CMediaInterSimpleGeometry (module "MediaInterSimpleGeometry", id 376): the geometry
// record a video stage keeps to answer GetGeometry (IVelmoraMediaInterSimplePipe), made
// from its input and output media types or set whole.
//
// A type's frame: (0, 0, width, |height|) of its picture with the picture's rotation;
// when the type names a source rectangle S, the frame is the whole picture in coordinates
// in which S spans it. A type without a picture gives an empty frame (rotation 0).
// GetGeometry: -1 for a null record, -2 while either rectangle is empty, else 0.
//
// Locking: every operation holds the object's mutex.
#pragma once

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaInterSimpleGeometry
    : public CImplements2<IVelmoraMediaInterSimpleGeometry, CVIDTemplate<GID_IVelmoraMediaInterSimpleGeometry>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  int GetGeometry(SInterSimplePipeGeometry* geometry) override;
  int SetMediaType(IVelmoraMediaType* type) override;
  int SetDestMediaType(IVelmoraMediaType* type) override;
  int SetGeometry(const SInterSimplePipeGeometry* geometry) override;
  // Empties both rectangles.
  void Clear();

  const char* GetModuleName() override { return "MediaInterSimpleGeometry"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMediaInterSimpleGeometry; }

  // The frame of a media type (see above).
  static void GetCoordInfo(IVelmoraMediaType* type, SRect* frame, int32_t* rotation);

 private:
  SInterSimplePipeGeometry m_geometry;
};
