// Test kit of the TV application's page and command tests:
//
//   BarePage        a page that overrides only what a page must (its pure operations),
//                   counting their calls
//   ScriptedPage    a page whose OnID and SetProperty answers the test chooses, and which
//                   records every call it gets, in order ("OnID 147", "Deactivate", ...)
//   FakeDialogs     the system dialogs: records what would open and the message boxes
//   FakeDevice      the device class: a default speed the test sets, the speeds told
//   OnePathSettings a settings bank whose one skin path the test names
//   KeyTexts        a translation table of the keys the test gives (the others: none, so
//                   the key itself shows)
//   TVAppTest       the registry on the stepping clock with the log captured, a recording
//                   host, the application made by its id (NewTV), its resources and user
//                   folders in a scratch folder, and the dispatcher's commands
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "tests/support/FakeMainBrowserHost.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

namespace velmora::test {

class KeyTexts
    : public CImplements1<IVelmoraInternationalizer, CVIDTemplate<GID_IVelmoraInternationalizer>, CVelmoraObject> {
 public:
  std::map<std::string, std::u16string> texts;

  int LoadTableFromStream(IUString*, IVelmoraSourceStream*, IVelmoraSourceStream*) override { return 0; }
  int UnloadTable(IUString*) override { return 0; }
  VUString GetString(IUString*, const char* key) override {
    auto it = texts.find(key ? key : "");
    return it == texts.end() ? VUString() : UStr(it->second.c_str());
  }
};

class BarePage : public CVelmoraTV_Page {
 public:
  int Activate() override { return ++activations, 0; }
  int Deactivate() override { return ++deactivations, 0; }
  int Load(IVelmoraMobileSkin*, IVelmoraMobileStyle*) override { return 0; }
  int OnID(unsigned int, PVelmoraObject, VUString&, bool, bool&, bool&, const char16_t*&) override { return 1; }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString*, IVelmoraObject*) override { return 1; }
  const char16_t* GetPageName() override { return u"bare"; }

  int activations = 0;
  int deactivations = 0;
};

class ScriptedPage : public CVelmoraTV_Page {
 public:
  // What OnID fills in for one id.
  struct Reply {
    int answer = 1;
    const char16_t* button = nullptr;
    bool click = false;
    bool release = false;
  };

  int Activate() override { return Note("Activate"), 0; }
  int Deactivate() override { return Note("Deactivate"), 0; }
  int Load(IVelmoraMobileSkin*, IVelmoraMobileStyle*) override { return 0; }
  int OnID(unsigned int id, PVelmoraObject value, VUString&, bool down, bool& click, bool& release,
           const char16_t*& button) override {
    Note("OnID " + std::to_string(id) + (down ? " down" : ""));
    values[id] = value;
    auto it = replies.find(id);
    if (it == replies.end()) return 1;
    click = it->second.click;
    release = it->second.release;
    button = it->second.button;
    return it->second.answer;
  }
  int SetProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject*) override {
    const std::string n = name ? u8(UView(name)) : "";
    Note("SetProperty " + n);
    auto it = propertyAnswers.find(n);
    return it == propertyAnswers.end() ? 1 : it->second;
  }
  const char16_t* GetPageName() override { return name; }
  int AutoButton(const char16_t* button, bool down) override {
    Note(std::string("AutoButton ") + u8(button) + (down ? " down" : " up"));
    return autoButton;
  }
  int ShowPanelFirst(const char16_t*, bool) override { return showPanelFirst; }
  unsigned int CorrectRotation(unsigned int id) override { return rotation.count(id) ? rotation[id] : id; }
  void Destroy() override { Note("Destroy"); }
  int SendEvent(IVelmoraEvent* e) override {
    Note("SendEvent " + std::to_string(e ? e->GetEventID() : 0u));
    return sendEventAnswer;
  }
  int SetCommon(CVelmoraTV_Common* common) override {
    Note(common ? "SetCommon" : "SetCommon null");
    return CVelmoraTV_Page::SetCommon(common);
  }
  IVelmoraMediaInteractivity* GetInteractivity() override { return first; }
  IVelmoraMediaInteractivity* GetInteractivity2() override { return second; }
  void ReopenEnded() override { Note("ReopenEnded"); }

  // Calls of this page, then cleared.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(calls);
    return out;
  }

  const char16_t* name = u"main";
  std::map<unsigned, Reply> replies;
  std::map<std::string, int> propertyAnswers;
  std::map<unsigned, unsigned> rotation;
  int autoButton = 1;
  int showPanelFirst = 0;
  int sendEventAnswer = 1;
  IVelmoraMediaInteractivity* first = nullptr;
  IVelmoraMediaInteractivity* second = nullptr;
  std::vector<std::string> calls;
  // The value object OnID last got for each id (not held).
  std::map<unsigned, IVelmoraObject*> values;

 private:
  void Note(std::string s) { calls.push_back(std::move(s)); }
};

