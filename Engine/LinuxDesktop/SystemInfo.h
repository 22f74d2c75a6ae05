// CSystemInfo: the system-information service on Linux (module "SystemInfo", id 43 and
// 1089, shared). The system reports itself as "Linux" (platform class 6), its version
// text is the distribution's name with the kernel release, and the numbers come from
// the kernel release. Version numbers, processor count and version text are read once,
// at construction; everything else is asked of the system at each call
// (SystemInfoLinux.h says where from). Hardware addresses leave it only as the keyed
// hashes of HashedMacAddress, never as they are. Any thread may call it.
//
// Screen-saver suppression only records the request here: the desktop shell, which owns
// the window system connection, holds the screen saver off while it is set.
#pragma once

#include <atomic>

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraImplements.h"

class CSystemInfo
    : public CImplements2<IMacOSXSystemInfo, CVIDTemplate<GID_IMacOSXSystemInfo>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  static constexpr uint32_t kBaseColor = 0xFF96F0F0;
  static constexpr int kKeyboardType = 7;
  static constexpr int kPlatformClassLinux = 6;

  CSystemInfo();

  int GetCPUFreq() override;
  int GetNumLogCPUs() override { return m_cpus; }
  int GetNativePlatformType() override;
  int GetBatteryStatus(int* secondsLeft, bool* onPower, int* charge) override;
  int DisableScreensaver(bool disable, bool unused) override;
  uint32_t GetBaseColor() override { return kBaseColor; }
  int BaseColorChanged() override { return 0; }
  int GetKeyboardType() override { return kKeyboardType; }
  int GetSystemID() override { return kPlatformClassLinux; }
  int GetSystemMajorVersion() override { return m_major; }
  int GetSystemMinorVersion() override { return m_minor; }
  VUString GetSystemNameString() override;
  VUString GetSystemVersionString() override;
  VUString GetSystemUniqueString() override;
  uint64_t GetMacAddress(int index) override;
  VUString GetDeviceModelString() override;
  VUString GetSystemLanguage() override;
  int GetNetworkStatus() override;
  VUString GetSystemSerialNumber() override;
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GetComputerGUID() override;

  const char* GetModuleName() override { return "SystemInfo"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSystemInfo; }
  int GetModuleHeaping() override { return 2; }

  // Whether the screen saver is to be held off now (read by the desktop shell).
  bool ScreensaverSuppressed() const { return m_suppress.load(); }

 private:
  int m_major = 0, m_minor = 0, m_fix = 0;
  int m_cpus = 1;
  VUString m_versionText;
  std::atomic<bool> m_suppress{false};
};

// CVelmoraLocale: the user's language and localized resources (module "VelmoraLocale",
// id 85, shared). The first preferred language comes from LANGUAGE, else the locale
// (LC_ALL, LC_MESSAGES, LANG) cut to its language code; resources are looked up in
// <resources>/<language>.lproj/<name>, then <resources>/<name>.
class CVelmoraLocale
    : public CImplements2<IVelmoraLocale, CVIDTemplate<GID_IVelmoraLocale>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  int GetCurrentLanguage() override;
  // Names with a "/" or that are "." or ".." are refused (null): a resource name never
  // leaves the resources folder.
  VUString GetLocalizedFilePath(IUString* name) override;

  const char* GetModuleName() override { return "VelmoraLocale"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraLocale; }
  int GetModuleHeaping() override { return 2; }
};
