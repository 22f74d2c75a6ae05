// The MP4/3GP splitter over files held in memory: the splitter by itself with a recording
// destination per stream, or the push-splitter manager running it with a next stage that
// connects every stream. Every destination also writes into one shared log, so the order
// in which the tracks were read shows. Hand-made movies of several tracks come from
// MovieOfTracks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Media/Sources/MediaSimpleSplitterManager.h"
#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"
#include "tests/Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4TestSupport.h"
#include "tests/support/CodecFixtures.h"
#include "tests/support/DemuxFileTest.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestData.h"

namespace velmora::test {

// Samples of every stream in the order they arrived: (stream, sample).
struct SampleLog {
  std::mutex lock;
  std::vector<std::pair<int, RecordedSample>> entries;
  void Add(int stream, const RecordedSample& s) {
    std::lock_guard<std::mutex> g(lock);
    entries.emplace_back(stream, s);
  }
  std::vector<std::pair<int, RecordedSample>> Take() {
    std::lock_guard<std::mutex> g(lock);
    return entries;
  }
};

// A recording destination that also notes each sample in a shared log under its number.
class LoggedDest : public FakeDest {
 public:
  LoggedDest(SampleLog* log, int stream) : m_sampleLog(log), m_stream(stream) {}
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    const int r = FakeDest::SendSample(data, size, time, flags);
    if (m_sampleLog) m_sampleLog->Add(m_stream, Samples().back());
    return r;
  }

 private:
  SampleLog* m_sampleLog;
  int m_stream;
};

// The samples with bytes (the flush that ends a stream left out).
inline std::vector<RecordedSample> Frames(const std::vector<RecordedSample>& all) {
  std::vector<RecordedSample> out;
  for (const RecordedSample& s : all)
    if (s.size > 0) out.push_back(s);
  return out;
}

// One track of a hand-made movie: its sample entry, tables and time scale. Chunk offsets
// count from the start of the media bytes.
struct TrackOfMovie {
  Box entry;
  TableSpec tables;
  uint32_t timeScale;
};

// ftyp, moov (mvhd at 1000 units per second and the tracks), then mdat holding media; or
// with moovLast ftyp, mdat, moov.
inline std::string MovieOfTracks(std::vector<TrackOfMovie> tracks, const std::string& media, bool moovLast = false) {
  auto build = [&](const std::vector<TrackOfMovie>& ts) {
    Box moov("moov", {MovieHeader(1000, 0)});
    for (const TrackOfMovie& t : ts) {
      uint32_t duration = 0;
      for (auto [n, d] : t.tables.stts) duration += n * d;
      Box mdia("mdia", {MediaHeader(t.timeScale, duration)});
      mdia.Add(Box("minf", {SampleTables(t.tables, t.entry)}));
      moov.Add(Box("trak", {mdia}));
    }
    CByteWriter ftyp;
    ftyp.FourCC(Mp4FourCC("isom"));
    ftyp.BE32(0);
    auto a = Serialize(Box("ftyp", ftyp.Take()));
    auto b = Serialize(moov);
    CByteWriter mdat;
    mdat.BE32(uint32_t(8 + media.size()));
    mdat.FourCC(Mp4FourCC("mdat"));
    const std::string header(reinterpret_cast<const char*>(mdat.Data()), mdat.Size());
    std::string out(a.begin(), a.end());
    if (moovLast) return out + header + media + std::string(b.begin(), b.end());
    return out + std::string(b.begin(), b.end()) + header;
  };
  const size_t base = moovLast ? build(tracks).find("mdat") + 4 : build(tracks).size();
  for (TrackOfMovie& t : tracks)
    for (uint64_t& o : t.tables.offsets) o += base;
  return moovLast ? build(tracks) : build(tracks) + media;
}

class Mp4SplitterTest : public DemuxFileTest {
 public:
  void TearDown() override {
    for (auto& d : dests) d.Release();
    dests.clear();
    splitter.Release();
    DemuxFileTest::TearDown();
  }

  // Opens the splitter on bytes and connects each stream to a logged destination (all but
  // the streams in `unconnected`).
  int Open(const std::string& bytes, std::vector<int> unconnected = {}) {
    splitter = VelmoraNew<C3GPSplitter>();
    const int r = splitter->SetSourceStream(Source(bytes).get());
    dests.clear();
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
    for (int i = 0; i < streams->Count(); ++i) {
      Var<LoggedDest> d(VelmoraNew<LoggedDest>(&log, i));
      if (std::find(unconnected.begin(), unconnected.end(), i) == unconnected.end())
        streams->TGetIndexed(i)->SetDestMedia(d.get());
      dests.push_back(d);
    }
    return r;
  }
  // ProcessSample until -4 (at most limit calls); the number of calls.
  int PlayToEnd(int limit = 100000) {
    int calls = 0;
    while (calls < limit && splitter->ProcessSample(nullptr) != kSourceEndOfData) ++calls;
    return calls;
  }
  VVelmoraMediaType TypeOf(int stream) {
    VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
    return stream < streams->Count() ? streams->TGetIndexed(stream)->GetDestMediaType() : VVelmoraMediaType();
  }

  Var<C3GPSplitter> splitter;
  std::vector<Var<LoggedDest>> dests;
  SampleLog log;
};

}  // namespace velmora::test
