// velmora_info: starts the engine's services, prints what they report and stops them.
// It grows with the engine; the README's run command runs it until the application exists.
#include <cstdio>
#include <memory>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraGID.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/VelmoraServices/VelmoraServices.h"

namespace {
void PrintText(const VUString& s) {
  if (!s.get()) return;
  const std::string text = velmora::U16ToUtf8ForPrint(std::u16string_view(s.Text(), static_cast<size_t>(s.Length())));
  std::fwrite(text.data(), 1, text.size(), stdout);
}
}  // namespace

int main() {
  std::printf("Velmora2 engine\n");
  std::printf("interface ids: %zu\n", velmora::kGIDCount);

  auto services = std::make_unique<CVelmoraServices>();
  SetGlobalPointer(static_cast<IVelmoraServices*>(services.get()));
  services->StartModuleManager(nullptr);
  {
    Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> report(VelmoraCreate);
    if (report.get()) {
      std::printf("\n");
      PrintText(report->PrintAppInfo(true));
      PrintText(report->PrintSystemInfo(true));
      PrintText(report->PrintSystemInfoDynamic());
      PrintText(report->PrintAppInfoDynamic());
    }
  }
  services->StopModuleManager(nullptr);
  services.reset();
  SetGlobalPointer(nullptr);
  return 0;
}
