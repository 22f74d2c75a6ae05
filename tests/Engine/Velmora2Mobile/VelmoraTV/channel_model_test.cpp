// The channel model with a recording loader: the change test of entry lists, signs and
// stale replies, location updates, the requests as the loader sees them, Clear and the
// helper facet (settings, icons, the service values kept out of the saved bank).
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"
#include "Engine/Velmora2Mobile/VelmoraTV/SessionStore.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"

namespace {

using velmora::test::ChannelsTest;
using velmora::test::Entries;
using velmora::test::FakeChannelLocation;
using velmora::test::FakeSkin;
using velmora::test::NewLocation;
using velmora::test::SolidBitmap;
using velmora::test::Str;
using velmora::test::Text;

typedef std::vector<std::string> Lines;

std::string AsText(const VVelmoraObject& o) { return Str(VUString(VUString::TBase::Query(o.get()))); }

// Gives -1 for a sign that is no boxed integer; the signs expected here are large positive
// numbers, so -1 cannot pass for one.
int SignValue(IVelmoraObject* sign) {
  VVelmoraInt i = VVelmoraInt::Query(sign);
  return i ? i->GetValue() : -1;
}

// The starting values are the mode times 134217727: 5 gives 671088635 and 6 gives 805306362. A
// model would have to hand out 134217727 signs before it reached the start of the next mode's
// range, which is how models of different modes tell their replies apart.
TEST_F(ChannelsTest, SignsStartAtTheModeTimesTheSpacingAndOnlyTheLastOneIsCurrent) {
  for (int mode : {CVelmoraTV_Channels::kModeTV, CVelmoraTV_Channels::kModeVOD}) {
    Var<CVelmoraTV_Channels> m = NewModel(mode);
    const int start = mode == 5 ? 671088635 : 805306362;
    for (int index : {0, 1}) {
      VVelmoraObject first = m->GetSign(index);
      // Index 1 is expected to start at start + 1 as well, although index 0 has already reached
      // start + 2 by then: the two kinds of sign are counted separately.
      EXPECT_EQ(SignValue(first), start + 1) << mode;
      EXPECT_TRUE(m->CheckSign(first, index));
      // In the first pass the other counter still stands at start, in the second it is already at
      // start + 2, so start + 1 is wrong for it both times.
      EXPECT_FALSE(m->CheckSign(first, 1 - index)) << "the other counter moved on its own";
      VVelmoraObject second = m->GetSign(index);
      EXPECT_FALSE(m->CheckSign(first, index));
      EXPECT_TRUE(m->CheckSign(second, index));
    }
  }
  Var<CVelmoraTV_Channels> vod = NewModel(CVelmoraTV_Channels::kModeVOD);
  // The value is 671088636, while the second counter of the catalog model still stands at
  // 805306362.
  VVelmoraObject tvSign = model->GetSign(1);
  EXPECT_FALSE(vod->CheckSign(tvSign, 1));
  EXPECT_FALSE(model->CheckSign(nullptr, 0));
  EXPECT_FALSE(model->CheckSign(Text("671088636").Object(), 0)) << "a sign that is not a boxed integer";
}

TEST_F(ChannelsTest, TheFirstListAfterConstructionOrClearCountsAsChangedEvenWhenEmpty) {
  // The answer 0 means that the list changed, 1 that there was nothing new. The first list is
  // answered 0 although the model was just as empty before it, so a page can tell that an answer
  // has come.
  EXPECT_EQ(ListArrives({}), 0);
  EXPECT_EQ(model->GetChannels(false)->Count(), 0);
  EXPECT_EQ(ListArrives({}), 1);
  // Clear also forgets that a list had arrived, so the next empty one counts as the first again.
  model->Clear(false);
  EXPECT_EQ(ListArrives({}), 0);
  // A reply without its array is an empty list.
  model->AsyncUpdateList(false);
  // The list before this one was empty too, so a missing array read as an empty list compares
  // equal and gives 1.
  loader->PostList(nullptr);
  EXPECT_EQ(Deliver(), std::vector<int>{1});
  bool counted = false, updated = false;
  for (const std::string& line : logger->Lines()) {
    counted = counted || line == "VVelmoraMediaEvent_GetSublocationsLoaded (Channels): Playlist n: 0";
    updated = updated || line == "VVelmoraMediaEvent_GetSublocationsLoaded (Channels Update): Playlist";
  }
  EXPECT_TRUE(counted && updated);
}

TEST_F(ChannelsTest, TheSameIdsKeepTheOldLocationsWhichTakeTheNewAddresses) {
  auto a1 = NewLocation({.id = "a", .name = "A"}), b1 = NewLocation({.id = "b", .name = "B"});
  ASSERT_EQ(ListArrives({a1, b1}), 0);
  // The array and its first item are held here so that they can be compared by pointer after the
  // second list.
  VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);
  VVelmoraMobileBrowserItem firstItem = items->TGetIndexed(0);
  auto a2 = NewLocation({.id = "a", .name = "A2"}), b2 = NewLocation({.id = "b", .name = "B2"});
  EXPECT_EQ(ListArrives({a2, b2}), 1);
  EXPECT_EQ(model->GetChannels(false).get(), items.get()) << "the pages' array is kept";
  EXPECT_EQ(items->TGetIndexed(0).get(), firstItem.get()) << "items and their images are kept";
  // Pointers are compared: the locations of the first reply stay in the list, and those of the
  // second only serve as the source of one update each.
  EXPECT_EQ(Shown(), (std::vector<IVelmoraContentLocation*>{a1, b1}));
  EXPECT_EQ(a1->UpdatedFrom(), std::vector<IVelmoraContentLocation*>{a2});
  EXPECT_EQ(b1->UpdatedFrom(), std::vector<IVelmoraContentLocation*>{b2});
  // An unchanged list does not rebuild the items, so the text stays A although the new reply says
  // A2. A rebuild comes with a location update.
  EXPECT_EQ(Str(items->TGetIndexed(0)->GetMainText()), "A");
}

