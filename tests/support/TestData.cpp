/*
 * Maps names to paths below the source and build folders compiled in as macros, moves whole files
 * in and out of strings, and makes scratch folders that live as long as their object. The path
 * functions only join text, so a missing file shows up first when it is read.
 */
#include "tests/support/TestData.h"

#include "tests/support/VelmoraTestPaths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace velmora::test {

std::string SourceTreePath(const std::string& rel) { return std::string(VELMORA_SOURCE_DIR) + "/" + rel; }
std::string BuildTreePath(const std::string& rel) { return std::string(VELMORA_BINARY_DIR) + "/" + rel; }
std::string SourceDataPath(const std::string& name) { return SourceTreePath("tests/data/" + name); }
std::string GeneratedDataPath(const std::string& name) { return BuildTreePath("testdata/" + name); }

// A file that cannot be opened gives "", the same as an empty one, so callers that must tell them
// apart check for themselves.
std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Binary mode keeps the bytes unchanged.
bool WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(out);
}

ScratchDir::ScratchDir() {
  // mkdtemp replaces the six X's in place, so it needs a writable string, and tmpl then holds the
  // real folder name.
  std::string tmpl = (std::filesystem::temp_directory_path() / "velmora-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace velmora::test
