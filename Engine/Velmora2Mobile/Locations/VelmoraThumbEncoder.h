// CVelmoraThumbEncoder (module "VelmoraThumbEncoder", 570): scales a grabbed picture to
// cover the thumbnail box (256 x 192 at construction), centred, the overhang cut equally
// on both sides, after an optional rotation in quarter turns, and encodes the result with
// its picture encoder ("JPEGPictureEncoder" at construction). Every operation holds the
// object's lock, so one encoder may be shared between a generator's request thread and
// callers that change its size or picture encoder.
#pragma once

#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/Common/VelmoraImplements.h"

// Where a picture of proportion aspect lands in a box so that it covers the box: the
// width fills the box unless the height then falls short, in which case the height does;
// centred (halves truncated toward zero), so the rectangle may start left of or above 0.
// False when a side of the box or the aspect is 0 or less, or the cover is absurdly large.
bool VelmoraThumbCoverRect(SSize box, SSize aspect, SRect* rect);

class CVelmoraThumbEncoder
    : public CImplements2<IVelmoraThumbEncoder, CVIDTemplate<GID_IVelmoraThumbEncoder>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraThumbEncoder();

  VVelmoraPicture EncodeThumb(IVelmoraImage* image, SSize aspect) override;
  int SetEncoder(IVelmoraPictureEncoder* encoder) override;
  int SetResolution(SSize size, int flags) override;
  const char* GetModuleName() override { return "VelmoraThumbEncoder"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraThumbEncoder; }

  SSize GetResolution();
  int GetRotation();

 private:
  int m_width = 256;
  int m_height = 192;
  int m_rotation = 0;
  VVelmoraPictureEncoder m_encoder;
};
