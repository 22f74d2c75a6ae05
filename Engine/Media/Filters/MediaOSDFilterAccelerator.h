// CMediaOSDFilterAccelerator (module "MediaOSDFilterAccelerator", IVelmoraOSDFilterHW 653,
// also answering 603 and 591): the on-screen display composed by the platform's 2-D
// accelerator (Engine/API/IVelmoraMobileAccelerator.h). It draws nothing into the
// pictures: each visible image is one accelerator item (a layer over the video) and the
// filter keeps the layers' pictures, positions, sizes and opacities up to date. It is
// not a stage of the chain; the OSD host (ComplexOSDFilter.h) lets pictures pass by.
//
//   CMediaOSDFilterAcceleratorKernel   the accelerator (made by id 1125, replaced by the
//                                      renderer's through SetVideoRendererCAPS), the sum
//                                      of the images' alphas, the flush-pending flag and
//                                      the video rectangle's corner
//   CMediaOSDFilterAcceleratorImage    one picture; owns an item exactly while its alpha
//                                      is above 0, made with the whole picture
//   CMediaOSDFilterAcceleratorControl  a placed image
//
// Placement: OSD coordinates have their origin at the video rectangle's corner (what
// TransformBackward maps a window point to, and where the software filter's pictures
// show); the accelerator's items are placed in window (overlay) coordinates, so each
// layer goes to the control's position plus that corner, and follows it when Init moves
// the video rectangle. The renderer's own rotation turns no layer.
//
// Flushing: every change of an image, control or the control list marks a flush pending;
// FlushOSD calls the accelerator's Flush once for all of them (the host does at each
// UpdateRects). UpdateNeeded answers 0 while one is pending.
//
// Other facets: IVelmoraMediaInterPipe (374: a window point to OSD coordinates through
// the video rectangle and the renderer's own rotation, word `osd` of the record),
// IVelmoraVideoRendererCAPSAcceptor (663), IVelmoraMediaDestUpdateInfo (487: 0, deliver
// the picture again, while the accelerator's caps have 0x400), IVelmoraComments (314,
// empty), IVelmoraModule (19).
//
// Locking: the filter, each control, each image and the kernel have their own recursive
// mutex, taken in that order; calls into the accelerator, its viewport and items are made
// with the image's (or the filter's) mutex held. Any thread may call.
#pragma once

#include <memory>
#include <mutex>

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr uint32_t kAcceleratorRedeliver = 0x400;  // caps: deliver the picture again after OSD changes
inline constexpr int kOSDNotSupported = -2;
}  // namespace velmora

class CMediaOSDFilterAcceleratorKernel {
 public:
  CMediaOSDFilterAcceleratorKernel();

  void SetAccelerator(IVelmoraMobileAccelerator* accelerator);
  VVelmoraMobileAccelerator GetAccelerator();
  // The accelerator's main viewport; null without accelerator.
  VVelmoraMobileAcceleratorViewPort GetViewPort();
  // When a flush is pending: clears it and flushes the accelerator. True when one was.
  bool Flush();
  bool CheckFlush();
  void Invalidate();
  void AddAlpha(int delta);
  int GetAlphaSum();
  // Where OSD point (0, 0) lies in the accelerator's coordinates.
  void SetOrigin(SPoint origin);
  SPoint GetOrigin();

 private:
  std::recursive_mutex m_mutex;
  VVelmoraMobileAccelerator m_accelerator;
  SPoint m_origin;
  int m_alphaSum = 0;
  bool m_flushPending = true;
};
using CKernelRef = std::shared_ptr<CMediaOSDFilterAcceleratorKernel>;

