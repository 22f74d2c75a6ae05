// The X splitter over files written by tools/xgen.py: the header phase, every sample of
// generated files against xgen's manifest (all packet forms and header codings, bytes
// arriving one at a time, lending and plain destinations), the timing rules (OVERFLOW,
// skip mode and the sender-side seek, the end at the duration), the reception counters,
// the statistics text, refusals by the destination and seeks by the index.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMediaOps.h"
#include "tests/Engine/Plugins/VelmoraXSplitter/XSplitterKit.h"
#include "tests/support/SourceKit.h"

namespace velmora::test {
namespace {

// Times in these tests count 100 ns units: the index test turns an index entry's milliseconds into
// a time by multiplying by 10000. Where a test needs milliseconds it multiplies before dividing by
// 1000, so 3040 ms stays exact instead of being cut to whole seconds.
constexpr int64_t kSecond = kMediaTimeUnitsPerSecond;

// A source that can only be read, not lent from.
class PlainSource : public CImplements1<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>, CVelmoraObject> {
 public:
  // Answers end of data with zero bytes read. The header test expects kSourceFailed for this
  // source and not kSourceEndOfData, so the result tells a source of the wrong kind apart from a
  // file that ran out.
  int ReadData(void*, int, int* read) override {
    if (read) *read = 0;
    return kStreamEndOfData;
  }
};

// The bytes of the header phase: everything before the first unit after SEGMENTSTART.
int64_t HeaderPhaseSize(const XGenerated& g) {
  // Takes the first SEGMENTSTART in the manifest and adds its length to its offset, which gives a
  // byte count from the start of the file. The result is -1 when the plan wrote none, so a caller
  // that cuts the file there needs a positive value first.
  for (const XUnitText& u : g.manifest)
    if (u.kind == "segmentstart") return std::stoll(u.fields.at("offset")) + std::stoll(u.fields.at("span"));
  return -1;
}

// Attaches one good file and checks what the header phase alone yields, then a file with an
// unknown bitrate, then sources that must be refused. The good file is used again before each
// refusal, so its size and its bytes serve the whole test.
TEST_F(XSplitterTest, HeaderPhase) {
  XPlan plan;
  plan.headerFlags = kXFlagFast;
  plan.Stream(1, true, 64000, "0a0b").Stream(7, false, 128000, "", 2).Packet(1, kSecond, kSampleKeyFrame, 10);
  const XGenerated& g = XGenFromPlan(plan);
  const int64_t header = HeaderPhaseSize(g);
  ASSERT_GT(header, 0);

  // Accepted: one stream per STREAMTYPE, in order, with the type of its image.
  ASSERT_EQ(Attach(g.bytes), 0);
  EXPECT_EQ(source->Position(), header) << "the reader stands after SEGMENTSTART";
  // The sum of both streams' bitrates, 64000 + 128000. The sum is given only if each stream states
  // its rate: with 64000 and 0 further down, the answer is 0 and not 64000.
  EXPECT_EQ(splitter->GetStreamingBitrate(), 192000);
  EXPECT_TRUE(splitter->IsFastStreamMode());
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  ASSERT_EQ(streams->Count(), 2);
  VVelmoraDShowType video = VVelmoraDShowType::Query(streams->TGetIndexed(0)->GetDestMediaType().Object());
  ASSERT_TRUE(video);
  EXPECT_TRUE(video->IsVideoType());
  const SAMMediaType* record = video->GetDShowType();
  EXPECT_EQ(record->subtype, VelmoraFourCCGUID("H264"));
  EXPECT_EQ(record->formattype, SGUID_FORMAT_VideoInfo);
  EXPECT_EQ(record->bTemporalCompression, 1);
  ASSERT_EQ(record->cbFormat, 8u);
  EXPECT_EQ(Hex(record->pbFormat, 8), "0102030405060708");
  VVelmoraDShowType audio = VVelmoraDShowType::Query(streams->TGetIndexed(1)->GetDestMediaType().Object());
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->IsAudioType());
  // A stream takes back its own type but refuses one of the other major type, here audio offered
  // to the video stream.
  EXPECT_EQ(streams->TGetIndexed(0)->SetDestMediaType(video), 0);
  EXPECT_EQ(streams->TGetIndexed(0)->SetDestMediaType(audio), -1);
  EXPECT_EQ(streams->TGetIndexed(1)->GetDestSupportedMediaTypes()->Count(), 1);
  EXPECT_EQ(Utf8(splitter->GetComments()), " fast");

