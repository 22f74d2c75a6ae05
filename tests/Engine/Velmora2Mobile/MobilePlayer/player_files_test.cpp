// The stand-alone player's files, media events and context menu on fakes: closing with
// and without a next file, "LastPlayed" bookmarks, audio track choice and reopening, the
// missing-codec report, the video check, signs, buffering and command events, and the
// menu the host is given.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraMobileMenu.h"
#include "tests/Engine/Velmora2Mobile/MobilePlayer/PlayerKit.h"

namespace velmora::test {
namespace {

constexpr char kLandscape[] = "topleft=\"TL(100,50)\" bottomright=\"TL(740,530)\"";

// The generation a sign object holds.
int Int(const VVelmoraObject& sign) {
  VVelmoraInt i = sign ? VVelmoraInt::Query(sign.get()) : VVelmoraInt();
  return i ? i->GetValue() : -1;
}

class PlayerFilesTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    resolver = VelmoraNew<RecordingResolver>();
    registry->SetRow(GID_IVelmoraRenderingResolver, {Fixed(resolver->QueryInterfaceID(GID_IVelmoraObject))});
    // The player makes its resolver when it is made: again, with the fake in place.
    player->SetCallback(nullptr);
    player = Var<CVelmoraMobilePlayer>(VelmoraNew<CVelmoraMobilePlayer>());
    host->player = player.get();
    player->SetCallback(host);
    setenv("XDG_CONFIG_HOME", scratch.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", scratch.file("data").c_str(), 1);
  }
  void ReleaseAll() override {
    PlayerTest::ReleaseAll();
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_DATA_HOME");
    resolver.Release();
    events.Release();
  }
  void Open(int type = 0, const char* url = "file:///clip.mp4") {
    StartWithVideo(kLandscape, type);
    player->OpenFile(UStrFromUtf8(url), nullptr, false, nullptr);
    controller->state = 2;
    player->UpdateStates();
  }
  // An event of a kind the media event factory makes, stamped with sign.
  VVelmoraEvent Stamped(VVelmoraEvent e, int sign) {
    VVelmoraInt s(VelmoraCreate);
    s->SetValue(sign);
    return e->ChangeSign(s.Object());
  }
  VVelmoraMediaEventFactory Factory() {
    if (!events) events = VVelmoraMediaEventFactory(VelmoraCreate);
    return events;
  }
  std::vector<std::string> Labels(IVelmoraMobileMenuItemSubmenu* menu) {
    std::vector<std::string> out;
    VSmartArray children = menu ? menu->GetChilds() : VSmartArray();
    for (int i = 0; children && i < children->Count(); ++i) {
      VVelmoraObject o = children->GetIndexed(i);
      if (VVelmoraMobileMenuItemBody b = VVelmoraMobileMenuItemBody::Query(o.get()))
        out.push_back(Str(b->GetName()) + "|" + std::to_string(b->GetID()) + "|" + std::to_string(b->IsEnabled()) +
                      "|" + std::to_string(b->IsChecked()));
      else if (VVelmoraMobileMenuItemSubmenu s = VVelmoraMobileMenuItemSubmenu::Query(o.get()))
        out.push_back("[" + Str(s->GetName()) + "]");
      else
        out.push_back("-");
    }
    return out;
  }
  // The audio entry of the menu last handed to the host: its sub-menu, or the item.
  VVelmoraObject AudioEntry() {
    VSmartArray top = host->lastMenu ? host->lastMenu->GetChilds() : VSmartArray();
    if (!top || top->Count() < 2) return VVelmoraObject();
    VVelmoraMobileMenuItemSubmenu sub = VVelmoraMobileMenuItemSubmenu::Query(top->GetIndexed(1).get());
    VSmartArray items = sub ? sub->GetChilds() : VSmartArray();
    return items && items->Count() > 4 ? items->GetIndexed(4) : VVelmoraObject();
  }

