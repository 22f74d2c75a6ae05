// A 32-bit bitmap (IVelmoraDIB, 243) for tests of what draws into bitmaps before the
// bitmap class exists: Init without bits allocates width × height zero pixels (pitch
// 4 × width); with bits it only records the size. Negative sizes give -5. Register it
// with registry->AddFake<FakeBitmap>(GID_IVelmoraDIB).
#pragma once

#include <cstddef>
#include <vector>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora::test {

class FakeBitmap : public CImplements1<IVelmoraDIB, CVIDTemplate<GID_IVelmoraDIB>, CVelmoraObject> {
 public:
  int width = 0, height = 0;
  std::vector<SRGBColor> pixels;
  int Init(int w, int h, int, SRGBColor* bits, int) override {
    if (w < 0 || h < 0) return -5;
    width = w;
    height = h;
    if (!bits) pixels.assign(size_t(w) * size_t(h), SRGBColor{});
    return 0;
  }
  SRGBColor* GetSurface() override { return pixels.data(); }
};

}  // namespace velmora::test
