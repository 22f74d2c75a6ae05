// Every Matroska fixture the splitter opens sends the same frames (bytes, times, flags,
// order), before and after a seek, whatever the source: bytes in memory, a source of
// short reads, the engine's file reader, and that reader behind the document cache.
#include <gtest/gtest.h>

#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SplitterReadKit.h"

namespace {

using namespace velmora::test;

TEST(MatroskaReadPath, EverySourceGivesTheSameFrames) {
  ScopedServices services;
  int opened = 0;
  for (const auto& entry : std::filesystem::directory_iterator(mkvtest::FixtureDir())) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".mkv" && entry.path().extension() != ".webm") continue;
    const std::string bytes = ReadFileBytes(entry.path().string());
    const TempFile file(bytes, ".mkv");
    const std::vector<SentSample> expected =
        RecordPushSplitter<CMatroskaSplitter>(SourceOfKind(ReadKind::kMemory, bytes, file).get());
    if (expected.empty()) continue;  // refused files are the open tests' business
    ++opened;
    for (ReadKind kind : {ReadKind::kShortReads, ReadKind::kFileReader, ReadKind::kEngineChain}) {
      const std::vector<SentSample> got =
          RecordPushSplitter<CMatroskaSplitter>(SourceOfKind(kind, bytes, file).get());
      EXPECT_EQ(got, expected) << name << " over " << ReadKindName(kind);
    }
  }
  EXPECT_GE(opened, 10);
}

}  // namespace
