// Shared pieces of the settings bank tests:
//
//   FakeVersion            the version service (684) with a build number the test picks
//   RecordingModuleSettings a module settings manager (955) that keeps what it was given
//                          (SetSettingsStorage) and answers a fixed element on save
//   SettingsTest           RegistryTest with the fake version (kBuild) and no system
//                          information, a scratch folder and helpers to read files
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/PlayerSettingsKeys.h"
#include "Engine/Velmora2Mobile/VelmoraMobilePlayerSettings/VelmoraMobilePlayerSettings.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/PropertyKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"

namespace velmora::test {

class FakeVersion
    : public CImplements1<IVelmoraVersion, CVIDTemplate<GID_IVelmoraVersion>, CSimpleVelmoraObject> {
 public:
  int GetA() override { return 2; }
  int GetB() override { return 2; }
  int GetC() override { return 0; }
  int GetBuild() override { return build; }
  int GetLast() override { return 0; }
  VUString ToString() override { return UStr(u"2.2.0"); }
  int64_t GetBuildTime() override { return 0; }
  VUString GetBuildStr() override { return UStr(u""); }
  VUString GetAppName() override { return UStr(u"VelmoraTV"); }
  VUString GetTestState() override { return UStr(u""); }

  int build = 0;
};

class RecordingModuleSettings
    : public CImplements1<IVelmoraModuleSettingsManager, CVIDTemplate<GID_IVelmoraModuleSettingsManager>,
                          CSimpleVelmoraObject> {
 public:
  bool CheckXMLSettings(IUString*, long long) override { return false; }
  VVelmoraXMLTag GetXMLSettings(IUString*, bool, bool*) override { return nullptr; }
  int SetTimeout(IUString*, int) override { return -1; }
  int LimitTimeout(IUString*, int) override { return -1; }
  int DeleteXMLSettings(IUString*) override { return -1; }
  int SetSettingsStorage(IVelmoraXMLTag* s) override {
    ++storageCalls;
    storage = s;
    return 0;
  }
  VVelmoraXMLTag SaveSettings() override { return saved; }

  int storageCalls = 0;
  VVelmoraXMLTag storage;
  VVelmoraXMLTag saved;
};

class SettingsTest : public RegistryTest {
 protected:
  static constexpr int kBuild = 5123;

  // Without system information the base colour is the bank's own. The system
  // information is one of the services made at start.
  void BeforeStart(TestRegistry& rows) override { rows.SetRow(GID_IVelmoraSystemInfo, {}); }
  void SetUp() override {
    RegistryTest::SetUp();
    version = registry->AddFake<FakeVersion>(GID_IVelmoraVersion, [this](FakeVersion& v) { v.build = build; });
    settings = VVelmoraMobilePlayerSettings(VelmoraCreate);
    ASSERT_TRUE(settings);
    path = UStr(Widen(scratch.file("settings.xml")).c_str());
  }
  void ReleaseAll() override {
    if (settings) settings->SetCallback(nullptr);
    settings = nullptr;
    path = nullptr;
    registry->Clear();
  }
  static std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }
  CVelmoraMobilePlayerSettings* Impl() { return static_cast<CVelmoraMobilePlayerSettings*>(settings.get()); }

  std::string Value(const char16_t* name) { return ValueText(settings->GetProperty(UStr(name))); }
  int Set(const char16_t* name, IVelmoraObject* value) { return settings->UpdateProperty(UStr(name), value); }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    VVelmoraEnumerator e = settings->EnumerateProperties();
    while (e && e->Next()) out.push_back(u8(UView(VelmoraFromObject<IUString>(e->GetCurrent()))));
    return out;
  }
  std::string File() { return ReadFileBytes(scratch.file("settings.xml")); }
  // The file as UTF-8 text (through iconv).
  std::string FileText() { return IconvBytes(File(), "UTF-16", "UTF-8"); }
  static int Mode(const std::string& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
  }

  // The running build the version service answers (changed by a test to play another
  // build of the program).
  int build = kBuild;
  ScratchDir scratch;
  std::shared_ptr<TestRegistry::Made<FakeVersion>> version;
  VVelmoraMobilePlayerSettings settings;
  VUString path;
};

}  // namespace velmora::test
