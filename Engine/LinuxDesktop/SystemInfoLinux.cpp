/*
 * Reads machine facts from sysfs, procfs, uname, getifaddrs and the environment, mostly through
 * ReadLine and ReadNumber, which turn an unreadable file into an empty optional that each caller
 * replaces with its own default. The identity functions share one path: MachineKeyedHash finds a
 * key in the machine id file or the key file, hashes a message with it, and ApplicationMachineId
 * and HashedAddressBytes cut the digest to size. Ethernet addresses come from one sorted list, so
 * an index means the same interface in the plain and the hashed lookups. Key material is wiped
 * from local buffers once it has been used.
 */
#include "Engine/LinuxDesktop/SystemInfoLinux.h"

#include "Engine/Linux/VelmoraPlatformFolders.h"

#include <dirent.h>
#include <errno.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>

namespace velmora::sysinfo {

namespace {
// Lowercase hex digits of the bytes.
std::string LowerHex(const uint8_t* bytes, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * size);
  for (size_t i = 0; i < size; ++i) {
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 15];
  }
  return out;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Text made only of white space ends here, which keeps npos out of the length computed below.
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::optional<long long> ReadNumber(const std::string& path) {
  auto line = ReadLine(path);
  // Leading digits are enough: "42 kB" reads as 42. No digits at all gives no value, so callers
  // can tell a missing number from a real 0.
  if (!line || line->empty()) return std::nullopt;
  char* end = nullptr;
  long long v = std::strtoll(line->c_str(), &end, 10);
  if (end == line->c_str()) return std::nullopt;
  return v;
}

// Ethernet entries of getifaddrs (AF_PACKET, ARPHRD_ETHER) in interface index order.
std::vector<std::vector<uint8_t>> EthernetAddresses() {
  std::vector<std::pair<int, std::vector<uint8_t>>> found;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return {};
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // An interface can be listed without an address, so the pointer is tested before the family is
    // read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
    sockaddr_ll ll;
    // Copying into a local sockaddr_ll avoids reading the generic sockaddr through a pointer of
    // another type.
    std::memcpy(&ll, a->ifa_addr, sizeof(ll));
    if (ll.sll_hatype != ARPHRD_ETHER) continue;
    // The reported length is capped at the size of the address array, so the copy below cannot run
    // past it.
    const size_t len = std::min<size_t>(ll.sll_halen, sizeof(ll.sll_addr));
    found.emplace_back(ll.sll_ifindex, std::vector<uint8_t>(ll.sll_addr, ll.sll_addr + len));
  }
  freeifaddrs(list);
  // The index parameter of MacAddress and HashedMacAddress counts positions in this order. The
  // sort is stable, so entries with equal interface indexes keep the order getifaddrs gave them.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<std::vector<uint8_t>> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// The 16 bytes a file's first line names as 32 hex digits (not all zero); false else.
bool KeyFromFile(const std::string& path, uint8_t key[16]) {
  auto line = ReadLine(path);
  if (!line) return false;
  std::string id = Trim(*line);
  // The raw line holds the secret as well as its trimmed copy, so both are wiped, here and on each
  // way out below.
  OPENSSL_cleanse(line->data(), line->size());
  if (id.size() != 32) return OPENSSL_cleanse(id.data(), id.size()), false;
  bool zero = true, valid = true;
  // Two digits make one byte, high half first: "3c" gives 3 * 16 + 12 = 60. A bad digit ends the
  // loop after its byte, and the partly filled key is wiped before false is returned.
  for (size_t i = 0; i < 16 && valid; ++i) {
    int byte = 0;
    for (size_t j = 0; j < 2; ++j) {
      const char c = id[2 * i + j];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) valid = false;
      byte = byte * 16 + digit;
    }
    key[i] = uint8_t(byte);
    zero = zero && byte == 0;
  }
  OPENSSL_cleanse(id.data(), id.size());
  if (valid && !zero) return true;
  OPENSSL_cleanse(key, 16);
  return false;
}

