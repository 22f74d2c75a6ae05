// What the push-splitter manager tests share: a manager over a per-test registry, a
// scripted push splitter with a video and an audio stream, a next stage, an owner that
// records events and an underflow callback that records what it is told.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/Media/Sources/MediaSimpleSplitterManager.h"
#include "tests/support/SourceKit.h"
#include "tests/support/SplitterKit.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {

// Records SplitterUnderflow deltas and FinishStream calls.
class RecordingUnderflow : public CImplements1<IVelmoraBufferUnderflowCallback,
                                               CVIDTemplate<GID_IVelmoraBufferUnderflowCallback>, CVelmoraObject> {
 public:
  int SetPlayState(EPlayState) override { return 0; }
  EPlayState GetPlayState() override { return ePlayStatePlaying; }
  int SplitterUnderflow(int delta) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_deltas.push_back(delta);
    return 0;
  }
  int BufferUnderflow(int) override { return 0; }
  int PlaybackUnderflow(int) override { return 0; }
  int FinishStream(bool finished) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (finished) ++m_finished;
    return 0;
  }
  std::vector<int> Deltas() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_deltas;
  }
  int Finished() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_finished;
  }

 private:
  std::mutex m_lock;
  std::vector<int> m_deltas;
  int m_finished = 0;
};

class PushManagerTest : public RegistryTest {
 protected:
  using VManager = Var<CMediaSimpleSplitterManager>;

  void SetUp() override {
    RegistryTest::SetUp();
    manager = VelmoraNew<CMediaSimpleSplitterManager>();
    grabber = VelmoraNew<FakeGrabber>();
    owner = VelmoraNew<RecordingReceiver>();
    underflow = VelmoraNew<RecordingUnderflow>();
    source = MakeKitObject<MemorySource>(std::string(1000, 'x'));
  }
  // A new manager, next stage, owner and underflow callback (for a table's next case).
  void Renew() {
    manager.Release();
    grabber->Clear();
    grabber = VelmoraNew<FakeGrabber>();
    owner = VelmoraNew<RecordingReceiver>();
    underflow = VelmoraNew<RecordingUnderflow>();
    manager = VelmoraNew<CMediaSimpleSplitterManager>();
  }
  void ReleaseAll() override {
    manager.Release();
    if (grabber) grabber->Clear();
    grabber.Release();
    owner.Release();
    underflow.Release();
    splitter.Release();
    source.Release();
  }

  // A splitter (accepting, reading nothing) with a video stream (0) and an audio stream
  // (1), registered alone, and the manager opened on it with the next stage, owner and
  // underflow callback set.
  void Open(std::vector<PluginStep> script, int endResult = kSourceEndOfData, bool fast = false) {
    PluginSettings p;
    p.name = "scripted";
    p.fastMode = fast;
    if (fast) p.facets.push_back(GID_IVelmoraFastStreamInfo);
    splitter = VelmoraNew<FakePushSplitter>(p);
    splitter->AddStream(VideoType());
    splitter->AddStream(AudioType());
    splitter->script = std::move(script);
    splitter->endResult = endResult;
    registry->SetRow(GID_IVelmoraSimpleSplitter, {Fixed(splitter)});
    manager->SetCallback(owner);
    manager->SetBufferUnderflowCallback(underflow);
    manager->SetMediaGrabber(grabber);
    ASSERT_EQ(manager->SetSourceStream(source), 0);
  }

  int Reads() { return splitter->ProcessCalls(); }
  int Finished() {
    int n = 0;
    for (auto& e : owner->Events()) n += e.id == GID_IVelmoraMediaEvent_PlaybackFinished;
    return n;
  }
  // The destination the stage gave the n-th stream it connected (null when refused).
  Var<FakeDest> Dest(size_t n) {
    auto c = grabber->Connections();
    return n < c.size() ? c[n].dest : Var<FakeDest>();
  }

  static PluginStep Sample(int stream, const std::string& bytes = "data") {
    PluginStep s;
    s.stream = stream;
    s.bytes = bytes;
    return s;
  }
  static PluginStep Result(int r) {
    PluginStep s;
    s.result = r;
    return s;
  }

  VManager manager;
  Var<FakeGrabber> grabber;
  Var<RecordingReceiver> owner;
  Var<RecordingUnderflow> underflow;
  Var<FakePushSplitter> splitter;
  Var<MemorySource> source;
};

}  // namespace velmora::test
