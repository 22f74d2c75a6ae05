// System facts against the tools and files that report them, battery and network cases
// on fake /sys trees, and the application's machine id and address hashes against
// Python's hmac.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/SystemInfoLinux.h"
#include "tests/support/TestData.h"

namespace velmora {
namespace {

using namespace sysinfo;
namespace fs = std::filesystem;

std::string Shell(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
  std::string out;
  char buf[256];
  while (p && fgets(buf, sizeof(buf), p.get())) out += buf;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text << "\n";
}

TEST(SystemInfoLinux, MatchesSystemTools) {
  EXPECT_EQ(std::to_string(LogicalCPUs()), Shell("getconf _NPROCESSORS_ONLN"));
  utsname u{};
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(Shell("uname -r"), u.release);
  const SVersion v = KernelVersion();
  EXPECT_EQ(std::to_string(v.major) + "." + std::to_string(v.minor),
            Shell("uname -r | cut -d. -f1-2"));
  const std::string pretty = Shell(". /etc/os-release 2>/dev/null && echo \"$PRETTY_NAME\"");
  if (!pretty.empty()) {
    EXPECT_EQ(SystemVersionText(), pretty + ", kernel " + u.release);
  }
}

TEST(SystemInfoLinux, VersionParsing) {
  const struct {
    const char* text;
    int major, minor, fix;
  } table[] = {{"6.1.0-18-amd64", 6, 1, 0}, {"6.18.44-fc-v1607", 6, 18, 44}, {"5.10", 5, 10, 0},
               {"", 0, 0, 0},               {"x.1", 0, 0, 0}};
  for (const auto& row : table) {
    SVersion v = ParseVersion(row.text);
    EXPECT_EQ(v.major, row.major) << row.text;
    EXPECT_EQ(v.minor, row.minor) << row.text;
    EXPECT_EQ(v.fix, row.fix) << row.text;
  }
}

// Every Ethernet interface of /sys/class/net (type 1), in interface index order, packed
// first byte most significant.
TEST(SystemInfoLinux, MacAddressesMatchSysClassNet) {
  std::map<int, std::string> ethernet;  // ifindex -> "aa:bb:..."
  for (const auto& entry : fs::directory_iterator("/sys/class/net")) {
    const std::string dir = entry.path().string();
    if (ReadLine(dir + "/type").value_or("") != "1") continue;
    ethernet[std::stoi(ReadLine(dir + "/ifindex").value_or("0"))] = ReadLine(dir + "/address").value_or("");
  }
  int i = 0;
  for (const auto& [index, text] : ethernet) {
    uint64_t expected = 0;
    for (size_t at = 0; at < text.size(); at += 3)
      expected = (expected << 8) | std::stoul(text.substr(at, 2), nullptr, 16);
    EXPECT_EQ(MacAddress(i), expected) << text;
    if (i == 0) {
      auto bytes = FirstEthernetAddress();
      ASSERT_EQ(bytes.size(), 6u);
      EXPECT_EQ(static_cast<uint64_t>(bytes[0]) << 40 | static_cast<uint64_t>(bytes[5]), expected & 0xFF00000000FFull);
    }
    ++i;
  }
  EXPECT_EQ(MacAddress(i), 0u);
  EXPECT_EQ(MacAddress(-1), 0u);
}

TEST(SystemInfoLinux, CPUClockAndModelWithFakeFiles) {
  test::ScratchDir dir;
  Write(dir.file("max_freq"), "3400000");
  EXPECT_EQ(CPUFreqMHz(dir.file("max_freq"), dir.file("none")), 3400);
  Write(dir.file("cpuinfo"), "processor\t: 0\ncpu MHz\t\t: 2599.7\n");
  EXPECT_EQ(CPUFreqMHz(dir.file("none"), dir.file("cpuinfo")), 2600);
  EXPECT_EQ(CPUFreqMHz(dir.file("none"), dir.file("none")), -1);

  EXPECT_EQ(DeviceModel(dir.file("dmi")), "cannot-determine");
  EXPECT_FALSE(ProductUUID(dir.file("dmi")));
  EXPECT_FALSE(ProductSerial(dir.file("dmi")));
  Write(dir.file("dmi/product_name"), "ThinkPad X1 Carbon ");
  Write(dir.file("dmi/product_serial"), "PF-123");
  EXPECT_EQ(DeviceModel(dir.file("dmi")), "ThinkPad X1 Carbon");
  EXPECT_EQ(ProductSerial(dir.file("dmi")).value_or(""), "PF-123");
}

// Python's HMAC-SHA-256 keyed by the id's bytes over the application id, cut to 16 bytes.
std::string PythonApplicationId(const std::string& machineIdFile) {
  return Shell("/usr/bin/python3 -c 'import hmac, hashlib, sys; key = bytes.fromhex(open(sys.argv[1]).read().strip()); "
               "print(hmac.new(key, bytes.fromhex(\"7a17d15ee44f4f8aa0c19ee0973df650\"), hashlib.sha256).hexdigest()[:32])' '" +
               machineIdFile + "'");
}

TEST(SystemInfoLinux, ApplicationMachineIdIsTheKeyedHashNeverTheId) {
  test::ScratchDir dir;
  const struct {
    const char* content;  // nullptr: no file
    bool valid;
  } rows[] = {
      {"3d1219c7c4c5404aaa1f6d2a48adfda4", true},
      {"0123456789ABCDEF0123456789abcdef", true},  // upper case reads as the same bytes
      {"00000000000000000000000000000001", true},
      {"00000000000000000000000000000000", false},  // not set up
      {"uninitialized", false},
      {"3d1219c7c4c5404aaa1f6d2a48adfda", false},    // 31 digits
      {"3d1219c7c4c5404aaa1f6d2a48adfda4a", false},  // 33
      {"3d1219c7c4c5404aaa1f6d2a48adfdag", false},
      {"3d1219c7-c4c5-404a-aa1f-6d2a48adfda4", false},
      {"", false},
      {nullptr, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.content ? row.content : "(no file)");
    const std::string path = dir.file("machine-id");
    fs::remove(path);
    if (row.content) Write(path, row.content);
    const std::optional<std::string> id = ApplicationMachineId(path, "");
    ASSERT_EQ(id.has_value(), row.valid);
    if (!row.valid) continue;
    EXPECT_EQ(id->size(), 32u);
    EXPECT_EQ(*id, PythonApplicationId(path));
    std::string lower = row.content;
    for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(*id, lower);
  }
  // Upper and lower case name the same machine.
  Write(dir.file("a"), "0123456789abcdef0123456789abcdef");
  Write(dir.file("b"), "0123456789ABCDEF0123456789ABCDEF");
  EXPECT_EQ(ApplicationMachineId(dir.file("a")), ApplicationMachineId(dir.file("b")));

  // This machine's: the hash, never the id or a piece of it.
  const std::optional<std::string> mine = ApplicationMachineId();
  const std::string raw = Shell("tr -d '\\n' < /etc/machine-id 2>/dev/null");
  if (raw.size() == 32) {
    ASSERT_TRUE(mine);
    EXPECT_EQ(*mine, PythonApplicationId("/etc/machine-id"));
    EXPECT_EQ(mine->find(raw.substr(0, 8)), std::string::npos);
    EXPECT_EQ(raw.find(mine->substr(0, 8)), std::string::npos);
  }
}

// Without a machine id (a fresh container or root) a random key made once in the settings
// folder stands in: private, kept, the same id at every call, and made anew when damaged.
TEST(SystemInfoLinux, WithoutAMachineIdAKeyMadeOnceStandsIn) {
  test::ScratchDir dir;
  const std::string key = dir.file("settings/velmora/device-key");
  for (const char* machineId : {"none", "unset-id"}) {
    SCOPED_TRACE(machineId);
    Write(dir.file("unset-id"), "00000000000000000000000000000000");
    fs::remove(key);
    const std::optional<std::string> id = ApplicationMachineId(dir.file(machineId), key);
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 32u);
    struct stat st;
    ASSERT_EQ(stat(key.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.file("settings/velmora").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u);
    // The key file is keyed like a machine id (the oracle reads it as one), and kept.
    EXPECT_EQ(*id, PythonApplicationId(key));
    EXPECT_EQ(ApplicationMachineId(dir.file(machineId), key), id);
    EXPECT_NE(HashedAddressBytes({0x02, 0, 0, 0, 0, 1}, dir.file(machineId), key), std::vector<uint8_t>{});
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("settings/velmora")), fs::directory_iterator()), 1);
  }
  // Another key file: another id; a damaged one is made anew.
  const std::optional<std::string> first = ApplicationMachineId(dir.file("none"), key);
  EXPECT_NE(ApplicationMachineId(dir.file("none"), dir.file("other-key")), first);
  Write(key, "not a key");
  const std::optional<std::string> renewed = ApplicationMachineId(dir.file("none"), key);
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed, first);
  EXPECT_EQ(*renewed, PythonApplicationId(key));
  // A machine id, where there is one, is the key; the key file is not touched.
  Write(dir.file("machine-id"), "3d1219c7c4c5404aaa1f6d2a48adfda4");
  EXPECT_EQ(ApplicationMachineId(dir.file("machine-id"), dir.file("untouched")), PythonApplicationId(dir.file("machine-id")));
  EXPECT_FALSE(fs::exists(dir.file("untouched")));
}