class CMediaOSDFilterAcceleratorImage
    : public CImplements1<IVelmoraOSDImage, CVIDTemplate<GID_IVelmoraOSDImage>, CVelmoraObject> {
 public:
  explicit CMediaOSDFilterAcceleratorImage(const CKernelRef& kernel);
  ~CMediaOSDFilterAcceleratorImage() override;

  int SetAlpha(int alpha) override;
  // Only the bitmap and the crop are used (empty crop: the whole bitmap); -1 without bitmap.
  int SetImage(IVelmoraDIB* bitmap, SRect crop, SSize aspect, SSize scaleFrom, SSize scaleTo,
               int clearTransparent) override;
  SSize GetVirtualSize() override;
  // The picture's alpha at the point (offset by the crop's corner) times the image's.
  int HitTest(SPoint point) override;
  int UpdateImage(IVelmoraDIB* bitmap, SRect changed) override;
  int UpdatePIC(void*, int, IVelmoraMediaType*, const SRect&) override { return velmora::kOSDNotSupported; }
  VVelmoraDIB GetDIB() override;
  int NotifyPosition(SPoint position) override;
  // 1 when the alpha and both sides of the picture are above 0.
  int IsVisible(int* alpha, int* alpha2) override;
  int PutImage(SRect, uint8_t*, uint8_t*, uint8_t*, SPoint, unsigned, unsigned) override {
    return velmora::kOSDNotSupported;
  }

  // The size the layer is shown at (width 0 or less: its own size).
  void NotifyDestSize(SSize size);
  // The kernel's origin moved: the layer goes with it.
  void NotifyOrigin();

 private:
  SPoint ItemPosition() const;

  CKernelRef m_kernel;
  VVelmoraMobileAcceleratorItem m_item;
  VVelmoraMobileAcceleratorViewPort m_viewport;  // where m_item lives
  VVelmoraDIB m_bitmap;
  SPoint m_cropOrigin;
  int m_alpha = 0;
  SRect m_rect;  // position and picture size
  SSize m_destSize;
};

class CMediaOSDFilterAcceleratorControl
    : public CImplements1<IVelmoraOSDControl, CVIDTemplate<GID_IVelmoraOSDControl>, CVelmoraObject> {
 public:
  explicit CMediaOSDFilterAcceleratorControl(const CKernelRef& kernel);

  int SetImage(IVelmoraOSDImage* image) override;
  int SetPosition(SPoint position) override;
  int SetDestSize(SSize size) override;
  VVelmoraOSDImage GetImage() override;
  // (x, y, x + w, y + h): (w, h) the display size when set, else the image's size.
  SRect GetPosition() override;
  int HitTest(SPoint point) override;

 private:
  CKernelRef m_kernel;
  VVelmoraOSDImage m_image;
  SPoint m_position;
  SSize m_virtualSize;
  SSize m_destSize;
};

class CMediaOSDFilterAccelerator
    : public CImplements6<IVelmoraOSDFilterHW, CVIDTemplate<GID_IVelmoraOSDFilterHW>, IVelmoraMediaInterPipe,
                          CVIDTemplate<GID_IVelmoraMediaInterPipe>, IVelmoraVideoRendererCAPSAcceptor,
                          CVIDTemplate<GID_IVelmoraVideoRendererCAPSAcceptor>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>,
                          IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>,
                          CVelmoraObject> {
 public:
  CMediaOSDFilterAccelerator();
  ~CMediaOSDFilterAccelerator() override;

  // ---- IVelmoraOSDFilter ----
  int DisplayChanged() override { return 0; }
  // A record with a non-empty video rectangle: 0. Otherwise every layer goes and the
  // answer is -1 (0 for null).
  int Init(SVideoRendererHWNDInit* init) override;
  int SetIgnoreAspect(int) override { return 0; }
  VVelmoraOSDImage CreateImage(IVelmoraDIB* bitmap, SRect* crop, bool set) override;
  VVelmoraOSDControl CreateControl(IVelmoraOSDImage* image, SPoint position) override;
  VSmartTArray<VVelmoraOSDControl> GetControls() override;
  int UpdateNeeded() override;
  SSize GetVirtualSize() override;
  SRect GetVisibleRect() override;
  SPoint GetVirtualPoint(SPoint real) override { return real; }
  SPoint GetRealPoint(SPoint virtualPoint) override { return virtualPoint; }
  int IsOSD() override;
  int FlushOSD() override;
  int AddControl(IVelmoraOSDControl* control) override;
  int RemoveControl(IVelmoraOSDControl* control) override;
  int RemoveAllControls() override;
  // Clipped to the image, not rounded (layers need no even coordinates).
  SRect CorrectInvalidRect(IVelmoraImage* image, SRect* rect) override;
  int OnHolded(bool held) override;
  int GetCAPs() override;
  int GetActivitySilenceState() override { return 0; }
  int SetDistortion(fixpoint<16>) override { return 0; }

  // ---- other facets ----
  int TransformBackward(SPoint* out, const SPoint* in) override;
  int SetVideoRendererCAPS(const SVideoRendererCAPS& caps) override;
  const char* GetModuleName() override { return "MediaOSDFilterAccelerator"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraOSDFilterHW; }
  VUString GetComments() override;
  int IsUpdateNeeded() override;

 private:
  void HideAll();

  CKernelRef m_kernel;
  VSmartTArray<VVelmoraOSDControl> m_controls;
  bool m_held = false;
  SVideoRendererHWNDInit m_record;
  SRect m_video;
  int m_width = 0;
  int m_height = 0;
};