  // One unknown bitrate makes the total unknown.
  XPlan unknown;
  unknown.Stream(1, true, 64000).Stream(2, false, 0);
  ASSERT_EQ(Attach(XGenFromPlan(unknown).bytes), 0);
  EXPECT_EQ(splitter->GetStreamingBitrate(), 0);
  EXPECT_FALSE(splitter->IsFastStreamMode());

  // Refusals leave nothing attached.
  CXFormatWriter streamTypeFirst;
  // The same three kinds of chunk a header phase is made of, but with STREAMTYPE written before
  // the header, so it is the order that gets this file refused.
  SXStreamType st;
  st.stream = 1;
  streamTypeFirst.StreamType(st);
  streamTypeFirst.Header(0);
  streamTypeFirst.SegmentStart();
  const struct {
    const char* what;
    std::string bytes;
    // How many bytes have arrived, or -1 for the whole file. The two rows cut at header - 1 differ
    // only in this: bytes still on their way give kSourceNotYet, while a file that really ends
    // there gives kSourceEndOfData.
    int64_t arrived;
    int result;
  } refusals[] = {
      {"STREAMTYPE first", std::string(reinterpret_cast<const char*>(streamTypeFirst.Data()), streamTypeFirst.Size()),
       -1, kSourceFailed},
      {"not an X file", std::string(4000, 'x'), -1, kSourceFailed},
      {"header phase still arriving", g.bytes, header - 1, kSourceNotYet},
      {"header phase cut short", g.bytes.substr(0, size_t(header - 1)), -1, kSourceEndOfData},
      {"nothing yet", g.bytes, 0, kSourceNotYet},
  };
  for (const auto& k : refusals) {
    SCOPED_TRACE(k.what);
    // A good file goes in first, so the splitter holds two streams, a bitrate of 192000 and a text
    // when the refused one arrives. The empty answers below then prove that the refusal dropped
    // the old state; on a fresh splitter they would prove nothing.
    ASSERT_EQ(Attach(g.bytes), 0);
    EXPECT_EQ(Attach(k.bytes, k.arrived), k.result);
    EXPECT_EQ(splitter->GetStreams()->Count(), 0);
    EXPECT_FALSE(source->IsLocked());
    EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceFailed);
    EXPECT_FALSE(splitter->GetComments());
    EXPECT_EQ(splitter->GetStreamingBitrate(), 0);
  }
  Var<PlainSource> plain(VelmoraNew<PlainSource>());
  EXPECT_EQ(splitter->SetSourceStream(plain), kSourceFailed);
  EXPECT_EQ(splitter->SetSourceStream(nullptr), 0);
}

