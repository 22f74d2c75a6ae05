// The two pictures of a channel row, composed from the entry's icon on a padded,
// transparent bitmap (icon width + 16 by height + 16, the icon at (8, 8)):
//
//   normal    location type 3: the icon as it is; other types: a one-pixel white glow
//             around the icon's shape, a shadow moved by (2, 2), the icon blended over it
//   selected  a two-pixel glow, the icon blended, a shadow moved by (4, 4)
//
// With a lock picture the normal image turns grey and both get the lock picture scaled
// into the lock square, the bottom-right square of side min(3W/4, 3H/4) of the padded
// size W x H; without one the selected image is brightened instead. The look of glow,
// shadow, grey and scaling is the canvas's own.
//
// Main thread (or any one thread per canvas): the canvas is borrowed for the call and
// left without a bitmap.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Common/VelmoraGeometry.h"

namespace velmora::tv {

// The margin around the icon on every side.
inline constexpr int kChannelIconPad = 8;
// The location type whose normal image has neither glow nor shadow.
inline constexpr int kChannelPlainIconType = 3;

struct SChannelIcons {
  VVelmoraDIB normal;
  VVelmoraDIB selected;
};

// The lock square of a W x H image.
SRect ChannelLockSquare(int width, int height);

// Composes both images of icon; lockImage null draws no lock. 0, or -1 (nothing in out)
// without a canvas or an icon, or when a bitmap of the padded size cannot be made.
int ComposeChannelIcons(IVelmoraCanvas* canvas, IVelmoraImage* icon, int type, IVelmoraImage* lockImage,
                        SChannelIcons* out);

}  // namespace velmora::tv
