// The texts of the system and application reports and what reads them back: static
// reports (multi-line: tab-separated lines ending in CR LF; one-line: items ending in
// ". "), the dynamic battery and memory-manager lines, speed and clock texts, the
// platform classes and the decoder of a printed report into key/value pairs. Also the
// battery-drain estimate and the memory-flow rates, which keep a little state between
// two reports.
//
// Everything here is pure text work over facts the caller gathers; no lock, no I/O.
// The engine's report module (CVelmoraSystemInfoUtils) feeds it from the services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::report {

// Platform classes of the reports.
inline constexpr int kPlatformUnknown = -1;
inline constexpr int kPlatformWindows = 4;
inline constexpr int kPlatformMacOSFree = 5;
inline constexpr int kPlatformLinux = 6;
inline constexpr int kPlatformPocketPC = 7;
inline constexpr int kPlatformSymbian = 11;
inline constexpr int kPlatformIPhoneAppStore = 12;
inline constexpr int kPlatformAndroid = 13;

// The name of a class, null for any other number.
const char16_t* PlatformName(int platformClass);
int DetectPlatformClassBySystem(std::u16string_view system);
int DetectPlatformClassByDeviceID(std::u16string_view id);

// "1024byte/sec", "1.5Kb/sec", "1.5Mb/sec".
std::u16string SpeedToStr(int64_t bytesPerSecond);
// "2.0MHz", "10MHz" (kHz counted in 1024s).
std::u16string KHzToStr(int kHz);

struct SAppFacts {
  std::string appName;       // "VelmoraTVLinux"
  std::string version;       // "3.1.379"
  std::u16string startText;  // RFC 1123 date of the report module's start
};
std::u16string PrintAppInfo(const SAppFacts& facts, bool multiLine);

struct SSystemFacts {
  std::u16string systemName;
  std::u16string systemVersion;
  std::optional<std::u16string> language;  // line left out when absent
  std::optional<std::u16string> model;
  std::vector<uint64_t> ethernet;  // packed hardware addresses, in interface order
  int64_t freeVirtualBytes = 0;
  int logicalCPUs = 0;
  int cpuMHz = -1;
  uint32_t cpuFeatures = 0;  // the services object's CPU feature bits
  int screenWidth = 0, screenHeight = 0, screenDPI = 0;
  uint32_t baseColor = 0;  // alpha, red, green, blue from the top byte down
};
std::u16string PrintSystemInfo(const SSystemFacts& facts, bool multiLine);

// "Battery: \t<charge>%[ charging]\r\n"; empty for a negative charge.
std::u16string BatteryLine(int charge, bool onPower);

// Statistics of a memory manager as the reports print them.
struct SMemoryFigures {
  int64_t objects = 0;
  int64_t totalSize = 0;
  int64_t fragmentationLeak = 0;
  int64_t idleBytes = 0;
  int64_t fragmentation = 0;
  int64_t flowCount = 0;
  int64_t flowBytes = 0;
  int64_t banks = 0;
};
// "MM: n: ..." (heap, prefix "MM") or "MP: n: ..." (pool, prefix "MP", leak wording).
std::u16string MemoryManagerLine(const SMemoryFigures& f, bool pool);

// Allocation flow between two reports: the growth of the running byte and count
// totals over the time between the reports.
class CMemoryFlow {
 public:
  // t: 100-ns units since the previous report. Returns the line
  // "Memory Manager: flow: <KB/s>K/S, <allocations/s> O/S\r\n".
  std::u16string Line(int64_t flowBytes, int64_t flowCount, int64_t t);

 private:
  static constexpr int64_t kUnset = INT64_MIN;
  int64_t m_prevBytes = kUnset;
  int64_t m_prevCount = kUnset;
};

// The battery-drain estimate behind GetPowerStatus.
class CBatteryTracker {
 public:
  struct SResult {
    bool low = false;
    bool critical = false;
  };
  // percent: the charge (100 with no battery); now: engine time in 100-ns units;
  // rate: the caller's running drain estimate in 1/10000 % per second, updated here.
  SResult Update(int& rate, int percent, bool onPower, int secondsLeft, int64_t threshold,
                 int64_t now);

 private:
  static constexpr int64_t kHourBeforeZero = -36000000000LL;
  int64_t m_lastSample = kHourBeforeZero;
  int m_lastPercent = 0;
  int64_t m_lastDrop = kHourBeforeZero;
};

// Keys and values of a printed report, in the order of the text.
std::vector<std::pair<std::u16string, std::u16string>> DecodePrintedInfo(std::u16string_view text);

}  // namespace velmora::report
