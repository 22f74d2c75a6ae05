// The media event factory: every kind's id and identity, shared and new events, signs
// that never touch the event they are asked of, and payloads held by reference.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "tests/support/MediaKit.h"

using namespace velmora;

namespace {

// Each test gets a factory of its own to hold, made in SetUp and given back in TearDown. The tests
// compare raw pointers to tell a shared event from a new one, so both events must be held while
// they are compared.
class MediaEventsTest : public test::ServicesTest {
 protected:
  // The base fixture is set up first, since the factory is created on top of it. A failed ASSERT
  // here is fatal, so gtest skips the test body and no test runs with a null factory.
  void SetUp() override {
    ServicesTest::SetUp();
    factory = VVelmoraMediaEventFactory(VelmoraCreate);
    ASSERT_TRUE(factory);
  }
  // Reverse order of SetUp: the factory reference goes while the base fixture is still up.
  void TearDown() override {
    factory.Release();
    ServicesTest::TearDown();
  }
  VVelmoraMediaEventFactory factory;
};

// The shared identity pointer of an object.
IVelmoraObject* Id(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

// Each row of the table is made twice, checked for its id and interfaces, then signed. The inner
// loop asks every event for the ids of the other 30 kinds, so a kind that answers a neighbour's id
// fails with both names in the message.
TEST_F(MediaEventsTest, EveryKindHasItsIdAndAnswersOnlyItsOwnInterfaces) {
  struct Kind {
    const char* name;
    uint32_t id;
    // True when two calls must return the same object, as for Ping. False when each call must make
    // a new one, as for CantOpenFile, which carries a value of its own.
    bool shared;
    // A maker and not a ready event, because the test asks the factory again to compare results.
    // Returning the general event type lets makers of differing types share one signature.
    std::function<VVelmoraEvent()> make;
  };
  // A plain pointer that the lambdas can capture by value. The fixture's own reference keeps the
  // factory alive for as long as they run.
  IVelmoraMediaEventFactory* f = factory;
  // Two rows capture this by reference, so it is declared before the table and outlives it.
  VSmartArray array(VelmoraCreate);
  // Rows whose payload is an object mostly pass null: a missing payload must still give a complete
  // event.
  const Kind kinds[] = {
      {"Reconnect", 426, true, [f] { return VVelmoraEvent(f->CreateEvent_Reconnect()); }},
      {"BufferUnderflow", 427, true, [f] { return VVelmoraEvent(f->CreateEvent_BufferUnderflow()); }},
      {"RemoveStream", 431, true, [f] { return VVelmoraEvent(f->CreateEvent_RemoveStream()); }},
      {"PlaybackFinished", 432, true, [f] { return VVelmoraEvent(f->CreateEvent_PlaybackFinished()); }},
      {"FileOpened", 435, true, [f] { return VVelmoraEvent(f->CreateEvent_FileOpened()); }},
      {"DelegateRenderer", 1150, true, [f] { return VVelmoraEvent(f->CreateEvent_DelegateRenderer()); }},
      {"UpdateRenderer", 438, true, [f] { return VVelmoraEvent(f->CreateEvent_UpdateRenderer()); }},
      {"UpdatePreviewItems", 440, true, [f] { return VVelmoraEvent(f->CreateEvent_UpdatePreviewItems()); }},
      {"UpdateSeekBar", 439, true, [f] { return VVelmoraEvent(f->CreateEvent_UpdateSeekBar()); }},
      {"CantOpenFile", 441, false, [f] { return VVelmoraEvent(f->CreateEvent_CantOpenFile(-61)); }},
      {"ConnectionClosed", 442, true, [f] { return VVelmoraEvent(f->CreateEvent_ConnectionClosed()); }},
      {"Canceled", 443, true, [f] { return VVelmoraEvent(f->CreateEvent_Canceled()); }},
      {"Ping", 447, true, [f] { return VVelmoraEvent(f->CreateEvent_Ping()); }},
      {"LocationLoaded", 445, false, [f] { return VVelmoraEvent(f->CreateEvent_LocationLoaded(nullptr)); }},
      {"LocationLoadedNC", 1135, false, [f] { return VVelmoraEvent(f->CreateEvent_LocationLoadedNC(nullptr)); }},
      {"LocationLoadedPages", 446, false, [f] { return VVelmoraEvent(f->CreateEvent_LocationLoadedPages(nullptr)); }},
      {"GetSublocationsLoaded", 492, false,
       [f, &array] { return VVelmoraEvent(f->CreateEvent_GetSublocationsLoaded(array)); }},
      {"ThumbLoaded", 444, false, [f] { return VVelmoraEvent(f->CreateEvent_ThumbLoaded(nullptr)); }},
      {"EndOfStreamNotif", 433, false, [f] { return VVelmoraEvent(f->CreateEvent_EndOfStreamNotif(nullptr)); }},
      {"EndOfStreamNotifDest", 434, false,
       [f] { return VVelmoraEvent(f->CreateEvent_EndOfStreamNotifDest(nullptr)); }},
      {"OpenURL", 436, false, [f, &array] { return VVelmoraEvent(f->CreateEvent_OpenURL(array)); }},
      {"SetPlayState", 437, false, [f] { return VVelmoraEvent(f->CreateEvent_SetPlayState(ePlayStatePaused)); }},
      {"PlayerKeyDown", 450, false, [f] { return VVelmoraEvent(f->CreateEvent_PlayerKeyDown(13)); }},
      {"Buffered", 428, false, [f] { return VVelmoraEvent(f->CreateEvent_Buffered(true)); }},
      {"DataLack", 494, false, [f] { return VVelmoraEvent(f->CreateEvent_DataLack(true)); }},
      {"TotalDataLack", 495, false, [f] { return VVelmoraEvent(f->CreateEvent_TotalDataLack(false)); }},
      {"TryPlaylist", 429, false, [f] { return VVelmoraEvent(f->CreateEvent_TryPlaylist(nullptr)); }},
      {"OnID", 430, false, [f] { return VVelmoraEvent(f->CreateEvent_OnID(7, nullptr)); }},
      {"DVD", 448, false, [f] { return VVelmoraEvent(f->CreateEvent_DVD(EDVDEvent(25))); }},
      {"Progress", 449, false, [f] { return VVelmoraEvent(f->CreateEvent_Progress(5, nullptr)); }},
      {"SourceCreated", 545, true, [f] { return VVelmoraEvent(f->CreateEvent_SourceCreated()); }},
  };
  // A new kind needs both a row and a new count here, so a row lost by accident does not go
  // unnoticed.
  ASSERT_EQ(std::size(kinds), 31u);
  Var<IVelmoraInt, CVIDTemplate<GID_IVelmoraInt>> box(VelmoraCreate);  // what event managers sign with
  ASSERT_TRUE(box);
  VVelmoraObject sign(box.Object());
  for (const Kind& k : kinds) {
    // Both are held at once. Were the first released before the second was made, a new event could
    // land at the same address and pass for a shared one.
    VVelmoraEvent a = k.make(), b = k.make();
    ASSERT_TRUE(a) << k.name;
    EXPECT_EQ(a->GetEventID(), k.id) << k.name;
    // The event id also serves as the interface id of that kind, so one number is checked in both
    // roles.
    EXPECT_TRUE(a->QueryInterfaceID(k.id)) << k.name;
    EXPECT_TRUE(a->QueryInterfaceID(GID_IVelmoraEvent)) << k.name;
    EXPECT_TRUE(a->QueryInterfaceID(GID_IVelmoraObject)) << k.name;
    for (const Kind& other : kinds) {
      if (other.id == k.id) continue;
      EXPECT_FALSE(a->QueryInterfaceID(other.id)) << k.name << " answers " << other.name;
    }
    EXPECT_FALSE(a->QueryInterfaceID(GID_IVelmoraEventReceiver)) << k.name;
    // Checks both directions: shared kinds must give equal pointers, the others must give
    // different ones.
    EXPECT_EQ(a.get() == b.get(), k.shared) << k.name;
    // A sign goes on a new event of the same kind; the one asked keeps none.
    VVelmoraEvent s = a->ChangeSign(sign);
    ASSERT_TRUE(s) << k.name;
    EXPECT_NE(s.get(), a.get()) << k.name;
    EXPECT_EQ(s->GetEventID(), k.id) << k.name;
    // Compared by identity, because pointers to different interfaces of one object need not be
    // equal.
    EXPECT_EQ(Id(s->GetSign()), Id(sign)) << k.name;
    // For a shared kind this object is handed to everyone who asks, so a sign left on it would
    // reach unrelated senders. The next line asks the factory once more to see that what it gives
    // out is still unsigned.
    EXPECT_FALSE(a->GetSign()) << k.name;
    EXPECT_FALSE(k.make()->GetSign()) << k.name;
  }
}

// Simple values are compared by value and objects by address, so an equal copy of a string or list
// would fail.
TEST_F(MediaEventsTest, PayloadsAreReadBackAndObjectsAreHeldNotCopied) {
  EXPECT_EQ(factory->CreateEvent_CantOpenFile(-61)->GetParam(), -61);
  EXPECT_EQ(factory->CreateEvent_SetPlayState(ePlayStateBuffering)->GetParam(), ePlayStateBuffering);
  EXPECT_EQ(factory->CreateEvent_PlayerKeyDown(0xF700u)->GetParam(), 0xF700u);
  EXPECT_TRUE(factory->CreateEvent_DataLack(true)->GetParam());
  EXPECT_FALSE(factory->CreateEvent_Buffered(false)->GetParam());
  EXPECT_EQ(int(factory->CreateEvent_DVD(EDVDEvent(25))->GetParam()), 25);

  VUString text;
  text.Construct(u"thumb.jpg");
  EXPECT_EQ(factory->CreateEvent_ThumbLoaded(text)->GetParam().get(), text.get());
  Var<test::FakeStream> stream(VelmoraNew<test::FakeStream>());
  // The cast brings the fake to the interface type that GetParam holds, so both sides point to the
  // same base part of the object.
  EXPECT_EQ(factory->CreateEvent_EndOfStreamNotif(stream)->GetParam().get(),
            static_cast<IVelmoraMediaStream*>(stream.get()));

  // GetID is the number given by the sender, here 42, and not the kind's id, which GetEventID
  // reports as 430.
  VVelmoraMediaEvent_OnID command = factory->CreateEvent_OnID(42, nullptr);
  EXPECT_EQ(command->GetID(), 42u);
  EXPECT_FALSE(command->GetParam());
  VVelmoraMediaEvent_Progress progress = factory->CreateEvent_Progress(3, text);
  EXPECT_EQ(progress->GetID(), 3u);
  EXPECT_EQ(progress->GetComment().get(), text.get());

  // The list is the sender's: what it adds later shows to the receiver. ChangeSign keeps
  // the very payload.
  VSmartTArray<VUString> urls;
  // The event is made while the list is still empty. The string is added afterwards, so a count of
  // 1 can only come from the same list.
  VVelmoraMediaEvent_OpenURL open = factory->CreateEvent_OpenURL(urls);
  urls->Add(text.Object());
  EXPECT_EQ(open->GetParam()->Count(), 1);
  VVelmoraEvent signedOpen = open->ChangeSign(text.Object());
  Var<IVelmoraMediaEvent_OpenURL, CVIDTemplate<GID_IVelmoraMediaEvent_OpenURL>> again;
  // ChangeSign returns a general event, so the typed interface has to be queried before the
  // payload can be read.
  again.QueryFrom(signedOpen.Object());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetParam().get(), urls.get());
  Var<IVelmoraMediaEvent_Progress, CVIDTemplate<GID_IVelmoraMediaEvent_Progress>> signedProgress;
  // The signed event is a temporary that ends with this statement; the reads below go through the
  // pointer queried here.
  signedProgress.QueryFrom(progress->ChangeSign(text.Object()).Object());
  ASSERT_TRUE(signedProgress);
  EXPECT_EQ(signedProgress->GetID(), 3u);
}

// The second factory is requested while the fixture still holds the first, so equal pointers mean
// one live object and not a reused address. Shared events are therefore the same whichever holder
// asks for them.
TEST_F(MediaEventsTest, OneFactoryServesTheWholeApplication) {
  VVelmoraMediaEventFactory other(VelmoraCreate);
  EXPECT_EQ(other.get(), factory.get());
  EXPECT_EQ(factory->CreateEvent_Ping().get(), other->CreateEvent_Ping().get());
  Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>> heaping;
  heaping.QueryFrom(factory.Object());
  ASSERT_TRUE(heaping);
  EXPECT_EQ(heaping->GetModuleHeaping(), 1);
  // Compares the characters, since the two names need not be the same pointer.
  EXPECT_STREQ(heaping->GetModuleName(), "MediaEventFactory");
}

}  // namespace
