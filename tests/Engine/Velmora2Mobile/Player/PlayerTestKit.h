// Fixtures for the playback controller's tests: a controller over the fake chain
// (tests/support/FakeMediaChain.h) on the fake clock with the log captured, a recording
// receiver, and helpers to wait for events.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/IVelmoraTryPlaylist.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "tests/support/FakeMediaChain.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {

// A list of URLs as the caller gives it.
inline VSmartArray UrlList(const std::vector<std::string>& urls) {
  VSmartArray list(VelmoraCreate);
  for (const std::string& u : urls) list->Add(UStrFromUtf8(u.c_str()).Object());
  return list;
}

// The ids of what a receiver got, in order.
inline std::vector<unsigned> Ids(RecordingReceiver& r) {
  std::vector<unsigned> ids;
  for (auto& e : r.Events()) ids.push_back(e.id);
  return ids;
}

inline bool Got(RecordingReceiver& r, unsigned id) {
  for (auto& e : r.Events())
    if (e.id == id) return true;
  return false;
}

inline int CountOf(RecordingReceiver& r, unsigned id) {
  int n = 0;
  for (auto& e : r.Events()) n += e.id == id;
  return n;
}

class ControllerTest : public ClockedRegistryTest {
 protected:
  void SetUp() override {
    ClockedRegistryTest::SetUp();
    receiver = VelmoraNew<RecordingReceiver>();
    sign = MakeEvent(7).Object();
    RegisterChain();
  }
  virtual void RegisterChain() { chain.Register(*registry); }
  void ReleaseAll() override {
    play.Release();
    receiver.Release();
    sign.Release();
  }
  // Makes the controller (and gives the script to the fakes it made).
  void Make(bool withReceiver = true) {
    play = VVelmoraMobilePlay(VelmoraCreate);
    ASSERT_TRUE(play);
    chain.Script();
    if (withReceiver) play->SetCallback(receiver.get());
  }
  CVelmoraMobilePlay* Impl() { return static_cast<CVelmoraMobilePlay*>(play.get()); }
  // Opens urls with the fixture's sign and waits until the worker finished opening.
  void OpenAndWait(const std::vector<std::string>& urls) {
    VSmartArray list = UrlList(urls);
    ASSERT_EQ(play->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
    ASSERT_TRUE(WaitFor([&] { return !Impl()->IsOpening(); }));
  }
  bool WaitEvent(unsigned id, int ms = 60000) {
    return WaitFor([&] { return Got(*receiver, id); }, ms);
  }

  FakeChain chain;
  VVelmoraMobilePlay play;
  Var<RecordingReceiver> receiver;
  VVelmoraObject sign;
};

}  // namespace velmora::test