TEST_F(ChannelsTest, ADifferentIdCountCapabilityOrMissingLocationRebuildsTheWholeList) {
  struct Row {
    const char* what;
    std::vector<FakeChannelLocation::Fields> second;  // the first list is a, b
  };
  // Each second list differs from a, b in one respect. The order row holds the same two ids in
  // other places, which shows that entries are compared place by place and not as a set.
  const Row rows[] = {
      {"capability", {{.id = "a"}, {.id = "b", .caps = 0x42}}},
      {"id", {{.id = "a"}, {.id = "c"}}},
      {"count", {{.id = "a"}}},
      {"order", {{.id = "b"}, {.id = "a"}}},
  };
  for (const Row& row : rows) {
    // Without the clear, the list a, b would be compared with what the row before left behind, and
    // the rows would depend on each other.
    model->Clear(false);
    auto a = NewLocation({.id = "a"}), b = NewLocation({.id = "b"});
    ASSERT_EQ(ListArrives({a, b}), 0);
    // These references keep the locations alive; the list beside them holds bare pointers for the
    // call and the comparison.
    std::vector<Var<FakeChannelLocation>> second;
    std::vector<IVelmoraContentLocation*> pointers;
    for (const auto& f : row.second) {
      second.push_back(NewLocation(f));
      pointers.push_back(second.back());
    }
    EXPECT_EQ(ListArrives(pointers), 0) << row.what;
    // Entries are not merged one by one: in the count row the id a is unchanged, yet the new
    // object takes the old one's place.
    EXPECT_EQ(Shown(), pointers) << row.what;
  }
  // An entry without a location against one with a location.
  model->Clear(false);
  auto a = NewLocation({.id = "a"});
  ASSERT_EQ(ListArrives({a}), 0);
  // An empty entry differs from one with a location, but two empty entries at the same place are
  // equal, so the next list gives 1.
  EXPECT_EQ(ListArrives({nullptr}), 0);
  EXPECT_EQ(ListArrives({nullptr}), 1);
}

