// The tests' cache of outside tools' output: the SHA-256 its keys are made of, and that
// a command runs once per content of the files it reads, again when they change, and
// that a failing command is never kept.
#include "tests/support/ToolOutputCache.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

TEST(ToolOutputCache, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(Sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(Sha256Hex(std::string(1000000, 'a')), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

TEST(ToolOutputCache, RunsOncePerContentAndNeverKeepsAFailure) {
  ScratchDir dir;
  setenv("VELMORA_FIXTURE_CACHE", dir.file("cache").c_str(), 1);
  const std::string input = dir.file("in.txt"), runs = dir.file("runs");
  ASSERT_TRUE(WriteFileBytes(input, "first"));
  // Counts its runs beside printing the file.
  const std::string command = "sh -c 'echo x >> \"" + runs + "\"; cat \"" + input + "\"'";
  EXPECT_EQ(CachedCommandOutput(command, {input}), "first");
  EXPECT_EQ(CachedCommandOutput(command, {input}), "first");
  EXPECT_EQ(ReadFileBytes(runs), "x\n");
  ASSERT_TRUE(WriteFileBytes(input, "second"));
  EXPECT_EQ(CachedCommandOutput(command, {input}), "second");
  EXPECT_EQ(ReadFileBytes(runs), "x\nx\n");

  const std::string failing = "sh -c 'echo x >> \"" + runs + "\"; cat \"" + input + "\"; exit 3'";
  EXPECT_EQ(CachedCommandOutput(failing, {input}), "second");
  EXPECT_EQ(CachedCommandOutput(failing, {input}), "second");
  EXPECT_EQ(ReadFileBytes(runs), "x\nx\nx\nx\n");
}

// Test processes starting together on an empty cache want the same outputs at once: the
// command runs once and every caller gets its output.
TEST(ToolOutputCache, CallersAtTheSameTimeRunTheCommandOnce) {
  ScratchDir dir;
  setenv("VELMORA_FIXTURE_CACHE", dir.file("cache").c_str(), 1);
  const std::string input = dir.file("in.txt"), runs = dir.file("runs");
  ASSERT_TRUE(WriteFileBytes(input, "together"));
  const std::string command = "sh -c 'echo x >> \"" + runs + "\"; sleep 0.3; cat \"" + input + "\"'";
  std::vector<std::string> outputs(4);
  std::vector<std::thread> callers;
  for (std::string& out : outputs) callers.emplace_back([&] { out = CachedCommandOutput(command, {input}); });
  for (std::thread& t : callers) t.join();
  for (const std::string& out : outputs) EXPECT_EQ(out, "together");
  EXPECT_EQ(ReadFileBytes(runs), "x\n");
}

}  // namespace
}  // namespace velmora::test
