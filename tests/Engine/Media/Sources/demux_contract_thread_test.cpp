// The concurrency contract on the scripted plug-in: seeks and queries arrive while the
// reader is inside ProcessSample, and samples are sent without the plug-in's lock held.
#include <gtest/gtest.h>

#include "Engine/Media/Sources/SourceFacets.h"
#include "tests/support/SourceKit.h"
#include "tests/support/SplitterKit.h"

namespace velmora::test {
namespace {

class DemuxThreadTest : public RegistryTest {};

TEST_F(DemuxThreadTest, SeeksDuringProcessSample) {
  PluginSettings p;
  p.facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek};
  Var<FakePushSplitter> s(VelmoraNew<FakePushSplitter>(p));
  s->AddStream();
  for (int i = 0; i < 500; ++i) s->script.push_back({0, 0, "packet", int64_t(i), 0});
  Var<FakeGrabber> grabber(VelmoraNew<FakeGrabber>());
  VVelmoraMediaStream out = VVelmoraMediaStream::Query(s->streams[0].Object());
  ASSERT_EQ(grabber->AddStream(out), 0);
  const int reads = ReadWhileSeeking([&] { s->ProcessSample(nullptr); },
                                     [&](int i) {
                                       VelmoraSetTimePosition(s.Object(), i, 0);
                                       VelmoraGetBinPosition(s.Object());
                                     });
  EXPECT_GT(reads, 0);
  EXPECT_EQ(grabber->Connections()[0].dest->Samples().size(), size_t(std::min(reads, 500)));
}

}  // namespace
}  // namespace velmora::test
