/*
 * Unpacks a 32-bit system colour into bytes, treating a missing service like a colour of zero.
 */
#include "Engine/Velmora2Mobile/Skin/VelmoraMobilePlayerSettings.h"

#include "Engine/API/IVelmoraSystemInfo.h"

SRGBColor CVelmoraMobilePlayerSettings::GetBaseColor() {
  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> system(VelmoraCreate);
  const uint32_t c = system ? system->GetBaseColor() : 0;
  // 0xFF112233 becomes {0x33, 0x22, 0x11, 0xFF}.
  if (c >> 24) return SRGBColor{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  return SRGBColor{0xF0, 0xE0, 0x86, 0xFF};
}
