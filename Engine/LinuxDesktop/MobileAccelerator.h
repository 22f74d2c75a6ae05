// CMobileAccelerator (module "MobileAccelerator", ids 1125 and 1128, heaping 2: one shared
// instance): the hardware on-screen display. The OSD filter puts each OSD picture into an
// image item of a viewport; the window the accelerator is bound to (Init with its overlay,
// NativeOverlayView.h) draws the items over its video in its own GL pass.
//
//   CMobileAccelerator          Init / UnInit, the main viewport and further ones, caps
//                               0x781 from creation (0x381 | 0x400: the change record is
//                               never cleared), Flush and SetPixelFormat -2, format 0
//   CMobileAcceleratorViewPort  a rectangle of the overlay (SetPosition / GetPosition)
//                               holding items back to front; items are placed in overlay
//                               coordinates, not relative to the viewport, and are not
//                               clipped to it (only to the overlay)
//   CMobileAcceleratorItem      one picture layer (1126): position, size, display size,
//                               alpha, z order, rotation; its canvas in memory
//
// Items. The canvas is B, G, R, A pixels (straight alpha; alpha bytes ignored while the
// item's alpha is 2147483647), always the item's size when made: UpdateImage drops a
// canvas of another size, makes a fresh one (transparent) and copies the picture's
// pixels inside the area, nothing else. Placement: (W, H) is the display size when its
// width is above 0, else the item size; the frame is (x, y, W, H), or with a rotation
// r (1/65536 turns) the bounding box of the turned picture at the same origin, from
// s = sin and c = cos of r as 16.16 values: (|H s| + |W c|, |W s| + |H c|), each product
// truncated. The picture is drawn W x H about the frame's centre, turned
// counter-clockwise by r. Scaling is 1 when a display size is set and differs from the
// item size, else 0. Opacity on the screen: 1.0 until the first SetAlpha that changes
// the value, then alpha / 256 (1.0 above 256). Equal z orders keep their order; a
// changed z order moves the item past those with a greater (or smaller) one.
// DeleteItem takes the item off the next composed frame.
//
// Locks. One lock per viewport, shared by the viewport and its items: every item call
// and every viewport call takes only that lock, so SetZOrder's reordering and the
// viewport's SetPosition cannot take two locks in opposite orders. Order:
//     accelerator lock -> viewport lock -> change-record lock
//     viewport lock -> the window's compositor lock (the overlay's) -> main-loop queue
// never the other way. The composing thread takes the compositor lock alone, lets it
// go, then takes each viewport's lock while it draws that viewport's items. Any thread
// may call; nothing here calls SDL or GL.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/API/IVelmoraMobileAcceleratorHWOSD.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/NativeOverlayView.h"

// The change record every viewport and item of one accelerator shares: set at creation
// and by every visible change; nothing clears it.
class CMobileAcceleratorKernel {
 public:
  void Mark();
  bool IsUpdateNeeded();

 private:
  std::mutex m_lock;
  bool m_pending = true;
};

class CMobileAcceleratorItem;

// What a viewport and its items share: the lock, the position and the items.
class CAcceleratorViewState final : public IOverlayLayerSource {
 public:
  CAcceleratorViewState(std::shared_ptr<CMobileAcceleratorKernel> kernel, CNativeOverlayView* overlay);

  void VisitLayers(const std::function<void(const SOverlayLayer&)>& draw) override;

  // Under lock: marks the change record and asks the overlay to compose.
  void Changed();
  // Under lock: moves item to its place by z order.
  void ReOrder(CMobileAcceleratorItem* item);

  std::recursive_mutex lock;
  SRect position;
  std::vector<Var<CMobileAcceleratorItem>> items;  // back to front
  const std::shared_ptr<CMobileAcceleratorKernel> kernel;
  const TNativeRef<CNativeOverlayView> overlay;  // null: made before Init, never shown
};