// Every sample of generated files, as the manifest says, per stream.
TEST_F(XSplitterTest, PlaysGeneratedFilesLikeTheManifest) {
  const struct {
    const char* what;
    uint32_t flags;
    std::vector<std::string> forms;
    bool extras;
    bool lends;
    int64_t arrived;  // -1: all at once; 0: one byte at a time
  } cases[] = {
      {"plain chunks", 0, {"packetex", "packet"}, true, false, -1},
      {"plain chunks into lent buffers", 0, {"packetex", "packet"}, true, true, -1},
      {"compact headers", kXFlagCompressed, {"compact"}, true, false, -1},
      {"compact headers, second flag coding", kXFlagCompressed | kXFlagType2, {"compact", "packetex"}, true, true, -1},
      {"compact, extended times", kXFlagCompressed | kXFlagExtended, {"compact"}, false, false, -1},
      {"compact, extended2 times", kXFlagCompressed | kXFlagExtended2 | kXFlagType2, {"compact", "packet"}, false,
       false, -1},
      {"one byte at a time", kXFlagCompressed, {"compact", "packetex", "packet"}, true, false, 0},
  };
  uint32_t seed = 1;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case gets its own seed, so the plans differ between cases yet repeat from run to run.
    // The case fed byte by byte gets 60 packets instead of 300, because there a lack of data costs
    // an extra ProcessSample call for each byte.
    const XGenerated& g = XGenFromPlan(RandomXPlan(seed++, k.flags, k.forms, k.arrived == 0 ? 60 : 300, 0, k.extras));
    ASSERT_EQ(Attach(g.bytes, -1, k.lends), 0);
    if (k.arrived == 0) {
      // The header phase must be there; the rest drips in.
      const int64_t header = HeaderPhaseSize(g);
      // Replaces the source that Attach made with one holding exactly the header phase; one byte
      // less and SetSourceStream would answer kSourceNotYet. As this goes past Attach, the
      // destinations have to be connected to the streams again by hand.
      source = VelmoraNew<ArrivingSource>(g.bytes, header);
      ASSERT_EQ(splitter->SetSourceStream(source.get()), 0);
      VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
      for (int i = 0; i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(dests[size_t(i)].get());
      for (;;) {
        // The position is noted before the call because a read that lacks data must leave it
        // alone: the next call starts over at the same unit with one byte more. Consumed bytes
        // would be lost to that second try.
        const int64_t at = source->Position();
        const int r = splitter->ProcessSample(nullptr);
        if (r == kSourceNotYet) {
          ASSERT_EQ(source->Position(), at) << "a lack of data consumed bytes";
          // Once the last byte is there, a further lack of data can't be cured by waiting, so the
          // source is told that it is complete. Without this step the loop could go on asking
          // forever. The case ends in continue, ahead of the test for errors below.
          if (source->Arrived() == int64_t(g.bytes.size()))
            source->Finish();
          else
            source->Arrive(1);
          continue;
        }
        if (r == kSourceSegmentEnd || r < 0) break;
      }
    } else {
      EXPECT_EQ(Pump().back(), kSourceSegmentEnd);
    }
    const auto want = ExpectedXSamples(g);
    ASSERT_EQ(dests.size(), want.size());
    size_t i = 0;
    // The i-th entry of the manifest's samples is held against the i-th destination, so the
    // streams must stand in the file in the order in which this container lists them.
    for (const auto& [number, samples] : want) {
      ExpectSameSamples(Received(dests[i].get()), samples, "stream " + std::to_string(number));
      // A destination gets NewSegment before the first sample, once.
      EXPECT_EQ(dests[i]->Order().substr(0, 2), samples.empty() ? "" : "NS");
      EXPECT_EQ(dests[i]->newSegments, samples.empty() ? 0 : 1);
      // The first two streams carry a packet header that has to stand in front of the payload, so
      // each of their samples is put together in a buffer asked from the destination. The third
      // has none and must ask for no buffer.
      if (k.lends) {
        EXPECT_EQ(dests[i]->bufferRequests, i < 2 ? int(samples.size()) : 0) << "streams with a header";
      }
      ++i;
    }
    // The data-phase STREAMTYPE2 of stream 2 reached its destination.
    EXPECT_EQ(dests[1]->types.size(), k.extras ? 1u : 0u);
  }
}