  Var<RecordingResolver> resolver;
  VVelmoraMediaEventFactory events;
};

// ---- Closing and opening ----

TEST_F(PlayerFilesTest, ClosingAsksForTheNextFileOnlyWhenTheListRepeats) {
  struct Row {
    int type;
    int repeat;
    bool next;
    bool asked;
  };
  for (const Row& row : {Row{0, 1, false, true}, Row{0, 0, false, false}, Row{0, 0, true, true},
                         Row{3, 1, true, false}}) {
    SCOPED_TRACE(std::to_string(row.type) + " " + std::to_string(row.repeat));
    Var<CVelmoraMobilePlayer> p(VelmoraNew<CVelmoraMobilePlayer>());
    p->SetCallback(host);
    paths = {WriteSkin("skin", PlayerSkinXML(kLandscape))};
    ASSERT_EQ(p->Start(nullptr, nullptr, nullptr, EVelmoraMobilePlayerType(row.type), nullptr), 0);
    p->SetValue(u"playlist.repeat", row.repeat);
    p->OpenFile(UStr(u"file:///a.mp4"), nullptr, false, nullptr);
    host->calls.clear();
    p->CloseFile(row.next, 3);
    EXPECT_EQ(host->Called("GetNextFile 3"), row.asked);
    EXPECT_TRUE(host->Called("FileClosed file:///a.mp4"));
    EXPECT_EQ(p->GetPlayerState(), eVelmoraMobilePlayerStateBrowser);
    p->Stop();
    p->SetCallback(nullptr);
  }
}

TEST_F(PlayerFilesTest, NextFileFromTheHostIsOpened) {
  Open();
  player->SetValue(u"playlist.repeat", 1);
  host->nextFile = "file:///b.mp4";
  player->CloseFile(false, 1);
  EXPECT_EQ(Str(player->GetFileName()), "file:///b.mp4");
  EXPECT_EQ(controller->opened.back(), "file:///b.mp4");
  EXPECT_FALSE(host->Called("FileClosed file:///clip.mp4"));
}

// The name shown for a file: its name in the URL without its extension, or the name the
// opener gives; the window of player type 2 takes it as its title.
TEST_F(PlayerFilesTest, DisplayNameIsTheFileNameWithoutItsExtension) {
  const struct {
    const char* url;
    const char* name;  // given by the opener, or null
    const char* shown;
  } rows[] = {
      {"file:///clip.mp4", nullptr, "clip"},
      {"file:///media/show.part.1.mkv", nullptr, "show.part.1"},
      {"http://example.test/dir/news.ts?token=a.b#x", nullptr, "news"},
      {"file:///media/README", nullptr, "README"},
      {"file:///clip.mp4", "Given name.avi", "Given name.avi"},
  };
  StartWithVideo(kLandscape, 2);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    host->calls.clear();
    player->OpenFile(UStrFromUtf8(row.url), nullptr, true, row.name ? UStrFromUtf8(row.name) : VUString());
    EXPECT_EQ(Text(u"movie_name.text"), row.shown);
    EXPECT_TRUE(host->Called(std::string("SetTitle ") + row.shown));
  }
}

TEST_F(PlayerFilesTest, LastPlayedMadeTwiceLeavesOneFirstInTheList) {
  Open();
  controller->position = 10;
  VSmartArray list(VelmoraCreate);
  ASSERT_TRUE(player->CreateBookmark(UStr(u"Mine"), false, list, false));
  ASSERT_TRUE(player->CreateBookmark(UStr(u"LastPlayed"), true, list, false));
  controller->position = 20;
  ASSERT_TRUE(player->CreateBookmark(UStr(u"LastPlayed"), true, list, false));
  ASSERT_EQ(list->Count(), 2);
  VVelmoraFileBookmark first = VVelmoraFileBookmark::Query(list->GetIndexed(0).get());
  EXPECT_EQ(Str(first->GetComments()), "LastPlayed");
  EXPECT_EQ(first->GetStart(), 20);
  EXPECT_EQ(Str(VVelmoraFileBookmark::Query(list->GetIndexed(1).get())->GetComments()), "Mine");
  // Without a name or a file there is none.
  EXPECT_FALSE(player->CreateBookmark(nullptr, true, list, false));
}

TEST_F(PlayerFilesTest, ChoosingTheActiveStreamChangesNothing) {
  Open();
  controller->AddAudio(nullptr, "clip.mp4", 0);
  controller->AddAudio(nullptr, "clip.mp4", 1);
  // Choosing stream 1 stores it, reopens (quietly, at a bookmark) and rebuilds the menu.
  host->calls.clear();
  player->OnID(530, nullptr);
  EXPECT_EQ(controller->opened.size(), 2u);
  EXPECT_TRUE(host->Called("FileOpening file:///clip.mp4 quiet"));
  VVelmoraUserStreamInfo stored = player->ActiveAudioStream();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->GetStreamName(), 1);
  // Choosing it again: no reopening and no new menu.
  host->calls.clear();
  player->OnID(530, nullptr);
  EXPECT_EQ(controller->opened.size(), 2u);
  EXPECT_TRUE(host->calls.empty());
}