// Python's HMAC-SHA-256 keyed by the id's bytes over the address label and the address,
// cut to six bytes, the first made locally administered unicast; "" without a valid id.
uint64_t PythonHashedAddress(const std::string& machineIdFile, uint64_t address) {
  char hex[13];
  std::snprintf(hex, sizeof hex, "%012llx", static_cast<unsigned long long>(address));
  const std::string out = Shell(
      "/usr/bin/python3 -c 'import hmac, hashlib, sys; key = bytes.fromhex(open(sys.argv[1]).read().strip()); "
      "d = hmac.new(key, bytes.fromhex(\"3c915a0e72d44b1986f32b57c06e1da8\" + sys.argv[2]), hashlib.sha256).digest(); "
      "print(((d[0] & 0xfc) | 2).to_bytes(1, \"big\").hex() + d[1:6].hex())' '" +
      machineIdFile + "' " + hex);
  return out.size() == 12 ? std::stoull(out, nullptr, 16) : 0;
}

// Every interface's address leaves only as the keyed hash: the oracle's value, stable,
// never the address itself, and nothing at all without a machine id.
TEST(SystemInfoLinux, HashedAddressesAreKeyedByTheMachineIdAndHideTheAddress) {
  test::ScratchDir dir;
  Write(dir.file("machine-id"), "3d1219c7c4c5404aaa1f6d2a48adfda4");
  Write(dir.file("other-id"), "0123456789abcdef0123456789abcdef");
  Write(dir.file("unset-id"), "00000000000000000000000000000000");
  for (int i = 0; MacAddress(i) != 0; ++i) {
    const uint64_t real = MacAddress(i), hashed = HashedMacAddress(i, dir.file("machine-id"));
    SCOPED_TRACE(i);
    EXPECT_EQ(hashed, PythonHashedAddress(dir.file("machine-id"), real));
    EXPECT_NE(hashed, real);
    EXPECT_EQ(hashed >> 40 & 3, 2u);  // locally administered, unicast
    EXPECT_EQ(HashedMacAddress(i, dir.file("machine-id")), hashed);
    EXPECT_NE(HashedMacAddress(i, dir.file("other-id")), hashed);
    EXPECT_EQ(HashedMacAddress(i, dir.file("unset-id"), ""), 0u);
    EXPECT_EQ(HashedMacAddress(i, dir.file("none"), ""), 0u);
  }
  EXPECT_EQ(HashedMacAddress(-1, dir.file("machine-id")), 0u);
  // Two addresses that differ in one bit share nothing visible.
  const std::vector<uint8_t> a = HashedAddressBytes({0x02, 0xfc, 0, 0, 0, 1}, dir.file("machine-id"));
  const std::vector<uint8_t> b = HashedAddressBytes({0x02, 0xfc, 0, 0, 0, 3}, dir.file("machine-id"));
  ASSERT_EQ(a.size(), 6u);
  ASSERT_EQ(b.size(), 6u);
  EXPECT_NE(a, b);
  uint64_t packed = 0;
  for (uint8_t x : a) packed = packed << 8 | x;
  EXPECT_EQ(packed, PythonHashedAddress(dir.file("machine-id"), 0x02fc00000001ull));
  EXPECT_TRUE(HashedAddressBytes({}, dir.file("machine-id")).empty());
}

