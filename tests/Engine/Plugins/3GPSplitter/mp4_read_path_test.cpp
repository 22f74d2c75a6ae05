// The splitter reads through one buffered reader: every MP4/3GP/QuickTime fixture sends
// the same samples (bytes, times, flags, order), before and after a seek, whatever the
// source: bytes in memory, a source of short reads, the engine's file reader, and that
// reader behind the document cache. A sequential demux of a local file costs a handful
// of reads of the source, not one per sample.
#include <gtest/gtest.h>

#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SplitterReadKit.h"
#include "tests/support/TestData.h"

namespace {

using namespace velmora::test;

TEST(Mp4ReadPath, EverySourceGivesTheSameSamples) {
  ScopedServices services;
  const std::vector<std::string> fixtures = {
      "mp4_avc_aac.mp4",         "mp4_mp4v_aac.mp4",         "mp4_avc_mp3.mp4",         "mov_avc_twos.mov",
      "mov_mp4v_sowt.mov",       "3gp_avc_aac_text.3gp",     "mp4_mp4v_mp3.mp4",        "3gp_h263_aac.3gp",
      "mp4_avc_aac_faststart.mp4", "duet_aac.m4a",           "h264_main_bf.mp4",        "mp4_avc_aac_co64.mp4",
      "mp4_avc_aac_nostss.mp4",  "mp4_avc_aac_cmov.mp4",     "mp4_avc_aac_v1.mp4",      "mp4_avc_aac_size0.mp4",
      "mp4_avc_aac_size1.mp4",   "mp4_avc_aac_cutchunk.mp4", "av_flash_beep.mp4",       "e2e_avc_aac.mp4"};
  ASSERT_TRUE(PrepareCodecFixtures(fixtures));
  for (const std::string& name : fixtures) {
    const std::string bytes = ReadFileBytes(CodecFixturePath(name));
    ASSERT_FALSE(bytes.empty()) << name;
    const TempFile file(bytes, ".mp4");
    const std::vector<SentSample> expected =
        RecordPushSplitter<C3GPSplitter>(SourceOfKind(ReadKind::kMemory, bytes, file).get());
    ASSERT_GT(expected.size(), 2u) << name;
    for (ReadKind kind : {ReadKind::kShortReads, ReadKind::kFileReader, ReadKind::kEngineChain}) {
      const std::vector<SentSample> got = RecordPushSplitter<C3GPSplitter>(SourceOfKind(kind, bytes, file).get());
      EXPECT_EQ(got, expected) << name << " over " << ReadKindName(kind);
    }
  }
}

TEST(Mp4ReadPath, ReadsTheSourceInLargeBlocks) {
  ScopedServices services;
  ASSERT_TRUE(PrepareCodecFixtures({"e2e_avc_aac.mp4"}));
  const std::string bytes = ReadFileBytes(CodecFixturePath("e2e_avc_aac.mp4"));
  Var<ChunkedSource> source(VelmoraNew<ChunkedSource>(bytes, 1 << 30));
  Var<C3GPSplitter> splitter(VelmoraNew<C3GPSplitter>());
  ASSERT_EQ(splitter->SetSourceStream(source.get()), 0);
  std::vector<SentSample> record;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  std::vector<Var<SentLog>> logs;
  for (int i = 0; i < streams->Count(); ++i) {
    logs.emplace_back(VelmoraNew<SentLog>(&record, i));
    streams->TGetIndexed(i)->SetDestMedia(logs.back().get());
  }
  const int readsAtOpen = source->reads;
  while (splitter->ProcessSample(nullptr) >= 0) {
  }
  ASSERT_GT(record.size(), 100u);
  EXPECT_LE(source->reads - readsAtOpen, int(bytes.size() / (32 << 10)) + 8) << record.size() << " samples";
}

}  // namespace
