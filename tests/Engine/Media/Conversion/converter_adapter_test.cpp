// The converter adapter: whole blocks out, the rest carried with the time moved back,
// pass-through when the converter is hollow, flushes forwarded, and the failures.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "Engine/API/VelmoraText.h"
#include "Engine/Media/Conversion/VelmoraSimpleAudioConverterAdapter.h"
#include "tests/support/MediaKit.h"
#include "tests/support/PCMKit.h"

namespace velmora::test {
namespace {

// The i >> 8 term keeps the pattern from repeating every 256 bytes: byte 0 is seed, byte 256 is
// seed + 1. Output taken from a wrong offset, even one of exactly 256, then differs from what is
// expected.
std::vector<uint8_t> Ramp(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(seed + i * 7 + (i >> 8));
  return v;
}

std::string Text(IUString* s) { return s ? U16ToUtf8ForPrint(std::u16string_view(s->m_pText, s->m_iLength)) : "(null)"; }

class AdapterTest : public ServicesTest {
 protected:
  // An adapter around a fake converter of 16-bit stereo at 44.1 kHz, connected to a
  // recording destination, after NewSegment.
  void Build(int alignment, int outFrameBytes = 4) {
    conv = VelmoraNew<FakeBlockConverter>(alignment, 4, outFrameBytes);
    conv->outputType = PCMType(44100, 16, outFrameBytes / 2);
    adapter = VelmoraNew<CVelmoraSimpleAudioConverterAdapter>();
    dest = VelmoraNew<FakeDest>();
    // The converter goes in first, because SetMediaType returns -1 without one. SetDestMedia then
    // announces the converter's output type, so dest->types holds one entry when Build returns.
    ASSERT_EQ(adapter->SetConverter(conv), 0);
    ASSERT_EQ(adapter->SetMediaType(WaveType(WaveFormat(1, 2, 44100, 16))), 0);
    ASSERT_EQ(adapter->SetDestMedia(dest), 0);
    ASSERT_EQ(adapter->NewSegment(), 0);
  }
  // The objects are released before the base class shuts down; left to the member destructors,
  // they would go only after ServicesTest::TearDown.
  void TearDown() override {
    adapter.Release();
    conv.Release();
    dest.Release();
    ServicesTest::TearDown();
  }
  int Send(std::vector<uint8_t>& bytes, int64_t time, uint32_t flags = kSampleKeyFrame) {
    return adapter->SendSample(bytes.data(), int(bytes.size()), time, flags);
  }

