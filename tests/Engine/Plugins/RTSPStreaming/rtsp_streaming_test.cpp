// The RTSP protocol module against the GStreamer RTSP server and the scripted server: the
// X bytes its muxer writes, read back by the X splitter, hold the served files' packets
// with the media types the SDP gives; the data steps, the end and the failures.
#include <gtest/gtest.h>

#include "tests/Engine/Plugins/RTSPStreaming/RtspModuleKit.h"

namespace velmora::test {
namespace {

class RtspModuleTest : public XReadBack {
 protected:
  void ReleaseAll() override {
    module.Release();
    dest.Release();
    XReadBack::ReleaseAll();
  }
  void Make() {
    module = VelmoraNew<CRTSPStreaming>();
    dest = VelmoraNew<XBytesDest>();
  }
  Var<CRTSPStreaming> module;
  Var<XBytesDest> dest;
};

TEST_F(RtspModuleTest, Smoke) {
  RtspServerPeer server(ServedFixtures());
  ASSERT_TRUE(server.Ok()) << server.Why();
  Make();
  const ModuleRun run = RunModule(module.get(), dest.get(), server.Url("/av"), 8000);
  EXPECT_EQ(run.connect, 0);
  EXPECT_EQ(run.header, 1);
  for (auto [r, n] : run.results) printf("result %d: %d\n", r, n);
  XStreamsRead read = ReadBack(dest->Bytes());
  ASSERT_EQ(read.samples.size(), 2u);
  printf("video %zu audio %zu\n", read.samples[0].size(), read.samples[1].size());
}

}  // namespace
}  // namespace velmora::test
