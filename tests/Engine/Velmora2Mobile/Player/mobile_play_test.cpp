// The playback controller over recording fakes of its chain: construction and wiring,
// interface ids and slot order, events of the chain, opening and closing, destruction,
// missing modules.
#include <cstring>

#include "tests/Engine/Velmora2Mobile/Player/PlayerTestKit.h"

namespace velmora::test {
namespace {

using Controller = ControllerTest;

// The construction, as one log: creation order, the wiring, the shared underflow flags,
// the skip manager, the pointer-action chain and the speed mode.
TEST_F(Controller, ConstructionBuildsAndWiresTheChainInOrder) {
  Make();
  const std::vector<std::string> expected = {
      "create 260",
      "events.Init(controller,thread)",
      "create 565",
      "create 360",
      "create 459",
      "create 336",
      "create 501",
      "create 481",
      "create 462",
      "create 322",
      "create 373",
      "source.SetMediaGrabber(buffer)",
      "buffer.SetMediaGrabber(decoder)",
      "buffer.SetTransPlayback(playback)",
      "decoder.SetMediaGrabber(converter)",
      "converter.SetMediaGrabber(playback)",
      "playback.SetMediaGrabber(filter)",
      "filter.SetMediaGrabber(rendering)",
      "buffer.SetBufferUnderflowCallback(flags)",
      "playback.SetBufferUnderflowCallback(flags)",
      "decoder.SetTimeSeek(playback)",
      "inter.SetChain(source,decoder,converter,playback,filter,rendering)",
      // Speed mode 1: source and decoder skip.
      "source.SetTimeSeek(playback)",
      "decoder.SetTimeSeek(playback)",
      "playback.SetSpeedTroubleshootingMode(1)",
  };
  std::vector<std::string> calls = chain.Calls();
  for (auto& c : calls)  // the receiver facet was handed in before the controller had a name
    if (c == "events.Init(obj,thread)") c = "events.Init(controller,thread)";
  EXPECT_EQ(calls, expected);
  // One flags object for buffer and playback; the event manager got the receiver facet.
  ASSERT_TRUE(chain.Buffer().flags);
  EXPECT_EQ(chain.Buffer().flags.get(), chain.Playback().flags.get());
  EXPECT_EQ(chain.Buffer().flags->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(Impl()->MissingModule(), 0u);
  const std::vector<std::string> lines = logger->Lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Starting Mobile Play...");
  // Nothing asks for the CPU meter.
  EXPECT_EQ(registry->Requests(GID_IVelmoraCPUMeter), 0);
}

TEST_F(Controller, AnswersItsSeventeenInterfaceIds) {
  Make();
  IVelmoraObject* primary = play->QueryInterfaceID(GID_IVelmoraObject);
  ASSERT_TRUE(primary);
  for (unsigned id : {GID_IVelmoraMobilePlay, GID_IVelmoraSimpleMobilePlay, GID_IVelmoraPlayStateControl}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(play->QueryInterfaceID(id), primary);
  }
  for (unsigned id : {GID_IVelmoraStreamTimeSeek, GID_IVelmoraStreamTimeSeekInfo, GID_IVelmoraMediaInteractivity,
                      GID_IVelmoraVideoRendererHWNDInit, GID_IVelmoraVolume, GID_IVelmoraVideoRendererHWNDInitPOP,
                      GID_IVelmoraMediaStreamingQuality, GID_IVelmoraAudioStreamInfo,
                      GID_IVelmoraStreamingBufferSettings, GID_IVelmoraMediaCapture, GID_IVelmoraAudioStreamControl,
                      GID_IVelmoraModule, GID_IVelmoraEventReceiver}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(play->QueryInterfaceID(id));
  }
  EXPECT_FALSE(play->QueryInterfaceID(GID_IVelmoraMediaTransPlayback));
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(primary);
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraMobilePlay");
  EXPECT_EQ(module->GetMainInterfaceID(), unsigned(GID_IVelmoraMobilePlay));
}

// The table slot of a virtual member (Itanium C++ ABI: 1 + the byte offset in the table).
template <class M>
long Slot(M member) {
  struct {
    uintptr_t ptr;
    ptrdiff_t adj;
  } raw;
  static_assert(sizeof(member) == sizeof(raw));
  std::memcpy(&raw, &member, sizeof raw);
  EXPECT_EQ(raw.adj, 0);
  EXPECT_EQ(raw.ptr % sizeof(void*), 1u);
  return long((raw.ptr - 1) / sizeof(void*));
}

TEST_F(Controller, OperationsKeepTheirSlotOrder) {
  using I = IVelmoraMobilePlay;
  const std::vector<long> primary = {
      Slot(&I::SetPlayState), Slot(&I::GetPlayState), Slot(&I::CloseNow), Slot(&I::OpenURLs),
      Slot(&I::SetCallback), Slot(&I::SetOSD), Slot(&I::TempBlockRendering), Slot(&I::GetStreamingStatus),
      Slot(&I::DebugStatistics), Slot(&I::MainStatistics), Slot(&I::ReDraw), Slot(&I::UpdateRenderer),
      Slot(&I::TryOpenNext), Slot(&I::Sync), Slot(&I::SeekAction), Slot(&I::NextFrame), Slot(&I::SetProgressBar),
      Slot(&I::SetSmartResizer), Slot(&I::SetQualityResourceManager), Slot(&I::SetSpeedTroubleshootingMode),
      Slot(&I::IsSpeedTroubles), Slot(&I::Reconnect), Slot(&I::ObtainAvailableVideoFilterSamples),
      Slot(&I::ObtainAvailableAudioFilterSamples), Slot(&I::ObtainFilterSamples), Slot(&I::SetFilterSamples),
      Slot(&I::SetPreProcessing), Slot(&I::SetPostProcessing), Slot(&I::ForceRenderer), Slot(&I::ObtainFiles),
      Slot(&I::ObtainSources), Slot(&I::ObtainDecoders), Slot(&I::ObtainRenderers), Slot(&I::ObtainFilters),
      Slot(&I::SetThumbEncoder), Slot(&I::GetScreenshot), Slot(&I::CreateBookmark), Slot(&I::LoadBookmark),
      Slot(&I::IsVideo), Slot(&I::SetPIP), Slot(&I::SetCantRenderCallback), Slot(&I::SetCantSplitCallback),
      Slot(&I::ClearFrame), Slot(&I::SetDataLackParams), Slot(&I::SetTransGuest), Slot(&I::GetFPS)};
  // After Suicide and QueryInterfaceID, one after another.
  for (size_t i = 0; i < primary.size(); ++i) EXPECT_EQ(primary[i], long(i) + 2) << "operation " << i;

  using C = CVelmoraMobilePlay;
  const std::vector<long> added = {
      Slot(&C::DebugStatisticsGuest), Slot(&C::DebugStatisticsPlaybacks), Slot(&C::DebugStatisticsFilters),
      Slot(&C::DebugStatisticsRenderers), Slot(&C::DebugStatisticsOSD), Slot(&C::DebugStatisticsPlayState),
      Slot(&C::CallSimpleThread), Slot(&C::SendEvent), Slot(&C::CheckBufferingIsDone),
      Slot(&C::GetStreamingQuality), Slot(&C::DisplayChanged), Slot(&C::InitPOP), Slot(&C::Init),
      Slot(&C::FrameSkipped), Slot(&C::GetSkipPosition), Slot(&C::GetTimeDuration), Slot(&C::SetTimePosition),
      Slot(&C::GetTimePosition), Slot(&C::GetTimeSeekCapability), Slot(&C::SetVolume), Slot(&C::GetVolume),
      Slot(&C::GetAudioStreams), Slot(&C::SetActiveAudioStream), Slot(&C::OnAction), Slot(&C::SetBufferSize),
      Slot(&C::StartCapturing), Slot(&C::StopCapturing), Slot(&C::GetModuleName), Slot(&C::GetMainInterfaceID)};
  EXPECT_GT(added.front(), primary.back());
  for (size_t i = 1; i < added.size(); ++i) EXPECT_EQ(added[i], added[i - 1] + 1) << "added operation " << i;
}

TEST_F(Controller, FreshControllerIsStoppedAndPostsNothing) {
  Make();
  EXPECT_EQ(play->GetPlayState(), ePlayStateStopped);
  EXPECT_FALSE(Impl()->IsOpening());
  EXPECT_EQ(play->GetTimeDuration(), -1);  // the fake source does not know one
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(receiver->Events().empty());
  EXPECT_EQ(chain.Source().Opens(), 0);
}

TEST_F(Controller, WithoutReceiverOpenCloseAndMonitorPostNothing) {
  Make(false);
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  EXPECT_EQ(chain.Source().Opens(), 1);
  EXPECT_EQ(play->GetPlayState(), ePlayStatePlaying);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));  // monitor ticks
  EXPECT_EQ(play->CloseNow(), 0);
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStateStopped);
  play->SetCallback(receiver.get());
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_TRUE(receiver->Events().empty());
}