TEST_F(PlayerFilesTest, PausedFileReopenedForAnotherStreamIsPausedAgain) {
  Open();
  controller->AddAudio(nullptr, "clip.mp4", 0);
  controller->AddAudio(nullptr, "clip.mp4", 1);
  controller->state = 1;
  player->UpdateStates();
  ASSERT_EQ(player->GetPlaybackState(), eVelmoraMobilePlaybackPaused);
  controller->states.clear();
  // The reopened chain plays at once (the controller answers playing).
  controller->state = 2;
  player->OnID(530, nullptr);
  ASSERT_FALSE(controller->states.empty());
  EXPECT_EQ(controller->states.back(), 1);
}

TEST_F(PlayerFilesTest, MissingCodecsAreNumberedOnlyWhenThereAreSeveral) {
  Open();
  struct Row {
    std::vector<std::string> codecs;
    std::string text;
  };
  const Row rows[] = {
      {{"H.265"}, "CannotFindDecoders:\n\nH.265\n"},
      {{"H.265", ""}, "CannotFindDecoders:\n\n1.H.265\n2.UnknownDecoder\n"},
      {{}, ""},
  };
  for (const Row& row : rows) {
    dialogs->boxes.clear();
    resolver->problems = true;
    resolver->codecs = row.codecs;
    EXPECT_TRUE(player->CheckRenderingProblems());
    ASSERT_EQ(dialogs->boxes.size(), 1u);
    if (row.codecs.empty())
      EXPECT_EQ(dialogs->boxes[0], "Error|CannotOpenFile|0|3");
    else
      EXPECT_EQ(dialogs->boxes[0], "CannotFindDecoders|" + row.text + "|0|3");
  }
  resolver->problems = false;
  EXPECT_FALSE(player->CheckRenderingProblems());
  // The collected codecs are ignored by the next quiet open.
  player->OpenFile(UStr(u"file:///clip.mp4"), nullptr, true, nullptr);
  EXPECT_EQ(resolver->ignored, 3);
}

TEST_F(PlayerFilesTest, FileWithoutVideoIsClosedAndItsURLComesBack) {
  Open();
  controller->video = false;
  host->receiver->Clear();
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  EXPECT_EQ(player->GetPlayerState(), eVelmoraMobilePlayerStateBrowser);
  EXPECT_EQ(dialogs->boxes, std::vector<std::string>{"NothingToPlay|CannotObtainVideo|0|3"});
  EXPECT_TRUE(host->Called("FileClosed file:///clip.mp4"));
  ASSERT_EQ(host->receiver->Ids(), std::vector<unsigned>{GID_IVelmoraMediaEvent_OpenURL});
  VVelmoraMediaEvent_OpenURL open = VVelmoraMediaEvent_OpenURL::Query(host->receiver->Events()[0].Object());
  ASSERT_TRUE(open && open->GetParam() && open->GetParam()->Count() == 1);
  EXPECT_EQ(Str(open->GetParam()->TGetIndexed(0)), "file:///clip.mp4");
  // Handed back to the player, that request opens nothing (the file would only close
  // again); a later request for the file opens it.
  const size_t opens = controller->opened.size();
  player->SendEvent(host->receiver->Events()[0]);
  EXPECT_EQ(controller->opened.size(), opens);
  player->SendEvent(host->receiver->Events()[0]);
  EXPECT_EQ(controller->opened.size(), opens + 1);
  // A file with video passes and is not checked again.
  Open(0, "file:///video.mp4");
  controller->video = true;
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  controller->video = false;
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  EXPECT_EQ(Str(player->GetFileName()), "file:///video.mp4");
}

// ---- Media events and signs ----

TEST_F(PlayerFilesTest, EventsOfAnEarlierOpenAreDroppedButUnsignedKindsRun) {
  Open();
  const int first = Int(controller->sign);
  player->OpenFile(UStr(u"file:///second.mp4"), nullptr, false, nullptr);
  const int second = Int(controller->sign);
  ASSERT_NE(first, second);
  host->calls.clear();
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_FileOpened()), first));
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_PlaybackFinished()), first));
  EXPECT_FALSE(host->Called("SetVideoRect 100,50,740,530"));
  EXPECT_EQ(Str(player->GetFileName()), "file:///second.mp4");
  // The seek bar is unsigned: its refresh runs whatever the stamp.
  player->SetPlayerState(eVelmoraMobilePlayerStateFullscreen);
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_UpdateSeekBar()), first));
  EXPECT_TRUE(host->Called("OnFullScreenTick"));
  // The current stamp goes through.
  player->SetPlayerState(eVelmoraMobilePlayerStatePlayer);
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_FileOpened()), second));
  EXPECT_TRUE(host->calls.back().rfind("SetVideoRect", 0) == 0);
}