// An interactive control that takes the keys it is told to and records the actions.
class KeyControl
    : public CImplements1<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>, CVelmoraObject> {
 public:
  int OnAction(SPoint, SInterAction action) override {
    actions.push_back({action.kind, action.button});
    return takes ? kGlyphActionTaken : 0;
  }
  bool takes = false;
  std::vector<std::pair<int, int>> actions;
};

// The system dialogs: records what would open and what a message box would show, and
// answers the box with `answer`.
class FakeDialogs : public CImplements1<ISysDialogFactory, CVIDTemplate<GID_ISysDialogFactory>, CVelmoraObject> {
 public:
  VSaveFileDialog SaveFileDialog() override { return nullptr; }
  VOpenFileDialog OpenFileDialog() override { return nullptr; }
  VVelmoraObject BrowseForFolderDialog() override { return nullptr; }
  VSysMessageBox SysMessageBox() override { return nullptr; }
  int DoShellExecute(IUString* address) override {
    opened.push_back(u8(UView(address)));
    return 1;
  }
  int ShowMessageBox(IUString* title, IUString* message, ESysMessageBoxButtons buttons,
                     ESysMessageBoxIcon icon) override {
    boxes.push_back(u8(UView(title)) + "|" + u8(UView(message)) + "|" + std::to_string(buttons) + "|" +
                    std::to_string(icon));
    return answer;
  }
  VUString ShowInputBox(IUString*, IUString*) override { return nullptr; }
  int SetCallback(IVelmoraObject*) override { return 0; }

  int answer = eSysMessageBoxResultNo;
  std::vector<std::string> opened;
  std::vector<std::string> boxes;
};

// The device class: a default speed the test sets, and the speeds it was told.
class FakeDevice
    : public CImplements1<IVelmoraMobileTVDeviceClass, CVIDTemplate<GID_IVelmoraMobileTVDeviceClass>, CVelmoraObject> {
 public:
  int GetInfo(SVelmoraMobileTVDeviceInfo*) override { return 0; }
  int GetDeviceClass(const SVelmoraMobileTVDeviceInfo*) override { return 3; }
  int GetDeviceClassCaps(int) override { return 0; }
  VUString GetVideoSlogan(int) override { return nullptr; }
  int GetPlatformClass() override { return 5; }
  int GetDefaultSpeed(int) override { return speed; }
  int SetDefaultSpeed(int s) override {
    speed = s;
    told.push_back(s);
    return 0;
  }
  int SetSign(IVelmoraObject* s) override {
    sign = s;
    return 0;
  }
  VarBaseShort GetSign() override { return VarBaseShort(sign.get()); }

  int speed = 1;
  std::vector<int> told;
  VVelmoraObject sign;
};

// A settings bank whose one skin path the test names.
class OnePathSettings : public CVelmoraMobilePlayerSettings {
 public:
  VSmartArray GetSkinPaths() override {
    VSmartArray a(VelmoraCreate);
    a->Add(UStrFromUtf8(path.c_str()).Object());
    return a;
  }
  std::string path;
};

class TVAppTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    for (const char* name : {"VELMORA_RESOURCES", "XDG_STATE_HOME", "LANG", "LC_ALL", "LC_MESSAGES"}) {
      const char* v = std::getenv(name);
      saved.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("VELMORA_RESOURCES", scratch.path().c_str(), 1);
    setenv("XDG_STATE_HOME", scratch.file("state").c_str(), 1);
    setenv("LANG", "en_US.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    ClockedRegistryTest::SetUp();
    host = VelmoraNew<FakeMainBrowserHost>();
  }
  void TearDown() override {
    ClockedRegistryTest::TearDown();
    for (const auto& [name, value] : saved) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  void ReleaseAll() override {
    if (tv) {
      tv->SetCallback(nullptr);
      for (EVelmoraTVState s : {eVelmoraTVStateMain, eVelmoraTVStateList, eVelmoraTVStateMatrix, eVelmoraTVStateVOD,
                                eVelmoraTVStatePlayback, eVelmoraTVStateDialogs})
        tv->InstallPage(s, nullptr);
    }
    tv = nullptr;
    host = nullptr;
    registry->Clear();
  }
  Var<CVelmoraTV> NewTV() {
    VMainBrowser made(VelmoraCreate);
    EXPECT_TRUE(made);
    Var<CVelmoraTV> app(static_cast<CVelmoraTV*>(made.get()));
    if (app) app->SetCallback(host);
    return app;
  }
  // The ids of the OnID events the host's dispatcher got, in order.
  std::vector<unsigned> Commands() {
    std::vector<unsigned> out;
    for (const VVelmoraEvent& e : host->dispatcher->Events()) {
      auto onId = Var<IVelmoraMediaEvent_OnID, CVIDTemplate<GID_IVelmoraMediaEvent_OnID>>::Query(e.Object());
      if (onId) out.push_back(onId->GetID());
    }
    return out;
  }
  static int Count(IVelmoraObject* o) { return o->VelmoraCounter()->m_iRC.load(); }

  ScratchDir scratch;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved;
  Var<FakeMainBrowserHost> host;
  Var<CVelmoraTV> tv;
};

}  // namespace velmora::test
