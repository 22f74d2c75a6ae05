// An X file by URL through the application's own modules: the splitter manager opens it
// (a local file, a member of a zip archive, nginx over plain and seekable HTTP), the
// push-splitter manager finds the X splitter first, and every stream's samples reach the
// next stage as xgen's manifest says; a seek before playing starts at an index point.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "tests/Engine/Media/Sources/SplitterManagerFixture.h"
#include "tests/Engine/Plugins/VelmoraXSplitter/XSplitterKit.h"
#include "tests/support/NginxServer.h"

namespace velmora::test {
namespace {

class XSplitterManagersTest : public SplitterManagerTest {
 protected:
  // Opens the URL, plays it to the end; the samples of each connection (the end-of-data
  // flush left out), in stream order.
  std::vector<std::vector<XSample>> PlayURL(const std::string& url, int64_t seekTo = -1) {
    if (grabber) grabber->Clear();  // a connection and its stage hold each other
    manager = VelmoraNew<CMediaSplitterManager>();
    grabber = VelmoraNew<FakeGrabber>();
    owner = VelmoraNew<RecordingReceiver>();
    manager->SetMediaGrabber(grabber);
    manager->SetCallback(owner);
    std::vector<std::vector<XSample>> out;
    EXPECT_EQ(manager->Open(UText(url)), 0) << url;
    VModule module = VModule::Query(
        VVelmoraSimpleSplitterManager::Query(manager->GetCurrentSplitter().Object())->GetCurrentSimpleSplitter().Object());
    EXPECT_TRUE(module && std::string(module->GetModuleName()) == "VelmoraXSplitter");
    if (seekTo >= 0) {
      EXPECT_EQ(manager->SetTimePosition(seekTo, 0), 0);
    }
    EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    EXPECT_TRUE(WaitFor([&] {
      for (auto& e : owner->Events())
        if (e.id == GID_IVelmoraMediaEvent_PlaybackFinished) return true;
      return false;
    })) << url;
    for (const auto& c : grabber->Connections()) {
      std::vector<XSample> samples;
      for (const XSample& s : Received(c.dest.get()))
        if (!(s.flags & kSampleFlush)) samples.push_back(s);
      out.push_back(samples);
    }
    manager->SetPlayState(ePlayStateStopped);
    return out;
  }
  using VModule = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>;
};

TEST_F(XSplitterManagersTest, AnXFileByURLFromEverySource) {
  NginxServer nginx;
  const XGenerated& g =
      XGenFromPlan(RandomXPlan(5, kXFlagCompressed | kXFlagType2, {"compact", "packetex", "packet"}, 400, 0, true));
  const auto want = ExpectedXSamples(g);
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("b.x"), g.bytes));
  const std::string zipped = RunCommand("cd '" + dir.path() +
                                        "' && /usr/bin/python3 -c \"import zipfile; "
                                        "z = zipfile.ZipFile('a.zip', 'w', zipfile.ZIP_DEFLATED); "
                                        "z.write('b.x'); z.close()\" 2>&1");
  ASSERT_EQ(zipped, "");
  std::vector<std::string> urls = {dir.file("b.x"), dir.file("a.zip") + "::b.x"};
  if (nginx.ok()) {
    nginx.Put("b.x", g.bytes);
    const std::string host = "127.0.0.1:" + std::to_string(nginx.port());
    urls.push_back("http://" + host + "/b.x");
    urls.push_back("httpt://" + host + "/b.x");
  } else {
    ADD_FAILURE() << "no nginx: " << nginx.problem();
  }
  for (const std::string& url : urls) {
    SCOPED_TRACE(url);
    const auto got = PlayURL(url);
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (const auto& [number, samples] : want) ExpectSameSamples(got[i++], samples, "stream " + std::to_string(number));
  }
}

TEST_F(XSplitterManagersTest, ASeekBeforePlayingStartsAtTheIndexPoint) {
  const XGenerated& g = XGenFromPlan(RandomXPlan(6, 0, {"packetex", "packet"}, 300, 1000, false));
  int64_t point = -1, target = 0;
  for (const XUnitText& u : g.manifest)
    if (u.kind == "index" && u.entries.size() > 1 && point < 0) {
      std::istringstream words(u.entries[1]);
      int64_t offset, ms;
      words >> offset >> ms;
      point = ms * 10000;
      target = point + 5000;  // half a millisecond past it
    }
  ASSERT_GT(point, 0);
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("s.x"), g.bytes));
  const auto got = PlayURL(dir.file("s.x"), target);
  int64_t first = INT64_MAX;
  for (const auto& samples : got) {
    ASSERT_FALSE(samples.empty());
    EXPECT_TRUE(samples[0].flags & kSampleDiscontinuity);
    for (const XSample& s : samples)
      if (!(s.flags & kSampleNoTime)) first = std::min(first, s.time);
  }
  EXPECT_EQ(first, point) << "nothing before the seek point";
}

}  // namespace
}  // namespace velmora::test