// Timing rules, counters and the text, on small files made for each rule.
TEST_F(XSplitterTest, TimesCountersAndText) {
  auto times = [](FakeDest* d) {
    std::vector<int64_t> t;
    for (const RecordedSample& s : d->Samples()) t.push_back(s.time);
    return t;
  };
  {
    SCOPED_TRACE("an OVERFLOW shifts the times until the next one");
    XPlan p;
    // The same packet time of 5 s is sent three times: plain it stays 5 s, after the OVERFLOW of 1
    // s it becomes 6 s, and after the OVERFLOW of 0 it is 5 s again.
    p.Stream(1, true, 1).Packet(1, 5 * kSecond, 0, 4).Unit("overflow", kSecond).Packet(1, 5 * kSecond, 0, 4);
    p.Unit("overflow", 0).Packet(1, 5 * kSecond, 0, 4).End();
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    EXPECT_EQ(Pump(), std::vector<int>{kSourceSegmentEnd});
    EXPECT_EQ(times(dests[0].get()), (std::vector<int64_t>{5 * kSecond, 6 * kSecond, 5 * kSecond}));
    // The last sample was at 5 s, yet the position stays at 6 s: it keeps the highest time reached
    // and does not follow a step back.
    EXPECT_EQ(splitter->GetTimePosition(), 6 * kSecond);
  }
  {
    SCOPED_TRACE("skip mode until SEGMENTSEEK; times continue from the seek point");
    XPlan p;
    p.headerFlags = kXFlagFast | kXFlagCompressed;
    p.Stream(1, true, 1).Stream(2, false, 1);
    // Both packets come before SEGMENTSEEK, so skip mode drops them; their payloads of 60 and 40
    // bytes make the 100 in the text below. The first packet after the seek, at 3 s, is placed on
    // the seek point of 10 s. That shift of 7 s holds for both streams: 3.040 s becomes 10.040 s
    // and 3.080 s becomes 10.080 s.
    p.Packet(1, 20 * kSecond, 0, 60, "compact").Packet(2, 20 * kSecond, 0, 40);
    p.Unit("segmentseek", 10 * kSecond);
    p.Packet(1, 3 * kSecond, kSampleKeyFrame, 5, "compact").Packet(2, 3040 * kMediaTimeUnitsPerSecond / 1000, 0, 5);
    p.Packet(1, 3080 * kMediaTimeUnitsPerSecond / 1000, 0, 5, "compact", "delta").End();
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    // True turns skip mode on for the new segment. It has to come before the first ProcessSample,
    // or the packets ahead of SEGMENTSEEK would be delivered.
    splitter->NewSegment(true);
    VVelmoraSimpleSplitterStream out;
    EXPECT_EQ(splitter->ProcessSample(&out), 0);
    EXPECT_EQ(splitter->ProcessSample(&out), 0);
    EXPECT_FALSE(out) << "skipped packets name no stream";
    EXPECT_EQ(Utf8(splitter->GetComments()), " fast compressed skipped: 100");
    EXPECT_EQ(splitter->ProcessSample(&out), kSourceSenderSeek);
    EXPECT_EQ(splitter->GetTimePosition(), 10 * kSecond);
    EXPECT_EQ(Pump(), std::vector<int>{kSourceSegmentEnd});
    EXPECT_EQ(times(dests[0].get()), (std::vector<int64_t>{10 * kSecond, 10080 * kMediaTimeUnitsPerSecond / 1000}));
    EXPECT_EQ(times(dests[1].get()), (std::vector<int64_t>{10040 * kMediaTimeUnitsPerSecond / 1000}));
    for (auto& d : dests) {
      EXPECT_EQ(d->Samples()[0].flags & kSampleDiscontinuity, kSampleDiscontinuity);
      EXPECT_EQ(d->Order().substr(0, 2), "NS");
    }
    EXPECT_EQ(dests[0]->Samples()[1].flags & kSampleDiscontinuity, 0u);
    // A new segment starts afresh: flags and NewSegment again, no skipped bytes.
    splitter->NewSegment(false);
    EXPECT_EQ(Utf8(splitter->GetComments()), " fast compressed");
    EXPECT_EQ(splitter->GetTimePosition(), kMediaNoTime);
  }
  {
    SCOPED_TRACE("the end of a 60 s content");
    XPlan p;
    // The duration reaches the splitter through the index; a file without one reports -1, as the
    // seek test shows.
    p.indexEveryMs = 10000;
    p.duration = 60 * kSecond;
    // The packets lie around the duration of 60 s: the one exactly at 60 s is still delivered,
    // those at 60.04 s and 61 s are not. With the hint of 70 s below, all four are within the
    // limit and the reading ends at the file's own END.
    p.Stream(1, true, 1).Packet(1, 59 * kSecond, kSampleKeyFrame, 4).Packet(1, 60 * kSecond, 0, 4);
    p.Packet(1, 60040 * kMediaTimeUnitsPerSecond / 1000, 0, 4).Packet(1, 61 * kSecond, 0, 4).End();
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    EXPECT_EQ(splitter->GetTimeDuration(), 60 * kSecond);
    EXPECT_EQ(Pump(), std::vector<int>{kSourceEndOfData});
    const int64_t at = source->Position();
    EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceEndOfData) << "and stays ended";
    EXPECT_EQ(source->Position(), at);
    EXPECT_EQ(times(dests[0].get()), (std::vector<int64_t>{59 * kSecond, 60 * kSecond}));
    // A hint from the live side wins over the index.
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    splitter->GetSeeking()->SetHintTimeDuration(70 * kSecond);
    EXPECT_EQ(Pump(), std::vector<int>{kSourceSegmentEnd});
    EXPECT_EQ(dests[0]->Samples().size(), 4u);
    splitter->GetSeeking()->SetHintTimeDuration(-1);
  }
  {
    SCOPED_TRACE("a data-phase STREAMTYPE; a packet of an unknown stream");
    XPlan p;
    p.Stream(1, true, 1).Stream(2, false, 1).Packet(9, kSecond, 0, 4);
    p.units.push_back(
        "{\"kind\":\"streamtype\",\"number\":2,\"bitrate\":5,\"major\":"
        "\"73647561-0000-0010-8000-00aa00389b71\",\"format\":\"01\"}");
    p.End();
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    // Set to a real stream beforehand, so that the null found after the packet of unknown stream 9
    // proves that the call cleared it.
    VVelmoraSimpleSplitterStream out = splitter->GetStreams()->TGetIndexed(0);
    EXPECT_EQ(splitter->ProcessSample(&out), 0);
    EXPECT_FALSE(out);
    EXPECT_EQ(splitter->ProcessSample(&out), 0);
    EXPECT_EQ(out.Object(), splitter->GetStreams()->TGetIndexed(1).Object());
    ASSERT_EQ(dests[1]->types.size(), 1u);
    VVelmoraDShowType changed = VVelmoraDShowType::Query(dests[1]->types[0].Object());
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->GetDShowType()->cbFormat, 1u);
    EXPECT_EQ(splitter->GetStreams()->TGetIndexed(1)->GetDestMediaType()->CreateDShowType()->GetDShowType()->cbFormat,
              3u)
        << "the stream keeps its own type";
    EXPECT_TRUE(dests[0]->types.empty());
  }
  {
    SCOPED_TRACE("reception counters");
    XPlan p;
    p.headerFlags = kXFlagFast | kXFlagCompressed;
    // The two INFO units enclose the packets, and the quality figures are the differences between
    // them: 7000 - 1000 = 6000, 20 - 10 = 10 and 9 - 5 = 4. Between them 8 packets of the video
    // stream and 4 of the audio stream are received.
    p.Stream(1, true, 1).Stream(2, false, 1).Info(1000, 10, 5);
    for (int i = 0; i < 8; ++i) p.Packet(1, (i + 1) * kSecond, 0, 500);
    for (int i = 0; i < 4; ++i) p.Packet(2, (i + 1) * kSecond, 0, 500);
    p.Info(7000, 20, 9).End();
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    SMediaStreamingQuality q;
    // Filled with a pattern first, so the zeros checked below must have been written by the call,
    // even though it reports that there is no quality yet.
    std::memset(&q, 0x55, sizeof q);
    EXPECT_EQ(splitter->GetStreamingQuality(&q), kStreamingQualityNone);
    EXPECT_EQ(std::vector<uint8_t>(reinterpret_cast<uint8_t*>(&q), reinterpret_cast<uint8_t*>(&q) + 96),
              std::vector<uint8_t>(96, 0));
    EXPECT_EQ(splitter->GetStreamingQualityInfo(nullptr), kStreamingQualityNoInfo);
    EXPECT_EQ(splitter->ProcessSample(nullptr), 0);  // the first INFO
    EXPECT_EQ(splitter->GetStreamingQuality(nullptr), kStreamingQualityNone);
    EXPECT_EQ(Pump(), std::vector<int>{kSourceSegmentEnd});
    EXPECT_EQ(splitter->GetStreamingQuality(&q), kStreamingQualityValid);
    // Twelve 64-bit values, the 96 bytes checked above. The sender's differences 6000, 10, 4 stand
    // beside 6000, 8, 4, where 8 and 4 are the packets received; then the six repeat. 8 received
    // of 10 sent gives the 80 percent below.
    const int64_t want[12] = {6000, 10, 4, 6000, 8, 4, 6000, 10, 4, 6000, 8, 4};
    EXPECT_EQ(0, std::memcmp(&q, want, sizeof want));
    EXPECT_EQ(q.videoPackets * 100 / q.senderB, 80) << "the quality figure the source stage shows";
    SMediaStreamingQualityCounter c;
    EXPECT_EQ(splitter->GetStreamingQualityInfo(&c), 0);
    // The counters of the latest INFO as they were sent, not the differences that
    // GetStreamingQuality works out.
    EXPECT_EQ(c.a, 7000);
    EXPECT_EQ(c.b, 20);
    EXPECT_EQ(c.c, 9);
    splitter->NewSegment(false);
    EXPECT_EQ(splitter->GetStreamingQualityInfo(&c), kStreamingQualityNoInfo);
  }
  {
    SCOPED_TRACE("every word of the statistics text");
    XPlan p;
    // Seven bits set, and the text has one word for each. The words follow a fixed order of their
    // own, so a changed order fails here too.
    p.headerFlags = 0x7f;
    p.Stream(1, true, 1);
    ASSERT_EQ(Attach(XGenFromPlan(p).bytes), 0);
    EXPECT_EQ(Utf8(splitter->GetComments()), " fast compressed extended2 extended abs-time manual-quality type2");
  }
}

