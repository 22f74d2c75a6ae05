// A 32-bit bitmap (IVelmoraDIB, 243) for tests of what draws into bitmaps before the
// bitmap class exists: Init without bits allocates width × height zero pixels (pitch
// 4 × width); with bits it describes them (GetSurface answers them) and records the
// size, orientation and pitch. Negative sizes give -5. Register it with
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
};

}  // namespace velmora::test
