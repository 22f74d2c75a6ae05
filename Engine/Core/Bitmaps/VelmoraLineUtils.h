// The pixel-row primitives (contract in Engine/API/IVelmoraLineUtils.h): one shared,
// stateless instance. The composition flag is fixed at construction: set when the
// platform's on-screen-display accelerator (1125) can be created, which switches the
// alpha copies, alpha resizes and ground-0 text to composition blending.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraLineUtils.h"
#include "Engine/Common/VelmoraImplements.h"

// Offers the row operations as independent calls with no required order: buffers, counts and
// factors come in as arguments and results go straight to the destination. A pixel count n of zero
// or less writes nothing. Steps come in different units: pixels for the Pitch copies, bytes for
// the column alpha effects and for coverage rows, and 1/65536 of a source pixel for the resizes.
// The composition flag is all that an instance itself remembers.
class CVelmoraLineUtils : public CImplements2<IVelmoraLineUtils, CVIDTemplate<GID_IVelmoraLineUtils>,
                                              IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>,
                                              CVelmoraObject> {
 public:
  // The flag from whether an accelerator can be created.
  CVelmoraLineUtils();
  // A given flag (tests, and hosts that decide it themselves).
  explicit CVelmoraLineUtils(bool composition);

  bool IsComposition() const { return m_composition; }

  void DownScale(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n) override;
  // Gives 0 also for a bitmap whose native format is not a known one, and dst is then left
  // unwritten.
  int ImportRect(uint8_t* dst, int dstStep, SSize size, IVelmoraDDB* ddb) override;
  // Rows outside the bitmap are skipped when ScanLine returns null, but at.x and size.width must
  // already fit the row.
  void ExportRect(const uint8_t* src, int srcStep, SSize size, IVelmoraDIB* dib, SPoint at, SRGBColor fore,
                  SRGBColor ground, EDDBFormat format) override;
  // Returns 0 once the lock succeeds, even when the format is one ExportRect does not draw.
  int ExportRectDirect(IVelmoraDIB* dib, SPoint at, IVelmoraDDB* ddb, SRect area, SRGBColor fore,
                       SRGBColor ground) override;
  void ChangeHue32(SRGBColor* row, const SRGB16Color& dark, const SRGB16Color& light, int n, int base,
                   int factor) override;
  void FillLine32(SRGBColor* row, SRGBColor c, int n) override;
  void FillLine32Alpha(SRGBColor* row, SRGBColor c, int n) override;
  void DoubleCopyLine32(SRGBColor* dstA, SRGBColor* dstB, const SRGBColor* src, int n) override;
  void CopyLine32(SRGBColor* dst, const SRGBColor* src, int n) override;
  void CopyLine32Pitch(SRGBColor* dst, const SRGBColor* src, int n, int step) override;
  void MergeLine32(SRGBColor* dst, const SRGBColor* src, const SRGBColor* back, int n) override;
  void DoubleMergeLine32(SRGBColor* dst, SRGBColor* copy, const SRGBColor* src, const SRGBColor* back,
                         int n) override;
  void CopyLine32Alpha(SRGBColor* dst, const SRGBColor* src, int n) override;
  void CopyLine32AlphaSimple(SRGBColor* dst, const SRGBColor* src, int n, int level) override;
  void CopyLine32AlphaSimplePitch(SRGBColor* dst, const SRGBColor* src, int n, int level, int step) override;
  // A step of (w << 16) / n fits w source pixels to n: 100 to 40 gives 163840, or 2.5 pixels, and
  // the last index is 97.
  void ResizeLine32Nearest(SRGBColor* dst, const SRGBColor* src, int n, int step) override;
  void ResizeLine32Linear(SRGBColor* dst, const SRGBColor* src, int n, int step) override;
  void ResizeLine32LinearAlpha(SRGBColor* dst, const SRGBColor* src, int n, int step) override;
  // Only the low 16 bits of yFraction count, so 65536 acts as 0. rowB is read even at 0 and must
  // be a valid row.
  void ResizeLine32Bilinear(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n, int step,
                            int yFraction) override;
  void ResizeLine32NearestAlpha(SRGBColor* dst, const SRGBColor* src, int n, int step) override;
  void ResizeLine32BilinearAlpha(SRGBColor* dst, const SRGBColor* rowA, const SRGBColor* rowB, int n, int step,
                                 int yFraction) override;
  // A step of 65536 / (end - start) makes the gradient span the whole range.
  void DrawGradient(SRGBColor* row, int start, int clipStart, int end, int clipEnd, SRGBColor from, SRGBColor to,
                    int step) override;
  void DrawGradientAlpha(SRGBColor* row, int start, int clipStart, int end, int clipEnd, SRGBColor from,
                         SRGBColor to, int step) override;
  void AlphaBrightness(SRGBColor* row, int base, int factor, int n) override;
  void AlphaMask(SRGBColor* row, SRGBColor key, int n) override;
  void ReplaceColor(SRGBColor* row, SRGBColor from, SRGBColor to, int n) override;
  void AlphaSolid(SRGBColor* row, int value, int n) override;
  // ring is scratch space of 2 << radius ints; its contents before the call do not matter.
  void AlphaBlurV(SRGBColor* column, int step, int radius, int* ring, int n) override;
  void AlphaBlurH(SRGBColor* row, int radius, int* ring, int n) override;
  void AlphaOutlineV(SRGBColor* column, int step, int radius, int* ring, int n) override;
  void AlphaOutlineH(SRGBColor* row, int radius, int* ring, int n) override;
  void AlphaMul(SRGBColor* row, int factor, int n) override;
  void PrepareAlpha(SRGBColor* dst, const SRGBColor* src, int n) override;
  void RemoveAlpha(SRGBColor* dst, const SRGBColor* src, int n) override;
  void MergeAlphaPlain(SRGBColor* dst, const SRGBColor* a, const SRGBColor* b, int n, int level) override;
  // texturePitch counts pixels. The walk is neither wrapped nor clipped, so every position must
  // lie in the texture; backwards reverses only the order of writing.
  void DrawTexture(SRGBColor* dst, int n, SJumpPoint<10> walk, const SRGBColor* texture, int texturePitch,
                   bool backwards) override;

  const char* GetModuleName() override { return "VelmoraLineUtils"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraLineUtils; }
  int GetModuleHeaping() override { return 1; }

 private:
  uint32_t Print(uint32_t dst, uint32_t src) const;

  bool m_composition = false;
};