// A destination that refuses a sample gets the same one again, discontinuity and all; the
// packet header goes in front of the payload whether the destination lends or not.
TEST_F(XSplitterTest, RefusedSamplesComeAgain) {
  XPlan p;
  p.Stream(1, true, 1, "c0ffee").Stream(2, false, 1).Packet(1, kSecond, kSampleKeyFrame, 9);
  p.Packet(2, kSecond, 0, 7).End();
  const XGenerated& g = XGenFromPlan(p);
  const auto want = ExpectedXSamples(g);
  for (bool lends : {false, true}) {
    SCOPED_TRACE(lends ? "lending destination" : "plain destination");
    ASSERT_EQ(Attach(g.bytes, -1, lends), 0);
    // The destination records a sample even when it refuses it. Two refusals and one acceptance
    // therefore leave three equal entries, while NewSegment is still counted once.
    dests[0]->sendResult = kMediaFull;
    const int64_t at = source->Position();
    VVelmoraSimpleSplitterStream out;
    EXPECT_EQ(splitter->ProcessSample(&out), kMediaFull);
    // A refused packet stays unread in the source and the lock on its bytes is released, so the
    // retry reads it again from the same place.
    EXPECT_EQ(source->Position(), at);
    EXPECT_FALSE(source->IsLocked());
    EXPECT_EQ(splitter->ProcessSample(&out), kMediaFull);
    dests[0]->sendResult = 0;
    EXPECT_EQ(splitter->ProcessSample(&out), 0);
    EXPECT_EQ(out.Object(), splitter->GetStreams()->TGetIndexed(0).Object());
    EXPECT_EQ(Pump(), std::vector<int>{kSourceSegmentEnd});
    const std::vector<XSample> got = Received(dests[0].get());
    ASSERT_EQ(got.size(), 3u);
    for (const XSample& s : got) EXPECT_EQ(s, want.at(1)[0]);
    EXPECT_EQ(dests[0]->newSegments, 1);
    // The 3 header bytes c0ffee followed by the 9 payload bytes.
    EXPECT_EQ(dests[0]->Samples()[0].bytes.size(), 12u);
    EXPECT_EQ(Hex(dests[0]->Samples()[0].bytes.data(), 3), "c0ffee");
    // Without a header the payload is lent from the source as it is.
    ExpectSameSamples(Received(dests[1].get()), want.at(2), "stream 2");
    EXPECT_EQ(dests[1]->bufferRequests, 0);
  }
}