// The kind of connection from a fake net class folder: one row a machine.
TEST(SystemInfoLinux, NetworkKindFromTheInterfacesThatAreUp) {
  struct SInterface {
    const char* name;
    const char* operstate;
    const char* flags;
    const char* type;
    const char* extra;  // "wireless", "phy80211", "wwan", "carrier" or ""
  };
  const SInterface lo{"lo", "unknown", "0x9", "772", "carrier"};
  const struct {
    const char* what;
    std::vector<SInterface> interfaces;
    ENetworkKind kind;
  } rows[] = {
      {"loopback only", {lo}, eNetworkNone},
      {"wired up", {lo, {"eth0", "up", "0x1003", "1", ""}}, eNetworkWired},
      {"wired down, bridge dormant", {lo, {"eth0", "down", "0x1002", "1", ""}, {"br0", "dormant", "0x1003", "1", ""}},
       eNetworkNone},
      {"wireless up", {lo, {"eth0", "down", "0x1002", "1", ""}, {"wlan0", "up", "0x1003", "1", "wireless"}},
       eNetworkWireless},
      {"wireless by its phy", {{"wlp2s0", "up", "0x1003", "1", "phy80211"}}, eNetworkWireless},
      {"wired and wireless", {{"wlan0", "up", "0x1003", "1", "wireless"}, {"eth0", "up", "0x1003", "1", ""}},
       eNetworkWired},
      {"cellular modem", {lo, {"wwan0", "up", "0x1091", "519", "wwan"}}, eNetworkCellular},
      {"tunnel with a carrier", {lo, {"tun0", "unknown", "0x1091", "65534", "carrier"}}, eNetworkWired},
      {"tunnel administratively down", {lo, {"tun0", "unknown", "0x1090", "65534", "carrier"}}, eNetworkNone},
      {"no interfaces", {}, eNetworkNone},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    test::ScratchDir dir;
    const std::string root = dir.file("net");
    fs::create_directories(root);
    for (const SInterface& i : row.interfaces) {
      const std::string d = root + "/" + i.name + "/";
      Write(d + "operstate", i.operstate);
      Write(d + "flags", i.flags);
      Write(d + "type", i.type);
      const std::string extra = i.extra;
      if (extra == "wireless" || extra == "phy80211") fs::create_directories(d + extra);
      Write(d + "uevent", "INTERFACE=" + std::string(i.name) + (extra == "wwan" ? "\nDEVTYPE=wwan" : ""));
      Write(d + "carrier", extra == "carrier" ? "1" : "0");
    }
    EXPECT_EQ(NetworkKind(root), row.kind);
  }
  test::ScratchDir dir;
  EXPECT_EQ(NetworkKind(dir.file("missing")), eNetworkUnknown);
}

