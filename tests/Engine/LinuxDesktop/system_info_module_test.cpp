// The system-information and locale services as engine objects.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/LinuxDesktop/SystemInfoLinux.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

// Compares the system-information object with the sysinfo functions, and the locale object with a
// small resource tree built for the test. Machine facts differ from host to host, so most expected
// values are computed at run time, with only a few fixed. The locale test works through
// process-wide environment variables, so it saves them first and puts them back as its last step.
class SystemInfoModuleTest : public test::ServicesTest {};

std::u16string Text(const VUString& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

TEST_F(SystemInfoModuleTest, FactsOfThisMachine) {
  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> si(VelmoraCreate);
  ASSERT_TRUE(si.get());
  EXPECT_TRUE((Var<IMacOSXSystemInfo, CVIDTemplate<GID_IMacOSXSystemInfo>>::Query(si.Object()).get()));
  EXPECT_EQ(Text(si->GetSystemNameString()), u"Linux");
  EXPECT_EQ(si->GetSystemID(), 6);
  EXPECT_EQ(si->GetNumLogCPUs(), sysinfo::LogicalCPUs());
  EXPECT_EQ(si->GetSystemMajorVersion(), sysinfo::KernelVersion().major);
  EXPECT_EQ(si->GetSystemMinorVersion(), sysinfo::KernelVersion().minor);
  EXPECT_EQ(Text(si->GetSystemVersionString()), AsciiToU16(sysinfo::SystemVersionText()));
  EXPECT_EQ(si->GetNativePlatformType(), 2);
  EXPECT_EQ(si->GetBaseColor(), 0xFF96F0F0u);
  EXPECT_EQ(si->GetKeyboardType(), 7);
  EXPECT_EQ(si->GetNetworkStatus(), int(sysinfo::NetworkKind()));
  EXPECT_EQ(si->BaseColorChanged(), 0);
  EXPECT_EQ(Text(si->GetDeviceModelString()), AsciiToU16(sysinfo::DeviceModel()));
  // The unique string is the application's hash of the machine id.
  EXPECT_EQ(Text(si->GetSystemUniqueString()), AsciiToU16(sysinfo::ApplicationMachineId().value_or("")));
  // Addresses only as their keyed hashes.
  EXPECT_EQ(si->GetMacAddress(0), sysinfo::HashedMacAddress(0));
  // A zero address has no distinct hash to demand, so the inequality is checked only for a nonzero
  // one.
  if (sysinfo::MacAddress(0) != 0) {
    EXPECT_NE(si->GetMacAddress(0), sysinfo::MacAddress(0));
  }
  // Disabling twice in a row must succeed both times, and one call then enables it again.
  EXPECT_EQ(si->DisableScreensaver(true, false), 0);
  EXPECT_EQ(si->DisableScreensaver(true, false), 0);
  EXPECT_EQ(si->DisableScreensaver(false, false), 0);

  auto guid = si->GetComputerGUID();
  const std::vector<uint8_t> first = sysinfo::HashedAddressBytes(sysinfo::FirstEthernetAddress());
  // With no hashed address the object must return null, not an empty blob. Otherwise the size is
  // asserted before the bytes are read, since the copy runs for first.size() bytes.
  if (first.empty()) {
    EXPECT_EQ(guid.get(), nullptr);
  } else {
    ASSERT_TRUE(guid.get());
    ASSERT_EQ(guid->GetSize(), static_cast<int>(first.size()));
    EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(guid->GetPointer()),
                                   static_cast<uint8_t*>(guid->GetPointer()) + first.size()),
              first);
  }
  int seconds = -3, charge = -3;
  bool onPower = false;
  const int percent = si->GetBatteryStatus(&seconds, &onPower, &charge);
  EXPECT_EQ(percent, sysinfo::BatteryStatus(nullptr, nullptr, nullptr));
}

TEST_F(SystemInfoModuleTest, LocaleAndLocalizedResources) {
  test::ScratchDir dir;
  // help.txt exists in both places and only.txt just at the root, so the returned path shows
  // whether the language folder or the fallback was used.
  std::filesystem::create_directories(dir.file("ru.lproj"));
  std::ofstream(dir.file("ru.lproj/help.txt")) << "ru";
  std::ofstream(dir.file("help.txt")) << "any";
  std::ofstream(dir.file("only.txt")) << "any";
  const char* names[] = {"VELMORA_RESOURCES", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  std::map<std::string, std::string> saved;
  // Values are copied into strings because later setenv and unsetenv calls may invalidate getenv's
  // pointers. Unset variables get no entry.
  for (const char* n : names)
    if (const char* v = getenv(n)) saved[n] = v;
  for (const char* n : names) unsetenv(n);
  setenv("VELMORA_RESOURCES", dir.path().c_str(), 1);

  Var<IVelmoraLocale, CVIDTemplate<GID_IVelmoraLocale>> locale(VelmoraCreate);
  ASSERT_TRUE(locale.get());
  // Set after the locale object exists, so the language must be read at call time.
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(locale->GetCurrentLanguage(), 1);
  EXPECT_EQ(Text(locale->GetLocalizedFilePath(UStr(u"help.txt").get())), AsciiToU16(dir.file("ru.lproj/help.txt")));
  EXPECT_EQ(Text(locale->GetLocalizedFilePath(UStr(u"only.txt").get())), AsciiToU16(dir.file("only.txt")));
  // LANGUAGE outranks LANG, which still says Russian. Its first entry, en, gives 0, and the later
  // ru does not bring back ru.lproj/help.txt.
  setenv("LANGUAGE", "en:ru", 1);
  EXPECT_EQ(locale->GetCurrentLanguage(), 0);
  EXPECT_EQ(Text(locale->GetLocalizedFilePath(UStr(u"help.txt").get())), AsciiToU16(dir.file("help.txt")));
  EXPECT_EQ(locale->GetLocalizedFilePath(UStr(u"missing.txt").get()).get(), nullptr);
  EXPECT_EQ(locale->GetLocalizedFilePath(UStr(u"../help.txt").get()).get(), nullptr);
  // This name exists but is a directory, so existence alone does not earn a path.
  EXPECT_EQ(locale->GetLocalizedFilePath(UStr(u"ru.lproj").get()).get(), nullptr);
  EXPECT_EQ(locale->GetLocalizedFilePath(nullptr).get(), nullptr);

  // Clearing comes first because the next loop rewrites only variables that had a value; LANGUAGE
  // could otherwise leak into later tests.
  for (const char* n : names) unsetenv(n);
  for (const auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
}

}  // namespace
}  // namespace velmora