// Seeks by the index land on the seek point at or before the time (mode 0) or after it
// (mode 1), load an INDEX chunk not read yet, and start a new segment there.
TEST_F(XSplitterTest, SeeksLandOnIndexPoints) {
  const XGenerated& g = XGenFromPlan(RandomXPlan(40, 0, {"packetex", "packet"}, 400, 1000, false));
  // Seek points by time, from the INDEX chunks xgen wrote.
  std::map<int64_t, int64_t> points;  // time (100 ns) -> offset
  for (const XUnitText& u : g.manifest)
    if (u.kind == "index")
      for (const std::string& e : u.entries) {
        std::istringstream words(e);
        int64_t offset, ms, value;
        words >> offset >> ms >> value;
        // Sorted by time, so the neighbours in the map are the neighbouring seek points. An entry
        // of 2000 ms gets the key 20000000.
        points[ms * 10000] = offset;
      }
  // The rows below use the fourth point and the one after it, so at least five are needed.
  ASSERT_GT(points.size(), 4u);
  auto it = std::next(points.begin(), 3);
  const struct {
    int64_t time;
    int mode;
    int64_t point;
  } seeks[] = {
      {std::prev(points.end())->first + 5, 0, std::prev(points.end())->first},  // INDEX chunks not read yet
      {it->first, 0, it->first},
      {it->first, 1, std::next(it)->first},
      {it->first - 1, 0, std::prev(it)->first},
      {0, 0, points.begin()->first},  // before the first point
  };
  ASSERT_EQ(Attach(g.bytes), 0);
  for (int i = 0; i < 5; ++i) ASSERT_GE(splitter->ProcessSample(nullptr), 0);
  for (const auto& s : seeks) {
    SCOPED_TRACE(std::to_string(s.time) + " mode " + std::to_string(s.mode));
    // Counted over the three destinations, so that exactly one more sample after the seek proves
    // that the single call delivered to one stream and to no other.
    const size_t before = dests[0]->Samples().size() + dests[1]->Samples().size() + dests[2]->Samples().size();
    ASSERT_EQ(splitter->SetTimePosition(s.time, s.mode), 0);
    EXPECT_EQ(source->Position(), points[s.point]);
    EXPECT_EQ(splitter->GetTimePosition(), s.point);
    VVelmoraSimpleSplitterStream out;
    ASSERT_EQ(splitter->ProcessSample(&out), 0);
    ASSERT_TRUE(out);
    Var<FakeDest> dest;
    for (int i = 0; i < 3; ++i)
      if (splitter->GetStreams()->TGetIndexed(i).Object() == out.Object()) dest = dests[size_t(i)];
    ASSERT_TRUE(dest);
    ASSERT_EQ(dests[0]->Samples().size() + dests[1]->Samples().size() + dests[2]->Samples().size(), before + 1);
    const RecordedSample last = dest->Samples().back();
    EXPECT_EQ(last.time, s.point);
    // The seek begins a new segment, hence the discontinuity, and the points lie on key frames, so
    // decoding can start at the landing sample.
    EXPECT_EQ(last.flags & (kSampleDiscontinuity | kSampleKeyFrame), kSampleDiscontinuity | kSampleKeyFrame);
  }
  // Without an index a seek changes nothing.
  ASSERT_EQ(Attach(XGenFromPlan(RandomXPlan(41, 0, {"packetex"}, 20, 0, false)).bytes), 0);
  ASSERT_EQ(splitter->ProcessSample(nullptr), 0);
  const int64_t at = source->Position();
  EXPECT_EQ(splitter->SetTimePosition(kSecond, 0), kXSeekNoPoint);
  EXPECT_EQ(source->Position(), at);
  EXPECT_EQ(splitter->GetTimeDuration(), -1);
}

