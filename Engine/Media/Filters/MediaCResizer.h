// CMediaCResizer (module "MediaCResizer", index 3 of the video transform filters 464, also
// IVelmoraMediaCResizer 1156): makes sure the picture handed on is at least 480 samples
// high and 480 wide. A smaller picture is scaled up by the planar resizer (578) to a size
// that keeps its display proportions, both sides rounded up to multiples of 8, and placed
// centred in the new frame (its rectangle, with even corners, is the output record's
// visible part, and the frame's aspect pair is set so that this part shows the input's
// display aspect exactly: 640 x 360 becomes 852 x 480 in an 856 x 480 frame of aspect
// 3424:1917); larger pictures pass untouched (bypass).
//
// The output size is computed at the first type after construction or end of stream and
// kept for every later type until the next end of stream; each later type's picture is
// placed in that frame the same way, its own place and aspect in the output record (an
// H.264 stream tells its pixels' aspect only with a later type: 480 x 360 of 4:3 pixels
// after a first 480 x 360 of square ones goes 640 x 360 into the 640 x 480 frame, which
// the renderer then fits as 16:9, not as the frame's 4:3). The rule comes from the TV
// device class's default speed: above 0 the new side follows the picture's aspect pair
// (and a frame the picture fills has square pixels), otherwise the old size's
// proportions. A type with a zero width or height, or a resizer
// that cannot be had or refuses the types, passes frames untouched.
//
// Locking: the base's; the resizer is used only under the filter's lock.
#pragma once

#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VideoTransAllocFilter.h"

// The output size for a w x h picture of aspect pair (ax, ay) (0, 0: square pixels) at a
// device default speed.
SSize CResizerOutputSize(int width, int height, int aspectX, int aspectY, int speed, bool* aspectCleared);

// Where a picture of record in goes in the frame of record out, centred keeping its
// display proportions; corners and sizes even.
SRect CResizerPictureRect(const SVelmoraYUVVideo& in, const SVelmoraYUVVideo& out);

// The output record for a picture of record in scaled into frame: the frame, and when
// the picture leaves bands, its place (CResizerPictureRect) as the visible part and the
// frame's aspect pair set so that this part shows in's display aspect. *picture (when
// given) receives the place.
SVelmoraYUVVideo CResizerFrameShowing(const SVelmoraYUVVideo& frame, const SVelmoraYUVVideo& in, SRect* picture);

class CMediaCResizer
    : public CExtends1<CVideoTransAllocFilter, IVelmoraMediaCResizer, CVIDTemplate<GID_IVelmoraMediaCResizer>> {
 public:
  const char* GetModuleName() override { return "MediaCResizer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTransformVideoFilter; }

  // The rectangle the picture takes in the output frame (empty while not resizing).
  SRect GetPictureRect();

 protected:
  int IsFilterNeeded() override { return m_resize ? 0 : 1; }
  int FilterSetMediaType() override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int FilterEndOfStream() override;

 private:
  bool m_resize = false;
  VVelmoraSimpleVideoResizerYUV m_resizer;
  // The output frame (its size and its pixels' aspect) fixed at the first type.
  SVelmoraYUVVideo m_frame;
  SRect m_picture;
};