// A close that finds nothing to close (a page closes before it opens the next list, and
// the opening closes once more) resets the controller without its markers; closing what
// plays writes them.
TEST_F(Controller, ClosingWhatIsClosedWritesNoLines) {
  Make();
  EXPECT_EQ(play->CloseNow(), 0);
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  EXPECT_FALSE(logger->Logged("CVelmoraMobilePlay::CloseNow +"));
  EXPECT_FALSE(logger->Logged("CVelmoraMobilePlay::Close +"));
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::OpenURLs +"));
  EXPECT_EQ(play->CloseNow(), 0);
  EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStateStopped);
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::CloseNow +"));
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::Close -"));
  EXPECT_TRUE(logger->Logged("Playback: Stopped"));
}

TEST_F(Controller, OpenPostsSourceCreatedThenFileOpenedWithTheSign) {
  Make();
  OpenAndWait({"http://127.0.0.1/a.mp4", "http://127.0.0.1/b.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  auto events = receiver->Events();
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].id, unsigned(GID_IVelmoraMediaEvent_SourceCreated));
  EXPECT_EQ(events[1].id, unsigned(GID_IVelmoraMediaEvent_FileOpened));
  for (auto& e : events) EXPECT_EQ(e.sign.get(), sign.get()) << e.id;
  // The source opened the whole list at once, with the caller's sign.
  EXPECT_EQ(chain.Source().LastURLs(), (std::vector<std::string>{"http://127.0.0.1/a.mp4", "http://127.0.0.1/b.mp4"}));
  EXPECT_EQ(chain.Source().LastSign().get(), sign.get());
  EXPECT_EQ(play->GetPlayState(), ePlayStatePlaying);
  // The chain was started in the controller's order.
  const std::vector<std::string> calls = chain.Calls();
  auto at = [&](const std::string& c) {
    auto it = std::find(calls.begin(), calls.end(), c);
    return it == calls.end() ? -1 : int(it - calls.begin());
  };
  // (The source's receiver stamps its ends and passes everything to the event manager.)
  EXPECT_LT(at("source.SetCallback(obj)"), at("source.OpenURLs(http://127.0.0.1/a.mp4,http://127.0.0.1/b.mp4)"));
  EXPECT_LT(at("source.SetTransSyncPlaybackSync(clock)"), at("rendering.SetPlayState(1)"));
  EXPECT_LT(at("rendering.SetPlayState(1)"), at("source.SetPlayState(5)"));
  EXPECT_LT(at("source.SetPlayState(5)"), at("decoder.SetPlayState(2)"));
  EXPECT_LT(at("source.SetPlayState(2)"), at("playback.SetPlayState(2)"));
  EXPECT_TRUE(logger->Logged("Playback: Event: File Opened"));
}