// Damaged data ends the reading; it is never scanned past.
TEST_F(XSplitterTest, DamageInTheDataPhaseIsAnError) {
  XPlan p;
  p.Stream(1, true, 1).Packet(1, kSecond, 0, 30).Packet(1, 2 * kSecond, 0, 30).End();
  const XGenerated& g = XGenFromPlan(p);
  int64_t second = -1;
  // The second packet is found by its time in the manifest, which holds 2 s as the text 20000000.
  for (const XUnitText& u : g.manifest)
    if (u.kind == "packet" && u.fields.at("time") == std::to_string(2 * kSecond)) second = std::stoll(u.fields.at("offset"));
  ASSERT_GT(second, 0);
  // A copy, because the generated file is handed out as a const reference and must stay as it was
  // written.
  std::string damaged = g.bytes;
  damaged[size_t(second + 20)] ^= 1;  // the check sum
  ASSERT_EQ(Attach(damaged), 0);
  EXPECT_EQ(Pump(), std::vector<int>{kSourceFailed});
  // Asking again gives the same error and not the packet's remains or the END behind it; the one
  // sample counted below is the undamaged first packet.
  EXPECT_EQ(splitter->ProcessSample(nullptr), kSourceFailed);
  EXPECT_EQ(dests[0]->Samples().size(), 1u);
}

}  // namespace
}  // namespace velmora::test
