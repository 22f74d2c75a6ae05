// Facts about this machine for the system-information service, read from Linux:
// sysconf, uname, /etc/os-release, /proc/cpuinfo, /sys (cpufreq, DMI, power supplies)
// and getifaddrs. A fact that cannot be had gives the caller's "unknown" answer (-1,
// an empty optional, "cannot-determine"); nothing here throws or caches.
//
// The folders read are parameters with the real ones as defaults, so tests point them
// at a fake tree. All functions are reentrant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora::sysinfo {

inline constexpr const char* kPowerSupplyRoot = "/sys/class/power_supply";
inline constexpr const char* kDmiRoot = "/sys/class/dmi/id";
inline constexpr const char* kModelUnknown = "cannot-determine";
inline constexpr const char* kMachineIdFile = "/etc/machine-id";

// The key that stands in for the machine id where there is none (a fresh container or
// root): 32 random hex digits made once, kept 0600 at <settings base>velmora/device-key
// ($XDG_CONFIG_HOME/velmora/device-key); "" when no home is known. With a key file, the
// hashes below are keyed by it when the machine id file holds no valid id, and a missing
// or damaged key file is made anew; "" as the key file: the machine id or nothing.
std::string FallbackKeyFile();

// The first line of a small text file without its line end; empty when unreadable.
std::optional<std::string> ReadLine(const std::string& path);

// Logical processors online.
int LogicalCPUs();
// Maximum clock of processor 0 in MHz (cpufreq, else /proc/cpuinfo); -1 when unknown.
int CPUFreqMHz(const std::string& cpufreqFile =
                   "/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq",
               const std::string& cpuinfoFile = "/proc/cpuinfo");

// Kernel release numbers from uname ("6.1.0-18-amd64" gives 6, 1, 0); 0 when unknown.
struct SVersion {
  int major = 0, minor = 0, fix = 0;
};
SVersion KernelVersion();
SVersion ParseVersion(const std::string& release);
// "<PRETTY_NAME of os-release>, kernel <release>"; "Linux <release>" without os-release.
std::string SystemVersionText(const std::string& osRelease = "/etc/os-release");

// Battery: the charge in percent, with seconds left and whether mains power is there.
// A machine without a battery (or without power-supply information) answers 100 and
// on power, and leaves seconds and charge untouched.
int BatteryStatus(int* secondsLeft, bool* onPower, int* charge,
                  const std::string& root = kPowerSupplyRoot);

// Hardware address of the index-th Ethernet interface (interface index order), first
// byte most significant; 0 when there is none. The real address: it stays on this
// machine (what leaves it is HashedMacAddress).
uint64_t MacAddress(int index);
// The bytes of the first Ethernet interface's address; empty when there is none.
std::vector<uint8_t> FirstEthernetAddress();

// The index-th Ethernet interface's address as this application may show it, packed
// like MacAddress: the first six bytes of HMAC-SHA-256 keyed by the machine id (as
// ApplicationMachineId) over kHardwareAddressLabel followed by the address bytes, made a
// locally administered unicast address (low bits of the first byte 10). Stable for one
// machine and interface, unlinkable to the address. 0 when there is no such interface
// or no key (see FallbackKeyFile).
uint64_t HashedMacAddress(int index, const std::string& machineIdFile = kMachineIdFile,
                          const std::string& keyFile = FallbackKeyFile());
// The same hash of the given address bytes; empty without a key or an address.
std::vector<uint8_t> HashedAddressBytes(const std::vector<uint8_t>& address,
                                        const std::string& machineIdFile = kMachineIdFile,
                                        const std::string& keyFile = FallbackKeyFile());
inline constexpr uint8_t kHardwareAddressLabel[16] = {0x3c, 0x91, 0x5a, 0x0e, 0x72, 0xd4, 0x4b, 0x19,
                                                      0x86, 0xf3, 0x2b, 0x57, 0xc0, 0x6e, 0x1d, 0xa8};

// What connects this machine, from the interfaces of the net class folder that are up
// (operstate "up", or "unknown" with IFF_UP and a carrier; loopback left out): wired
// when one is Ethernet without a wireless side, else wireless (a "wireless" or
// "phy80211" entry), else cellular (DEVTYPE=wwan), else none. Unknown when the folder
// cannot be read.
enum ENetworkKind : int {
  eNetworkUnknown = -1,
  eNetworkNone = 0,
  eNetworkWireless = 1,
  eNetworkCellular = 2,
  eNetworkWired = 3,
};
ENetworkKind NetworkKind(const std::string& netRoot = "/sys/class/net");

// DMI product name, else kModelUnknown.
std::string DeviceModel(const std::string& dmiRoot = kDmiRoot);
// DMI product UUID and serial number (readable by root only); empty when unreadable.
std::optional<std::string> ProductUUID(const std::string& dmiRoot = kDmiRoot);
std::optional<std::string> ProductSerial(const std::string& dmiRoot = kDmiRoot);

// This machine's id as this application may show it: HMAC-SHA-256 keyed by the 16 bytes
// of the machine id over the application's own fixed id, the first 16 bytes of it in
// lower-case hex (32 characters). The services a program talks to get this, never the
// machine id itself (machine-id(5)). Without a valid id in the file (32 hex digits, not
// all zero) the key file's key stands in; empty when there is neither.
std::optional<std::string> ApplicationMachineId(const std::string& machineIdFile = kMachineIdFile,
                                                const std::string& keyFile = FallbackKeyFile());
// The application's fixed id, the message of that hash.
inline constexpr uint8_t kApplicationId[16] = {0x7a, 0x17, 0xd1, 0x5e, 0xe4, 0x4f, 0x4f, 0x8a,
                                               0xa0, 0xc1, 0x9e, 0xe0, 0x97, 0x3d, 0xf6, 0x50};

// The user's locale identifier such as "en_US" from LC_ALL, LC_MESSAGES or LANG (first
// one set), without encoding and modifier; "C" when none is set.
std::string LocaleIdentifier();
// The language of the user's first preferred language: LANGUAGE's first entry, else the
// locale identifier, cut at "_" ("ru_RU" gives "ru").
std::string PreferredLanguage();

}  // namespace velmora::sysinfo
