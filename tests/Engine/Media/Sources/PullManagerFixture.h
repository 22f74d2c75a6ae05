// The pull-parser manager over a scripted two-stream parser: a video stream and an audio
// stream whose scripts send one sample per step (times in 400,000-unit steps), a seek
// that moves both scripts, a next stage that connects each stream to a recording
// destination, and the owner's receiver.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Media/Sources/MediaSimpleParserManager.h"
#include "tests/support/KernelTestSupport.h"
#include "tests/support/PCMKit.h"
#include "tests/support/SourceKit.h"
#include "tests/support/SplitterKit.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {

inline constexpr int64_t kPullStep = 400000;
// The reader threads' name as the system keeps it (15 characters).
inline const char* const kPullThreadName = "MediaSimplePars";

// A scripted parser whose time seek moves every stream's script to the step of the time.
class SeekingParser : public FakeParser {
 public:
  using FakeParser::FakeParser;
  int SetTimePosition(int64_t time, int mode) override {
    const int r = FakeParser::SetTimePosition(time, mode);
    for (auto& s : streams) s->Seek(size_t(time / kPullStep));
    return r;
  }
};

// A destination that records the thread of each sample and, when told to, stops taking
// samples after `blockAfter` of them until the next stage starts a new segment (as a full
// buffer does).
class PullDest : public FakeDest {
 public:
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override {
    {
      std::unique_lock<std::mutex> g(m_lock);
      if (blockAfter >= 0 && int(threads.size()) >= blockAfter && !m_open) {
        m_blocked = true;
        m_changed.notify_all();
        m_changed.wait(g, [this] { return m_open; });
      }
      threads.push_back(std::this_thread::get_id());
    }
    return FakeDest::SendSample(data, size, time, flags);
  }
  void Open() {
    std::lock_guard<std::mutex> g(m_lock);
    m_open = true;
    m_changed.notify_all();
  }
  bool WaitBlocked() {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::minutes(1), [this] { return m_blocked; });
  }
  std::vector<std::thread::id> Threads() {
    std::lock_guard<std::mutex> g(m_lock);
    return threads;
  }

  int blockAfter = -1;
  IVelmoraMediaStream* stream = nullptr;  // the stream connected to it (identity only)

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<std::thread::id> threads;
  bool m_open = false, m_blocked = false;
};

inline VVelmoraMediaType PullVideoType() {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  SBitmapInfoHeader h = BitmapHeader(64, 48, 0x44495658u /* XVID */, 24);
  return records ? VVelmoraMediaType(records->CreateDShowVideoType(0, &h, 0, 0).get()) : nullptr;
}

// n samples "<tag><k>" at k steps, the first a key frame.
inline std::vector<PluginStep> PullScript(const std::string& tag, int n) {
  std::vector<PluginStep> script;
  for (int k = 0; k < n; ++k)
    script.push_back({0, 0, tag + std::to_string(k), k * kPullStep, k == 0 ? kSampleKeyFrame : 0u});
  return script;
}

// Polls until done() (bounded for a hang only: a sanitized run on a loaded machine can
// leave a stopped reader unscheduled for seconds).
inline bool WaitUntil(const std::function<bool()>& done) { return WaitFor(done, kHangBoundMs, 10); }

class PullManagerTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    grabber = VelmoraNew<FakeGrabber>();
    grabber->makeDest = [this](IVelmoraMediaStream* stream) { return MakeDest(stream); };
    receiver = VelmoraNew<RecordingReceiver>();
    manager = VelmoraNew<CMediaSimpleParserManager>();
    source = MakeKitObject<MemorySource>(std::string(256, 'x'));
  }
  void ReleaseAll() override {
    manager.Release();
    if (grabber) grabber->Clear();
    grabber.Release();
    receiver.Release();
    source.Release();
    parser.Release();
    dests.clear();
  }

 public:
  using RegistryTest::registry;

  // A parser with a video stream and an audio stream of so many samples.
  Var<SeekingParser> MakeParser(int videoSamples, int audioSamples, const std::string& name = "parser") {
    PluginSettings p;
    p.name = name;
    p.facets = {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamBinSeek, GID_IVelmoraComments};
    Var<SeekingParser> made(VelmoraNew<SeekingParser>(p));
    made->AddStream(PullVideoType())->script = PullScript("v", videoSamples);
    made->AddStream(PCMType(44100, 16, 2))->script = PullScript("a", audioSamples);
    return made;
  }
  // Opens the source with `p` as the only registered parser, the URL, the owner's
  // receiver and the next stage set first.
  int Open(const Var<SeekingParser>& p, const char* url = "file:///clip.avi") {
    parser = p;
    registry->SetRow(GID_IVelmoraSimpleParser, {Fixed(p)});
    manager->SetURLInfo(UText(url));
    manager->SetCallback(receiver.get());
    manager->SetMediaGrabber(grabber.get());
    const int r = manager->SetSourceStream(source.get());
    std::lock_guard<std::mutex> g(destLock);
    outs.clear();
    for (auto& s : manager->Streams()) outs.push_back(static_cast<IVelmoraMediaStream*>(s.get()));
    return r;
  }
  // The next stage's destination for a stream, recorded; the streams listed in blockAt
  // (by output index) get destinations that stop after so many samples.
  Var<FakeDest> MakeDest(IVelmoraMediaStream* stream) {
    Var<PullDest> d(VelmoraNew<PullDest>());
    d->stream = stream;
    std::lock_guard<std::mutex> g(destLock);
    for (auto& [index, after] : blockAt)
      if (index < outs.size() && outs[index] == stream) d->blockAfter = after;
    dests.push_back(d);
    return Var<FakeDest>(d.get());
  }
  // The nth destination made for output stream `index` of the last Open.
  Var<PullDest> DestFor(size_t index, size_t nth = 0) {
    std::lock_guard<std::mutex> g(destLock);
    for (auto& d : dests)
      if (index < outs.size() && d->stream == outs[index] && nth-- == 0) return d;
    return Var<PullDest>();
  }
  int Finished() {
    int n = 0;
    for (auto& e : receiver->Events()) n += e.id == GID_IVelmoraMediaEvent_PlaybackFinished;
    return n;
  }
  size_t DestCount() {
    std::lock_guard<std::mutex> g(destLock);
    return dests.size();
  }
  int StreamCount() { return manager->GetStreams()->Count(); }

  Var<CMediaSimpleParserManager> manager;
  Var<FakeGrabber> grabber;
  Var<RecordingReceiver> receiver;
  Var<MemorySource> source;
  Var<SeekingParser> parser;
  std::mutex destLock;
  std::vector<Var<PullDest>> dests;
  std::vector<IVelmoraMediaStream*> outs;
  std::vector<std::pair<size_t, int>> blockAt;
};

}  // namespace velmora::test
