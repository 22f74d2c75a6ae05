// The accelerated side of an on-screen panel: CControlOSDPanelPort, the panel's viewport
// (IVelmoraMobileAcceleratorViewPort, 1127), and CControlOSDPanelItem, its items
// (IVelmoraMobileAcceleratorItem, 1126). Controls that draw accelerated (window roots,
// lists) ask the panel's port for items as they would ask the platform accelerator; here
// each item becomes an image and a control of the stream's OSD filter of its own.
//
// Geometry: item rectangles are OSD coordinates; a scale other than 256 shrinks or
// enlarges the picture and every position handed to the filter (BaseMulPoint and
// BaseMulSize: rounded half away from zero). An item's image alpha is its own alpha times
// the panel's (global) alpha, shifted right by 8 (255 x 255 gives 254).
//
// Not supported (-2, nothing changes): SetZOrder, SetRotation, SetPixelFormat.
//
// Threads: the port and every item hold their own lock in each operation; the port calls
// its items with its lock held (port before item), and the panel calls the port with its
// own lock held (panel before port). Nothing here calls back into a panel.
#pragma once

#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/Common/VelmoraImplements.h"

typedef Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> VVelmoraCanvasRef;

// A canvas of size, cleared to transparent; null when it cannot be made.
VVelmoraCanvasRef MakeOSDCanvas(SSize size);
// Draws source into `to` at a scale other than 256: halved (2 x 2 averages) at exactly
// 128, with the last row and column of an odd-sized source cleared; stretched otherwise.
void ScaleOSDPicture(IVelmoraCanvas* to, IVelmoraDIB* source, fixpoint<8> scale);

class CControlOSDPanelItem
    : public CImplements1<IVelmoraMobileAcceleratorItem, CVIDTemplate<GID_IVelmoraMobileAcceleratorItem>,
                          CVelmoraObject> {
 public:
  CControlOSDPanelItem(IVelmoraOSDFilter* filter, fixpoint<8> scale);
  ~CControlOSDPanelItem() override;

  int UpdateImage(IVelmoraDIB* picture, const SRect& area) override;
  int SetPosition(SPoint position, bool animate) override;
  int SetSize(SSize size) override;
  int SetDestSize(SSize size) override;
  int SetAlpha(int alpha) override;
  int SetZOrder(int) override { return -2; }
  int SetRotation(fixpoint<16>) override { return -2; }
  int SetPixelFormat(uint32_t) override { return -2; }
  int SetGlobalAlpha(int alpha);

  // For tests.
  SRect Rect();
  IVelmoraOSDImage* Image();
  IVelmoraOSDControl* Control();

 private:
  void Drop();
  int ImageAlpha() const { return (m_alpha * m_globalAlpha) >> 8; }

  VVelmoraOSDFilter m_filter;
  fixpoint<8> m_scale{256};
  int m_alpha = 255;
  int m_globalAlpha = 0;
  SRect m_rect;
  SSize m_destSize;
  VVelmoraOSDControl m_control;
  VVelmoraDIB m_source;
  VVelmoraCanvasRef m_scaled;
  VVelmoraOSDImage m_image;
};

class CControlOSDPanelPort
    : public CImplements1<IVelmoraMobileAcceleratorViewPort, CVIDTemplate<GID_IVelmoraMobileAcceleratorViewPort>,
                          CVelmoraObject> {
 public:
  CControlOSDPanelPort() = default;
  ~CControlOSDPanelPort() override;

  int SetPosition(const SRect* rect) override;
  SRect GetPosition() override;
  // Null before the panel gave the port a filter.
  VVelmoraMobileAcceleratorItem CreateItem(const SRect& placement, const SSize* displaySize) override;
  int DeleteItem(IVelmoraMobileAcceleratorItem* item) override;

  // What the panel tells its port.
  void SetFilter(IVelmoraOSDFilter* filter);
  void SetScale(fixpoint<8> scale);
  void SetGlobalAlpha(int alpha);

  // For tests and clones.
  IVelmoraOSDFilter* Filter();
  int GlobalAlpha();
  int ItemCount();

 private:
  VVelmoraOSDFilter m_filter;
  std::vector<Var<CControlOSDPanelItem>> m_items;
  SRect m_rect;
  fixpoint<8> m_scale{256};
  int m_globalAlpha = 255;
};