TEST(SystemInfoLinux, BatteryOnFakePowerSupplyTree) {
  test::ScratchDir dir;
  const std::string root = dir.file("power_supply");
  int seconds = -7, charge = -7;
  bool onPower = false;

  // No tree at all, then a tree with only mains: no battery means 100 % on power and the
  // other outputs stay as they were.
  EXPECT_EQ(BatteryStatus(&seconds, &onPower, &charge, root), 100);
  EXPECT_TRUE(onPower);
  EXPECT_EQ(seconds, -7);
  EXPECT_EQ(charge, -7);
  Write(root + "/AC/type", "Mains");
  Write(root + "/AC/online", "0");
  onPower = false;
  EXPECT_EQ(BatteryStatus(&seconds, &onPower, &charge, root), 100);
  EXPECT_TRUE(onPower);

  // On battery with 80 % and 95 minutes left (the kernel's estimate).
  Write(root + "/BAT0/type", "Battery");
  Write(root + "/BAT0/capacity", "80");
  Write(root + "/BAT0/status", "Discharging");
  Write(root + "/BAT0/time_to_empty_now", "5700");
  EXPECT_EQ(BatteryStatus(&seconds, &onPower, &charge, root), 80);
  EXPECT_EQ(seconds, 5700);
  EXPECT_FALSE(onPower);
  EXPECT_EQ(charge, 80);

  // Without the estimate: remaining energy over the present drain (47.5 Wh at 30 W).
  fs::remove(root + "/BAT0/time_to_empty_now");
  Write(root + "/BAT0/energy_now", "47500000");
  Write(root + "/BAT0/power_now", "30000000");
  EXPECT_EQ(BatteryStatus(&seconds, &onPower, &charge, root), 80);
  EXPECT_EQ(seconds, 5700);

  // Charging, and on mains while not charging; null outputs are allowed.
  Write(root + "/BAT0/status", "Charging");
  EXPECT_EQ(BatteryStatus(&seconds, &onPower, nullptr, root), 80);
  EXPECT_TRUE(onPower);
  EXPECT_EQ(seconds, 0);
  Write(root + "/BAT0/status", "Unknown");
  Write(root + "/AC/online", "1");
  onPower = false;
  EXPECT_EQ(BatteryStatus(nullptr, &onPower, nullptr, root), 80);
  EXPECT_TRUE(onPower);
}

