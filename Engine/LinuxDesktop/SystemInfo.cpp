/*
 * Forwards the system-information and locale interfaces to the velmora::sysinfo functions and
 * turns their UTF-8 results into VUString. Values that cannot be read arrive here as empty
 * optionals or empty vectors and leave as empty strings or a null buffer. The locale class builds
 * on the same language lookup to choose between a translated resource and the common one.
 */
#include "Engine/LinuxDesktop/SystemInfo.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstring>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/LinuxDesktop/SystemInfoLinux.h"

using namespace velmora;

namespace {
VUString FromUtf8(const std::string& s) { return UStrFromUtf8(s.c_str(), static_cast<int>(s.size())); }
VUString FromOptional(const std::optional<std::string>& s) { return s ? FromUtf8(*s) : VUString(); }
}  // namespace

CSystemInfo::CSystemInfo() {
  const sysinfo::SVersion v = sysinfo::KernelVersion();
  m_major = v.major;
  m_minor = v.minor;
  m_fix = v.fix;
  m_cpus = sysinfo::LogicalCPUs();
  m_versionText = FromUtf8(sysinfo::SystemVersionText());
}

int CSystemInfo::GetCPUFreq() { return sysinfo::CPUFreqMHz(); }

int CSystemInfo::GetNativePlatformType() {
  // The answer describes the kernel's machine name, not the pointer size of this process. A failed
  // uname gives 1, the same as a machine name outside the two compared.
  utsname u{};
  if (uname(&u) != 0) return 1;
  return (std::strcmp(u.machine, "x86_64") == 0 || std::strcmp(u.machine, "aarch64") == 0) ? 2 : 1;
}

int CSystemInfo::GetBatteryStatus(int* secondsLeft, bool* onPower, int* charge) {
  return sysinfo::BatteryStatus(secondsLeft, onPower, charge);
}

int CSystemInfo::DisableScreensaver(bool disable, bool) {
  m_suppress.store(disable);
  return 0;
}

VUString CSystemInfo::GetSystemNameString() { return UStrFromUtf8("Linux"); }

VUString CSystemInfo::GetSystemVersionString() {
  CAutoLock lock(m_mutex);
  return m_versionText;
}

// The application's hash of the machine id, never the id itself nor the DMI product UUID.
VUString CSystemInfo::GetSystemUniqueString() { return FromOptional(sysinfo::ApplicationMachineId()); }
VUString CSystemInfo::GetSystemSerialNumber() { return FromOptional(sysinfo::ProductSerial()); }
uint64_t CSystemInfo::GetMacAddress(int index) { return sysinfo::HashedMacAddress(index); }
int CSystemInfo::GetNetworkStatus() { return sysinfo::NetworkKind(); }
VUString CSystemInfo::GetDeviceModelString() { return FromUtf8(sysinfo::DeviceModel()); }
VUString CSystemInfo::GetSystemLanguage() { return FromUtf8(sysinfo::LocaleIdentifier()); }

Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> CSystemInfo::GetComputerGUID() {
  // The buffer holds the six hashed bytes that GetMacAddress(0) packs into a number. No Ethernet
  // interface and no hash key both end as an empty vector, hence null.
  const std::vector<uint8_t> address = sysinfo::HashedAddressBytes(sysinfo::FirstEthernetAddress());
  if (address.empty()) return nullptr;
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  if (!buffer.get() || buffer->InitFromBuffer(address.data(), static_cast<int>(address.size())) != 0)
    return nullptr;
  return buffer;
}

// ---- CVelmoraLocale ----

int CVelmoraLocale::GetCurrentLanguage() { return sysinfo::PreferredLanguage() == "ru" ? 1 : 0; }

VUString CVelmoraLocale::GetLocalizedFilePath(IUString* name) {
  if (!name || name->m_iLength == 0) return VUString();
  VString utf8 = CStringOperator::UConvertBuffer(name->m_pText, 65001, name->m_iLength);
  if (!utf8.get()) return VUString();
  const std::string file(utf8.Text(), static_cast<size_t>(utf8.Length()));
  // An embedded NUL has to be refused too, because stat would stop reading the path there and test
  // a different name from the one returned.
  if (file.find('/') != std::string::npos || file.find('\0') != std::string::npos || file == "." || file == "..")
    return VUString();
  const std::string root = posix::ResourcesFolder();
  const std::string language = sysinfo::PreferredLanguage();
  for (const std::string& path : {root + "/" + language + ".lproj/" + file, root + "/" + file}) {
    struct stat st;
    // Only a regular file counts, so a folder with the wanted name in the language directory does
    // not hide a file of that name in the root.
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return FromUtf8(path);
  }
  return VUString();
}