TEST_F(ChannelsTest, AReplyWhoseSignPredatesTheLastRequestOrAStopChangesNothing) {
  auto a = NewLocation({.id = "a"});
  ASSERT_EQ(ListArrives({a}), 0);
  model->AsyncUpdateList(false);
  // The sign of the first request is kept, because the loader is given a new one with the next
  // request.
  VVelmoraObject old = loader->Sign(1);
  model->AsyncUpdateList(true);
  auto b = NewLocation({.id = "b"});
  // The ids differ from what is shown, so this list would be answered 0 and replace a if its sign
  // still counted.
  loader->PostList(Entries({b}), old);
  EXPECT_EQ(Deliver(), std::vector<int>{1});
  EXPECT_EQ(Shown(), std::vector<IVelmoraContentLocation*>{a});

  VVelmoraObject current = loader->Sign(1);
  // A stop makes the signs stale without a new request, so a reply already on its way is answered
  // 1 even though no later request replaced it.
  model->AsyncStop();
  loader->PostList(Entries({b}), current);
  loader->PostLoaded(a, false, loader->Sign(0));
  EXPECT_EQ(Deliver(), (std::vector<int>{1, 1}));
  EXPECT_EQ(Shown(), std::vector<IVelmoraContentLocation*>{a});
  // Other events are not the model's.
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  // The answer 1 also stands for an event the model does not handle, here a ping.
  EXPECT_EQ(model->SendEvent(VVelmoraEvent(factory->CreateEvent_Ping().get())), 1);
}

TEST_F(ChannelsTest, ALocationUpdateRebuildsItsItemAndConsumesTheSign) {
  auto a = NewLocation({.id = "a", .name = "A"}), b = NewLocation({.id = "b", .name = "B"});
  ASSERT_EQ(ListArrives({a, b}), 0);
  // Makes a new sign of kind 0, which the first of the two updates uses up; the second, with the
  // same sign, is answered 1.
  model->AsyncUpdateAuto(eGenerationLogo, eGenerationNothing);
  b->Change([](FakeChannelLocation::Fields& f) { f.name = "B loaded"; });
  loader->PostLoaded(b, false);
  loader->PostLoaded(b, false);
  EXPECT_EQ(Deliver(), (std::vector<int>{0, 1}));
  EXPECT_EQ(Str(model->GetChannels(false)->TGetIndexed(1)->GetMainText()), "B loaded");

  // Done (no rebuild), a location no item shows, and the root: 0, the sign consumed.
  auto stranger = NewLocation({.id = "x"});
  for (int round = 0; round < 3; ++round) {
    // Each round needs its own request, since the update of the round before has consumed the
    // sign.
    model->AsyncUpdateAuto(eGenerationLogo, eGenerationNothing);
    a->Change([](FakeChannelLocation::Fields& f) { f.name = "A changed"; });
    if (round == 0) loader->PostLoaded(a, true);
    if (round == 1) loader->PostLoaded(stranger, false);
    if (round == 2) loader->PostLoaded(root, false);
    // This update of a would rebuild its item. It is answered 1 because the sign is spent, which
    // proves that the update before it consumed the sign without rebuilding anything.
    loader->PostLoaded(a, false);
    EXPECT_EQ(Deliver(), (std::vector<int>{0, 1})) << round;
  }
  // The location has been called "A changed" since round 0; the old text shows that no round
  // rebuilt the item.
  EXPECT_EQ(Str(model->GetChannels(false)->TGetIndexed(0)->GetMainText()), "A");
  bool host = false;
  for (const std::string& line : logger->Lines()) host = host || line == "LocationUpdate: host";
  EXPECT_TRUE(host);
}