// Events of the chain reach the receiver with the current sign; TryPlaylist and other
// kinds do not.
TEST_F(Controller, ChainEventsArePassedOnWithTheCurrentSign) {
  Make();
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  const unsigned passed[] = {GID_IVelmoraMediaEvent_Reconnect,        GID_IVelmoraMediaEvent_ThumbLoaded,
                             GID_IVelmoraMediaEvent_DVD,              GID_IVelmoraMediaEvent_PlaybackFinished,
                             GID_IVelmoraMediaEvent_CantOpenFile,     GID_IVelmoraMediaEvent_ConnectionClosed};
  for (unsigned id : {unsigned(GID_IVelmoraMediaEvent_FileOpened), unsigned(GID_IVelmoraMediaEvent_Ping)})
    chain.Source().Post(MakeEvent(id, nullptr).get());
  for (unsigned id : passed) chain.Source().Post(MakeEvent(id, nullptr).get());
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_ConnectionClosed));
  auto events = receiver->Events();
  std::vector<unsigned> forwarded;
  for (size_t i = 2; i < events.size(); ++i) {
    const unsigned id = events[i].id;
    if (id == GID_IVelmoraMediaEvent_UpdateSeekBar || id == GID_IVelmoraMediaEvent_DataLack ||
        id == GID_IVelmoraMediaEvent_TotalDataLack)
      continue;  // the monitor's own
    forwarded.push_back(events[i].id);
    EXPECT_EQ(events[i].sign.get(), sign.get()) << events[i].id;
  }
  EXPECT_EQ(forwarded, std::vector<unsigned>(std::begin(passed), std::end(passed)));
  EXPECT_TRUE(logger->Logged("CVelmoraMobilePlay::ConnectionClosed"));
}

