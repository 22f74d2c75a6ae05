// Where tests find their inputs: committed fixtures under tests/data, generated
// ones (made by tools/ scripts) under the build folder, and a fresh scratch folder.
#pragma once

#include <string>

namespace velmora::test {
std::string SourceDataPath(const std::string& name);     // tests/data/<name>
std::string GeneratedDataPath(const std::string& name);  // <build>/testdata/<name>
// <top of the repository>/<rel> and <build folder>/<rel> (tools/..., tests/...).
std::string SourceTreePath(const std::string& rel);
std::string BuildTreePath(const std::string& rel);
// The whole content of a file ("" when it cannot be read).
std::string ReadFileBytes(const std::string& path);
// Writes the bytes as the whole file (created or emptied); false when it cannot.
bool WriteFileBytes(const std::string& path, const std::string& bytes);
// A new empty folder under the system temporary folder, removed by the caller's
// ScratchDir destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
 private:
  std::string path_;
};
}  // namespace velmora::test
