// CCachedOSDConverter: what the images and controls of one software OSD filter share. It
// counts how much OSD is visible (the sum of the images' global alphas), remembers whether
// the OSD changed since the last frame went through the filter, restarts an activity
// timer when a control moves, and keeps the two planar resizers an image may ask for.
//
// Not an interface of its own: the filter, its images and its controls hold it by class.
// Every operation takes the cache's own mutex, which comes last in the OSD's lock order
// (filter, control, image, cache) and calls out of nothing but the resizers.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Common/VelmoraImplements.h"

class CCachedOSDConverter
    : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CVelmoraObject> {
 public:
  CCachedOSDConverter();

  // alpha sum += delta; a non-zero delta marks the OSD changed.
  void AddAlpha(int delta);
  // 1 when nothing is visible (alpha sum 0), else 0.
  int IsActive();
  void UpdateIsNeeded(bool needed);
  // 0 when the OSD changed since the flag was last cleared, else 1.
  int IsUpdateNeeded();
  void UpdateActivity();
  int GetActivitySilenceState() { return 0; }
  // Creates the linear and the nearest planar resizers (by module name) when missing.
  void CreateResizer();
  // Resizes a planar 4:2:0 picture of type from into a new picture of type to (out is
  // sized to it), linear when linear is non-zero, else nearest; negative when the
  // resizer is missing or refuses the types.
  int Resize(IVelmoraMediaType* from, IVelmoraMediaType* to, const void* data, std::vector<uint8_t>& out,
             int linear);

 private:
  VVelmoraSimpleVideoConverter m_linear;
  VVelmoraSimpleVideoConverter m_nearest;
  int m_alphaSum = 0;
  bool m_update = false;
  CLiteTimer m_activity;
};
typedef Var<CCachedOSDConverter, CVIDTemplate<GID_IEmptyInterface>> VCachedOSDConverter;