// The edge cases of opening and closing, one table.
TEST_F(Controller, EmptyListClearsStateAndPostsNothing) {
  Make();
  VSmartArray empty(VelmoraCreate);
  ASSERT_EQ(play->OpenURLs(empty.get(), nullptr, sign.Object(), nullptr), 0);
  ASSERT_TRUE(WaitFor([&] { return !Impl()->IsOpening(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(play->GetPlayState(), ePlayStateStopped);
  EXPECT_EQ(chain.Source().Opens(), 0);
  EXPECT_TRUE(receiver->Events().empty());
}

TEST_F(Controller, StartCloseDuringAnOpenCancelsItSilently) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "while the source opens" : "right after OpenURLs");
    // Right after OpenURLs a loaded machine may have let the worker open the file
    // already: such a try tells nothing, and the close is tried again on a new open.
    for (int tries = 1;; ++tries) {
      receiver = VelmoraNew<RecordingReceiver>();
      Make();
      chain.script.blockOpen = blocked;
      VSmartArray list = UrlList({"http://127.0.0.1/slow.mp4"});
      ASSERT_EQ(play->OpenURLs(list.get(), nullptr, sign.Object(), nullptr), 0);
      if (blocked) {
        ASSERT_TRUE(WaitFor([&] { return chain.Source().InOpen(); }));
      }
      if (blocked || play->GetPlayState() == ePlayStateOpening || tries == 20) break;
      play->SetPlayState(ePlayStateStopped);
      ASSERT_TRUE(WaitFor([&] { return !Impl()->IsOpening(); }));
      play.Release();
    }
    EXPECT_EQ(play->GetPlayState(), ePlayStateOpening);
    // The close does not wait for the open (one that did would wait for as long as the
    // source is held: a bound for that hang, not a pace).
    const auto before = std::chrono::steady_clock::now();
    play->SetPlayState(ePlayStateStopped);  // closes through StartClose
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));
    EXPECT_EQ(play->GetPlayState(), ePlayStateStopped);
    ASSERT_TRUE(WaitFor([&] { return !Impl()->IsOpening(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    for (unsigned id : {GID_IVelmoraMediaEvent_CantOpenFile, GID_IVelmoraMediaEvent_FileOpened,
                        GID_IVelmoraMediaEvent_PlaybackFinished, GID_IVelmoraMediaEvent_SourceCreated})
      EXPECT_FALSE(Got(*receiver, id)) << id;
    EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStateStopped);
    chain.script.blockOpen = false;
    play.Release();
  }
}

TEST_F(Controller, FailedOpenPostsCantOpenFileWithTheSourceCode) {
  struct Row {
    const char* what;
    int openResult;
    int startResult;
    int expected;
  };
  for (const Row& row : {Row{"not found", kSourceHttpNotFound, 0, kSourceHttpNotFound},
                         Row{"no connection", kSourceNoConnection, 0, kSourceNoConnection},
                         Row{"start refused", 0, kSourceCannotRender, kSourceCannotRender}}) {
    SCOPED_TRACE(row.what);
    receiver = VelmoraNew<RecordingReceiver>();
    Make();
    chain.script.openResult = row.openResult;
    chain.script.startResult = row.startResult;
    OpenAndWait({"http://127.0.0.1/x"});
    ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_CantOpenFile));
    auto events = receiver->Events();
    const auto& last = events.back();
    EXPECT_EQ(last.id, unsigned(GID_IVelmoraMediaEvent_CantOpenFile));
    EXPECT_EQ(last.sign.get(), sign.get());
    auto cant = VVelmoraMediaEvent_CantOpenFile::Query(last.event.get());
    ASSERT_TRUE(cant);
    EXPECT_EQ(cant->GetParam(), row.expected);
    EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_FileOpened));
    // The chain that never ran closes without PlaybackFinished.
    EXPECT_EQ(play->CloseNow(), 0);
    EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished));
    EXPECT_EQ(chain.Playback().GetPlayState(), ePlayStateStopped);
    chain.script.openResult = 0;
    chain.script.startResult = 0;
    play.Release();
  }
}