TEST_F(ChannelsTest, GetChannelsFiltersPlayableTypesOrGivesTheModelsOwnArray) {
  std::vector<Var<FakeChannelLocation>> held;
  std::vector<IVelmoraContentLocation*> list;
  // Only types 2 and 3 are playable, so places 2, 3 and 5 remain. The entry without a location
  // counts in the full list, 6 + 1 = 7, and is left out of the filtered one.
  for (int type : {0, 1, 2, 3, 4, 2}) {
    held.push_back(NewLocation({.id = "t" + std::to_string(held.size()), .type = type}));
    list.push_back(held.back());
  }
  list.push_back(nullptr);
  ASSERT_EQ(ListArrives(list), 0);
  VSmartTArray<VVelmoraMobileBrowserItem> all = model->GetChannels(false);
  EXPECT_EQ(all->Count(), 7);
  // The unfiltered call returns the same array each time, so a caller must not alter it. The
  // filtered call builds a new array that shares the items.
  EXPECT_EQ(model->GetChannels(false).get(), all.get());
  VSmartTArray<VVelmoraMobileBrowserItem> playable = model->GetChannels(true);
  ASSERT_EQ(playable->Count(), 3);
  EXPECT_NE(playable.get(), all.get());
  EXPECT_EQ(playable->TGetIndexed(0).get(), all->TGetIndexed(2).get());
  EXPECT_EQ(playable->TGetIndexed(1).get(), all->TGetIndexed(3).get());
  EXPECT_EQ(playable->TGetIndexed(2).get(), all->TGetIndexed(5).get());
}

TEST_F(ChannelsTest, RequestsReachTheLoaderWithANewSignOfTheirKind) {
  Var<velmora::test::EventQueue> other(VelmoraNew<velmora::test::EventQueue>());
  // The model hands the loader its helper together with the callback and takes both back on null,
  // the helper first in both cases.
  model->SetCallback(other);
  model->SetCallback(nullptr);
  EXPECT_EQ(loader->Calls(), (Lines{"SetContentLocationHelper", "SetCallback", "SetContentLocationHelper null",
                                    "SetCallback null"}));
  model->SetCallback(queue);
  loader->ClearCalls();

  // An arbitrary value, to show that the loader's answer is passed on unchanged.
  loader->answer = 7;
  EXPECT_EQ(model->AsyncUpdateList(true), 7);
  EXPECT_EQ(model->AsyncUpdateAuto(eGenerationLogo, eGenerationNothing), 7);
  auto a = NewLocation({.id = "a"});
  VVelmoraMobileBrowserItem withLocation(VelmoraCreate), without(VelmoraCreate);
  withLocation->SetLocation(a);
  // An item without a location is answered 1 by the model itself: the expected calls below hold no
  // request for it.
  EXPECT_EQ(model->AsyncUpdate(without, eGenerationLogo, eGenerationNothing), 1);
  EXPECT_EQ(model->AsyncUpdate(withLocation, eGenerationProgram, eGenerationThumbnail), 7);
  EXPECT_EQ(model->AsyncStop(), 7);
  model->SetPreloaderPriority(true);
  model->SetPreloaderPriority(false);
  loader->preloading = true;
  EXPECT_TRUE(model->IsLoading());
  // The list request takes sign 671088636 of kind 1 and the automatic one the same number of kind
  // 0, because the counters are separate; the single item, again kind 0, gets 671088637. The stop
  // sends no sign to the loader, although it moves both counters on.
  EXPECT_EQ(loader->Calls(),
            (Lines{"SetEventSign 671088636 1", "StartGetSublocations Playlist filter 1", "SetEventSign 671088636 0",
                   "StartAutoPreloading 4 8", "SetEventSign 671088637 0", "StartAutoPreloadingItem a 5 6",
                   "StopPreloading", "SetHighPriority 1", "SetHighPriority 0", "IsPreloading 11"}));
  // The stop made both kinds stale.
  EXPECT_FALSE(model->CheckSign(loader->Sign(0), 0));
  EXPECT_FALSE(model->CheckSign(loader->Sign(1), 1));
}

