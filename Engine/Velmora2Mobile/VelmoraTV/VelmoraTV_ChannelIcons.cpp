/*
 * Draws one icon through a borrowed canvas onto three bitmaps of equal size. The first holds the
 * bare icon and serves as the shape from which DrawSun makes both glows; the other two become the
 * results. The bitmaps are made before the canvas is touched, and out is written last, so a
 * failure changes neither.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelIcons.h"

#include <algorithm>
#include <bit>
#include <cstdint>

namespace velmora::tv {

namespace {

SRGBColor Color(uint32_t argb) { return std::bit_cast<SRGBColor>(argb); }

constexpr uint32_t kGlow = 0xFFFFFFFFu;
constexpr uint32_t kShadow = 0xA0000000u;
constexpr unsigned char kShadowStrength = 128;
constexpr int kLockScaleMode = 1;
constexpr int kSelectedBrightness = 32;
constexpr int kSelectedContrast = 288;

// A cleared bitmap of the size, top-down; null when it cannot be made.
VVelmoraDIB NewBitmap(int width, int height) {
  VVelmoraDIB dib(VelmoraCreate);
  if (!dib || dib->Init(width, height, 1, nullptr, 0) != 0) return VVelmoraDIB();
  return dib;
}

}  // namespace

SRect ChannelLockSquare(int width, int height) {
  // Multiplying before dividing keeps the fraction: a 100 x 60 icon pads to 116 x 76, giving
  // min(87, 57) = 57 and the square (59, 19, 116, 76).
  const int side = std::min(3 * width / 4, 3 * height / 4);
  return SRect{width - side, height - side, width, height};
}

int ComposeChannelIcons(IVelmoraCanvas* canvas, IVelmoraImage* icon, int type, IVelmoraImage* lockImage,
                        SChannelIcons* out) {
  if (!canvas || !icon || !out) return -1;
  const int64_t width = int64_t(icon->GetWidth()) + 2 * kChannelIconPad;
  const int64_t height = int64_t(icon->GetHeight()) + 2 * kChannelIconPad;
  // The sums are 64-bit, so an icon width near INT32_MAX is refused here instead of overflowing
  // when the margin is added.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return -1;
  const SPoint at{kChannelIconPad, kChannelIconPad};

  // A: the icon alone on the padded bitmap, the source of both glows.
  VVelmoraDIB a = NewBitmap(int(width), int(height));
  VVelmoraDIB b = NewBitmap(int(width), int(height));
  VVelmoraDIB c = NewBitmap(int(width), int(height));
  if (!a || !b || !c) return -1;
  canvas->InitDIB(a.get());
  canvas->BlitImage(at, icon);
  const SRect whole = canvas->GetCropRect();
  const SRect lockSquare = ChannelLockSquare(whole.Width(), whole.Height());

  // B: the normal image.
  canvas->InitDIB(b.get());
  if (type == kChannelPlainIconType) {
    canvas->BlitImage(at, icon);
  } else {
    canvas->DrawSun(SPoint{0, 0}, a.get(), Color(kGlow), 1);
    canvas->Shadow(whole, 2, 2, Color(kShadow), kShadowStrength);
    canvas->BlitAlphaImage(at, icon);
  }
  if (lockImage) {
    // Greying has to come before the lock picture is drawn, or the lock would lose its colours
    // too.
    canvas->MakeGray(whole);
    canvas->ScaleImage(lockSquare, lockImage, kLockScaleMode, nullptr);
  }

  // C: the selected image.
  canvas->InitDIB(c.get());
  canvas->DrawSun(SPoint{0, 0}, a.get(), Color(kGlow), 2);
  canvas->BlitAlphaImage(at, icon);
  canvas->Shadow(whole, 4, 4, Color(kShadow), kShadowStrength);
  if (lockImage)
    canvas->ScaleImage(lockSquare, lockImage, kLockScaleMode, nullptr);
  else
    canvas->ChangeBC(whole, kSelectedBrightness, kSelectedContrast);

  canvas->InitDIB(nullptr);
  out->normal = b;
  out->selected = c;
  return 0;
}

}  // namespace velmora::tv