TEST_F(Controller, BookmarkTheSourceCannotLoadFallsBackToASeek) {
  Make();
  chain.script.loadBookmarkResult = -1;
  Var<IVelmoraFileBookmark, CVIDTemplate<GID_IVelmoraFileBookmark>> mark(VelmoraCreate);
  ASSERT_TRUE(mark);
  mark->SetStart(123456789);
  VSmartArray list = UrlList({"http://127.0.0.1/a.mp4"});
  ASSERT_EQ(play->OpenURLs(list.get(), mark.get(), sign.Object(), nullptr), 0);
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  const std::vector<std::string> calls = chain.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "source.LoadBookmark()"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "source.SetTimePosition(123456789,0)"), calls.end());
  EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_CantOpenFile));
}

TEST_F(Controller, TryOpenNextPastTheLastAlternativeChangesNothing) {
  Make();
  OpenAndWait({"http://127.0.0.1/only.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  const int opens = chain.Source().Opens();
  VVelmoraObject other = MakeEvent(9).Object();
  EXPECT_EQ(play->TryOpenNext(other.get(), true), kMobilePlayListExhausted);
  EXPECT_EQ(play->TryOpenNext(other.get(), false), kMobilePlayListExhausted);
  EXPECT_EQ(play->GetPlayState(), ePlayStatePlaying);  // still the same list
  EXPECT_EQ(chain.Source().Opens(), opens);
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished), 0);
  // The list itself is still there: a redirect still finds its item.
}

