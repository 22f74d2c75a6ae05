// The oracle of the TV program's screen: the application in the test's own process on
// the same test skin, painting a window of a given size through its main root, as the
// program does after each size change. Tests compare the program's window (read back
// from the X server) with it pixel for pixel.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "tests/Apps/VelmoraTV/Linux/ShellFakes.h"
#include "tests/support/SimAccelerator.h"
#include "tests/support/TestData.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"

namespace velmora::test {

// A host whose main window records what it is asked (the dialog root adopts it).
class WindowHost : public FakeMainBrowserHost {
 public:
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> GetMainWindow() override { return window; }
  Var<RecordingWindow> window = VelmoraNew<RecordingWindow>(std::make_shared<ShellCallLog>());
};

// The application in this process on the same skin, painting a window of the same size.
class MainRootOracle : public TVAppTest {
 protected:
  // The program has an on-screen-display accelerator, whose presence switches the row
  // primitives to composition blending (text edges included), chosen when the services
  // start: so does the copy.
  void BeforeStart(TestRegistry& r) override { accelerator = SimAccelerator::Register(r); }
  void ReleaseAll() override {
    TVAppTest::ReleaseAll();
    accelerator.Release();
  }
  void SetUp() override {
    TVAppTest::SetUp();
    host = VelmoraNew<WindowHost>();
    registry->SetRow(GID_IVelmoraSimpleThread, {});
  }
  // The RGB rows the application paints for a w x h window; serviceFile is the service
  // file the program names in its window when it has no service (its path is the run's).
  std::vector<uint8_t> Paint(int w, int h, const std::string& serviceFile) {
    velmora::tv::SServiceSettings service;
    service.file.assign(serviceFile.begin(), serviceFile.end());
    velmora::tv::SetServiceSettings(service);
    // The message's English words, as the program reads them from its translation table.
    const std::string noService = TableText("NoServiceText");
    registry->AddFake<KeyTexts>(GID_IVelmoraInternationalizer, [noService](KeyTexts& t) {
      t.texts["NoServiceText"].assign(noService.begin(), noService.end());
    });
    const std::string skin = BuildTreePath("skin/test-skin/skin.xml");
    registry->SetRow(GID_IVelmoraMobilePlayerSettings, {[skin]() -> VarBaseShort {
                       OnePathSettings* s = VelmoraNew<OnePathSettings>();
                       s->path = skin;
                       return VarBaseShort(s->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    tv = NewTV();
    EXPECT_EQ(tv->Start(nullptr, nullptr, nullptr, eVelmoraMobilePlayerTypeTV), 0);
    EXPECT_TRUE(tv->GetSkin()) << u8(UView(tv->GetSkinError()));
    tv->OnID2(velmora::tv::kSkinLoadedCommand, nullptr, nullptr);
    // The window's size, as the window reports it once placed.
    VVelmoraCanvas canvas(VelmoraCreate);
    EXPECT_EQ(canvas->Init(w, h, 0, nullptr, 0), 0);
    tv->InitScreenRect(canvas, SRect{0, 0, w, h}, 1, 1, 1);
    // The pass the host runs after every event: the root's buffered repaints.
    tv->PostActions();
    SRect exclude;
    tv->Paint(SRect{0, 0, w, h}, SPoint{}, &exclude);
    video = exclude;
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const SRGBColor p = canvas->ScanLine(y)[x];
        rgb.insert(rgb.end(), {p.r, p.g, p.b});
      }
    tv->Stop();
    velmora::tv::SetServiceSettings(velmora::tv::SServiceSettings());
    return rgb;
  }
  SRect video{};
  Var<SimAccelerator> accelerator;

 private:
  // A key's text in the shipped translation table (ASCII texts; empty when absent).
  static std::string TableText(const std::string& key) {
    std::ifstream in(SourceTreePath("Resources/translation.ttb"));
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() || line[key.size()] != ' ') continue;
      const size_t open = line.find('"'), close = line.rfind('"');
      if (open != std::string::npos && close > open) return line.substr(open + 1, close - open - 1);
    }
    return std::string();
  }
};

}  // namespace velmora::test
