/*
 * Turns plain facts into UTF-16 report text and reads such text back into key/value pairs. The
 * printers build a string piece by piece: ASCII goes through Add, formatted numbers through AddF,
 * and UTF-16 facts are appended as they are. The application and system reports have a multi-line
 * and a one-line form that differ only in labels and separators. CMemoryFlow and CBatteryTracker
 * compare a call with the one before, so one object must get its samples in time order.
 * DecodePrintedInfo relies on the "Key: value" shape the printers produce.
 */
#include "Engine/Core/SystemReportText.h"

#include <cinttypes>
#include <cstdio>

namespace velmora::report {

namespace {

// Widens byte by byte without decoding UTF-8, so a byte above 0x7F would not come out as the
// character it belongs to.
void Add(std::u16string& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

// printf into ASCII, then widened.
template <class... A>
void AddF(std::u16string& out, const char* format, A... args) {
  char buf[160];
  int n = std::snprintf(buf, sizeof(buf), format, args...);
  if (n < 0) return;
  // snprintf returns the length the full text would have had, so a longer text is cut to the 159
  // characters that fit.
  if (n >= static_cast<int>(sizeof(buf))) n = sizeof(buf) - 1;
  Add(out, std::string_view(buf, static_cast<size_t>(n)));
}

// The reports print 32-bit values; wider figures wrap as they would in a 32-bit int.
int I32(int64_t v) { return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::u16string LowerAscii(std::u16string_view s) {
  std::u16string out(s);
  for (auto& c : out) c = Lower(c);
  return out;
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool IsKeyChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9');
}

struct SFeature {
  uint32_t bit;
  const char* name;
};
// The order here is the order of printing, not of the bits. Each name brings its own leading
// space, so PrintSystemInfo appends them without separators.
const SFeature kFeatures[] = {{0x1, " MMX"},      {0x2, " MMX2"},    {0x4, " SSE"},     {0x8, " SSE2"},
                              {0x40, " SSE3"},    {0x80, " SSE4.1"}, {0x100, " SSE4.2"}, {0x200, " SSE4A"},
                              {0x400, " SSE5"},   {0x10, " 3DNOW"},  {0x20, " 3DNOW2"},  {0x2000, " WMMX"},
                              {0x1000, " XSCALE"}, {0x800, " DSP"},  {0x4000, " V6"},    {0x8000, " V7"},
                              {0x10000, " VFPv3"}, {0x20000, " NEON"}};

}  // namespace

const char16_t* PlatformName(int platformClass) {
  switch (platformClass) {
    case 4: return u"Windows";
    case 5: return u"MacOSFree";
    case 6: return u"Linux";
    case 7: return u"PocketPC";
    case 11: return u"Symbian";
    case 12: return u"iPhoneAppStore";
    case 13: return u"Android";
    case 15: return u"WAP";
    case 16: return u"iPhoneFree";
    case 17: return u"MacOSAppStore";
    default: return nullptr;
  }
}

int DetectPlatformClassBySystem(std::u16string_view system) {
  const std::u16string s = LowerAscii(system);
  const struct {
    const char16_t* prefix;
    int platformClass;
  } table[] = {{u"windows", kPlatformWindows}, {u"pocket", kPlatformPocketPC},
               {u"iphone", kPlatformIPhoneAppStore}, {u"mac", kPlatformMacOSFree},
               {u"symbian", kPlatformSymbian}, {u"android", kPlatformAndroid},
               {u"linux", kPlatformLinux}};
  for (const auto& row : table)
    if (StartsWith(s, row.prefix)) return row.platformClass;
  return kPlatformUnknown;
}

// The "winpc-" and "ppc-" prefixes are tested before the lengths, so a 40-character id starting
// with "winpc-" is still Windows.
int DetectPlatformClassByDeviceID(std::u16string_view id) {
  const std::u16string s = LowerAscii(id);
  if (StartsWith(s, u"winpc-")) return kPlatformWindows;
  if (StartsWith(s, u"ppc-")) return kPlatformPocketPC;
  if (s.size() == 40) return kPlatformIPhoneAppStore;
  // The size test comes first and keeps the four indexes in range.
  if (s.size() == 36 && s[8] == u'-' && s[13] == u'-' && s[18] == u'-' && s[23] == u'-')
    return kPlatformMacOSFree;
  if (s.size() == 15) return kPlatformSymbian;
  if (s.size() == 16) return kPlatformAndroid;
  if (StartsWith(s, u"and-")) return kPlatformAndroid;
  return kPlatformUnknown;
}

std::u16string SpeedToStr(int64_t n) {
  std::u16string out;
  // Both limits are inclusive: 1024 stays in bytes and 1048576 prints as "1024.0Kb/sec". The
  // decimal is cut, not rounded: 2040 leaves 1016, and 1016 * 10 / 1024 is 9, so "1.9Kb/sec".
  if (n <= 1024)
    AddF(out, "%" PRId64 "byte/sec", n);
  else if (n <= 1048576)
    AddF(out, "%" PRId64 ".%" PRId64 "Kb/sec", n / 1024, ((n % 1024) * 10) / 1024);
  else
    AddF(out, "%" PRId64 ".%" PRId64 "Mb/sec", n / 1048576, (((n / 1024) % 1024) * 10) / 1024);
  return out;
}

std::u16string KHzToStr(int kHz) {
  std::u16string out;
  AddF(out, "%d", kHz / 1024);
  // 10239 is the last value below 10 * 1024, so only figures under 10 get a decimal: 1536 gives
  // "1.5MHz".
  if (kHz <= 10239) AddF(out, ".%d", ((kHz % 1024) * 10) / 1024);
  Add(out, "MHz");
  return out;
}

std::u16string PrintAppInfo(const SAppFacts& f, bool multiLine) {
  std::u16string out;
  Add(out, multiLine ? "Application: \t" : "Application: ");
  Add(out, f.appName);
  Add(out, multiLine ? "\r\nVersion: \t" : ". Version: ");
  Add(out, f.version);
  Add(out, multiLine ? "\r\nStarted: \t" : ". Started: ");
  out += f.startText;
  Add(out, multiLine ? "\r\n" : ". ");
  return out;
}

// An absent language or model drops its line, while a present but empty one still prints its
// label. The address list ends at its first zero entry, even if others follow.
std::u16string PrintSystemInfo(const SSystemFacts& f, bool multi) {
  std::u16string out;
  Add(out, multi ? "System:\t\t" : "System: ");
  out += f.systemName;
  out += u' ';
  out += f.systemVersion;
  Add(out, multi ? "\r\n" : ". ");
  if (f.language) {
    Add(out, multi ? "Lang:\t\t" : "Lang: ");
    out += *f.language;
    Add(out, multi ? "\r\n" : ". ");
  }
  if (f.model) {
    Add(out, multi ? "Model:\t\t" : "Model: ");
    out += *f.model;
    Add(out, multi ? "\r\n" : ". ");
  }
  // Addresses in their twelve digits: a leading zero is part of the address.
  for (size_t i = 0; i < f.ethernet.size() && f.ethernet[i] != 0; ++i)
    AddF(out, multi ? "Ethernet%d:\t%012" PRIx64 "\r\n" : "Ethernet%d: %012" PRIx64 ". ", static_cast<int>(i),
         f.ethernet[i]);
  AddF(out, multi ? "Start-RAM:\t %d MB\r\n" : "Start-RAM: %d MB. ", I32(f.freeVirtualBytes / 1048576));
  AddF(out, multi ? "CPUInfo:\t%dx %d MHz (" : "CPUInfo: %dx %d MHz (", f.logicalCPUs, f.cpuMHz);
  for (const auto& feature : kFeatures)
    if (f.cpuFeatures & feature.bit) Add(out, feature.name);
  Add(out, multi ? " )\r\n" : " ). ");
  if (f.screenWidth > 0 && f.screenHeight > 0)
    AddF(out, multi ? "Screen: \t%dx%d DPI:%d\r\n" : "Screen: %dx%d DPI:%d. ", f.screenWidth,
         f.screenHeight, f.screenDPI);
  // A zero top byte means there is no colour to print. 0xFF102030 prints as 0x10, 0x20, 0x30.
  if ((f.baseColor >> 24) != 0)
    AddF(out, multi ? "BaseColor: \t0x%x, 0x%x, 0x%x\r\n" : "BaseColor: 0x%x, 0x%x, 0x%x. ",
         (f.baseColor >> 16) & 0xFF, (f.baseColor >> 8) & 0xFF, f.baseColor & 0xFF);
  return out;
}

std::u16string BatteryLine(int charge, bool onPower) {
  std::u16string out;
  if (charge < 0) return out;
  AddF(out, "Battery: \t%d%%%s\r\n", charge, onPower ? " charging" : "");
  return out;
}

std::u16string MemoryManagerLine(const SMemoryFigures& f, bool pool) {
  const int64_t used = f.totalSize - f.fragmentationLeak;
  // The leak is measured against the size without it: a total of 1000 with a leak of 200 gives 200
  // * 100 / 800 = 25%. The test avoids a division by zero.
  const int64_t leakPercent = used > 0 ? f.fragmentationLeak * 100 / used : 0;
  std::u16string out;
  // Both formats are fed the same nine int arguments, so their conversions must stay equal in
  // number, order and type.
  AddF(out,
       pool ? "MP: n: %d, data: %dK(%dK), leak: %d(%dK)(%d%%), flow:%dT(%dK), banks: %d\r\n"
            : "MM: n: %d, data: %dK(%dK), fragments: %d(%dK)(%d%%), flow:%dT(%dK), banks: %d\r\n",
       I32(f.objects), I32((f.totalSize - f.fragmentationLeak - f.idleBytes) / 1024),
       I32(f.totalSize / 1024), I32(f.fragmentation), I32(f.fragmentationLeak / 1024), I32(leakPercent),
       I32(f.flowCount / 1000), I32(f.flowBytes / 1024), I32(f.banks));
  return out;
}

std::u16string CMemoryFlow::Line(int64_t flowBytes, int64_t flowCount, int64_t t) {
  // The first call has nothing to compare with, so it takes the current totals as the previous
  // ones and reports zero flow.
  if (m_prevBytes == kUnset) m_prevBytes = flowBytes;
  if (m_prevCount == kUnset) m_prevCount = flowCount;
  int64_t bytes = flowBytes - m_prevBytes;
  int64_t count = flowCount - m_prevCount;
  m_prevBytes = flowBytes;
  m_prevCount = flowCount;
  // Wide intermediates: growth x 1000 must not overflow.
  const __int128 t1024 = static_cast<__int128>(t) * 1024;
  // Yields KB per second. For one second t is 10000000, the divisor is 1024000, and a growth of
  // 2097152 bytes gives 2048. The test on t1024 keeps the divisor at 1 or more.
  if (t1024 >= 10000 && bytes > 0) bytes = static_cast<int64_t>(static_cast<__int128>(bytes) * 1000 / (t1024 / 10000));
  // t / 10000 is milliseconds: 500 allocations in two seconds give 500 * 1000 / 2000 = 250.
  if (t >= 10000 && count > 0) count = static_cast<int64_t>(static_cast<__int128>(count) * 1000 / (t / 10000));
  std::u16string out;
  AddF(out, "Memory Manager: flow: %dK/S, %d O/S\r\n", I32(bytes), I32(count));
  return out;
}

CBatteryTracker::SResult CBatteryTracker::Update(int& rate, int percent, bool onPower, int secondsLeft,
                                                 int64_t threshold, int64_t now) {
  const int64_t kUnitsPerSecond = 10000000;
  // Charging, a risen percentage or more than 20 seconds without a sample breaks the discharge
  // run, so timing starts afresh. The initial m_lastSample, an hour before zero, makes a first
  // call at time zero or later land here too.
  if (onPower || percent > m_lastPercent || (now - m_lastSample) / kUnitsPerSecond > 20) {
    m_lastDrop = -1;
  } else if (percent < m_lastPercent) {
    const int64_t seconds = (now - m_lastDrop) / kUnitsPerSecond;
    // The first drop of a run only sets the start time, since m_lastDrop is still -1. A rate needs
    // a second drop at least a second later.
    if (m_lastDrop > 0 && seconds >= 1) {
      const int64_t d = static_cast<int64_t>(m_lastPercent - percent) * 10000 / seconds;
      if (rate <= 0) rate = static_cast<int>(d);
      // The old rate weighs two thirds: a drop of 1% in 20 seconds gives d = 500, which moves a
      // rate of 200 to 300. A rate just seeded with d stays d.
      rate = static_cast<int>((d + 2 * static_cast<int64_t>(rate)) / 3);
    }
    m_lastDrop = now;
  }
  m_lastSample = now;
  m_lastPercent = percent;
  SResult r;
  // A zero or negative threshold or secondsLeft never counts as critical.
  r.critical = threshold > 0 && secondsLeft > 0 && secondsLeft < threshold;
  r.low = percent < 11;
  return r;
}

std::vector<std::pair<std::u16string, std::u16string>> DecodePrintedInfo(std::u16string_view input) {
  std::vector<std::pair<std::u16string, std::u16string>> out;
  // This also keeps the indexes n0 - 3 and n0 - 6 below in range.
  if (input.size() <= 6) return out;
  std::u16string text(input);
  const size_t n0 = text.size();
  // Matches bare text ending in a locale, such as "Foo en_US". The inserted labels make it decode
  // as System "Android" and Other "Foo en_US".
  if (text[n0 - 3] == u'_' && text[n0 - 6] == u' ' && text.find(u':') == std::u16string::npos &&
      text.find(u'.') == std::u16string::npos)
    text.insert(0, u"System: Android. Other: ");

  struct SKey {
    size_t begin, end, value;
  };
  std::vector<SKey> keys;
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    while (i < n && IsBlank(text[i])) ++i;
    const size_t begin = i;
    while (i < n && (IsKeyChar(text[i]) ||
                     (text[i] == u' ' && i >= begin + 3 && text.compare(i - 3, 3, u"CPU") == 0)))
      ++i;
    const size_t end = i;
    // The blank after the colon is required, so "DPI:96" or a clock time stays part of the value
    // before it.
    if (end > begin && end + 1 < n && text[end] == u':' && IsBlank(text[end + 1]))
      keys.push_back({begin, end, end + 1});
    // Steps over the character that ended the run, so the scan advances even where no key
    // character was found.
    i = end + 1;
  }
  for (size_t k = 0; k < keys.size(); ++k) {
    // A value runs up to the next key. Trimming then takes blanks and dots off its end only, so
    // "3.1.379. " becomes "3.1.379".
    const size_t stop = k + 1 < keys.size() ? keys[k + 1].begin : n;
    size_t b = keys[k].value, e = stop;
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && (IsBlank(text[e - 1]) || text[e - 1] == u'.')) --e;
    // Repeated keys and empty values are kept as pairs of their own.
    out.emplace_back(text.substr(keys[k].begin, keys[k].end - keys[k].begin), text.substr(b, e - b));
  }
  return out;
}

}  // namespace velmora::report
