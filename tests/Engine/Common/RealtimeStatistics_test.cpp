#include "Engine/Common/RealtimeStatistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/FakeClock.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TableRows.h"

namespace {

using ClockTest = velmora::test::FakeClockTest;

struct Figures {
  int fps = -1, bps = -1, share = -1, mean = -1;
};

Figures Read(const CRealtimeStatistics& s, bool limit) {
  Figures f;
  fixpoint<8> fps, share;
  s.GetStatistics(&fps, &f.bps, &share, limit, &f.mean);
  f.fps = fps.raw;
  f.share = share.raw;
  return f;
}

CRealtimeStatistics Offline(int64_t interval = 40000000) {
  CRealtimeStatistics s;
  s.SetRealtime(false);
  s.SetTimeInterval(interval);
  return s;
}

TEST(RealtimeStatistics, FreshAndSingleBlock) {
  CRealtimeStatistics s = Offline();
  Figures f = Read(s, true);
  EXPECT_EQ(f.fps, 0);
  EXPECT_EQ(f.bps, 0);
  EXPECT_FALSE(s.IsStatistics());
  s.PutBlock(1000, false, kVelmoraNoTime);  // no time yet: ignored
  EXPECT_EQ(s.GetCount(), 0);
  s.PutBlock(1000, true, 123456);
  f = Read(s, false);
  EXPECT_EQ(f.fps, 0);  // span 0
  EXPECT_EQ(f.bps, 0);
  EXPECT_EQ(f.share, 256);
  EXPECT_EQ(f.mean, 8000);
  s.PutBlock(500, false, kVelmoraNoTime);  // takes the previous block's time
  EXPECT_EQ(s.GetCount(), 2);
  EXPECT_FALSE(s.IsStatistics());
}

TEST(RealtimeStatistics, RegularStream) {
  CRealtimeStatistics s = Offline();
  for (int i = 0; i < 25; ++i) s.PutBlock(1000, false, int64_t(i) * 400000);
  EXPECT_EQ(Read(s, true).fps, 0);  // 960 ms: below a quarter of the interval
  EXPECT_EQ(Read(s, true).bps, 0);
  EXPECT_EQ(Read(s, false).fps, 6666);
  for (int i = 25; i < 50; ++i) s.PutBlock(1000, false, int64_t(i) * 400000);
  const Figures f = Read(s, true);
  EXPECT_EQ(f.fps, 6530);  // 25.5 per second
  EXPECT_EQ(f.bps, 204081);
  EXPECT_TRUE(s.CheckBitPS(204081));
  EXPECT_FALSE(s.CheckBitPS(204082));
  EXPECT_TRUE(s.CheckFPS(fixpoint<8>(25 * 256)));
  EXPECT_FALSE(s.CheckFPS(fixpoint<8>(26 * 256)));

  // Without the minimum limit a short window gives rates too.
  CRealtimeStatistics t = Offline();
  t.DisableMinLimit(true);
  for (int i = 0; i < 25; ++i) t.PutBlock(1000, false, int64_t(i) * 400000);
  EXPECT_EQ(Read(t, true).fps, 6666);
}

TEST(RealtimeStatistics, WindowOfFourIntervalsOrMoreGivesNothingWithLimit) {
  CRealtimeStatistics s = Offline(10000000);
  // Five blocks far apart: the window keeps more than 5 samples before it trims, so
  // with only 5 held nothing is removed and the span grows past 4 intervals.
  for (int i = 0; i < 5; ++i) s.PutBlock(100, false, int64_t(i) * 20000000);
  EXPECT_EQ(Read(s, true).bps, 0);
  EXPECT_GT(Read(s, false).bps, 0);
}

// Every block of several synthetic streams, against the Python model's figures.
TEST(RealtimeStatistics, AgreesWithPythonModel) {
  std::map<std::string, std::unique_ptr<CRealtimeStatistics>> streams;
  int rows = 0;
  for (const std::string& line : velmora::test::ReadTableRows("numeric/realtime_statistics.txt")) {
    std::istringstream is(line);
    std::string name;
    long long interval, time, size, flag, fps, bps, share, mean, fpsN, bpsN;
    is >> name >> interval >> time >> size >> flag >> fps >> bps >> share >> mean >> fpsN >> bpsN;
    ASSERT_TRUE(is) << line;
    auto& s = streams[name];
    if (!s) {
      s = std::make_unique<CRealtimeStatistics>();
      s->SetRealtime(false);
      s->SetTimeInterval(interval);
    }
    s->PutBlock(int(size), flag != 0, time);
    const Figures f = Read(*s, true), n = Read(*s, false);
    ASSERT_EQ(f.fps, fps) << line;
    ASSERT_EQ(f.bps, bps) << line;
    ASSERT_EQ(f.share, share) << line;
    ASSERT_EQ(f.mean, mean) << line;
    ASSERT_EQ(n.fps, fpsN) << line;
    ASSERT_EQ(n.bps, bpsN) << line;
    ++rows;
  }
  EXPECT_GT(rows, 1000);
  EXPECT_EQ(streams.size(), 4u);
}

TEST(RealtimeStatistics, RingGrowsInOrderWhenWrapped) {
  // A 2 s window of blocks every 100 ms trims as it goes, so the ring wraps; a burst of
  // blocks at one time then forces it to grow while wrapped.
  CRealtimeStatistics s = Offline(20000000);
  int64_t t = 0;
  for (int i = 0; i < 60; ++i, t += 1000000) s.PutBlock(i, false, t);
  const int capacity = s.GetCapacity();
  EXPECT_EQ(capacity, 25);
  for (int i = 0; i < 100; ++i) s.PutBlock(1000 + i, false, t);
  EXPECT_GT(s.GetCapacity(), capacity);
  // The oldest samples go first when time moves on: the ring kept its order.
  const int before = s.GetCount();
  s.PutBlock(0, false, t + 30000000);  // far ahead: trims down to the 5 newest
  EXPECT_EQ(s.GetCount(), 5);
  EXPECT_LT(s.GetCount(), before);
  int mean = 0;
  s.GetStatistics(nullptr, nullptr, nullptr, false, &mean);
  // Held: the last four of the burst (1096..1099) and the 0 just added.
  EXPECT_EQ(mean, (1096 + 1097 + 1098 + 1099 + 0) * 8 / 5);
}

TEST(RealtimeStatistics, AtMostFiftyThousandSamples) {
  CRealtimeStatistics s = Offline();
  for (int i = 0; i < 60000; ++i) s.PutBlock(1, i >= 10000, int64_t(i));  // all within one interval
  EXPECT_EQ(s.GetCount(), CRealtimeStatistics::kMaxSamples);
  EXPECT_EQ(Read(s, false).share, 256);  // the 10,000 unflagged ones went first
  s.Clear();
  EXPECT_EQ(s.GetCount(), 0);
  EXPECT_EQ(Read(s, false).bps, 0);
}

TEST_F(ClockTest, RealtimeUsesTheEngineClock) {
  CRealtimeStatistics s;
  for (int i = 0; i < 50; ++i) {
    s.PutBlock(1000, false, 42);  // the given time is ignored
    Now() += 400000;
  }
  Now() -= 400000;
  EXPECT_EQ(Read(s, true).bps, 204081);
  Now() += 20000000;  // two seconds of silence: the window end follows the clock
  EXPECT_LT(Read(s, true).bps, 204081);
}

TEST_F(ClockTest, Jitter) {
  CRealtimeStatisticsJitter j;
  EXPECT_EQ(j.GetJitter(), 0);
  for (int i = 0; i < 10; ++i) {
    j.PutTime(int64_t(i) * 400000 + 77);
    Now() += 400000;
  }
  EXPECT_EQ(j.GetJitter(), 0);  // all at one offset
  j.PutTime(10 * 400000 + 77 + 3000);  // arrives 3000 units early relative to the rest
  EXPECT_EQ(j.GetJitter(), 3000);
  Now() += 100000000;  // everything ages out but the newest
  j.PutTime(0);
  EXPECT_EQ(j.GetJitter(), 0);
}

std::u16string Str(const VUString& s) { return std::u16string(s.Text(), size_t(s.Length())); }

class StatisticsTextTest : public velmora::test::ServicesTest {};

TEST_F(StatisticsTextTest, StatisticsLine) {
  CRealtimeStatistics s = Offline();
  EXPECT_EQ(Str(s.GetStatistics()), u"");  // no bitrate yet: no text
  for (int i = 0; i < 50; ++i) s.PutBlock(1000, false, int64_t(i) * 400000);
  EXPECT_EQ(Str(s.GetStatistics()), u"fps: 25.5 kbps: 199");

  // 25 frames per second at 1200 kbit/s once the window has filled (100 frames in 4 s).
  CRealtimeStatistics t = Offline();
  for (int i = 0; i < 150; ++i) t.PutBlock(1200 * 1024 / 8 / 25, false, int64_t(i) * 400000);
  EXPECT_EQ(Str(t.GetStatistics()), u"fps: 25.0 kbps: 1200");

  struct { int bytesPerFrame; const char16_t* rate; int unit; } units[] = {
      {25, u"5000", 1},          // 5,000 bit/s
      {51, u"10200", 1},         // at most 10,239 stays in bit/s
      {52, u"10", 1024},         // 10,400
      {100000, u"19", 1048576},  // 20,000,000 bit/s
  };
  for (auto u : units) {
    CRealtimeStatistics w = Offline();
    for (int i = 0; i < 150; ++i) w.PutBlock(u.bytesPerFrame, false, int64_t(i) * 400000);
    CHeapBuf fps, rate;
    int unit = 0;
    w.GetStatistics(fps, rate, unit, true);
    EXPECT_EQ(Str(rate.ToString()), u.rate) << u.bytesPerFrame;
    EXPECT_EQ(unit, u.unit) << u.bytesPerFrame;
    EXPECT_EQ(Str(fps.ToString()), u"25.0");
  }
  CRealtimeStatistics m = Offline();
  for (int i = 0; i < 150; ++i) m.PutBlock(100000, false, int64_t(i) * 400000);
  CHeapBuf line;
  line.AddFormat(u"[");
  m.GetStatistics(line, true);
  EXPECT_EQ(Str(line.ToString()), u"[fps: 25.0 mbps: 19");
}

TEST_F(StatisticsTextTest, EncoderComments) {
  SEncoderStatistics e;  // 320x240, 25 fps, 300 kbit/s, set 0, normal
  const int percent = int(SEncoderStatistics::DefaultQuality(320, 240, 25, 300, 0) * 100);
  CHeapBuf expected;
  expected.AddFormat(u"Quality: %d%% Bitrates: need(300), all(0), 60(0), 4(0), 0.5(0) Mode: normal", percent);
  EXPECT_EQ(Str(e.GetComments()), Str(expected.ToString()));
  SEncoderStatistics strong(320, 240, 25, 300, 0, SEncoderStatistics::kStrong), soft(320, 240, 25, 300, 0, 7);
  EXPECT_NE(Str(strong.GetComments()).find(u"Mode: strong"), std::u16string::npos);
  EXPECT_NE(Str(soft.GetComments()).find(u"Mode: soft"), std::u16string::npos);
}

TEST(EncoderStatistics, DefaultQualityAgreesWithPython) {
  int rows = 0;
  for (const std::string& line : velmora::test::ReadTableRows("numeric/default_quality.txt")) {
    std::istringstream is(line);
    int w, h, fps, kbps, set;
    double q;
    is >> w >> h >> fps >> kbps >> set >> q;
    ASSERT_TRUE(is) << line;
    ASSERT_NEAR(SEncoderStatistics::DefaultQuality(w, h, fps, kbps, set), q, 1e-9) << line;
    ++rows;
  }
  EXPECT_GT(rows, 500);
}

TEST(EncoderStatistics, QualityFollowsTheBitrate) {
  // At the target rate the quality stays near its default; at double the rate it falls;
  // at half it rises.
  auto run = [](int bytesPerFrame) {
    SEncoderStatistics e(640, 480, 25, 1000, 0, SEncoderStatistics::kNormal);
    for (int i = 0; i < 500; ++i) e.UpdateStatistics(int64_t(i) * 400000, bytesPerFrame);
    return e;
  };
  const double initial = SEncoderStatistics(640, 480, 25, 1000, 0, 1).GetQuality();
  const SEncoderStatistics atTarget = run(1000 * 1024 / 8 / 25);
  const SEncoderStatistics twice = run(2 * 1000 * 1024 / 8 / 25);
  const SEncoderStatistics half = run(1000 * 1024 / 8 / 25 / 2);
  EXPECT_NEAR(atTarget.GetQuality(), initial, 0.05);
  EXPECT_LT(twice.GetQuality(), initial * 0.6);
  EXPECT_GT(half.GetQuality(), initial);
  EXPECT_NEAR(atTarget.GetCurrBitrate(), 1024000, 1024000 * 0.02);
  EXPECT_GE(twice.GetQuality(), 0.01);
  EXPECT_LE(half.GetQuality(), 1.0);

  SEncoderStatistics copy = twice;  // copies the parameters and starts afresh
  EXPECT_DOUBLE_EQ(copy.GetQuality(), initial);
  EXPECT_EQ(copy.GetTargetKbps(), 1000);
  copy.RTSetBitrate(2500000);
  EXPECT_EQ(copy.GetTargetKbps(), 2500);
}

TEST(EncoderStatistics, CountQuality) {
  SEncoderStatistics e(320, 240, 25, 100, 0, 1);
  const double current = e.GetQuality();
  EXPECT_DOUBLE_EQ(e.CountQuality(0, 0.5), current);
  EXPECT_DOUBLE_EQ(e.CountQuality(1000, 0), current);
  EXPECT_DOUBLE_EQ(e.CountQuality(204800, 0.8), 0.2);               // k = 2: q / 4
  EXPECT_DOUBLE_EQ(e.CountQuality(25600, 0.4), 0.8);                // k = 1/4: q / 0.5
  EXPECT_DOUBLE_EQ(e.CountQuality(1024000, 0.5), 0.01);             // at least 0.01
}

}  // namespace
