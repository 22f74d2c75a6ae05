// Shared by the disk location tests: a started services object whose per-file store lives
// in a scratch folder, a scratch tree to build files, folders and links in, a helper that
// records its calls and hands out a thumbnail generator of the test's choice, and small
// readers of locations and enumerators.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/ContentLocationFS/ContentLocationFS.h"
#include "Engine/Plugins/ContentLocationFS/ContentLocationLocalSearch.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {

inline VUString U(const std::string& s) { return UStrFromUtf8(s.c_str()); }
inline std::string S(IUString* s) { return s ? U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

// The helper with a thumbnail generator (null: none).
class GeneratorHelper : public FakeLocationHelper {
 public:
  VVelmoraObject generator;
  VVelmoraObject GetDefaultThumbGenerator() override { return generator; }
};

// Every location an enumerator gives, in order.
inline std::vector<VVelmoraContentLocation> All(IVelmoraEnumerator* e) {
  std::vector<VVelmoraContentLocation> out;
  while (e && e->Next()) out.push_back(VVelmoraContentLocation::Query(e->GetCurrent()));
  return out;
}

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_DATA_HOME", m_scratch.file("data").c_str(), 1);
    setenv("XDG_CACHE_HOME", m_scratch.file("cache").c_str(), 1);
    m_services.emplace();
    helper = Var<GeneratorHelper>(VelmoraNew<GeneratorHelper>());
    root = m_scratch.file("tree");
    std::filesystem::create_directories(root);
  }
  void TearDown() override {
    helper.Release();
    m_services.reset();
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CACHE_HOME");
  }
  // A file (with its folders) below the tree.
  std::string File(const std::string& rel, const std::string& bytes = "x") {
    const std::string path = root + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return path;
  }
  std::string Folder(const std::string& rel) {
    const std::string path = root + "/" + rel;
    std::filesystem::create_directories(path);
    return path;
  }
  void Link(const std::string& target, const std::string& rel) {
    ASSERT_EQ(symlink(target.c_str(), (root + "/" + rel).c_str()), 0) << rel;
  }
  Var<CContentLocationFS> Location(const std::string& path, bool folder = false) {
    return Var<CContentLocationFS>(VelmoraNew<CContentLocationFS>(U(path), folder, helper.get(), eIconFolder, nullptr));
  }

  ScratchDir m_scratch;
  std::optional<ScopedServices> m_services;
  Var<GeneratorHelper> helper;
  std::string root;
};

}  // namespace velmora::test
