// CMediaQualityResourceManager (module "MediaQualityResourceManager", id 623): decides how
// many quality resources, counted from the front of its list, run at full quality; the
// rest are told to save work (IVelmoraQualityResource::SetQualityStatus(true)).
//
// Fixed level L (0 or more): k = ((256 - L) * N + 128) / 256 of N resources, applied at
// once. Automatic (L negative): each CheckResources reads the skip manager's skip rate
// (the high 32 bits of GetSkipPosition, 256ths of the pictures being dropped) as the
// headroom 64 - rate (no dropping: every resource may run fully; a quarter of the
// pictures dropped or more: none may), averages it (31/32 old, 1/32 new, in 1/64 units,
// remainders kept so that a steady measure is reached) and turns it into
// k = (average * N + 32) / 64. A higher k is applied once it has held for more than
// 0.25 s, a lower one only after more than 4 s, so quality comes back quickly and goes only for a lasting reason.
// Resources are told only when the applied count changes (and once for a new list).
//
// Locking: one recursive mutex over SetResouces, SetSkipManager, CheckResources and
// SetQualityLevel, held while the skip manager and the resources are called. AddResources
// works on its arguments only. Times are the engine clock (100-ns units).
#pragma once

#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/Common/VelmoraImplements.h"

class CMediaQualityResourceManager
    : public CImplements2<IVelmoraQualityResourceManager, CVIDTemplate<GID_IVelmoraQualityResourceManager>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  // Holding times before a higher or lower count is applied (more than these).
  static constexpr int64_t kRaiseAfter = 2500000;
  static constexpr int64_t kLowerAfter = 40000000;
  // The headroom of a skip rate of 0: every resource at full quality.
  static constexpr int64_t kFullHeadroom = 64;

  int AddResources(ISmartArray* array, IVelmoraEnumerator* objects) override;
  int SetResouces(ISmartArray* resources) override;
  int SetSkipManager(IVelmoraSkipManager* manager) override;
  int CheckResources() override;
  int SetQualityLevel(int level) override;

  const char* GetModuleName() override { return "MediaQualityResourceManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraQualityResourceManager; }

 private:
  void Apply(int k);

  int64_t m_sum = 0;  // 32 times the average measure (1/64 units)
  int m_target = -1;
  int64_t m_targetTime = velmora::kMediaNoTime;
  int m_applied = -1;  // no count applied yet
  VVelmoraSkipManager m_skipManager;
  VSmartTArray<VVelmoraQualityResource> m_resources{nullptr};
  int m_level = -1;
};