class CMobileAcceleratorItem
    : public CImplements1<IVelmoraMobileAcceleratorItem, CVIDTemplate<GID_IVelmoraMobileAcceleratorItem>,
                          CVelmoraObject> {
 public:
  static constexpr int kNotSupported = -2;
  static constexpr int kFailed = -1;
  // Larger canvases are refused (UpdateImage answers -1).
  static constexpr int kMaxSide = 16384;
  static constexpr int64_t kMaxPixels = int64_t(1) << 26;
  static constexpr int kOpaqueAlpha = 2147483647;

  // What the screen shows of the item.
  struct SView {
    SRect frame;
    int scaling = 0;
    float alpha = 1.0f;
    double degrees = 0;
  };

  CMobileAcceleratorItem(std::shared_ptr<CAcceleratorViewState> state, const SRect& placement,
                         const SSize* displaySize);

  int UpdateImage(IVelmoraDIB* picture, const SRect& area) override;
  int SetPosition(SPoint position, bool animate) override;
  int SetSize(SSize size) override;
  int SetDestSize(SSize size) override;
  int SetAlpha(int alpha) override;
  int SetZOrder(int z) override;
  int SetRotation(fixpoint<16> rotation) override;
  int SetPixelFormat(uint32_t) override { return kNotSupported; }

  SView View();
  int Z();
  int Alpha();
  // The canvas's pixels (B, G, R, A rows of width * 4 bytes) and size; empty before the
  // first UpdateImage.
  std::vector<uint8_t> Canvas(int* width, int* height);
  uint64_t Id() const { return m_id; }

  // Under the viewport's lock.
  SOverlayLayer LayerLocked();
  void ClearDirtyLocked() { m_dirty = SRect{}; }
  int ZLocked() const { return m_z; }

  // The frame of a W x H picture at (x, y) turned by rotation (the bounding box).
  static SRect RotatedFrame(int x, int y, int w, int h, fixpoint<16> rotation);

 private:
  void PlaceLocked();

  const std::shared_ptr<CAcceleratorViewState> m_state;
  const uint64_t m_id;
  // Under m_state->lock.
  std::vector<uint8_t> m_canvas;
  int m_canvasWidth = 0;
  int m_canvasHeight = 0;
  uint64_t m_generation = 0;
  SRect m_dirty;
  int m_x, m_y, m_width, m_height;
  int m_destWidth = 0, m_destHeight = 0;
  int m_alpha = 255;
  int m_z = 2147483647;
  fixpoint<16> m_rotation{};
  SView m_view;
};

class CMobileAcceleratorViewPort
    : public CImplements1<IVelmoraMobileAcceleratorViewPort, CVIDTemplate<GID_IVelmoraMobileAcceleratorViewPort>,
                          CVelmoraObject> {
 public:
  CMobileAcceleratorViewPort(std::shared_ptr<CMobileAcceleratorKernel> kernel, CNativeOverlayView* overlay);
  ~CMobileAcceleratorViewPort() override;

  int SetPosition(const SRect* rect) override;
  SRect GetPosition() override;
  VVelmoraMobileAcceleratorItem CreateItem(const SRect& placement, const SSize* displaySize) override;
  int DeleteItem(IVelmoraMobileAcceleratorItem* item) override;

  // The items back to front.
  std::vector<Var<CMobileAcceleratorItem>> Items();
  CNativeOverlayView* Overlay() const { return m_state->overlay.get(); }

 private:
  const std::shared_ptr<CAcceleratorViewState> m_state;
};

class CMobileAccelerator
    : public CImplements2<IVelmoraMobileAcceleratorHWOSD, CVIDTemplate<GID_IVelmoraMobileAcceleratorHWOSD>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  static constexpr uint32_t kCaps = 0x381;
  static constexpr uint32_t kCapsChangesPending = 0x400;

  CMobileAccelerator();
  ~CMobileAccelerator() override;

  // IVelmoraMobileAccelerator
  VVelmoraMobileAcceleratorViewPort GetMainViewPort() override;
  VVelmoraMobileAcceleratorViewPort CreateViewPort(const SRect* rect) override;
  // 0; the main viewport stays.
  int DeleteViewPort(IVelmoraMobileAcceleratorViewPort* viewport) override;
  int Flush() override { return -2; }
  uint32_t GetCaps() override;
  uint32_t GetPrefPixelFormat() override { return 0; }
  // IVelmoraMobileAcceleratorHWOSD. Init takes a CNativeOverlayView (another view, or
  // null, leaves viewports made from then on off the screen).
  int Init(CNativeView* overlay, const SRect& rect) override;
  int UnInit() override;

  // IVelmoraModuleHeaping
  const char* GetModuleName() override { return "MobileAccelerator"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileAccelerator; }
  int GetModuleHeaping() override { return 2; }

  // Every viewport, the main one included.
  int ViewPortCount();

 private:
  const std::shared_ptr<CMobileAcceleratorKernel> m_kernel;
  TNativeRef<CNativeOverlayView> m_overlay;
  std::vector<Var<CMobileAcceleratorViewPort>> m_viewports;
  Var<CMobileAcceleratorViewPort> m_main;
};
