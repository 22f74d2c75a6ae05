// CVelmoraOSDControl (IVelmoraOSDControl, 604): an OSD image placed at a point of the
// software OSD filter's virtual coordinates. The filter draws it only once it has been
// added to the filter's controls. Changing the image or moving the control marks the OSD
// changed in the filter's cache (a move also restarts the cache's activity timer).
//
// Every operation holds the control's mutex; the image and the cache are called inside it
// (control before image before cache).
#pragma once

#include "Engine/API/IVelmoraOSD.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Filters/CachedOSDConverter.h"

class CVelmoraOSDControl
    : public CImplements1<IVelmoraOSDControl, CVIDTemplate<GID_IVelmoraOSDControl>, CVelmoraObject> {
 public:
  explicit CVelmoraOSDControl(CCachedOSDConverter* cache);

  // The image's virtual size becomes the control's size ((0, 0) without image); 0.
  int SetImage(IVelmoraOSDImage* image) override;
  int SetPosition(SPoint position) override;
  // -2: the software OSD shows pictures at their own size.
  int SetDestSize(SSize) override { return velmora::kMediaNotSupported; }
  VVelmoraOSDImage GetImage() override;
  SRect GetPosition() override;
  // The image's HitTest relative to the control's position; 0 without image.
  int HitTest(SPoint point) override;

 private:
  VCachedOSDConverter m_cache;
  VVelmoraOSDImage m_image;
  int m_x = -1;
  int m_y = -1;
  int m_width = 0;
  int m_height = 0;
};