// A session not yet taken by the service (noted at start and after a login) is checked by
// it before the stored playlist is offered: the first list that could come from the store
// is asked of the service, the later ones may come from the store again; a catalog model
// is not concerned, nor a list after the note was withdrawn (the service refused it).
TEST_F(ChannelsTest, TheFirstListOfAnUncheckedSessionComesFromTheService) {
  // This model asks the same loader, so its request appears first in the recorded calls.
  Var<CVelmoraTV_Channels> catalog = NewModel(CVelmoraTV_Channels::kModeVOD);
  catalog->SetLocation(root);
  loader->ClearCalls();
  // The catalog's request leaves the note standing, and so does the refresh, which asks the
  // service anyway. The first playlist request that would allow the store is turned into 0 and
  // spends the note, so the next one passes its 1 through.
  velmora::tv::NoteSessionUnchecked(true);
  catalog->AsyncUpdateList(true);
  model->AsyncUpdateList(false);
  model->AsyncUpdateList(true);
  model->AsyncUpdateList(true);
  velmora::tv::NoteSessionUnchecked(true);
  velmora::tv::NoteSessionUnchecked(false);
  model->AsyncUpdateList(true);
  std::vector<std::string> lists;
  for (const std::string& call : loader->Calls())
    if (call.rfind("StartGetSublocations", 0) == 0) lists.push_back(call.substr(call.size() - 1));
  // useCache of each request: the catalog's, a refresh, the first and second of the
  // playlist, the playlist after the note was withdrawn.
  EXPECT_EQ(lists, (std::vector<std::string>{"1", "0", "0", "1", "1"}));
  catalog.Release();
}

TEST_F(ChannelsTest, ClearEmptiesTheArraysAndAFullClearForgetsTheStoredCatalog) {
  VVelmoraModuleSettingsManager store(VelmoraCreate);
  ASSERT_TRUE(store);
  store->SetSettingsStorage(nullptr);
  VUString id = root->GetLocationTypeIDBase();
  bool created = false;
  ASSERT_TRUE(store->GetXMLSettings(id, true, &created));
  auto a = NewLocation({.id = "a"});
  ASSERT_EQ(ListArrives({a}), 0);
  // The array is held from before the clear: it must be emptied in place, because pages may still
  // hold it.
  VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);

  model->Clear(false);
  EXPECT_EQ(items->Count(), 0);
  EXPECT_TRUE(root->Compressed().empty());
  // With false as second argument the store only looks and creates nothing, so a record found here
  // has outlived the clear, and none found after the full clear means that it was deleted.
  EXPECT_TRUE(store->GetXMLSettings(id, false, nullptr));

  model->Clear(true);
  EXPECT_EQ(root->Compressed(), std::vector<uint32_t>{8u});
  EXPECT_FALSE(store->GetXMLSettings(id, false, nullptr));
  store->SetSettingsStorage(nullptr);
  // Without a settings manager the root is still compressed.
  registry->SetRow(GID_IVelmoraModuleSettingsManager, {});
  model->Clear(true);
  EXPECT_EQ(root->Compressed(), (std::vector<uint32_t>{8u, 8u}));
  registry->ResetRow(GID_IVelmoraModuleSettingsManager);
}

