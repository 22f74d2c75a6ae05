// A 32-bit bitmap (IVelmoraDIB, 243) for tests that watch what is drawn into bitmaps:
// Init without bits allocates width × height zero pixels (pitch 4 × width); with bits it
// describes them (GetSurface answers them) and records the size, orientation and pitch.
// Negative sizes give -5. Rows follow the orientation (negative: bottom-up) over the
// pitch (4 × width when 0 or less). Register it with
// registry->AddFake<FakeBitmap>(GID_IVelmoraDIB).
#pragma once

#include <cstddef>
#include <vector>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeBitmap : public CImplements1<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>, CVelmoraObject> {
 public:
  int width = 0, height = 0, orientation = 0, pitch = 0;
  std::vector<SRGBColor> pixels;
  SRGBColor* external = nullptr;
  int Init(int w, int h, int o, SRGBColor* bits, int p) override {
    if (w < 0 || h < 0) return -5;
    width = w;
    height = h;
    orientation = o;
    pitch = p;
    external = bits;
    if (!bits) pixels.assign(size_t(w) * size_t(h), SRGBColor{});
    return 0;
  }
  SRGBColor* GetSurface() override { return external ? external : pixels.data(); }
  int GetWidth() override { return width; }
  int GetHeight() override { return height; }
  int GetPitch() override { return external && pitch > 0 ? pitch : width * 4; }
  int IsInverted() override { return orientation < 0 ? 0 : 1; }
  SRGBColor* ScanLine(int line) override {
    SRGBColor* base = GetSurface();
    if (line < 0 || line >= height || !base || (!external && pixels.empty())) return nullptr;
    const int row = orientation < 0 ? height - 1 - line : line;
    return reinterpret_cast<SRGBColor*>(reinterpret_cast<char*>(base) + size_t(row) * size_t(GetPitch()));
  }
};

}  // namespace velmora::test
