/*
 * Turns a requested name into a newly created file in a given folder. The value is first cut down
 * to a base name, then candidates derived from it are tried until one can be created. Opening the
 * file is itself the test for a free name, so no separate existence check can go stale in between.
 */
#include "Engine/Media/Sources/SimpleStreamingDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>

namespace velmora {

namespace {
constexpr int kMostNames = 1000;

// Leading blanks, an optional minus, digits; 0 without digits (clamped to 32 bits).
int64_t LeadingNumber(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  bool negative = false;
  if (i < s.size() && s[i] == '-') {
    negative = true;
    ++i;
  }
  int64_t n = 0;
  // Clamping at each digit keeps n * 10 + 9 well within 64 bits however many digits follow.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) n = std::min<int64_t>(n * 10 + (s[i] - '0'), INT32_MAX);
  return negative ? -n : n;
}
}  // namespace

std::string VelmoraDumpBaseName(const std::string& value) {
  std::string name = value;
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  const size_t colon = name.rfind(':');
  if (colon != std::string::npos) name.erase(0, colon + 1);
  // Pairs go one at a time from the left: "a....b" ends as "ab", while "a...b" keeps one dot as
  // "a.b".
  for (size_t at; (at = name.find("..")) != std::string::npos;) name.erase(at, 2);
  return name.empty() ? "dump" : name;
}

std::string VelmoraNextDumpName(const std::string& name) {
  const size_t u = name.find('_');
  // Searching from the underscore skips earlier dots, so a.b_3.ts becomes a.b_4.ts.
  const size_t d = u == std::string::npos ? std::string::npos : name.find('.', u);
  if (d != std::string::npos) {
    const int64_t n = LeadingNumber(name.substr(u + 1, d - u - 1));
    if (n >= 0) return name.substr(0, u + 1) + std::to_string(n + 1) + name.substr(d);
  }
  const size_t dot = name.find('.', u == std::string::npos ? 0 : u);
  if (dot == std::string::npos) return name + "_1.dmp";
  return name.substr(0, dot) + "_1" + name.substr(dot);
}

int VelmoraCreateDumpFile(const std::string& folder, const std::string& value) {
  if (folder.empty()) return -1;
  std::string name = VelmoraDumpBaseName(value);
  for (int i = 0; i < kMostNames; ++i, name = VelmoraNextDumpName(name)) {
    const std::string path = folder + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The caller owns the descriptor and has to close it.
    if (fd >= 0) return fd;
    // Only a taken name justifies another candidate; other errors, such as a missing folder, end
    // the search at once.
    if (errno != EEXIST) return -1;
  }
  return -1;
}

}  // namespace velmora