TEST_F(PlayerFilesTest, BufferingShowsItsShareCappedAtAHundred) {
  Var<RecordingOSD> osd(VelmoraNew<RecordingOSD>());
  registry->SetRow(GID_IVelmoraMobileOSDFilter, {Fixed(osd->QueryInterfaceID(GID_IVelmoraObject))});
  Open();
  struct Row {
    int have;
    int total;
    std::string text;
  };
  controller->state = 4;
  for (const Row& row : {Row{30, 60, "Buffering: 50%"}, Row{90, 60, "Buffering: 100%"},
                         Row{2000000000, 2100000000, "Buffering: 95%"}}) {
    controller->have = row.have;
    controller->total = row.total;
    player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
    EXPECT_EQ(Text(u"osd_message.text"), row.text);
  }
  // In 64 bits: 30 GB of 60 GB.
  EXPECT_EQ(PlayerBufferingPercent(30LL << 30, 60LL << 30), 50);
  EXPECT_EQ(PlayerBufferingPercent(INT64_MAX, 1), 100);
  osd.Release();
}

TEST_F(PlayerFilesTest, FinishedFileInTheWindowClosesWithoutAskingForTheNext) {
  Open();
  host->calls.clear();
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_PlaybackFinished()), Int(controller->sign)));
  EXPECT_FALSE(host->Called("GetNextFile 1"));
  EXPECT_TRUE(host->Called("FileClosed file:///clip.mp4"));
  // In full screen it goes on to the next.
  Open();
  player->SetPlayerState(eVelmoraMobilePlayerStateFullscreen);
  host->calls.clear();
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_PlaybackFinished()), Int(controller->sign)));
  EXPECT_TRUE(host->Called("GetNextFile 1"));
}

TEST_F(PlayerFilesTest, CommandEventsComeBackThroughTheHost) {
  Open();
  host->calls.clear();
  player->SendEvent(VVelmoraEvent(Factory()->CreateEvent_OnID(258, nullptr)));
  EXPECT_EQ(host->posted, std::vector<unsigned>{258});
  EXPECT_EQ(player->GetPlayerState(), eVelmoraMobilePlayerStatePlayer) << "not toggled directly";
}

// ---- The context menu ----

TEST_F(PlayerFilesTest, MenuFollowsThePlayerState) {
  StartWithVideo(kLandscape);
  Var<CVelmoraMobilePlayer> p(VelmoraNew<CVelmoraMobilePlayer>());
  p->SetCallback(host);
  host->calls.clear();
  p->UpdateMenu(false);
  p->UpdateMenu(false);
  EXPECT_EQ(host->calls, std::vector<std::string>{"SetMenu none 1"});
  p->SetCallback(nullptr);
  // A file in the window gives a menu, full screen none, back in the window a new one.
  player->OpenFile(UStr(u"file:///clip.mp4"), nullptr, false, nullptr);
  host->calls.clear();
  player->UpdateMenu(false);
  EXPECT_TRUE(host->calls.empty());
  player->SetPlayerState(eVelmoraMobilePlayerStateFullscreen);
  player->UpdateMenu(false);
  player->SetPlayerState(eVelmoraMobilePlayerStatePlayer);
  player->UpdateMenu(false);
  EXPECT_EQ(host->calls, (std::vector<std::string>{"SetMenu none 1", "SetMenu menu 1"}));
  ASSERT_TRUE(host->lastMenu);
  EXPECT_EQ(Labels(host->lastMenu), (std::vector<std::string>{"FullScreen|258|1|0", "[Menu]"}));
  VVelmoraMobileMenuItemSubmenu sub =
      VVelmoraMobileMenuItemSubmenu::Query(host->lastMenu->GetChilds()->GetIndexed(1).get());
  EXPECT_EQ(Labels(sub), (std::vector<std::string>{"Info|518|1|0", "NewBookmark|522|1|0", "-", "DVDMenu|524|0|0",
                                                   "AudioTrack...|529|0|0", "-", "Stop|527|1|0"}));
}