TEST_F(ChannelsTest, CompressLocationsAndCheckForUpdates) {
  auto a = NewLocation({.id = "a"}), b = NewLocation({.id = "b"});
  // The empty entry in the middle checks that CompressLocations passes over entries without a
  // location.
  ASSERT_EQ(ListArrives({a, nullptr, b}), 0);
  model->CompressLocations();
  EXPECT_EQ(a->Compressed(), std::vector<uint32_t>{0xFFFFFFFFu});
  EXPECT_EQ(b->Compressed(), std::vector<uint32_t>{0xFFFFFFFFu});

  // A notifier with three kinds of answer: a null array for no changes, an array with entries for
  // changes that can be named, and an empty array, which the model takes as a wish for a full
  // update.
  class Notifier : public CImplements1<IFolderNotificator, CVIDTemplate<GID_IFolderNotificator>, CVelmoraObject> {
   public:
    int changes = -1;  // -1 none, else the size of the change list
    VSmartArray CheckChanges() override {
      if (changes < 0) return VSmartArray(nullptr);
      VSmartArray list(VelmoraCreate);
      for (int i = 0; i < changes; ++i) list->Add(Text("x").Object());
      return list;
    }
  };
  bool full = false;
  EXPECT_FALSE(model->CheckForUpdates(full)) << "no notifier before the first list";
  Var<Notifier> notifier(VelmoraNew<Notifier>());
  // The model takes the notifier from the root when a list arrives, so it has to be set before the
  // next list.
  root->Change([&](FakeChannelLocation::Fields& f) { f.notificator = notifier.get(); });
  ASSERT_EQ(ListArrives({a, b}), 0);
  EXPECT_FALSE(model->CheckForUpdates(full));
  notifier->changes = 2;
  EXPECT_TRUE(model->CheckForUpdates(full));
  EXPECT_FALSE(full);
  notifier->changes = 0;
  EXPECT_TRUE(model->CheckForUpdates(full));
  EXPECT_TRUE(full);
  // Said once: asked again before the list it asked for came, it would ask for a second.
  full = false;
  EXPECT_FALSE(model->CheckForUpdates(full));
  EXPECT_FALSE(full);
  // The ids are the same and the answer is 1, yet even an unchanged list makes the model ask its
  // notifier again.
  ASSERT_EQ(ListArrives({a, b}), 1);
  EXPECT_TRUE(model->CheckForUpdates(full)) << "the list brought the notifier back";
  model->SetLocation(root);
  EXPECT_FALSE(model->CheckForUpdates(full)) << "a new root drops the notifier";
}

// A playlist whose load failed says so through the helper before its empty list: what is
// shown stays, and a refresh is awaited until a load worked.
TEST_F(ChannelsTest, AFailedLoadKeepsTheListAndARefreshIsAwaitedUntilALoadWorked) {
  auto a = NewLocation({.id = "a", .type = 2}), b = NewLocation({.id = "b", .type = 2});
  ASSERT_EQ(ListArrives({a, b}), 0);
  EXPECT_FALSE(model->AwaitingList());
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  VVelmoraContentLocationHelper helper = loader->Helper();
  ASSERT_TRUE(helper);
  // Sends an event the way a location does: through the helper into the callback queue, and from
  // there to the model, which must pass it on with 1.
  auto tell = [&](unsigned id, IVelmoraObject* value) {
    helper->DelegateEvent(VVelmoraEvent(factory->CreateEvent_OnID(id, value).get()));
    EXPECT_EQ(Deliver(), std::vector<int>{1}) << "the application's, not the model's";
  };

  model->Refresh();
  EXPECT_TRUE(model->AwaitingList());
  EXPECT_EQ(Shown(), (std::vector<IVelmoraContentLocation*>{a, b})) << "nothing is cleared";
  for (int failure = 0; failure < 2; ++failure) {
    tell(kLocationEventListFailed, Text("Cannot connect").Object());
    // Without the failure before it, this empty list would replace two entries and be answered 0,
    // as the empty list after the restored load is.
    EXPECT_EQ(ListArrives({}), 1);
    EXPECT_TRUE(model->AwaitingList()) << "failure " << failure;
    EXPECT_EQ(Shown(), (std::vector<IVelmoraContentLocation*>{a, b}));
  }
  tell(kLocationEventListRestored, nullptr);
  EXPECT_EQ(ListArrives({b}), 0);
  EXPECT_FALSE(model->AwaitingList());
  EXPECT_EQ(Shown(), std::vector<IVelmoraContentLocation*>{b});
  // A service that answers with no channels is believed.
  EXPECT_EQ(ListArrives({}), 0);
  EXPECT_TRUE(Shown().empty());

  // A clear starts afresh: nothing is awaited.
  model->Refresh();
  // Forgets the wish for a refresh as well; otherwise the page would wait for a list nobody has
  // asked for.
  model->Clear(false);
  EXPECT_FALSE(model->AwaitingList());
}

