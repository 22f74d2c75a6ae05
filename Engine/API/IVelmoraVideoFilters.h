// The video transform filters of the filter chain and the facets their two bases answer.
//
//   IVelmoraVideoTransAllocFilter (467): a filter that writes its result into a new buffer
//     taken from downstream (base: Engine/Common/VideoTransAllocFilter.h).
//   IVelmoraVideoTransInPlaceFilter (465): a filter that changes the frame where it lies
//     and passes the same pointer on (base: Engine/Common/VideoTransInPlaceFilter.h).
//   IVelmoraMediaUnitUsedInfo (422): 0 while the unit does work on the samples, non-zero
//     while it passes them through (the statistics mark it used or not used).
//   IModelProvider (902): the hook through which an on-screen display filter exchanges
//     its model with the skin; -2 when the unit has none.
//   IVelmoraMediaSharpnessFilter (535), IVelmoraMediaBCSFilter (536): the settings of the
//     sharpness and the colour adjustment filters.
//
// Both bases work on planar 4:2:0 frames (three planes at the offsets of the type's
// SVelmoraYUVVideo record). Yes-or-no queries answer 0 for yes. Results: kMedia... of
// Engine/API/IVelmoraMedia.h; pointer arguments are borrowed.
#pragma once

#include "Engine/API/IVelmoraMediaFilters.h"

class IVelmoraMediaUnitUsedInfo : public CInherits0 {
 public:
  virtual int IsMediaUnitUsed() = 0;
};
typedef Var<IVelmoraMediaUnitUsedInfo, CVIDTemplate<GID_IVelmoraMediaUnitUsedInfo>> VVelmoraMediaUnitUsedInfo;

// The model exchanged by SyncModel is the skin's own record; the filter bases only pass it.
class IModelParam;
class IModelProvider : public CInherits0 {
 public:
  virtual int SyncModel(IModelParam* param, IModelProvider* provider) = 0;
};

class IVelmoraVideoTransAllocFilter
    : public CInherits1<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> {};
typedef Var<IVelmoraVideoTransAllocFilter, CVIDTemplate<GID_IVelmoraVideoTransAllocFilter>>
    VVelmoraVideoTransAllocFilter;

class IVelmoraVideoTransInPlaceFilter
    : public CInherits1<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> {};
typedef Var<IVelmoraVideoTransInPlaceFilter, CVIDTemplate<GID_IVelmoraVideoTransInPlaceFilter>>
    VVelmoraVideoTransInPlaceFilter;

typedef Var<IVelmoraTransformVideoFilter, CVIDTemplate<GID_IVelmoraTransformVideoFilter>> VVelmoraTransformVideoFilter;

// ---- Settings of the picture filters ----

// Brightness, contrast, saturation and hue, each 0 to 100 (clamped), 50 neutral. The
// setters answer 0; SetSettings applies the four in that order.
class IVelmoraMediaBCSFilter : public CInherits0 {
 public:
  virtual int GetBrightness() = 0;
  virtual int GetContrast() = 0;
  virtual int GetSaturation() = 0;
  virtual int GetHue() = 0;
  virtual int SetBrightness(int value) = 0;
  virtual int SetContrast(int value) = 0;
  virtual int SetSaturation(int value) = 0;
  virtual int SetHue(int value) = 0;
  virtual int SetSettings(int brightness, int contrast, int saturation, int hue) = 0;
};
typedef Var<IVelmoraMediaBCSFilter, CVIDTemplate<GID_IVelmoraMediaBCSFilter>> VVelmoraMediaBCSFilter;

// Sharpness 0 (soft) to 100 (sharp), clamped, 50 neutral; SetSharp answers 0.
class IVelmoraMediaSharpnessFilter : public CInherits0 {
 public:
  virtual int SetSharp(int level) = 0;
  virtual int GetSharp() = 0;
};
typedef Var<IVelmoraMediaSharpnessFilter, CVIDTemplate<GID_IVelmoraMediaSharpnessFilter>>
    VVelmoraMediaSharpnessFilter;

// The super-sampling filter: with smart VGA mode on, only pictures narrower than 640 are
// doubled (from the next type on); 0.
class IVelmoraMediaSSampling : public CInherits0 {
 public:
  virtual int SetSmartVGAMode(bool on) = 0;
};

// The frame-doubling filter's settings (523): SetFPSFactor(f) doubles only pairs of frames
// at least 1/f s apart (0: none); SetHQ(on) repeats the frames it cannot interpolate.
// Both answer 0.
class IVelmoraMediaMSampling : public CInherits0 {
 public:
  virtual int SetFPSFactor(int factor) = 0;
  virtual int SetHQ(bool on) = 0;
};

// The minimum-size resizer's mark (no operations).
class IVelmoraMediaCResizer : public CInherits0 {};
