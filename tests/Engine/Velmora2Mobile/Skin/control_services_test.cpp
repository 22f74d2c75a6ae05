// The glyph service hub: one registration per callback and id, the global callback told
// of first and last registrations, calls in registration order over the list as it was,
// events through the delegate, and acquisition of another hub's registrations.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/Skin/ControlServices.h"
#include "tests/support/ServicesFixture.h"

namespace {

typedef std::vector<std::string> Log;

// Writes "name:id" for each call, so one shared log shows who was called, in which order and for
// which service.
class CTestCallback : public CImplements1<IVelmoraMobileGlyphServicesCallback,
                                          CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallback>, CSimpleVelmoraObject> {
 public:
  CTestCallback(std::string n, Log* l) : name(std::move(n)), log(l) {}
  void OnService(EVelmoraMobileGlyphService id) override {
    log->push_back(name + ":" + std::to_string(int(id)));
    // Runs after the entry is written, so whatever the action changes in the hub comes after this
    // callback's own line in the log.
    if (action) action();
  }
  std::string name;
  Log* log;
  std::function<void()> action;
};

// Logs "first" and "last" because the hub reports a list that becomes filled or empty, not each
// single registration.
class CTestGlobal : public CImplements1<IVelmoraMobileGlyphServicesCallbackGlobal,
                                        CVIDTemplate<GID_IVelmoraMobileGlyphServicesCallbackGlobal>,
                                        CSimpleVelmoraObject> {
 public:
  explicit CTestGlobal(Log* l) : log(l) {}
  int RegisterCallback(EVelmoraMobileGlyphService id) override {
    log->push_back("first " + std::to_string(int(id)));
    return 0;
  }
  int UnregisterCallback(EVelmoraMobileGlyphService id) override {
    log->push_back("last " + std::to_string(int(id)));
    return 0;
  }
  Log* log;
};

class CTestReceiver : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>,
                                          CSimpleVelmoraObject> {
 public:
  // Returns a running count, so the caller can see both that the event arrived and that the hub
  // hands back the receiver's own result.
  int SendEvent(IVelmoraEvent*) override { return ++events; }
  int events = 0;
};

class ControlServices : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    hub = VVelmoraMobileGlyphServices(VelmoraCreate);
    ASSERT_TRUE(hub);
    global = VelmoraNew<CTestGlobal>(&globalLog);
    // Set before the test registers anything; otherwise the first registration would go
    // unreported.
    hub->SetCallback(global.get());
  }
  void TearDown() override {
    hub = nullptr;
    global = nullptr;
    ServicesTest::TearDown();
  }
  Var<CTestCallback> Make(const char* name) { return Var<CTestCallback>(VelmoraNew<CTestCallback>(name, &calls)); }

  Log calls, globalLog;
  VVelmoraMobileGlyphServices hub;
  Var<CTestGlobal> global;
};

// These ids appear in the logs as numbers: kTick as 0 and kAfter as 2.
const auto kTick = kGlyphServiceAnimation;
const auto kAfter = kGlyphServiceAfterUpdate;

TEST_F(ControlServices, OneRegistrationPerCallbackAndId) {
  Var<CTestCallback> a = Make("A");
  EXPECT_EQ(hub->RegisterCallback(a.get(), kTick), 0);
  // Repeating the registration succeeds but adds no second entry: one "first" is reported and Call
  // reaches A once.
  EXPECT_EQ(hub->RegisterCallback(a.get(), kTick), 0);
  EXPECT_EQ(globalLog, (Log{"first 0"}));
  hub->Call(kTick);
  EXPECT_EQ(calls, (Log{"A:0"}));
  // CheckCallback answers 0 for a registered callback and 1 for one that is not.
  EXPECT_EQ(hub->CheckCallback(a.get(), kTick), 0);
  EXPECT_EQ(hub->UnregisterCallback(a.get(), kTick), 0);
  // Removing it again also returns 0, and no second "last" is reported.
  EXPECT_EQ(hub->UnregisterCallback(a.get(), kTick), 0);
  EXPECT_EQ(globalLog, (Log{"first 0", "last 0"}));
  EXPECT_EQ(hub->CheckCallback(a.get(), kTick), 1);
  // An id nobody registered: nothing happens, CheckCallback answers 1.
  EXPECT_EQ(hub->CheckCallback(a.get(), kGlyphServiceMemoryRelease), 1);
  EXPECT_EQ(hub->Call(kGlyphServiceMemoryRelease), 0);
  EXPECT_EQ(hub->UnregisterCallback(a.get(), kGlyphServiceMemoryRelease), 0);
  EXPECT_EQ(globalLog.size(), 2u);
}

TEST_F(ControlServices, ARepeatedRegistrationMovesToTheEnd) {
  Var<CTestCallback> a = Make("A"), b = Make("B");
  hub->RegisterCallback(a.get(), kAfter);
  hub->RegisterCallback(b.get(), kAfter);
  // A leaves its old place and joins behind B. The list never becomes empty on the way, so the
  // global callback hears nothing of the move.
  hub->RegisterCallback(a.get(), kAfter);
  hub->Call(kAfter);
  EXPECT_EQ(calls, (Log{"B:2", "A:2"}));
  // Ids are separate lists.
  hub->RegisterCallback(a.get(), kTick);
  calls.clear();
  hub->Call(kTick);
  EXPECT_EQ(calls, (Log{"A:0"}));
  EXPECT_EQ(globalLog, (Log{"first 2", "first 0"}));
}

