// The Matroska splitter read by one thread while another seeks and asks for the position
// and the duration: every operation keeps to the splitter's lock (ThreadSanitizer), and
// every sample that arrives is a whole frame of the file.
#include <gtest/gtest.h>

#include <set>

#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"
#include "tests/support/MediaKit.h"
#include "tests/support/SplitterKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

class MatroskaSplitterThreads : public ServicesTest {};

TEST_F(MatroskaSplitterThreads, SeeksWhileReading) {
  const std::string bytes = mkvtest::Fixture("ffmpeg.mkv");
  ASSERT_FALSE(bytes.empty());
  // The frames of the file by their hash, read once beforehand.
  std::set<uint32_t> frames;
  {
    Var<CMatroskaSplitter> reference(VelmoraNew<CMatroskaSplitter>());
    ASSERT_EQ(reference->SetSourceStream(MakeKitObject<MemorySource>(bytes)), 0);
    Var<FakeDest> all(VelmoraNew<FakeDest>());
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = reference->GetStreams();
    for (int i = 0; i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(all);
    while (reference->ProcessSample(nullptr) == 0) {
    }
    for (const RecordedSample& s : all->Samples())
      if (s.size > 0) frames.insert(s.hash);
  }
  ASSERT_GT(frames.size(), 100u);

  Var<CMatroskaSplitter> splitter(VelmoraNew<CMatroskaSplitter>());
  ASSERT_EQ(splitter->SetSourceStream(MakeKitObject<MemorySource>(bytes)), 0);
  Var<FakeDest> dest(VelmoraNew<FakeDest>());
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  for (int i = 0; i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(dest);
  const int reads = ReadWhileSeeking([&] { splitter->ProcessSample(nullptr); },
                                     [&](int i) {
                                       splitter->SetTimePosition(int64_t(i % 30) * 1000000, i % 2 ? -1 : 0);
                                       splitter->GetTimePosition();
                                       splitter->GetTimeDuration();
                                     });
  EXPECT_GT(reads, 0);
  size_t data = 0;
  for (const RecordedSample& s : dest->Samples()) {
    if (s.size == 0) continue;
    ++data;
    EXPECT_EQ(frames.count(s.hash), 1u) << "a sample that is no frame of the file";
  }
  EXPECT_GT(data, 0u);
}

}  // namespace
