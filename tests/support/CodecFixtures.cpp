#include "tests/support/CodecFixtures.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "tests/support/TestData.h"

namespace velmora::test {

namespace {

std::mutex g_mutex;
std::set<std::string> g_made;

// The fixtures the script's last runs found current, when every file they depend on is
// still as the stamp describes it (path, size, modification time); empty otherwise.
std::set<std::string> CurrentByStamp(const std::string& dir) {
  std::ifstream in(dir + "/.stamp");
  std::set<std::string> names;
  bool depends = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind, path;
    fields >> kind >> path;
    if (kind == "fixture") {
      names.insert(path);
    } else if (kind == "depends") {
      long long size = -1, mtime = -1;
      fields >> size >> mtime;
      struct stat st;
      if (stat(path.c_str(), &st) != 0 || st.st_size != size ||
          (long long)st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec != mtime)
        return {};
      depends = true;
    }
  }
  return depends ? names : std::set<std::string>();
}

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
  // Current already (another test process of this build asked for them): no Python.
  const std::string dir = GeneratedDataPath("codec");
  const std::set<std::string> current = CurrentByStamp(dir);
  bool all = true;
  for (const std::string& name : wanted) all = all && current.count(name) && access((dir + "/" + name).c_str(), R_OK) == 0;
  if (all) {
    g_made.insert(wanted.begin(), wanted.end());
    return true;
  }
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