// A new random key written to the key file (0600, in a private folder), unless another
// process wrote one first; then the file's key is the one used.
bool MakeKeyFile(const std::string& keyFile, uint8_t key[16]) {
  const size_t slash = keyFile.rfind('/');
  // The folder must exist before mkstemp can create the temporary file in it. A path without a
  // slash, or directly under the root folder, has no folder to make.
  if (slash != std::string::npos && slash > 0 && posix::EnsurePrivateFolder(keyFile.substr(0, slash)) != 0)
    return false;
  if (RAND_bytes(key, 16) != 1) return false;
  std::string text = LowerHex(key, 16) + "\n";
  // The temporary file sits beside the key file because rename and link work only within one file
  // system.
  std::string temp = keyFile + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  // The text must be completely written and flushed before the file gets its final name, so that
  // other processes do not find a half-written key there. A short write counts as failure.
  bool written = fd >= 0 && fchmod(fd, 0600) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size()) &&
                 fsync(fd) == 0;
  OPENSSL_cleanse(text.data(), text.size());
  // The generated key is dropped even on success: the key returned is read back from the file at
  // the end, which may be one that another process put there first.
  OPENSSL_cleanse(key, 16);
  if (fd >= 0) close(fd);
  // A key file that holds no key (damaged) is replaced; an absent one is taken only if
  // no other process made it meanwhile.
  struct stat st;
  // With no file present, link is used because it refuses to overwrite. EEXIST means another
  // process won, which is still success since its key is read next. Anything at that name other
  // than a regular file, such as a symbolic link, is left alone and the call fails.
  if (written) written = lstat(keyFile.c_str(), &st) == 0 ? S_ISREG(st.st_mode) && rename(temp.c_str(), keyFile.c_str()) == 0
                                                        : link(temp.c_str(), keyFile.c_str()) == 0 || errno == EEXIST;
  // After link this removes the second name of the file; after rename the temporary name is
  // already gone and the call does nothing.
  if (fd >= 0) unlink(temp.c_str());
  return written && KeyFromFile(keyFile, key);
}

// HMAC-SHA-256 over the message keyed by the machine id's 16 bytes, else by the key file's
// (made once when missing); empty when there is neither.
std::vector<uint8_t> MachineKeyedHash(const std::string& machineIdFile, const std::string& keyFile,
                                      const uint8_t* message, size_t size) {
  uint8_t key[16];
  // The order matters: the machine id wins, then an existing key file, and a new key is made only
  // when both fail. An empty keyFile stops before anything is created.
  if (!KeyFromFile(machineIdFile, key) &&
      (keyFile.empty() || (!KeyFromFile(keyFile, key) && !MakeKeyFile(keyFile, key))))
    return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool made = HMAC(EVP_sha256(), key, int(sizeof key), message, size, digest, &length) != nullptr;
  OPENSSL_cleanse(key, sizeof key);
  if (!made) return {};
  std::vector<uint8_t> out(digest, digest + length);
  OPENSSL_cleanse(digest, sizeof digest);
  return out;
}
}  // namespace

std::optional<std::string> ReadLine(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::string line;
  // An empty file or a failed read gives no value, while a blank first line gives an empty string.
  // A last line without a line end is still accepted.
  if (!std::getline(in, line) && line.empty()) return std::nullopt;
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

int LogicalCPUs() {
  // sysconf answers -1 when it cannot tell; callers then get 1, so the count is at least one.
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int CPUFreqMHz(const std::string& cpufreqFile, const std::string& cpuinfoFile) {
  // cpufreq reports kHz, so 3600000 becomes 3600. A missing, zero or negative value falls through
  // to cpuinfo.
  if (auto khz = ReadNumber(cpufreqFile); khz && *khz > 0) return static_cast<int>(*khz / 1000);
  std::ifstream in(cpuinfoFile);
  std::string line;
  while (std::getline(in, line)) {
    // Only the first "cpu MHz" line is considered; if it holds no positive number the search ends
    // with -1. A value of 2893.7 is rounded to 2894.
    if (line.rfind("cpu MHz", 0) != 0) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) break;
    double mhz = std::strtod(line.c_str() + colon + 1, nullptr);
    if (mhz > 0) return static_cast<int>(mhz + 0.5);
    break;
  }
  return -1;
}

SVersion ParseVersion(const std::string& release) {
  SVersion v;
  // The parts are filled left to right and parsing stops at the first character that does not fit,
  // leaving the rest 0: "6.1-rc3" gives 6, 1, 0.
  int* parts[3] = {&v.major, &v.minor, &v.fix};
  const char* p = release.c_str();
  for (int i = 0; i < 3; ++i) {
    if (*p < '0' || *p > '9') break;
    // Reading stops once n reaches 1000000, so the value stays below 10000000 and fits an int
    // however long the digit run is. Digits left over are not a dot and end the parse.
    long n = 0;
    while (*p >= '0' && *p <= '9' && n < 1000000) n = n * 10 + (*p++ - '0');
    *parts[i] = static_cast<int>(n);
    if (*p != '.') break;
    ++p;
  }
  return v;
}

SVersion KernelVersion() {
  utsname u{};
  if (uname(&u) != 0) return SVersion{};
  return ParseVersion(u.release);
}

std::string SystemVersionText(const std::string& osRelease) {
  utsname u{};
  const std::string release = uname(&u) == 0 ? u.release : "";
  std::ifstream in(osRelease);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    // 12 is the length of "PRETTY_NAME=". One pair of matching quotes is taken off below, and an
    // empty value lets the search go on to the text without a distribution name.
    std::string value = Trim(line.substr(12));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value + ", kernel " + release;
  }
  return "Linux " + release;
}