TEST_F(ChannelsTest, HelperIconsComeFromTheSkinAndTheDecoders) {
  EXPECT_FALSE(model->GetIcon(eIconDefaultLogo, nullptr)) << "before SetSkin";
  Var<FakeSkin> skin(VelmoraNew<FakeSkin>());
  VVelmoraDIB logo = SolidBitmap(4, 3, 0xFF102030u);
  skin->images[u"default-logo"] = logo;
  model->SetSkin(skin);
  VVelmoraImage icon = model->GetIcon(eIconDefaultLogo, nullptr);
  // Both sides are reduced to their underlying object, because two interface pointers to one
  // object need not be equal.
  EXPECT_EQ(VelmoraToObject(icon.get()), VelmoraToObject(static_cast<IVelmoraImage*>(logo.get())));
  VVelmoraDIB picture = SolidBitmap(2, 2, 0xFF000000u);
  VVelmoraImage framed = model->GetIcon(eIconFramedPicture, picture);
  ASSERT_TRUE(framed);
  EXPECT_EQ(framed->GetWidth(), 2);
  EXPECT_FALSE(model->GetIcon(eIconDrive, picture));
  EXPECT_FALSE(model->GetIconByName(u"x"));
  EXPECT_FALSE(model->GetFormat(Text("avi")));
  EXPECT_EQ(VelmoraToObject(model->GetIconByDIB(picture).get()),
            VelmoraToObject(static_cast<IVelmoraImage*>(picture.get())));
  EXPECT_TRUE(model->GetDefaultThumbGenerator());
}

TEST_F(ChannelsTest, HelperSettingsUseTheBankAndKeepTheServiceValuesInMemory) {
  VSmartBank bank(VelmoraCreate);
  Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> comparator(VelmoraCreate);
  // Each Text call makes a new key object, so the bank has to compare keys by their text to find a
  // record again.
  bank->SetKeyComparator(comparator);
  velmora::tv::SServiceSettings service;
  service.base = u"https://127.0.0.1:1";
  service.partnerPassword = u"not-for-the-file";
  // The service settings are shared by the whole process. The model takes its copy in
  // SetSettingsBank, so they can be reset right after it and the values are still found below.
  velmora::tv::SetServiceSettings(service);
  model->SetSettingsBank(bank);
  velmora::tv::SetServiceSettings({});

  EXPECT_EQ(model->SetSetting(Text("catalog.lang"), Text("en")), 0);
  EXPECT_EQ(model->SetSetting(Text("catalog.lang"), Text("de")), 0);
  EXPECT_EQ(AsText(model->GetDataSetting(Text("catalog.lang"))), "de");
  EXPECT_EQ(bank->Count(), 1) << "one record a name";
  EXPECT_EQ(AsText(bank->FindBody(Text("catalog.lang").Object())), "de");
  EXPECT_FALSE(model->GetDataSetting(Text("missing")));

  EXPECT_EQ(Str(model->GetSetting(Text("service.base"))), "https://127.0.0.1:1");
  EXPECT_EQ(Str(model->GetSetting(Text("service.partner.password"))), "not-for-the-file");
  EXPECT_FALSE(bank->FindBody(Text("service.base").Object())) << "the saved bank never holds the service";
  EXPECT_FALSE(bank->FindBody(Text("service.partner.password").Object()));

  // Events of the locations go to the callback receiver.
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  EXPECT_EQ(model->DelegateEvent(VVelmoraEvent(factory->CreateEvent_Ping().get())), 0);
  EXPECT_EQ(queue->Size(), 1u);
}

}  // namespace
