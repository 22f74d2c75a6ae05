/*
 * Reads the time from the installed test source, or from g_pGlobal without one. The release store
 * pairs with the acquire load, so a reader that sees the source also sees what was written before
 * its installation.
 */
#include "Engine/Common/VelmoraClock.h"

#include <atomic>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"

namespace {
std::atomic<VelmoraTimeSource> g_testSource{nullptr};
}  // namespace

int64_t VelmoraGlobalTime() {
  if (const VelmoraTimeSource source = g_testSource.load(std::memory_order_acquire)) return source();
  IVelmoraServices* services = g_pGlobal;
  return services ? services->GetGlobalTime() : 0;
}

void SetGlobalTimeSourceForTests(VelmoraTimeSource source) { g_testSource.store(source, std::memory_order_release); }