int BatteryStatus(int* secondsLeft, bool* onPower, int* charge, const std::string& root) {
  std::vector<std::string> names;
  if (DIR* d = opendir(root.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.emplace_back(e->d_name);
    closedir(d);
  }
  // readdir returns names in no fixed order; sorting makes the choice of battery repeatable, with
  // BAT0 taken before BAT1.
  std::sort(names.begin(), names.end());
  bool mains = false;
  std::string battery;
  // Every supply is visited, even after a battery is found, because a mains or USB supply may sort
  // later. A battery without a "present" file counts as present.
  for (const auto& name : names) {
    const std::string dir = root + "/" + name + "/";
    const std::string type = ReadLine(dir + "type").value_or("");
    if (type == "Mains" || type == "USB") {
      if (ReadNumber(dir + "online").value_or(0) == 1) mains = true;
    } else if (type == "Battery" && battery.empty() &&
               ReadNumber(dir + "present").value_or(1) != 0) {
      battery = dir;
    }
  }
  if (battery.empty()) {
    if (onPower) *onPower = true;
    return 100;
  }
  const int percent = static_cast<int>(ReadNumber(battery + "capacity").value_or(0));
  const std::string status = ReadLine(battery + "status").value_or("");
  // Seconds left: the kernel's own estimate, else remaining energy (or charge) over the
  // present drain.
  long long seconds = ReadNumber(battery + "time_to_empty_now").value_or(0);
  // An estimate is computed only while discharging, as the drain says nothing about time left
  // otherwise.
  if (seconds <= 0 && status == "Discharging") {
    long long energy = ReadNumber(battery + "energy_now").value_or(0);
    long long power = ReadNumber(battery + "power_now").value_or(0);
    // Both values are replaced together, so energy is divided by power and charge by current,
    // never one kind by the other.
    if (energy <= 0 || power <= 0) {
      energy = ReadNumber(battery + "charge_now").value_or(0);
      power = ReadNumber(battery + "current_now").value_or(0);
    }
    // Amount per hour over drain gives hours, and 3600 turns them into seconds: 20000000 µWh at
    // 10000000 µW is 7200 seconds.
    seconds = (energy > 0 && power > 0) ? energy * 3600 / power : 0;
  }
  // A result that does not fit the int output is reported as 0, the same as no estimate.
  if (seconds < 0 || seconds > INT32_MAX) seconds = 0;
  // The battery's own status can show outside power even when no supply reports itself online.
  const bool powered = mains || status == "Charging" || status == "Full" || status == "Not charging";
  if (secondsLeft) *secondsLeft = static_cast<int>(seconds);
  if (onPower) *onPower = powered;
  if (charge) *charge = percent;
  return percent;
}

uint64_t MacAddress(int index) {
  if (index < 0) return 0;
  auto all = EthernetAddresses();
  if (static_cast<size_t>(index) >= all.size()) return 0;
  uint64_t v = 0;
  // Each byte pushes the earlier ones up, so 00:11:22:33:44:55 becomes 0x001122334455.
  for (uint8_t b : all[static_cast<size_t>(index)]) v = (v << 8) | b;
  return v;
}

std::vector<uint8_t> FirstEthernetAddress() {
  auto all = EthernetAddresses();
  return all.empty() ? std::vector<uint8_t>() : all.front();
}

std::string DeviceModel(const std::string& dmiRoot) {
  auto name = ReadLine(dmiRoot + "/product_name");
  // A missing file and a blank product name give the same answer, so callers have one unknown
  // value to test for.
  if (!name) return kModelUnknown;
  std::string t = Trim(*name);
  return t.empty() ? std::string(kModelUnknown) : t;
}

std::optional<std::string> ProductUUID(const std::string& dmiRoot) {
  auto v = ReadLine(dmiRoot + "/product_uuid");
  if (!v || Trim(*v).empty()) return std::nullopt;
  return Trim(*v);
}

std::optional<std::string> ProductSerial(const std::string& dmiRoot) {
  auto v = ReadLine(dmiRoot + "/product_serial");
  if (!v || Trim(*v).empty()) return std::nullopt;
  return Trim(*v);
}

std::string FallbackKeyFile() {
  const std::string base = posix::XdgFolder(posix::XdgKind::Config);
  // The base is joined without a separator, so it must already end in a slash. An empty base has
  // to stay empty, since that is what turns the key file off in MachineKeyedHash.
  return base.empty() ? std::string() : base + "velmora/device-key";
}

std::optional<std::string> ApplicationMachineId(const std::string& machineIdFile, const std::string& keyFile) {
  const std::vector<uint8_t> digest = MachineKeyedHash(machineIdFile, keyFile, kApplicationId, sizeof kApplicationId);
  // A failed hash arrives as an empty vector; this test also guards the read of 16 bytes below.
  if (digest.size() < 16) return std::nullopt;
  return LowerHex(digest.data(), 16);
}

std::vector<uint8_t> HashedAddressBytes(const std::vector<uint8_t>& address, const std::string& machineIdFile,
                                        const std::string& keyFile) {
  if (address.empty()) return {};
  // The label goes in front of the address, which keeps this message distinct from the one
  // ApplicationMachineId hashes with the same key.
  std::vector<uint8_t> message(kHardwareAddressLabel, kHardwareAddressLabel + sizeof kHardwareAddressLabel);
  message.insert(message.end(), address.begin(), address.end());
  std::vector<uint8_t> digest = MachineKeyedHash(machineIdFile, keyFile, message.data(), message.size());
  if (digest.size() < 6) return {};
  digest.resize(6);
  // Clears the multicast bit and sets the locally administered one: 0x3D becomes 0x3C, then 0x3E.
  // The other six bits of the hash are kept.
  digest[0] = uint8_t((digest[0] & 0xFC) | 0x02);
  return digest;
}

uint64_t HashedMacAddress(int index, const std::string& machineIdFile, const std::string& keyFile) {
  if (index < 0) return 0;
  const auto all = EthernetAddresses();
  if (static_cast<size_t>(index) >= all.size()) return 0;
  uint64_t v = 0;
  // Without a key the hash is empty, the loop does not run and 0 is returned, just as for an index
  // out of range.
  for (uint8_t b : HashedAddressBytes(all[static_cast<size_t>(index)], machineIdFile, keyFile)) v = (v << 8) | b;
  return v;
}

ENetworkKind NetworkKind(const std::string& netRoot) {
  DIR* d = opendir(netRoot.c_str());
  if (!d) return eNetworkUnknown;
  std::vector<std::string> names;
  while (dirent* e = readdir(d))
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  closedir(d);
  bool wired = false, wireless = false, cellular = false;
  for (const std::string& name : names) {
    const std::string dir = netRoot + "/" + name + "/";
    // The flags file holds hexadecimal text such as "0x1003"; base 16 accepts the prefix.
    const long long flags = std::strtoll(ReadLine(dir + "flags").value_or("0").c_str(), nullptr, 16);
    const std::string state = ReadLine(dir + "operstate").value_or("");
    if ((flags & IFF_LOOPBACK) || ReadNumber(dir + "type").value_or(0) == ARPHRD_LOOPBACK) continue;
    // Some drivers leave operstate at "unknown" while working, so the administrative flag and the
    // carrier together decide for them.
    const bool up = state == "up" ||
                    (state == "unknown" && (flags & IFF_UP) && ReadNumber(dir + "carrier").value_or(0) == 1);
    if (!up) continue;
    struct stat st;
    bool isCellular = false;
    {
      std::ifstream uevent(dir + "uevent");
      for (std::string line; std::getline(uevent, line);) isCellular = isCellular || line == "DEVTYPE=wwan";
    }
    // The wireless test comes before the cellular one, and whatever matches neither counts as
    // wired, including virtual interfaces that are up.
    if (stat((dir + "wireless").c_str(), &st) == 0 || stat((dir + "phy80211").c_str(), &st) == 0)
      wireless = true;
    else if (isCellular)
      cellular = true;
    else
      wired = true;
  }
  // The flags are gathered over all interfaces first, so this fixed preference decides and not the
  // folder order.
  return wired ? eNetworkWired : wireless ? eNetworkWireless : cellular ? eNetworkCellular : eNetworkNone;
}

std::string LocaleIdentifier() {
  const char* value = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = getenv(name);
    // A variable set to an empty string counts as unset and the next one is tried.
    if (v && *v) {
      value = v;
      break;
    }
  }
  if (!value) return "C";
  std::string id(value);
  // "en_US.UTF-8" becomes "en_US" and "C.UTF-8" becomes "C". Without either mark the whole text is
  // kept; if nothing remains, "C" is used.
  id = id.substr(0, id.find_first_of(".@"));
  return id.empty() ? std::string("C") : id;
}

std::string PreferredLanguage() {
  std::string first;
  if (const char* list = getenv("LANGUAGE"); list && *list) {
    first = list;
    // "de_DE.UTF-8:en" becomes "de_DE.UTF-8", then "de_DE", and the last line of the function
    // leaves "de". An empty first entry falls back to the locale.
    first = first.substr(0, first.find(':'));
    first = first.substr(0, first.find_first_of(".@"));
  }
  if (first.empty()) first = LocaleIdentifier();
  return first.substr(0, first.find('_'));
}

}  // namespace velmora::sysinfo
