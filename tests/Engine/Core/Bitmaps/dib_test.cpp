// The bitmap: sizing, row order, borrowed and owned memory, the size bound.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Engine/Core/Bitmaps/VelmoraDIB.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::ServicesTest;

// Fixture that gives each test a fresh bitmap through dib, held from SetUp to TearDown. The base
// fixture is set up first and torn down last, so the bitmap is created and released while the base
// is still in place.
class DIB : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    dib.Create();
    // A fatal failure here makes gtest skip the test body, so no test dereferences an empty
    // handle.
    ASSERT_TRUE(dib);
  }
  void TearDown() override {
    dib.Release();
    ServicesTest::TearDown();
  }
  // Pitch counts bytes, so row offsets have to be added to a byte pointer; adding them to
  // SRGBColor* would scale them by the pixel size.
  uint8_t* Bytes(SRGBColor* p) { return reinterpret_cast<uint8_t*>(p); }
  VVelmoraDIB dib;
};

TEST_F(DIB, ModuleIdentity) {
  IVelmoraObject* root = VelmoraToObject(dib.get());
  EXPECT_NE(root->QueryInterfaceID(GID_IVelmoraImage), nullptr);
  EXPECT_NE(root->QueryInterfaceID(GID_IVelmoraDIB), nullptr);
  auto* module = static_cast<IVelmoraModule*>(VelmoraFromObject<IVelmoraModule>(root->QueryInterfaceID(GID_IVelmoraModule)));
  ASSERT_NE(module, nullptr);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraDIB");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraDIB));
  EXPECT_EQ(root->QueryInterfaceID(GID_IVelmoraModuleHeaping), nullptr) << "not shareable";
  // Both bitmaps are alive during the comparison, so different addresses can't come from reused
  // memory.
  VVelmoraDIB other(VelmoraCreate);
  EXPECT_NE(other.get(), dib.get()) << "every creation is a new bitmap";
}

TEST_F(DIB, EmptyBitmap) {
  EXPECT_EQ(dib->GetWidth(), 0);
  EXPECT_EQ(dib->Init(0, 0, 1, nullptr, 0), 0);
  EXPECT_EQ(dib->GetSurface(), nullptr);
  EXPECT_EQ(dib->ScanLine(0), nullptr);
  // Zero rows with a nonzero width is still accepted, not refused like a negative size.
  EXPECT_EQ(dib->Init(7, 0, 1, nullptr, 0), 0) << "rows -> null surface";
  EXPECT_EQ(dib->GetSurface(), nullptr);
  EXPECT_EQ(dib->ScanLine(0), nullptr);
}

// Orientation, pitch and ScanLine in one table.
TEST_F(DIB, RowOrder) {
  // A pitch of 0 or below falls back to width times 4 bytes, so 5 pixels give 20, while 32 is kept
  // as given. Only orientation -1 is bottom-up here; 0 acts like 1, and both report inverted as 1.
  struct Row {
    int w, h, orientation, pitch;
    int wantPitch, wantInverted;
    bool bottomUp;
  } rows[] = {
      {5, 3, -1, 0, 20, 0, true},   {5, 3, 1, 0, 20, 1, false},   {5, 3, 0, 0, 20, 1, false},
      {5, 3, -1, 32, 32, 0, true},  {5, 3, 1, -8, 20, 1, false},  {1, 1, -1, 0, 4, 0, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " orientation " << r.orientation << " pitch " << r.pitch);
    ASSERT_EQ(dib->Init(r.w, r.h, r.orientation, nullptr, r.pitch), 0);
    EXPECT_EQ(dib->GetWidth(), r.w);
    EXPECT_EQ(dib->GetHeight(), r.h);
    EXPECT_EQ(dib->GetPitch(), r.wantPitch);
    EXPECT_EQ(dib->IsInverted(), r.wantInverted);
    uint8_t* surface = Bytes(dib->GetSurface());
    for (int y = 0; y < r.h; ++y) {
      // With 3 rows bottom-up, y = 0 maps to memory row 2, which at pitch 20 starts 40 bytes into
      // the surface.
      const int memoryRow = r.bottomUp ? r.h - 1 - y : y;
      EXPECT_EQ(Bytes(dib->ScanLine(y)), surface + memoryRow * r.wantPitch) << "row " << y;
    }
    // Both ends are checked in either row order, since a flipped index could otherwise land
    // outside the surface.
    EXPECT_EQ(dib->ScanLine(-1), nullptr);
    EXPECT_EQ(dib->ScanLine(r.h), nullptr);
  }
}

