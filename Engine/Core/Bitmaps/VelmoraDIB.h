// The engine's in-memory picture: a rectangle of SRGBColor pixels in memory that the
// bitmap owns (services memory, zero-filled when allocated by the heap's zeroed
// allocation, so pages nobody writes are never touched) or borrows from its caller.
// Contract in Engine/API/IVelmoraDIB.h. Not shareable: each creation by id is a new,
// empty bitmap.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Common/VelmoraImplements.h"

// The largest bitmap Init accepts: a side, and the pixel count.
inline constexpr int kVelmoraDIBMaxSide = 16384;
inline constexpr int64_t kVelmoraDIBMaxPixels = int64_t(1) << 26;

class CVelmoraDIB : public CImplements2<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>, IVelmoraModule,
                                        CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraDIB() = default;
  ~CVelmoraDIB() override;

  int GetWidth() override;
  int GetHeight() override;
  SRGBColor* ScanLine(int line) override;
  SRGBColor* GetSurface() override;
  int GetPitch() override;
  int IsInverted() override;
  int Init(int width, int height, int orientation, SRGBColor* buffer, int pitch) override;

  const char* GetModuleName() override { return "VelmoraDIB"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraDIB; }

 private:
  void* m_owned = nullptr;     // services memory of our own, or null
  int64_t m_capacity = 0;      // bytes of m_owned
  SRGBColor* m_surface = nullptr;
  int m_width = 0;
  int m_height = 0;
  int m_pitch = 0;             // negative: bottom-up rows
};
