// The channel model while two loader threads post replies and call the helper facet, as
// the thumbnail loader's workers do, and the main thread requests, delivers and reads
// the list: run by the ThreadSanitizer pass.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Engine/Core/VelmoraStringComparator.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"

namespace {

using velmora::test::ChannelsTest;
using velmora::test::Entries;
using velmora::test::FakeChannelLocation;
using velmora::test::FakeSkin;
using velmora::test::NewLocation;
using velmora::test::SolidBitmap;
using velmora::test::Text;

constexpr int kRounds = 1000;

// The expectations are few on purpose: the value of the run lies in the overlapping access to the
// model, its settings, its skin and the locations.
TEST_F(ChannelsTest, RepliesFromTwoLoaderThreadsWhileTheMainThreadReads) {
  VSmartBank bank(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  bank->SetKeyComparator(comparator);
  model->SetSettingsBank(bank);
  Var<FakeSkin> skin(VelmoraNew<FakeSkin>());
  skin->images[u"default-logo"] = SolidBitmap(8, 8, 0xFF336699u);
  skin->images[u"lock-image0"] = SolidBitmap(4, 4, 0xFFFF0000u);
  model->SetSkin(skin);

  std::vector<Var<FakeChannelLocation>> locations;
  for (int i = 0; i < 6; ++i) {
    locations.push_back(NewLocation({.id = std::to_string(i), .name = "Channel " + std::to_string(i), .type = 2 + i % 2,
                                     .lock = i == 3 ? 0 : -1}));
    locations.back()->Change([&](FakeChannelLocation::Fields& f) { f.logo = VVelmoraImage(SolidBitmap(12, 9, 0xFF00AA00u).get()); });
  }
  // Both requests come before the threads start, so the loader has a sign of each kind for the
  // first replies.
  model->AsyncUpdateList(false);
  model->AsyncUpdateAuto(eGenerationLogo, eGenerationNothing);
  VVelmoraContentLocationHelper helper = loader->Helper();
  ASSERT_TRUE(helper);

  // Counts the workers still posting. Each one lowers it after its last event, so zero means that
  // nothing more will be queued.
  std::atomic<int> running{2};
  VVelmoraDIB picture = SolidBitmap(3, 3, 0xFF010203u);
  // ThumbLoader2: entry lists, sometimes with a different last id.
  std::thread lists([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::vector<IVelmoraContentLocation*> list;
      // Lists of five and six entries take turns, so two neighbouring rounds differ in count and
      // force a rebuild when both are accepted.
      for (int i = 0; i < 5 + round % 2; ++i) list.push_back(locations[size_t(i)]);
      loader->PostList(Entries(list));
      helper->SetSetting(Text("list.round"), Text(std::to_string(round)));
      helper->GetDataSetting(Text("preload.round"));
      helper->GetIcon(eIconDefaultLogo, nullptr);
      VVelmoraMediaEventFactory factory(VelmoraCreate);
      helper->DelegateEvent(VVelmoraEvent(factory->CreateEvent_Ping().get()));
    }
    --running;
  });
  // ThumbLoader1: location updates while the locations change their details.
  std::thread preloads([&] {
    for (int round = 0; round < kRounds; ++round) {
      Var<FakeChannelLocation> l = locations[size_t(round % 6)];
      l->Change([&](FakeChannelLocation::Fields& f) { f.name = "Loaded " + std::to_string(round); });
      // Every seventh update is a finished one. As 7 and 6 share no factor, each of the six
      // locations gets its turn.
      loader->PostLoaded(l, round % 7 == 0);
      // The other worker reads this name while it is written here, and the main thread reads the
      // one that worker writes.
      helper->SetDataSetting(Text("preload.round"), Text(std::to_string(round)).Object());
      helper->GetIcon(eIconFramedPicture, picture);
      helper->GetDefaultThumbGenerator();
      helper->GetSetting(Text("service.base"));
    }
    --running;
  });

  int delivered = 0, rounds = 0;
  // The counter is read before the queue: once it is zero the queue can only shrink, so an empty
  // queue really is the end.
  while (running > 0 || queue->Size() > 0) {
    if (VVelmoraEvent e = queue->Take()) {
      model->SendEvent(e);
      ++delivered;
    } else {
      std::this_thread::yield();
    }
    // Counts passes of the loop, not events. New requests make older signs stale, so the run mixes
    // accepted and refused replies.
    if (++rounds % 50 == 0) {
      model->AsyncUpdateList(false);
      model->AsyncUpdateAuto(eGenerationLogo, eGenerationNothing);
    }
    if (rounds % 500 == 0) model->SetSkin(skin);
    VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);
    // The count cannot change during this loop, because the list is altered only by events
    // delivered on this same thread.
    for (int i = 0; i < items->Count(); ++i) {
      VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
      item->GetMainText();
      item->GetImage();
    }
    model->GetChannels(true);
    model->GetDataSetting(Text("list.round"));
  }
  lists.join();
  preloads.join();
  // The workers queue about 3000 events, a list and a ping per round from one and an update from
  // the other.
  EXPECT_GT(delivered, kRounds);

  // A last request settles the list.
  model->AsyncUpdateList(false);
  loader->PostList(Entries({locations[0], locations[1]}));
  while (VVelmoraEvent e = queue->Take()) model->SendEvent(e);
  EXPECT_EQ(model->GetChannels(false)->Count(), 2);
  EXPECT_TRUE(model->GetDataSetting(Text("list.round")));
}

}  // namespace
