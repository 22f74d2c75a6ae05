// Interface ids and the compile-time check that they are all distinct.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Engine/API/VelmoraGIDList.h"

namespace velmora {

// True when no two of the n values are equal. Quadratic, but it runs once, at compile time.
constexpr bool GIDsAreDistinct(const uint32_t* values, size_t n) {
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j)
      if (values[i] == values[j]) return false;
  return true;
}

#define VELMORA_GID_VALUE(name, value) value,
inline constexpr uint32_t kAllGIDs[] = {VELMORA_GID_LIST(VELMORA_GID_VALUE)};
#undef VELMORA_GID_VALUE
inline constexpr size_t kGIDCount = sizeof(kAllGIDs) / sizeof(kAllGIDs[0]);

static_assert(GIDsAreDistinct(kAllGIDs, kGIDCount), "two interface ids share a number");

}  // namespace velmora