TEST_F(Controller, TryPlaylistEventRedirectsTheNextTryToElementZero) {
  Make();
  OpenAndWait({"http://127.0.0.1/first.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  // Another playlist: one item with two alternatives.
  auto set = [](std::vector<std::string> urls) { return UrlList(urls); };
  VSmartArray sets(VelmoraCreate);
  sets->Add(set({"http://127.0.0.1/r0.mp4"}).Object());
  sets->Add(set({"http://127.0.0.1/r1.mp4"}).Object());
  VVelmoraTryPlaylistItem item(VelmoraCreate);
  ASSERT_TRUE(item);
  item->Init(UStrFromUtf8("r").get(), UStrFromUtf8("r").get(), sets.get());
  VSmartArray items(VelmoraCreate);
  items->Add(item.Object());
  VVelmoraTryPlaylist redirect(VelmoraCreate);
  redirect->Init(UStrFromUtf8("redirect").get(), items.get(), false);
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  chain.Source().Post(factory->CreateEvent_TryPlaylist(redirect.get()).get());
  chain.Source().Post(MakeEvent(GID_IVelmoraMediaEvent_Reconnect).get());  // behind it in the queue
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_Reconnect));
  EXPECT_FALSE(Got(*receiver, GID_IVelmoraMediaEvent_TryPlaylist));

  VVelmoraObject next = MakeEvent(11).Object();
  ASSERT_EQ(play->TryOpenNext(next.get(), true), 0);
  ASSERT_TRUE(WaitFor([&] { return chain.Source().Opens() == 2 && !Impl()->IsOpening(); }));
  EXPECT_EQ(chain.Source().LastURLs(), std::vector<std::string>{"http://127.0.0.1/r0.mp4"});
  EXPECT_EQ(chain.Source().LastSign().get(), next.get());
  // The running chain was closed first (its PlaybackFinished carries no sign).
  for (auto& e : receiver->Events())
    if (e.id == GID_IVelmoraMediaEvent_PlaybackFinished) {
      EXPECT_FALSE(e.sign);
    }
  // And the same item's next alternative after that.
  ASSERT_EQ(play->TryOpenNext(next.get(), true), 0);
  ASSERT_TRUE(WaitFor([&] { return chain.Source().Opens() == 3 && !Impl()->IsOpening(); }));
  EXPECT_EQ(chain.Source().LastURLs(), std::vector<std::string>{"http://127.0.0.1/r1.mp4"});
  EXPECT_EQ(play->TryOpenNext(next.get(), true), kMobilePlayListExhausted);
}

TEST_F(Controller, DestroyingWhilePlayingStopsTheChainAndDetaches) {
  Make();
  OpenAndWait({"http://127.0.0.1/a.mp4"});
  ASSERT_TRUE(WaitEvent(GID_IVelmoraMediaEvent_FileOpened));
  chain.ClearCalls();
  play.Release();
  EXPECT_EQ(CountOf(*receiver, GID_IVelmoraMediaEvent_PlaybackFinished), 1);
  const std::vector<std::string> calls = chain.Calls();
  auto at = [&](const std::string& c) {
    auto it = std::find(calls.begin(), calls.end(), c);
    return it == calls.end() ? -1 : int(it - calls.begin());
  };
  EXPECT_GE(at("playback.SetPlayState(6)"), 0);
  EXPECT_LT(at("playback.SetPlayState(6)"), at("playback.SetPlayState(0)"));
  EXPECT_GT(at("events.Init(null,thread)"), at("playback.SetPlayState(0)"));
  EXPECT_TRUE(logger->Logged("Playback: Stopped"));
}

TEST_F(Controller, StatusAndSettingsReachTheStages) {
  Make();
  EXPECT_EQ(play->Reconnect(), kMobilePlayNoStreaming);
  EXPECT_EQ(play->SetDataLackParams(500, 700), 3);
  EXPECT_EQ(play->SetBufferSize(1000, 2000, fixpoint<8>(512)), 7);
  const std::vector<std::string> calls = chain.Calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "playback.SetDataLackParams(500,700)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "source.SetBufferSize(1000,2000,512)"), calls.end());
  EXPECT_EQ(play->SetVolume(101), -1);
  EXPECT_EQ(play->SetVolume(-1), -1);
  EXPECT_EQ(play->SetVolume(40), 0);
  EXPECT_EQ(play->GetVolume(), 40);
  auto control = Var<IVelmoraAudioStreamControl, CVIDTemplate<GID_IVelmoraAudioStreamControl>>::Query(play.Object());
  ASSERT_TRUE(control);
  EXPECT_EQ(control->SetActiveAudioStream(nullptr, 0), -2);
  int now = -1, need = -1;
  EXPECT_EQ(play->GetStreamingStatus(&now, &need), 1);
  EXPECT_EQ(now, 0);
  EXPECT_EQ(need, 0);
  EXPECT_EQ(UView(Impl()->GetBufferingStatus().get()), u"Need: 0, Now 0\n");
}

