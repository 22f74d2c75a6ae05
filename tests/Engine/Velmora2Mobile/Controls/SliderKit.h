// Fixture of the slider, frame and glider tests: a started services object over the
// application's registry on the stepping clock (the engine's global time and every new
// timer read Now()), a hub ticked by hand, skins loaded through the real loader, and a
// window object that logs the properties set and posted on it ("set vol.position=i:5").
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/Controls/ControlSlider.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ControlKit.h"
#include "tests/support/FakeGlyphHub.h"
#include "tests/support/GlyphKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

class PropsRoot : public RecordingRoot {
 public:
  int SetProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    props.push_back("set " + u8(UView(name)) + "=" + ValueText(v));
    return RecordingRoot::SetProperty(l, name, v);
  }
  int PostProperty(IVelmoraMobilePropertyListener* l, IUString* name, IVelmoraObject* v) override {
    props.push_back("post " + u8(UView(name)));
    return RecordingRoot::PostProperty(l, name, v);
  }
  std::vector<std::string> TakeProps() {
    std::vector<std::string> out;
    out.swap(props);
    return out;
  }
  std::vector<std::string> props;
};

// Part styles every slider skin of the tests can use: arrows 10 px, a thumb 10 px, bodies.
inline const char* kSliderParts =
    "<button name='arrow' store='true' prefSize='10,10'/>"
    "<button name='thumb' store='true' prefSize='10,10'/>"
    "<button name='body' store='true'/>";

class SliderTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    hub = VelmoraNew<FakeGlyphHub>();
    top = VelmoraNew<PropsRoot>();
    skin.services = hub.get();
  }
  void ReleaseAll() override {
    if (slider) slider->SetCallback(nullptr);
    slider = nullptr;
    top = nullptr;
    skin = TestSkin();
    hub = nullptr;
  }
  // A live slider "s" (property "vol") with the test parts and the attributes, attached to
  // the window object and placed at rect.
  Var<CControlSlider> MakeSlider(const std::string& attributes, const SRect& rect = SRect{0, 0, 20, 120},
                                 const std::string& parts = "start='arrow' end='arrow' slider='thumb' body='body'") {
    if (slider) slider->SetCallback(nullptr);
    slider = nullptr;
    const int loaded = skin.Load(std::string(kSliderParts) + "<slider name='s' store='true' property='vol' " + parts +
                                 " " + attributes + "/>");
    EXPECT_GE(loaded, 0) << skin.Error();
    VVelmoraMobileStyle live = skin.Live(u"s");
    auto* s = live ? dynamic_cast<CControlSlider*>(VelmoraToObject(live.get())) : nullptr;
    EXPECT_NE(s, nullptr);
    slider = s;
    if (slider) {
      slider->SetCallback(top.get());
      slider->SetPosition(rect, false);
    }
    top->TakeProps();
    top->Take();
    return slider;
  }
  // Time passes by dt (100-ns units) and the window's animation tick runs.
  void Tick(int64_t dt) {
    Now() += dt;
    hub->Call(kGlyphServiceAnimation);
  }
  void Set(const char16_t* name, int value) { top->bank->SetProperty(nullptr, UStr(name), IntValue(value).get()); }
  void Set(const char16_t* name) { top->bank->SetProperty(nullptr, UStr(name), nullptr); }
  int Act(int kind, SPoint p, int button = 1) { return slider->OnAction(p, SInterAction(kind, button)); }
  SRect PartRect(int i) { return slider->Part(i)->GetPosition(); }

  // The reference's output lines for the arguments.
  static std::vector<std::string> Reference(const std::string& args) {
    std::istringstream out(
        RunCommand("/usr/bin/python3 " + SourceTreePath("tools/skin/slider_reference.py") + " " + args));
    std::vector<std::string> lines;
    for (std::string line; std::getline(out, line);)
      if (!line.empty()) lines.push_back(line);
    return lines;
  }

  Var<FakeGlyphHub> hub;
  Var<PropsRoot> top;
  TestSkin skin;
  Var<CControlSlider> slider;
};

}  // namespace velmora::test
