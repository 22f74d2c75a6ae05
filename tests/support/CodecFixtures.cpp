#include "tests/support/CodecFixtures.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include "tests/support/TestData.h"

namespace velmora::test {

namespace {

std::mutex g_mutex;
std::set<std::string> g_made;

// Runs the script for the names not made yet in this process (g_mutex held).
bool MakeLocked(const std::vector<std::string>& names) {
  std::string list;
  std::vector<std::string> wanted;
  for (const std::string& name : names) {
    if (g_made.count(name)) continue;
    // Fixture names are ours (letters, digits, '_', '.'), never outside text.
    for (char c : name)
      if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return false;
    list += " '" + name + "'";
    wanted.push_back(name);
  }
  if (wanted.empty()) return true;
  std::string command = "python3 '" + SourceTreePath("tools/make_codec_fixtures.py") + "' '" +
                        GeneratedDataPath("codec") + "'" + list;
  if (std::system(command.c_str()) != 0) return false;
  g_made.insert(wanted.begin(), wanted.end());
  return true;
}

}  // namespace

std::string CodecFixturePath(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!MakeLocked({name})) return std::string();
  return GeneratedDataPath("codec") + "/" + name;
}

bool PrepareCodecFixtures(const std::vector<std::string>& names) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return MakeLocked(names);
}

}  // namespace velmora::test