TEST(SystemInfoLinux, LocaleFromEnvironment) {
  const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG", "LANGUAGE"};
  std::map<std::string, std::string> saved;
  for (const char* n : names)
    if (const char* v = getenv(n)) saved[n] = v;
  for (const char* n : names) unsetenv(n);

  EXPECT_EQ(LocaleIdentifier(), "C");
  setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(LocaleIdentifier(), "ru_RU");
  EXPECT_EQ(PreferredLanguage(), "ru");
  setenv("LC_MESSAGES", "de_AT@euro", 1);
  EXPECT_EQ(LocaleIdentifier(), "de_AT");
  setenv("LC_ALL", "en_US.UTF-8", 1);
  EXPECT_EQ(LocaleIdentifier(), "en_US");
  EXPECT_EQ(PreferredLanguage(), "en");
  setenv("LANGUAGE", "ru:en", 1);
  EXPECT_EQ(PreferredLanguage(), "ru");
  setenv("LANGUAGE", "en_GB:ru", 1);
  EXPECT_EQ(PreferredLanguage(), "en");

  for (const char* n : names) unsetenv(n);
  for (const auto& [n, v] : saved) setenv(n.c_str(), v.c_str(), 1);
  if (!saved.count("LANG")) return;
  const std::string lang = saved["LANG"];
  if (!saved.count("LC_ALL") && !saved.count("LC_MESSAGES")) {
    EXPECT_EQ(LocaleIdentifier(), lang.substr(0, lang.find_first_of(".@")));
  }
}

}  // namespace
}  // namespace velmora
