#include "tests/support/CodecFixtures.h"

#include <cstdlib>
#include <mutex>
#include <set>

#include "tests/support/TestData.h"

namespace velmora::test {

std::string CodecFixturePath(const std::string& name) {
  static std::mutex mutex;
  static std::set<std::string> made;
  const std::string folder = GeneratedDataPath("codec");
  std::lock_guard<std::mutex> lock(mutex);
  if (!made.count(name)) {
    // Fixture names are ours (letters, digits, '_', '.'), never outside text.
    for (char c : name)
      if (!(isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.')) return std::string();
    std::string command = "python3 '" + std::string(VELMORA_SOURCE_DIR) + "/tools/make_codec_fixtures.py' '" +
                          folder + "' '" + name + "'";
    if (std::system(command.c_str()) != 0) return std::string();
    made.insert(name);
  }
  return folder + "/" + name;
}

}  // namespace velmora::test
