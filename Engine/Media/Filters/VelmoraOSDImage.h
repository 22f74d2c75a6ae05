// CVelmoraOSDImage (IVelmoraOSDImage, 605): one picture the software OSD filter lays over
// every frame. SetImage scales the skin's 32-bit bitmap onto a private canvas (width
// padded to a multiple of 8, height to an even number, the padding transparent),
// converts it once to planar 4:2:0 (Y, V, U) through a converter the converter manager
// picks, and derives a full and a half resolution alpha plane. From those it keeps
// premultiplied planes (sample x alpha >> 8, truncated: opaque 255 becomes 254), so that
// PutImage costs one multiply a covered byte: d = p + (d x (255 - a)) >> 8, d = p at
// alpha 255 and d untouched at alpha 0. A global alpha below 255 scales the alpha planes
// (a x g >> 8) once, when it changes.
//
// Rectangles handed in (UpdateImage, UpdatePIC) are clipped to the picture. UpdatePIC
// draws a foreign planar frame into the picture through the linear planar resizer,
// scaled to the rectangle's size from the planes' origin; it answers -1 when the resizer
// cannot be set up for the type and size (nothing is drawn then).
//
// Locking: every operation holds the image's mutex for its whole body, so a frame is
// blended with the old or the new picture, never a half-made one; the shared cache is
// called inside it (image before cache). The canvas and the converters lock themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraOSD.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Filters/CachedOSDConverter.h"

// The blend of one plane: for every byte of the size.cx x size.cy rectangle, a the alpha
// and p the premultiplied byte at the source position, d the destination byte: a = 0
// keeps d, a = 255 gives p, else p + ((d x (255 - a)) >> 8). Nothing when size.cx < 2 or
// size.cy is 0. The plain form and the table's fastest form give the same bytes.
void OSDBlendByteArray(uint8_t* dest, const uint8_t* premultiplied, const uint8_t* alpha, SPoint destAt,
                       SPoint sourceAt, SSize size, int destPitch, int sourcePitch);
void OSDBlendByteArrayPlain(uint8_t* dest, const uint8_t* premultiplied, const uint8_t* alpha, SPoint destAt,
                            SPoint sourceAt, SSize size, int destPitch, int sourcePitch);
// dest = source x alpha >> 8 (truncated: 255 at alpha 255 gives 254) over rect of planes
// that share one pitch; four bytes a step as one word, the rest byte by byte.
void OSDPremultiply(uint8_t* dest, const uint8_t* source, const uint8_t* alpha, SRect rect, int pitch);

class CVelmoraOSDImage
    : public CImplements1<IVelmoraOSDImage, CVIDTemplate<GID_IVelmoraOSDImage>, CVelmoraObject> {
 public:
  explicit CVelmoraOSDImage(CCachedOSDConverter* cache);
  ~CVelmoraOSDImage() override;

  int SetAlpha(int alpha) override;
  int SetImage(IVelmoraDIB* bitmap, SRect crop, SSize aspect, SSize scaleFrom, SSize scaleTo,
               int clearTransparent) override;
  SSize GetVirtualSize() override;
  int HitTest(SPoint point) override;
  int UpdateImage(IVelmoraDIB* bitmap, SRect changed) override;
  int UpdatePIC(void* data, int size, IVelmoraMediaType* type, const SRect& rect) override;
  VVelmoraDIB GetDIB() override { return VVelmoraDIB(); }
  int NotifyPosition(SPoint) override { return 0; }
  int IsVisible(int* alpha, int* alpha2) override;
  int PutImage(SRect frame, uint8_t* y, uint8_t* u, uint8_t* v, SPoint position, unsigned pitchY,
               unsigned pitchUV) override;

  // For tests and the filter: the plane size (-1, -1 before the first picture) and the
  // planes as they are blended (null before the first picture).
  SSize GetPlaneSize();
  const uint8_t* PremultipliedPlane(int plane);  // 0 Y, 1 U, 2 V
  const uint8_t* EffectiveAlpha(bool half);
  const uint8_t* PicturePlane(int plane);  // 0 Y, 1 U, 2 V, 3 the full alpha plane

 private:
  // Converts the RGB surface of type from into the picture buffer (type to).
  int Convert(IVelmoraMediaType* from, IVelmoraMediaType* to, const void* data);
  int ConvertRegion(const void* data, void* planes, SRect rect);
  void PreProcessImage(SRect rect);
  void ProcessImage(bool resize, SRect rect);
  SRect Whole() const { return SRect{0, 0, m_planeW, m_planeH}; }
  uint8_t* PlaneY() { return m_hasPlanes ? m_picture.data() : nullptr; }
  uint8_t* PlaneU() { return m_hasPlanes ? m_picture.data() + m_offsetU : nullptr; }
  uint8_t* PlaneV() { return m_hasPlanes ? m_picture.data() + m_offsetV : nullptr; }
  // Where a picture-in-picture rectangle (even top-left) starts in the Y and chroma planes.
  size_t PicLumaOffset(const SRect& r) const { return size_t(r.top) * size_t(m_planeW) + size_t(r.left); }
  size_t PicChromaOffset(const SRect& r) const { return size_t(r.top / 2) * size_t(m_planeW / 2) + size_t(r.left / 2); }

  // The cache of UpdatePIC: the resizer set up for a source type object and a rectangle.
  struct SPicRecord {
    VVelmoraSimpleVideoConverter converter;
    VVelmoraMediaType type;
    SRect rect;
  };
  SPicRecord m_pic;
  bool m_hasPic = false;

  int m_aspectNum = 1;
  int m_aspectDen = 1;
  std::vector<uint8_t> m_picture;  // Y plane, then V, then U
  VCachedOSDConverter m_cache;
  int m_alpha = 255;
  bool m_hasPlanes = false;
  int m_offsetU = 0;
  int m_offsetV = 0;
  int m_virtualW = 0;
  int m_virtualH = 0;
  int m_planeW = -1;
  int m_planeH = -1;
  std::vector<uint8_t> m_alphaPlane;
  std::vector<uint8_t> m_halfAlpha;
  std::vector<uint8_t> m_scaledAlpha;
  std::vector<uint8_t> m_scaledHalfAlpha;
  std::vector<uint8_t> m_preY;
  std::vector<uint8_t> m_preU;
  std::vector<uint8_t> m_preV;
  VVelmoraCanvas m_canvas;
  bool m_regionSupported = false;
  VVelmoraSimpleVideoConverter m_converter;
  VVelmoraSimpleVideoConverterRegion m_region;
  VVelmoraMediaOps m_ops;
  VVelmoraMediaTypeConstructor m_types;
  VVelmoraDSTypeConstructor m_records;
};
