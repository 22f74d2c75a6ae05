// CMediaDeblocking (module "MediaDeblocking", index 0 of the video transform filters 464):
// smooths the edges of the 8 x 8 blocks a block-based decoder leaves. At every block
// boundary it measures the step between the block and its neighbour (extrapolated from
// the block's first and last samples), limits it to six levels and spreads half of it
// over the eight samples on each side as a linear ramp: across horizontal boundaries
// (down the columns) first, then across vertical ones (along the rows), on all three
// planes. Only the area covered by whole blocks with a neighbour is filtered (margins of
// 8 to 15 samples at the right and the bottom are copied); planes under 8 samples in a
// direction are copied whole.
//
// On and off: a quality resource (IVelmoraQualityResource, 622). SetQualityStatus(true)
// asks it to save work, false gives it full quality; it starts off (saving) until the
// quality manager grants full quality. A sample flagged kSampleQuality (0x20) is
// deblocked whatever the switch says. When the on/off answer changes the filter asks
// once for the current frame to be delivered again.
//
// Locking: the base's (Engine/Common/VideoTransAllocFilter.h); SetQualityStatus takes the
// filter's lock too.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Common/VideoTransAllocFilter.h"

// One plane deblocked from source into destination (both with pitch bytes a row).
void DeblockPlane(const uint8_t* source, uint8_t* destination, int width, int height, int pitch,
                  std::vector<int32_t>& columnAccumulators);

class CMediaDeblocking
    : public CExtends1<CVideoTransAllocFilter, IVelmoraQualityResource, CVIDTemplate<GID_IVelmoraQualityResource>> {
 public:
  int SetQualityStatus(bool save) override;

  const char* GetModuleName() override { return "MediaDeblocking"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraTransformVideoFilter; }

 protected:
  int IsFilterNeeded() override;
  int IsFilterUpdateNeeded() override;
  int FilterSetMediaType() override;
  int FilterSendSample(void* data, int size, int64_t time, uint32_t flags) override;

 private:
  std::vector<int32_t> m_columns;  // one accumulator a column of the widest plane
  bool m_full = false;             // full quality granted: deblock every frame
  bool m_lastDecision = false;     // the previous frame was deblocked
};
