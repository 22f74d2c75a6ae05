// The geometry of the texture control: the size of a picture under the aspect-keeping
// modes, its placement in a rectangle, and the nine pieces of a frame. Pure functions.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/Common/VelmoraGeometry.h"

// The size a picture of size src takes in a rectangle of size dst: "stretch" covers the
// rectangle (one side equal, the other as large or larger), "fit" fits inside it, any
// other mode takes the rectangle. *part receives the size of the picture's part the
// result shows (the source size when the result has no area; each side at least 1). A
// picture without area takes the whole rectangle (nothing is divided by its size).
SSize TextureStretch(SSize dst, SSize src, ETextureMode mode, SSize* part);

// A w x h picture placed in the area: -1 at the left (top), 1 at the right (bottom), any
// other value centred (halved toward zero).
SRect TextureAlign(const SRect& area, SSize size, int valign, int halign);

// One piece of a nine-part frame: the part of the bitmap and where it goes; corners are
// copied at their natural size (scaled false), edges and centre scaled.
struct STexturePiece {
  SRect source;
  SRect dest;
  bool scaled = false;

  friend bool operator==(const STexturePiece&, const STexturePiece&) = default;
};

// The pieces of a frame of a bitmap of size `bitmap` whose stretched centre is `centre`
// (bitmap pixels), drawn into `tile`, for the parts of ETextureFramePart in `parts`:
// corners first (top-left, bottom-left, top-right, bottom-right), then the top, bottom,
// left and right edges and the centre. Pieces with an empty source or destination are
// left out.
std::vector<STexturePiece> TextureFrame(SSize bitmap, const SRect& centre, const SRect& tile, uint32_t parts);