// Call works from a copy of the list, and a callback may call back into the hub. Changes made
// meanwhile count from the next call on.
TEST_F(ControlServices, CallRunsOverTheListAsItWas) {
  Var<CTestCallback> a = Make("A"), b = Make("B"), c = Make("C");
  hub->RegisterCallback(a.get(), kTick);
  hub->RegisterCallback(b.get(), kTick);
  // A removes B (B is still called this time) and itself; C joins (not called now).
  a->action = [&] {
    hub->UnregisterCallback(b.get(), kTick);
    hub->UnregisterCallback(a.get(), kTick);
    // C joins after A and B have left, so the list was empty for a moment and both "last" and a
    // new "first" are reported. Joining before them would have produced neither.
    hub->RegisterCallback(c.get(), kTick);
  };
  hub->Call(kTick);
  EXPECT_EQ(calls, (Log{"A:0", "B:0"}));
  calls.clear();
  a->action = nullptr;
  hub->Call(kTick);
  EXPECT_EQ(calls, (Log{"C:0"}));
  // The list went empty inside the call (after A and B left): told at once.
  EXPECT_EQ(globalLog, (Log{"first 0", "last 0", "first 0"}));
}

TEST_F(ControlServices, UnregisterAllTellsOncePerNonEmptyList) {
  Var<CTestCallback> a = Make("A"), b = Make("B");
  hub->UnregisterAll();
  EXPECT_TRUE(globalLog.empty());
  hub->RegisterCallback(a.get(), kTick);
  hub->RegisterCallback(b.get(), kTick);
  hub->RegisterCallback(a.get(), kAfter);
  hub->RegisterCallback(a.get(), kGlyphServiceSlowTick);
  // Leaves a list that was used but is empty again; UnregisterAll must not report it.
  hub->UnregisterCallback(a.get(), kGlyphServiceSlowTick);
  globalLog.clear();
  hub->UnregisterAll();
  // The tick list held two callbacks but is reported once, so that "first" and "last" stay paired
  // for each id.
  EXPECT_EQ(globalLog, (Log{"last 0", "last 2"}));
  hub->Call(kTick);
  EXPECT_TRUE(calls.empty());
  globalLog.clear();
  hub->UnregisterAll();
  EXPECT_TRUE(globalLog.empty());
}

TEST_F(ControlServices, WithoutAGlobalCallbackNothingIsTold) {
  hub->SetCallback(nullptr);
  Var<CTestCallback> a = Make("A");
  hub->RegisterCallback(a.get(), kTick);
  hub->UnregisterCallback(a.get(), kTick);
  EXPECT_TRUE(globalLog.empty());
  // A null callback is refused with -1 instead of being stored.
  EXPECT_EQ(hub->RegisterCallback(nullptr, kTick), -1);
}

TEST_F(ControlServices, EventsGoToTheDelegate) {
  EXPECT_EQ(hub->SendEvent(nullptr), -1);
  Var<CTestReceiver> receiver(VelmoraNew<CTestReceiver>());
  hub->SetEventDelegate(receiver.get());
  // The event pointer is passed on as it is, here null, which the receiver ignores. Without a
  // delegate the answer is -1.
  EXPECT_EQ(hub->SendEvent(nullptr), 1);
  EXPECT_EQ(hub->SendEvent(nullptr), 2);
  hub->SetEventDelegate(nullptr);
  EXPECT_EQ(hub->SendEvent(nullptr), -1);
}

TEST_F(ControlServices, AquireCopiesRegistrations) {
  VVelmoraMobileGlyphServices other(VelmoraCreate);
  Var<CTestCallback> a = Make("A"), b = Make("B");
  other->RegisterCallback(a.get(), kTick);
  other->RegisterCallback(b.get(), kTick);
  other->RegisterCallback(b.get(), kGlyphServiceScreenChange);
  // B is already in the hub's tick list, so that list is not empty when the other hub's entries
  // arrive.
  hub->RegisterCallback(b.get(), kTick);
  EXPECT_EQ(hub->Aquire(other.get()), 0);
  hub->Call(kTick);
  EXPECT_EQ(calls, (Log{"A:0", "B:0"}));  // B moved behind A
  calls.clear();
  hub->Call(kGlyphServiceScreenChange);
  EXPECT_EQ(calls, (Log{"B:3"}));
  // Acquired entries are reported like ordinary registrations: tick had its "first" from B
  // already, so just id 3 is new.
  EXPECT_EQ(globalLog, (Log{"first 0", "first 3"}));
  EXPECT_EQ(hub->Aquire(nullptr), 0);
}

TEST_F(ControlServices, RegisteredCallbacksStayAlive) {
  Var<CTestCallback> a = Make("A");
  hub->RegisterCallback(a.get(), kTick);
  // Does not count as a reference; it stays usable only while the hub keeps the callback
  // registered.
  CTestCallback* raw = a.get();
  a = nullptr;  // the hub's reference keeps it
  hub->Call(kTick);
  EXPECT_EQ(calls, (Log{"A:0"}));
  hub->UnregisterCallback(raw, kTick);  // the last reference goes here
}

}  // namespace