  Var<FakeBlockConverter> conv;
  Var<CVelmoraSimpleAudioConverterAdapter> adapter;
  Var<FakeDest> dest;
};

TEST_F(AdapterTest, CutsWholeBlocksAndCarriesTheRestWithItsTime) {
  Build(512);  // F = 512 frames, B = 2048 bytes
  std::vector<uint8_t> a = Ramp(3000, 1), b = Ramp(3000, 2);
  ASSERT_EQ(Send(a, 1000000), 0);
  ASSERT_EQ(dest->samples.size(), 1u);
  EXPECT_EQ(dest->samples[0].bytes, conv->Expected({a.begin(), a.begin() + 2048}));
  EXPECT_EQ(dest->samples[0].time, 1000000);
  EXPECT_EQ(dest->samples[0].flags, kSampleKeyFrame);
  EXPECT_EQ(adapter->GetCarriedBytes(), 952);

  // The next sample completes the carried block; its time goes back by 952 bytes
  // (238 frames at 44.1 kHz, 5.397 ms).
  ASSERT_EQ(Send(b, 2000000), 0);
  ASSERT_EQ(dest->samples.size(), 2u);
  // The second block is the 952 carried bytes plus the first 1096 of b, 2048 in all, which leaves
  // 3000 - 1096 = 1904 to carry.
  std::vector<uint8_t> joined(a.begin() + 2048, a.end());
  joined.insert(joined.end(), b.begin(), b.begin() + 1096);
  EXPECT_EQ(dest->samples[1].bytes, conv->Expected(joined));
  // Times are in units of 100 ns and a byte lasts 907/16 of one: 952 * 907 / 16 is 53966 after
  // truncation, so the block is stamped 1946034.
  EXPECT_EQ(dest->samples[1].time, 2000000 - 952 * 907 / 16);
  EXPECT_EQ(adapter->GetCarriedBytes(), 1904);
  for (const auto& call : conv->Calls()) EXPECT_EQ(call.frames, 512);
}

TEST_F(AdapterTest, AnyCutOfTheStreamGivesTheSameOutput) {
  // Alignment 3 makes F = 18 frames (B = 72 bytes); the converter doubles each frame.
  Build(3, 8);
  std::mt19937 rng(7);
  std::vector<uint8_t> all;
  std::vector<uint8_t> out;
  int carried = 0;
  for (int i = 0; i < 200; ++i) {
    // Sizes run from 1 to 400 bytes, so cuts fall inside frames, some samples are too short to
    // finish a 72-byte block and others finish several. The fixed seed repeats the same cuts on
    // each run.
    std::vector<uint8_t> s = Ramp(1 + rng() % 400, uint8_t(i));
    const int64_t t = 100000 * int64_t(i);
    const size_t before = dest->samples.size();
    ASSERT_EQ(Send(s, t), 0);
    all.insert(all.end(), s.begin(), s.end());
    // Only the last recorded sample is gathered, so a Send may produce at most one; a second would
    // be missing from out and break the final comparison. Here carried still holds the count from
    // before this Send, which is what the time has to go back by.
    if (dest->samples.size() > before) {
      // 160,000,000 × 18 / (44100 × 72) = 907 sixteenths of a unit per byte.
      EXPECT_EQ(dest->samples.back().time, t - int64_t(carried) * 907 / 16) << "sample " << i;
      EXPECT_EQ(dest->samples.back().bytes.size() % 144, 0u);
      out.insert(out.end(), dest->samples.back().bytes.begin(), dest->samples.back().bytes.end());
    }
    carried = adapter->GetCarriedBytes();
    EXPECT_EQ(size_t(carried), all.size() % 72);
  }
  all.resize(all.size() / 72 * 72);
  EXPECT_EQ(out, conv->Expected(all));
}

TEST_F(AdapterTest, HollowConverterPassesSamplesThroughAndFlushesGoOn) {
  Build(16);
  std::vector<uint8_t> s = Ramp(1000, 3);
  ASSERT_EQ(Send(s, 5000000), 0);  // converts 960 bytes, carries 40
  // 40 carried and 1000 new bytes make 16 blocks of 64 and leave 16. The time becomes 6000000 -
  // 2267 = 5997733, so the gap to the first output is 99.77 ms; cut to 99, it gives 1000 / 99 =
  // 10.1 per second.
  ASSERT_EQ(Send(s, 6000000), 0);  // stamped 40 bytes (0.23 ms) earlier
  // Two output samples 99 whole milliseconds apart.
  EXPECT_EQ(Text(adapter->GetComments()), "FakeBlockConverter -  FPS:10.1");

  // 0 is the value that makes the adapter pass samples on. The 16 bytes still carried are dropped,
  // not put in front of the next sample.
  conv->hollow = 0;
  ASSERT_EQ(Send(s, 7000000, kSampleDiscontinuity), 0);
  ASSERT_EQ(dest->samples.size(), 3u);
  EXPECT_EQ(dest->samples[2].data, s.data()) << "passed on untouched, not copied";
  EXPECT_EQ(dest->samples[2].bytes, s);
  EXPECT_EQ(dest->samples[2].time, 7000000);
  EXPECT_EQ(dest->samples[2].flags, kSampleDiscontinuity);
  EXPECT_EQ(Text(adapter->GetComments()), "FakeBlockConverter") << "statistics cleared";
  EXPECT_EQ(adapter->GetCarriedBytes(), 0);

  conv->hollow = 1;
  ASSERT_EQ(adapter->SendSample(nullptr, 0, 8000000, kSampleFlush), 0);
  ASSERT_EQ(dest->samples.size(), 4u);
  EXPECT_EQ(dest->samples[3].data, nullptr);
  EXPECT_EQ(dest->samples[3].size, 0);
  EXPECT_EQ(dest->samples[3].time, 8000000);
  EXPECT_EQ(dest->samples[3].flags, kSampleFlush);
}

TEST_F(AdapterTest, CarryIsEmptiedByEveryTypeChangeAndSegment) {
  Build(512);
  std::vector<uint8_t> small = Ramp(100, 4), block = Ramp(2048, 5);
  // A sample that only fills the carry is no failure.
  EXPECT_EQ(Send(small, 0), 0);
  EXPECT_TRUE(dest->samples.empty());
  EXPECT_EQ(adapter->GetCarriedBytes(), 100);

  const struct {
    const char* name;
    std::function<void()> change;
  } changes[] = {
      {"SetMediaType", [&] { ASSERT_EQ(adapter->SetMediaType(WaveType(WaveFormat(1, 2, 44100, 16))), 0); }},
      {"SetDestMediaType", [&] { adapter->SetDestMediaType(PCMType(44100, 16, 2)); }},
      {"NewSegment", [&] { adapter->NewSegment(); }},
      {"EndOfStream", [&] { adapter->EndOfStream(); }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.name);
    Send(small, 0);
    // Without bytes in the carry, the check after the change would prove nothing.
    ASSERT_GT(adapter->GetCarriedBytes(), 0);
    c.change();
    EXPECT_EQ(adapter->GetCarriedBytes(), 0);
    // The next block is converted alone, with no stale byte in front of it.
    const size_t before = dest->samples.size();
    // The block is exactly 2048 bytes, so it comes out at once and leaves no carry for the next
    // round; stale bytes in front would shift its content.
    ASSERT_EQ(Send(block, 0), 0);
    ASSERT_EQ(dest->samples.size(), before + 1);
    EXPECT_EQ(dest->samples.back().bytes, conv->Expected(block));
  }
}

TEST_F(AdapterTest, ControlCallsReachTheDestination) {
  Build(16);
  ASSERT_EQ(dest->types.size(), 1u) << "SetDestMedia announces the converter's output";
  EXPECT_EQ(dest->types[0].get(), conv->outputType.get());
  // A new input type reconnects the destination and announces the output again.
  ASSERT_EQ(adapter->SetMediaType(WaveType(WaveFormat(1, 2, 44100, 16))), 0);
  EXPECT_EQ(dest->types.size(), 2u);
  EXPECT_EQ(conv->setTypes, 2);
  dest->newSegmentResult = 7;
  dest->endResult = 9;
  EXPECT_EQ(adapter->NewSegment(), 7);
  EXPECT_EQ(adapter->EndOfStream(), 9);
  EXPECT_EQ(adapter->GetDestMediaType().get(), conv->outputType.get());
  EXPECT_EQ(adapter->GetDestSupportedMediaTypes()->Count(), 1);
}

TEST_F(AdapterTest, Failures) {
  std::vector<uint8_t> s = Ramp(4096, 6);
  {
    SCOPED_TRACE("no converter");
    // A bare adapter, not the one from Build: connecting a destination works without a converter,
    // while types and samples give -1 and the getters give null.
    Var<CVelmoraSimpleAudioConverterAdapter> a(VelmoraNew<CVelmoraSimpleAudioConverterAdapter>());
    Var<FakeDest> d(VelmoraNew<FakeDest>());
    EXPECT_EQ(a->SetMediaType(PCMType(44100, 16, 2)), -1);
    EXPECT_EQ(a->SetDestMediaType(PCMType(44100, 16, 2)), -1);
    EXPECT_EQ(a->SetDestMedia(d), 0);
    EXPECT_EQ(a->SendSample(s.data(), int(s.size()), 0, 0), -1);
    EXPECT_EQ(a->GetDestMediaType(), nullptr);
    EXPECT_EQ(a->GetDestSupportedMediaTypes(), nullptr);
    EXPECT_EQ(a->GetComments(), nullptr);
    EXPECT_EQ(a->SetDestMedia(nullptr), -1);
    EXPECT_EQ(a->NewSegment(), -1) << "no destination, no allocator";
    EXPECT_EQ(a->EndOfStream(), -1);
  }
  Build(16);
  {
    SCOPED_TRACE("the converter refuses the input");
    // The refusal comes back unchanged and the earlier stereo format stays in force: the next case
    // still cuts blocks of 64 bytes. The fake is reset at the end so that its setting does not
    // reach the next case.
    conv->setTypeResult = -8;
    EXPECT_EQ(adapter->SetMediaType(PCMType(8000, 16, 1)), -8);
    conv->setTypeResult = 0;
  }
  {
    SCOPED_TRACE("a converter error sends nothing; the tail waits");
    conv->convertResult = -5;
    // 100 bytes are one block of 16 * 4 = 64 and a tail of 36. The block fails to convert, yet the
    // tail is kept.
    EXPECT_EQ(adapter->SendSample(s.data(), 100, 0, 0), -5);
    EXPECT_TRUE(dest->samples.empty());
    EXPECT_EQ(adapter->GetCarriedBytes(), 100 % 64);
    conv->convertResult = 0;
  }
  {
    SCOPED_TRACE("a converter without output");
    conv->outputSet = false;
    ASSERT_EQ(adapter->SetDestMediaType(nullptr), 0);
    EXPECT_EQ(adapter->SendSample(s.data(), int(s.size()), 0, 0), -1);
    EXPECT_TRUE(dest->samples.empty());
    conv->outputSet = true;
  }
  {
    SCOPED_TRACE("an input that is no wave format cannot be cut");
    VVelmoraDSTypeConstructor records(VelmoraCreate);
    // The fake accepts this type, so the failure shows only when a sample has to be cut.
    ASSERT_EQ(adapter->SetMediaType(records->CreateDShowTextType(SGUID_NULL, 0)), 0);
    EXPECT_EQ(adapter->SendSample(s.data(), int(s.size()), 0, 0), -1);
  }
  {
    SCOPED_TRACE("disconnected");
    EXPECT_EQ(adapter->SetDestMedia(nullptr), -1);
    EXPECT_EQ(adapter->SendSample(s.data(), int(s.size()), 0, 0), -1);
  }
}

TEST_F(AdapterTest, RateTextNeedsTwoSamplesAndAMeasurableSpan) {
  Build(16);
  std::vector<uint8_t> s = Ramp(64, 7);
  // 64 bytes are exactly one block, so nothing is carried and the outputs keep the times passed
  // in.
  Send(s, 0);
  EXPECT_EQ(Text(adapter->GetComments()), "FakeBlockConverter");
  Send(s, 5000);  // half a millisecond later: no rate rather than a division by zero
  EXPECT_EQ(Text(adapter->GetComments()), "FakeBlockConverter");
  // The last sample, i = 7, lands on 30000000, 3 s after the first; the rate counts the 7 gaps,
  // not the 8 samples.
  for (int i = 2; i < 8; ++i) Send(s, int64_t(i) * 30000000 / 7);
  // 8 samples over 3 s: 2.333 per second.
  EXPECT_EQ(Text(adapter->GetComments()), "FakeBlockConverter -  FPS:2.3");
  adapter->NewSegment();
  EXPECT_EQ(Text(adapter->GetComments()), "FakeBlockConverter");
}

TEST_F(AdapterTest, AnswersTheFilterAndRawConverterIds) {
  Build(16);
  IVelmoraObject* o = VelmoraToObject(static_cast<IVelmoraSimpleAudioConverterAdapter*>(adapter.get()));
  for (unsigned id : {1u, 269u, 579u, 329u, 333u, 512u, 300u, 302u, 504u, 278u, 468u, 19u, 314u})
    EXPECT_NE(o->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraMediaRAWPCMConverter), nullptr);
  // Build makes the class directly; this one is created through its registered id, and the filter
  // interface is then queried from that same object.
  VVelmoraSimpleAudioConverterAdapter byId(VelmoraCreate);
  ASSERT_NE(byId, nullptr) << "registered";
  Var<IVelmoraTransformAudioFilter, CVIDTemplate<GID_IVelmoraTransformAudioFilter>> filter;
  filter.QueryFrom(byId.Object());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->SetMuteMode(true), 0);
  EXPECT_TRUE(filter->GetMuteMode());
}

}  // namespace
}  // namespace velmora::test