TEST_F(PlayerFilesTest, AudioTrackEntryListsTheStreams) {
  Open();
  // Three unnamed streams, no stored choice: the first is checked.
  for (int i = 0; i < 3; ++i) controller->AddAudio(nullptr, "clip.mp4", i);
  player->UpdateMenu(true);
  VVelmoraMobileMenuItemSubmenu audio = VVelmoraMobileMenuItemSubmenu::Query(AudioEntry().get());
  ASSERT_TRUE(audio);
  EXPECT_EQ(Str(audio->GetName()), "AudioTrack");
  EXPECT_EQ(Labels(audio), (std::vector<std::string>{"Stream 0|529|1|1", "Stream 1|530|1|0", "Stream 2|531|1|0"}));
  // A stored choice with the right file name but another number checks none.
  VVelmoraUserStreamInfo other(VelmoraCreate);
  other->Init(nullptr, UStr(u"clip.mp4"), 7);
  VSmartArray active(VelmoraCreate);
  active->Add(other.Object());
  player->CurrentFileSettings()->SetActiveAudioStreams(active);
  player->UpdateMenu(true);
  audio = VVelmoraMobileMenuItemSubmenu::Query(AudioEntry().get());
  EXPECT_EQ(Labels(audio), (std::vector<std::string>{"Stream 0|529|1|0", "Stream 1|530|1|0", "Stream 2|531|1|0"}));
  // Named streams keep their text.
  controller->audio.clear();
  controller->AddAudio("English", "clip.mp4", 0);
  controller->AddAudio("Deutsch", "clip.mp4", 1);
  player->UpdateMenu(true);
  audio = VVelmoraMobileMenuItemSubmenu::Query(AudioEntry().get());
  EXPECT_EQ(Labels(audio), (std::vector<std::string>{"English 0|529|1|0", "Deutsch 1|530|1|0"}));
}

TEST_F(PlayerFilesTest, NinthStreamSelectsNothing) {
  Open();
  for (int i = 0; i < 9; ++i) controller->AddAudio(nullptr, "clip.mp4", i);
  player->UpdateMenu(true);
  VVelmoraMobileMenuItemSubmenu audio = VVelmoraMobileMenuItemSubmenu::Query(AudioEntry().get());
  ASSERT_TRUE(audio);
  EXPECT_EQ(Labels(audio).back(), "Stream 8|537|1|0");
  const size_t opens = controller->opened.size();
  player->OnID(537, nullptr);
  EXPECT_EQ(controller->opened.size(), opens);
  EXPECT_FALSE(player->ActiveAudioStream());
}

TEST_F(PlayerFilesTest, TheAudioEntryWaitsForTheOpensAnswerBeforeListingTheStreams) {
  Open();
  // A seek bar tick still queued from before: the play, opening, lists no streams yet.
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  VVelmoraMobileMenuItemBody item = VVelmoraMobileMenuItemBody::Query(AudioEntry().get());
  ASSERT_TRUE(item);
  EXPECT_FALSE(item->IsEnabled());
  // The open answers with three streams; the next tick lists them.
  for (int i = 0; i < 3; ++i) controller->AddAudio(nullptr, "clip.mp4", i);
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_FileOpened()), Int(controller->sign)));
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  VVelmoraMobileMenuItemSubmenu audio = VVelmoraMobileMenuItemSubmenu::Query(AudioEntry().get());
  ASSERT_TRUE(audio) << "the refresh was spent before the open was answered";
  EXPECT_EQ(Labels(audio), (std::vector<std::string>{"Stream 0|529|1|1", "Stream 1|530|1|0", "Stream 2|531|1|0"}));
  // The same after a reopen on another stream.
  player->OnID(531, nullptr);
  controller->audio.clear();
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  for (int i = 0; i < 3; ++i) controller->AddAudio(nullptr, "clip.mp4", i);
  player->SendEvent(Stamped(VVelmoraEvent(Factory()->CreateEvent_FileOpened()), Int(controller->sign)));
  player->SendEvent(Factory()->CreateEvent_UpdateSeekBar());
  audio = VVelmoraMobileMenuItemSubmenu::Query(AudioEntry().get());
  ASSERT_TRUE(audio) << "the refresh was spent before the reopen was answered";
  EXPECT_EQ(Labels(audio), (std::vector<std::string>{"Stream 0|529|1|0", "Stream 1|530|1|0", "Stream 2|531|1|1"}));
}

}  // namespace
}  // namespace velmora::test