TEST_F(DIB, OwnedMemoryStartsZeroAndKeepsPixelsAtTheSameSize) {
  ASSERT_EQ(dib->Init(4, 4, 1, nullptr, 0), 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dib->ScanLine(y)[x], SRGBColor{}) << x << "," << y;
  dib->ScanLine(0)[0] = SRGBColor{1, 2, 3, 4};
  SRGBColor* surface = dib->GetSurface();
  // Only the row mapping changes: the block is neither replaced nor cleared, so the pixel written
  // at row 0 is now read through row 3.
  ASSERT_EQ(dib->Init(4, 4, -1, nullptr, 0), 0) << "same size, new row order";
  EXPECT_EQ(dib->GetSurface(), surface);
  EXPECT_EQ(dib->IsInverted(), 0);
  EXPECT_EQ(dib->ScanLine(3)[0], (SRGBColor{1, 2, 3, 4})) << "the first row in memory is now the last";
}

TEST_F(DIB, LargerPitchAtTheSameSizeGetsMemoryForIt) {
  ASSERT_EQ(dib->Init(8, 8, 1, nullptr, 0), 0);
  // Width and height alone can't decide whether memory is reused: 8 rows at pitch 4096 need 32,768
  // bytes, against 256 before.
  ASSERT_EQ(dib->Init(8, 8, 1, nullptr, 4096), 0);
  EXPECT_EQ(dib->GetPitch(), 4096);
  // Writing every row in full stays inside the memory (ASan watches).
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) dib->ScanLine(y)[x] = SRGBColor{uint8_t(x), uint8_t(y), 0, 255};
  EXPECT_EQ(dib->ScanLine(7)[7], (SRGBColor{7, 7, 0, 255}));
}

TEST_F(DIB, BorrowedBufferIsUsedAndNeverFreed) {
  std::vector<SRGBColor> pixels(6 * 2, SRGBColor{9, 9, 9, 9});
  // Starting with owned memory makes the next Init go from an owned block to a borrowed one.
  ASSERT_EQ(dib->Init(10, 10, 1, nullptr, 0), 0);
  ASSERT_EQ(dib->Init(6, 2, -1, pixels.data(), 0), 0);
  EXPECT_EQ(dib->GetSurface(), pixels.data());
  EXPECT_EQ(dib->ScanLine(0), pixels.data() + 6) << "bottom-up over the caller's memory";
  EXPECT_EQ(dib->ScanLine(1)[0], (SRGBColor{9, 9, 9, 9})) << "not cleared";
  // Back to owned memory with a new size, then destroyed: the caller's vector is untouched.
  ASSERT_EQ(dib->Init(3, 3, 1, nullptr, 0), 0);
  EXPECT_NE(dib->GetSurface(), pixels.data());
  // Borrowing again means Release runs while the bitmap still points at the vector. Freeing that
  // buffer would clash with the vector's own destructor. TearDown then calls Release a second
  // time, so the handle must accept that.
  ASSERT_EQ(dib->Init(6, 2, 1, pixels.data(), 0), 0);
  dib.Release();
  EXPECT_EQ(pixels[0], (SRGBColor{9, 9, 9, 9}));
}

TEST_F(DIB, RefusedSizesKeepTheOldState) {
  ASSERT_EQ(dib->Init(3, 2, 1, nullptr, 0), 0);
  // Marks the last pixel of the 3x2 bitmap, so the loop can detect a refused Init that cleared or
  // replaced the memory.
  dib->ScanLine(1)[2] = SRGBColor{5, 6, 7, 8};
  SRGBColor* surface = dib->GetSurface();
  struct Row {
    int w, h, pitch;
  } refused[] = {
      {-1, 2, 0},                     // negative
      {2, -1, 0},
      {16385, 1, 0},                  // beyond a side
      {1, 16385, 0},
      {16384, 16384, 0},              // 2^28 pixels: a 2^30-byte request
      {16384, 8192, 0},               // 2^27 pixels: 2^31 bytes
      {100, 100, 0x7FFFFFFF},         // a pitch whose rows reach beyond 2^31 bytes
  };
  for (const Row& r : refused) {
    SCOPED_TRACE(testing::Message() << r.w << "x" << r.h << " pitch " << r.pitch);
    // Sizes must be checked before any member changes; each refusal returns -5 and leaves the same
    // 3x2 state for the next row.
    EXPECT_EQ(dib->Init(r.w, r.h, 1, nullptr, r.pitch), -5);
    EXPECT_EQ(dib->GetWidth(), 3);
    EXPECT_EQ(dib->GetHeight(), 2);
    EXPECT_EQ(dib->GetPitch(), 12);
    EXPECT_EQ(dib->GetSurface(), surface);
    EXPECT_EQ(dib->ScanLine(1)[2], (SRGBColor{5, 6, 7, 8}));
  }
  // Both sides are under 16,384, so the area decides: 8193 x 8192 is 67,117,056 pixels, 8,192 over
  // 2^26.
  EXPECT_EQ(dib->Init(8193, 8192, 1, nullptr, 0), -5) << "one row beyond 2^26 pixels";
  EXPECT_EQ(dib->Init(16384, 2, 1, nullptr, 0), 0) << "16,384 a side is allowed";
}

}  // namespace
