// The xttp client as the streaming manager's protocol module, end to end over loopback:
// a live channel from the xttp test server through the streaming buffer and the X
// splitter into recording destinations (every packet as the file's manifest lists it),
// over TCP and over "xttpo" with no reliable-UDP peer (TCP after the fallback); and a seek
// by the server, whose first packet carries the time of the server's SEGMENTSEEK.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>

#include "tests/Engine/Media/Sources/StreamingFixture.h"
#include "tests/Engine/Media/Sources/XttpFixture.h"

namespace velmora::test {
namespace {

// How long a step of these tests may take at most: a bound for a hang, never a pace (each
// wait ends as soon as what it waits for happened).
constexpr int kEventMs = 60000;

class XttpManagerTest : public StreamingTest {
 protected:
  void SetUp() override {
    StreamingTest::SetUp();
    registry->ResetRow(GID_IVelmoraSimpleStreaming);  // the application's: the xttp client first
  }
  // Steps the worker until it exits (the stream ended) or the time is up.
  int PlayOn(int ms, const std::function<bool()>& until = nullptr) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    int r = eSimpleThreadAgain;
    while (std::chrono::steady_clock::now() < end) {
      r = Step();
      if (r == eSimpleThreadExit || (until && until())) break;
    }
    return r;
  }
  // The recording destination of each stream number, in STREAMTYPE order.
  std::map<int, Var<FakeDest>> DestsByStream(const XttpFile& file) {
    std::map<int, Var<FakeDest>> out;
    std::vector<int> numbers;
    for (const XttpUnit& u : file.units)
      if (u.kind == "streamtype" || u.kind == "streamtype2") numbers.push_back(u.stream);
    const auto connections = grabber->Connections();
    for (size_t i = 0; i < connections.size() && i < numbers.size(); ++i) out[numbers[i]] = connections[i].dest;
    return out;
  }

  ScratchDir dir;
};

TEST_F(XttpManagerTest, ALiveChannelPlaysEndToEndOverTcpAndAfterTheUdpFallback) {
  const XttpFile file = MakeXttpFile(dir, "live", "--packets 300 --streams 3 --seed 21 --no-extras");
  for (const std::string scheme : {"xttp", "xttpo"}) {
    SCOPED_TRACE(scheme);
    XttpServer server(dir, file.path, {"--live"});
    grabber = VelmoraNew<FakeGrabber>();
    manager = VelmoraNew<CSimpleStreamingManager>();
    manager->SetMediaGrabber(grabber);
    manager->SetCallback(owner);
    {
      // The reliable-UDP attempt times out on the engine clock: let it run meanwhile.
      std::atomic<bool> opened{false};
      std::thread clock([&] {
        while (!opened) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          Now() += 1000000;
        }
      });
      const int r = manager->Open(UText(server.Url(scheme)));
      opened = true;
      clock.join();
      ASSERT_EQ(r, 0);
    }
    Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module =
        Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(manager->GetCurrentStreaming().Object());
    ASSERT_TRUE(module);
    EXPECT_STREQ(module->GetModuleName(), "XStreaming");
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    EXPECT_EQ(PlayOn(kEventMs), eSimpleThreadExit) << "the stream ends with the server's close";

    EXPECT_TRUE(WaitFor([&] { return grabber->Connections().size() == 3; }, kEventMs));
    const auto dests = DestsByStream(file);
    ASSERT_EQ(dests.size(), 3u);
    for (const auto& [number, sink] : dests) {
      ASSERT_TRUE(sink);
      const auto& dest = sink;
      EXPECT_TRUE(WaitFor([&] { return dest->Order().find('E') != std::string::npos; }, kEventMs)) << number;
    }
    std::map<int, size_t> seen;
    for (const XttpUnit& u : file.Of("packet")) {
      const auto at = dests.find(u.stream);
      if (at == dests.end()) continue;  // a stream without a type: dropped
      const std::vector<RecordedSample> samples = at->second->Samples();
      const size_t i = seen[u.stream]++;
      ASSERT_LT(i, samples.size()) << "stream " << u.stream << " packet " << i;
      EXPECT_EQ(samples[i].time, u.time < 0 ? 0 : u.time) << "stream " << u.stream << " packet " << i;
      EXPECT_TRUE(samples[i].bytes == file.SampleBytes(u))
          << "stream " << u.stream << " packet " << i;
    }
    for (const auto& [number, dest] : dests) {
      // Then the end: the empty flush sample.
      const std::vector<RecordedSample> samples = dest->Samples();
      EXPECT_EQ(samples.size(), seen[number] + 1) << number;
      if (samples.empty()) continue;
      EXPECT_EQ(samples.back().size, 0);
      EXPECT_TRUE(samples.back().flags & kSampleFlush);
    }
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u) << "one GET, over TCP";
    EXPECT_TRUE(requests[0].second.find("X-Type2: supported") != std::string::npos);
    manager->SetPlayState(ePlayStateStopped);
    grabber->Clear();  // its connections hold the splitter's streams, which hold it
  }
}

