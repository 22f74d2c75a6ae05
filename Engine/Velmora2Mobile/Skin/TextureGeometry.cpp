/*
 * Computes integer rectangles for drawing a bitmap: its scaled size, its place in an area and the
 * slices of a frame. The functions share no state and do not call one another; a size from
 * TextureStretch can be handed to TextureAlign by the caller. The scaling multiplies in 64 bits
 * before it divides, and its results saturate when narrowed to 32 bits.
 */
#include "Engine/Velmora2Mobile/Skin/TextureGeometry.h"

#include <algorithm>

namespace {

int32_t Clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

bool Empty(const SRect& r) { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace

SSize TextureStretch(SSize dst, SSize src, ETextureMode mode, SSize* part) {
  SSize out = dst;
  const bool picture = src.width > 0 && src.height > 0;
  if (picture && (mode == eTextureStretch || mode == eTextureFit)) {
    // The first try takes the full width and rounds the height down. For a 200x200 picture in
    // 100x50, h is 100: stretch keeps 100x100, while fit finds it too tall and goes over to 50x50.
    int64_t w = dst.width, h = int64_t(dst.width) * src.height / src.width;
    const bool correct = mode == eTextureStretch ? h < dst.height : h > dst.height;
    if (correct) {
      h = dst.height;
      w = int64_t(dst.height) * src.width / src.height;
    }
    out = SSize{Clamp32(w), Clamp32(h)};
  }
  if (part) {
    // Maps the rectangle back into source pixels: in the stretch example above, 100x50 shows
    // 200x100 of the picture.
    if (picture && out.width > 0 && out.height > 0)
      *part = SSize{Clamp32(int64_t(dst.width) * src.width / out.width),
                    Clamp32(int64_t(dst.height) * src.height / out.height)};
    else
      *part = src;
    part->width = std::max(part->width, 1);
    part->height = std::max(part->height, 1);
  }
  return out;
}

SRect TextureAlign(const SRect& area, SSize size, int valign, int halign) {
  int x = 0, y = 0;
  if (halign == -1)
    x = area.left;
  else if (halign == 1)
    x = area.right - size.width;
  else
    x = (area.left + area.right - size.width) / 2;
  if (valign == -1)
    y = area.top;
  else if (valign == 1)
    y = area.bottom - size.height;
  else
    y = (area.top + area.bottom - size.height) / 2;
  return SRect{x, y, x + size.width, y + size.height};
}

std::vector<STexturePiece> TextureFrame(SSize bitmap, const SRect& c, const SRect& tile, uint32_t parts) {
  const int L = c.left, T = c.top, R = c.right, B = c.bottom, W = bitmap.width, H = bitmap.height;
  const int x0 = tile.left, y0 = tile.top, x1 = tile.right, y1 = tile.bottom;
  const bool top = parts & kTextureFrameTop, bottom = parts & kTextureFrameBottom;
  const bool left = parts & kTextureFrameLeft, right = parts & kTextureFrameRight;
  const bool centre = parts & kTextureFrameCentre;
  std::vector<STexturePiece> out;
  out.reserve(9);
  // A tile narrower than its two borders gives a crossed span, which is dropped here: with
  // 10-pixel borders in a 15-pixel tile, the span runs from 10 to 5.
  auto add = [&](SRect source, SRect dest, bool scaled) {
    if (!Empty(source) && !Empty(dest)) out.push_back(STexturePiece{source, dest, scaled});
  };
  auto corner = [&](SRect source, int x, int y) {
    add(source, SRect{x, y, x + source.right - source.left, y + source.bottom - source.top}, false);
  };
  if (top && left) corner(SRect{0, 0, L, T}, x0, y0);
  if (bottom && left) corner(SRect{0, B, L, H}, x0, y1 - (H - B));
  if (top && right) corner(SRect{R, 0, W, T}, x1 - (W - R), y0);
  if (bottom && right) corner(SRect{R, B, W, H}, x1 - (W - R), y1 - (H - B));
  // The span between the corners of the parts that are drawn.
  const int innerLeft = left ? x0 + L : x0, innerRight = right ? x1 - (W - R) : x1;
  // A side that is not drawn gives its strip to the neighbours. With a 30x30 bitmap, centre
  // {10,10,20,20} and tile {0,0,100,50}, the centre lands on {10,10,90,40}; without the left part
  // it starts at x 0.
  const int innerTop = top ? y0 + T : y0, innerBottom = bottom ? y1 - (H - B) : y1;
  if (top) add(SRect{L, 0, R, T}, SRect{innerLeft, y0, innerRight, y0 + T}, true);
  if (bottom) add(SRect{L, B, R, H}, SRect{innerLeft, y1 - (H - B), innerRight, y1}, true);
  if (left) add(SRect{0, T, L, B}, SRect{x0, innerTop, x0 + L, innerBottom}, true);
  if (right) add(SRect{R, T, W, B}, SRect{x1 - (W - R), innerTop, x1, innerBottom}, true);
  if (centre) add(SRect{L, T, R, B}, SRect{innerLeft, innerTop, innerRight, innerBottom}, true);
  return out;
}