// With each required module missing in turn: one log line, OpenURLs refused, no crash.
class ControllerMissing : public ControllerTest {
 protected:
  void RegisterChain() override {}
};

TEST_F(ControllerMissing, EachRequiredModuleMissingRefusesToOpen) {
  const uint32_t required[] = {GID_IVelmoraFileSettingsManager,   GID_IVelmoraMediaTransSourceURLManager,
                               GID_IVelmoraMediaTransBuffer,      GID_IVelmoraMediaTransDecoder,
                               GID_IVelmoraMediaTransConverter,   GID_IVelmoraMediaTransPlayback,
                               GID_IVelmoraMediaTransFilter,      GID_IVelmoraRenderingManager,
                               GID_IVelmoraMediaInterManager,     GID_IVelmoraEventManager};
  // (The shared modules, event factory, play-state board, notificator and system
  // information, are made once per process and cannot be taken out of a running registry;
  // they go through the same check.)
  for (uint32_t id : required) {
    SCOPED_TRACE(id);
    registry->Clear();
    FakeChain fresh;
    fresh.Register(*registry, id);
    logger->ClearLines();
    VVelmoraMobilePlay p(VelmoraCreate);
    ASSERT_TRUE(p);
    EXPECT_TRUE(logger->Logged("required module " + std::to_string(id) + " is missing")) << id;
    VSmartArray list = UrlList({"http://127.0.0.1/a.mp4"});
    EXPECT_LT(p->OpenURLs(list.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(p->GetPlayState(), ePlayStateStopped);
    EXPECT_LT(p->TryOpenNext(nullptr, true), 0);
    EXPECT_EQ(p->SetPlayState(ePlayStatePlaying), -1);
    EXPECT_EQ(p->CloseNow(), 0);
    p.Release();
    registry->Clear();
  }
}

TEST(ControllerRules, CheckIntervalFollowsTheDuration) {
  struct Row {
    int64_t duration;
    int ms;
  };
  for (const Row& r : {Row{100000000, 399}, Row{10000000, 100}, Row{250000000, 1000}, Row{300000000, 1000},
                       Row{0, 1000}, Row{-5, 1000}, Row{249999999, 999}, Row{50000000, 199}}) {
    SCOPED_TRACE(r.duration);
    EXPECT_EQ(MobilePlayCheckInterval(r.duration), r.ms);
  }
}

TEST(ControllerRules, BufferedAmountIn64Bits) {
  // 10 s at 10 Mbit/s in one buffer: 12.5 MB.
  EXPECT_EQ(MobilePlayBufferedAmount(0, 100000000, 10000000, 1), 12500000);
  // The same spread over two buffers is averaged.
  EXPECT_EQ(MobilePlayBufferedAmount(0, 200000000, 10000000, 2), 12500000);
  // A bitrate of 0 counts the raw bytes, far beyond 32 bits.
  EXPECT_EQ(MobilePlayBufferedAmount(30000000000LL, 100000000, 0, 15), 30000000000LL);
  // An hour at 2^31-1 bits per second does not wrap.
  EXPECT_EQ(MobilePlayBufferedAmount(0, 36000000000LL, 2147483647, 1), int64_t(3600000) * 2147483647 / 8000);
}

}  // namespace
}  // namespace velmora::test