TEST_F(XttpManagerTest, AServerSeekRestartsAtTheSegmentSeekTime) {
  const XttpFile file = MakeXttpFile(dir, "seek", "--packets 600 --streams 2 --seed 22 --no-extras");
  XttpServer server(dir, file.path, {"--live", "--seeking", "--hold-open", "--rate", "200000"});
  ASSERT_EQ(manager->Open(UText(server.Url())), 0);
  EXPECT_EQ(manager->GetTimeSeekCapability(), 1);
  ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  // Some packets first.
  PlayOn(kEventMs, [&] {
    const auto c = grabber->Connections();
    return c.size() == 2 && c[0].dest && c[0].dest->Samples().size() >= 5;
  });
  ASSERT_EQ(grabber->Connections().size(), 2u);

  // The server's seek point: its last key packet at or before the time.
  const std::vector<XttpUnit> packets = file.Of("packet");
  const int64_t target = packets[packets.size() * 3 / 4].time;
  ASSERT_GT(target, 0);
  XttpUnit point;
  point.time = -1;
  for (const XttpUnit& u : packets) {
    if (u.time < 0 || !(u.flags & kSampleKeyFrame) || u.time / 10000 > target / 10000) continue;
    if (point.time < 0 || u.time / 10000 > point.time / 10000 ||
        (u.time / 10000 == point.time / 10000 && u.offset > point.offset))
      point = u;
  }
  ASSERT_GE(point.time, 0) << "the file has a key packet before the target";

  const auto dests = DestsByStream(file);
  ASSERT_TRUE(dests.count(point.stream));
  const Var<FakeDest> dest = dests.at(point.stream);
  // A segment begins with the destination's NewSegment ('N' in its order of calls). The
  // file's own packets carry discontinuities too, so the new segment's first sample is the
  // one after that call, not the last one marked. Its index, or npos before it came.
  auto segments = [&] {
    const std::string order = dest->Order();
    return size_t(std::count(order.begin(), order.end(), 'N'));
  };
  auto firstOfSegment = [&](size_t n) {
    size_t begun = 0, sample = 0;
    for (const char c : dest->Order()) {
      if (c == 'N') ++begun;
      if (c != 'S') continue;
      if (begun == n) return sample;
      ++sample;
    }
    return std::string::npos;
  };
  const size_t segmentsBefore = segments();
  ASSERT_EQ(manager->SetTimePosition(target, 0), 0);
  PlayOn(kEventMs, [&] { return firstOfSegment(segmentsBefore + 1) != std::string::npos; });
  const auto controls = server.AwaitRequests(2, kEventMs);
  ASSERT_EQ(controls.size(), 2u);
  EXPECT_EQ(controls[1].second, "GET /X-Command-Seek/" + std::to_string(target / 10000) +
                                    "/d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  // On the seek point's stream, the first packet of the new segment is the seek point, at
  // its own time (the SEGMENTSEEK's), and it carries the discontinuity. (A packet the
  // splitter was handing over when the segment began may come before the segment's call.)
  const size_t index = firstOfSegment(segmentsBefore + 1);
  ASSERT_NE(index, std::string::npos) << "no sample of the new segment; calls: " << dest->Order();
  const auto samples = dest->Samples();
  ASSERT_LT(index, samples.size());
  EXPECT_EQ(samples[index].time, point.time);
  EXPECT_TRUE(samples[index].bytes == file.SampleBytes(point));
  EXPECT_TRUE(samples[index].flags & kSampleDiscontinuity);
  EXPECT_EQ(segments(), segmentsBefore + 1) << "one seek, one new segment";
  manager->SetPlayState(ePlayStateStopped);
}

}  // namespace
}  // namespace velmora::test
