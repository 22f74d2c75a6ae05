/*
 * Produces a thumbnail by scaling a picture over a box of fixed size and handing the bitmap to a
 * picture encoder. EncodeThumb turns the picture first if a rotation is set, asks
 * VelmoraThumbCoverRect where it must land, and draws it there so that the overhang falls outside
 * the bitmap. A failing step yields an empty picture.
 */
#include "Engine/Velmora2Mobile/Locations/VelmoraThumbEncoder.h"

#include <utility>

#include "Engine/API/IVelmoraCanvas.h"

namespace {
// A cover side beyond this is refused rather than handed to the canvas (the canvas
// clips, but its rectangle arithmetic is 32-bit).
constexpr int64_t kMaxCoverSide = int64_t(1) << 28;
}  // namespace

bool VelmoraThumbCoverRect(SSize box, SSize aspect, SRect* rect) {
  const int64_t W = box.width, H = box.height, aw = aspect.width, ah = aspect.height;
  if (W <= 0 || H <= 0 || aw <= 0 || ah <= 0) return false;
  // For a 256 x 192 box and a 16:9 aspect the height comes out as 144, which is too low, so the
  // height becomes 192 and the width 341. The rectangle is then -42, 0, 299, 192.
  int64_t sw = W, sh = ah * W / aw;
  if (sh < H) {
    sw = aw * H / ah;
    sh = H;
  }
  if (sw > kMaxCoverSide || sh > kMaxCoverSide) return false;
  const int64_t x = (W - sw) / 2, y = (H - sh) / 2;
  if (rect) *rect = SRect{int32_t(x), int32_t(y), int32_t(x + sw), int32_t(y + sh)};
  return true;
}

CVelmoraThumbEncoder::CVelmoraThumbEncoder() {
  // The registry's first encoder of 571 is the BMP one; thumbnails are JPEG files.
  if (g_pGlobal) m_encoder = g_pGlobal->GetModuleByName<VVelmoraPictureEncoder>("JPEGPictureEncoder");
}

int CVelmoraThumbEncoder::SetResolution(SSize size, int flags) {
  CAutoLock lock(m_mutex);
  if (size.width <= 0 || size.height <= 0) return -1;
  m_width = size.width;
  m_height = size.height;
  // Only the two low bits count, so 5 means one quarter turn, like 1.
  m_rotation = flags & 3;
  return 0;
}

int CVelmoraThumbEncoder::SetEncoder(IVelmoraPictureEncoder* encoder) {
  CAutoLock lock(m_mutex);
  m_encoder = encoder;
  return 0;
}

SSize CVelmoraThumbEncoder::GetResolution() {
  CAutoLock lock(m_mutex);
  return SSize{m_width, m_height};
}

int CVelmoraThumbEncoder::GetRotation() {
  CAutoLock lock(m_mutex);
  return m_rotation;
}

VVelmoraPicture CVelmoraThumbEncoder::EncodeThumb(IVelmoraImage* image, SSize aspect) {
  CAutoLock lock(m_mutex);
  if (!image || !m_encoder) return VVelmoraPicture();
  int w = image->GetWidth(), h = image->GetHeight();
  // An aspect with a zero side means unknown, and the pixels are then taken as square.
  if (aspect.width == 0 || aspect.height == 0) aspect = SSize{w, h};
  // An odd number of quarter turns exchanges the sides, and the cover must be computed for the
  // picture as it will be after turning.
  if (m_rotation & 1) {
    std::swap(w, h);
    std::swap(aspect.width, aspect.height);
  }
  SRect cover;
  if (!VelmoraThumbCoverRect(SSize{m_width, m_height}, aspect, &cover)) return VVelmoraPicture();

  VVelmoraImage source(image);
  if (m_rotation != 0) {
    VVelmoraDIB turned(VelmoraCreate);
    VVelmoraCanvas canvas(VelmoraCreate);
    if (!turned || !canvas || w <= 0 || h <= 0 || turned->Init(w, h, 0, nullptr, 0) != 0 ||
        canvas->InitDIB(turned) != 0 || canvas->RotateImage(SPoint{0, 0}, image, nullptr, (4 - m_rotation) % 4) != 0)
      return VVelmoraPicture();
    canvas->InitDIB(nullptr);
    source = VVelmoraImage(turned.get());
  }

  VVelmoraDIB thumb(VelmoraCreate);
  VVelmoraCanvas canvas(VelmoraCreate);
  if (!thumb || !canvas || thumb->Init(m_width, m_height, 0, nullptr, 0) != 0 || canvas->InitDIB(thumb) != 0)
    return VVelmoraPicture();
  if (canvas->ScaleImage(cover, source, 0, nullptr) != 0) return VVelmoraPicture();
  canvas->InitDIB(nullptr);
  return m_encoder->EncodeDIB(thumb);
}
