// velmora_info: starts the engine's services, prints what they report and stops them.
// It grows with the engine; the README's run command runs it until the application exists.
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraGID.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Common/VelmoraModuleRegistrar.h"
#include "Engine/Linux/BlockOps.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace {

// Takes two separate snapshots, the flag choosing the pool (true) or the heap (false). main calls
// it after start and again after stop, so the block counts of the two lines can be compared.
void PrintMemory(CVelmoraServices& services, const char* when) {
  SMemoryManagerInfo pool, heap;
  services.GetMemoryManagerInfo(&pool, true);
  services.GetMemoryManagerInfo(&heap, false);
  std::printf("memory %s: pool %d of %d blocks in use (peak %lld bytes, %lld requests); heap %d blocks live, "
              "%lld allocations, %lld bytes requested\n",
              when, pool.objects, CVelmoraServices::kPoolBlockCount, (long long)pool.peakSize,
              (long long)pool.flowCount, heap.objects, (long long)heap.flowCount, (long long)heap.flowBytes);
}

// The application and system reports of the report module.
void PrintReports() {
  Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> report(VelmoraCreate);
  if (!report.get()) return;
  // The braced list is built in full before the first pass, so all four reports are made, in this
  // order, before any of them is printed.
  for (const VUString& s : {report->PrintAppInfo(true), report->PrintSystemInfo(true),
                            report->PrintSystemInfoDynamic(), report->PrintAppInfoDynamic()}) {
    const std::string text =
        velmora::U16ToUtf8ForPrint(std::u16string_view(s.Text(), static_cast<size_t>(s.Length())));
    // Written by size and not as a printf format, so a percent sign in a report comes out as it
    // is.
    std::fwrite(text.data(), 1, text.size(), stdout);
  }
}

}  // namespace

int main() {
  std::printf("Velmora2 engine\n");
  std::printf("interface ids: %zu\n", velmora::kGIDCount);

  CVelmoraServices services;
  // Set before the module manager starts and cleared only after it has stopped, so the pointer is
  // valid for the whole of the run between.
  SetGlobalPointer(static_cast<IVelmoraServices*>(&services));
  const unsigned cpu = services.GetCPUInfo();
  // Each set bit adds its name: with only kMMX and kSSE set the brackets hold "MMX SSE ", and with
  // none of the four they are empty.
  std::printf("processor features: 0x%02x (%s%s%s%s)\n", cpu, (cpu & CBlockOps::kMMX) ? "MMX " : "",
              (cpu & CBlockOps::kSSE) ? "SSE " : "", (cpu & CBlockOps::kSSE2) ? "SSE2 " : "",
              (cpu & CBlockOps::k3DNow) ? "3DNow!" : "");

  services.StartModuleManager(nullptr);
  const std::vector<std::string> missing = VelmoraListMissingFactories();
  std::printf("module registry: %d ids, %zu classes not built yet\n", services.GetNIDs(), missing.size());
  for (const std::string& u : VelmoraListUnknownRegistrations())
    std::printf("registration matching no table row: %s\n", u.c_str());
  std::printf("global time: %lld (100-ns units since start)\n", (long long)services.GetGlobalTime());
  PrintMemory(services, "after start");
  // Must run before the stop below, while the module manager is still up.
  PrintReports();

  services.StopModuleManager(nullptr);
  PrintMemory(services, "after stop");
  // The services object is a local of main, so the global pointer must not outlast it.
  SetGlobalPointer(nullptr);
  return 0;
}
