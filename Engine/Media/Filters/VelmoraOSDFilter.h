// CVelmoraOSDFilter (module "VelmoraOSDFilter", IVelmoraOSDFilter 603, also answering its
// base 591): the software on-screen display, an in-place video transform filter
// (Engine/Common/VideoTransInPlaceFilter.h) that blends every added control's image into
// every frame at the control's position, in the order the controls were added (later on
// top). Frames are touched only while some image is visible (a global alpha above 0);
// IsOSD answers 1 otherwise.
//
// Coordinates: "virtual" coordinates are those in which the picture has its display
// proportions at the video's width (x kept, y scaled by ay x W / (ax x H)), with (ax, ay)
// the picture's aspect pair (the record's, else its size) times the pixel distortion,
// reduced to sides of at most 1024. Images made with CreateImage are stretched the other
// way, so that they look right once the frame is shown in its display proportions.
// SetIgnoreAspect makes the two coincide.
//
// Update: any change of an image or a control marks the OSD changed until the next frame
// passes; the filter then answers IsUpdateNeeded with 0 so that a paused picture is
// delivered again.
//
// Locking: the base's mutex guards the filter; every operation and the per-frame drawing
// hold it, so controls cannot be added or removed while a frame is drawn. Inside, the
// control's and the image's mutexes and then the cache's are taken in that order.
#pragma once

#include "Engine/API/IVelmoraOSD.h"
#include "Engine/Common/VideoTransInPlaceFilter.h"
#include "Engine/Media/Filters/CachedOSDConverter.h"

class CVelmoraOSDFilter
    : public CExtends1<CVideoTransInPlaceFilter, IVelmoraOSDFilter, CVIDTemplate<GID_IVelmoraOSDFilter>> {
 public:
  CVelmoraOSDFilter();
  ~CVelmoraOSDFilter() override;

  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;

  // ---- IVelmoraOSDFilter ----
  int DisplayChanged() override { return 0; }
  int Init(SVideoRendererHWNDInit*) override { return 0; }
  int SetIgnoreAspect(int ignore) override;
  VVelmoraOSDImage CreateImage(IVelmoraDIB* bitmap, SRect* crop, bool set) override;
  VVelmoraOSDControl CreateControl(IVelmoraOSDImage* image, SPoint position) override;
  VSmartTArray<VVelmoraOSDControl> GetControls() override;
  int UpdateNeeded() override;
  SSize GetVirtualSize() override;
  SRect GetVisibleRect() override;
  SPoint GetVirtualPoint(SPoint real) override;
  SPoint GetRealPoint(SPoint virtualPoint) override;
  int IsOSD() override;
  int FlushOSD() override { return 0; }
  int AddControl(IVelmoraOSDControl* control) override;
  int RemoveControl(IVelmoraOSDControl* control) override;
  int RemoveAllControls() override;
  SRect CorrectInvalidRect(IVelmoraImage* image, SRect* rect) override;
  int OnHolded(bool) override { return 0; }
  int GetCAPs() override { return 2; }
  int GetActivitySilenceState() override;
  int SetDistortion(fixpoint<16> distortion) override;

  const char* GetModuleName() override { return "VelmoraOSDFilter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraOSDFilter; }

  // The reduced aspect pair in use ((0, 0) before a type).
  SSize GetAspectPair();

 protected:
  int FilterSetMediaType() override;
  int FilterProcess(void* data, int size, int64_t time, uint32_t flags) override;
  int IsFilterNeeded() override;
  int IsFilterUpdateNeeded() override;

 private:
  void UpdateAspect();
  bool AspectApplies() const { return m_record && !m_ignoreAspect && m_ax && m_ay; }

  VSmartTArray<VVelmoraOSDControl> m_controls;
  VCachedOSDConverter m_cache;
  bool m_ignoreAspect = false;
  SRect m_visible;
  int m_ax = 0;
  int m_ay = 0;
  fixpoint<16> m_distortion{fixpoint<16>::kOne};
};
