// The streaming manager with a scripted protocol module over the real streaming buffer,
// push-splitter manager and X splitter: the module search and the header phase with their
// log lines, buffer sizing, play states, the worker's reading of every Process answer
// (stalls on the stepping clock), seeks, events and the dump file.
#include <sys/stat.h>

#include <fstream>

#include "Engine/Media/Sources/SimpleStreamingDump.h"
#include "tests/Engine/Media/Sources/StreamingFixture.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

constexpr int64_t kSecond = kMediaTimeUnitsPerSecond;

TEST_F(StreamingTest, OpenFindsTheModuleReadsTheHeaderAndLogs) {
  // A first module that refuses, then the scripted one.
  auto refusing = std::make_shared<FakeStreamingModule::Spec>();
  refusing->prefix = "rtsp://";
  registry->SetRow(GID_IVelmoraSimpleStreaming, {[refusing] { return Make(refusing); }, [this] { return Make(spec); }});
  ScriptHeader({64000, 32000});
  const std::string url = "xttp://user:secret@host/live?token=abc&preview=off";
  EXPECT_EQ(manager->Open(UText(url)), 0);
  EXPECT_EQ(refusing->record->Calls(), (std::vector<std::string>{"SetCallback", "SetSource", "SetCallback(null)"}));
  EXPECT_EQ(refusing->record->alive, 0) << "the refusing module is dropped";
  EXPECT_EQ(spec->record->Calls(),
            (std::vector<std::string>{"SetCallback", "SetSource", "Connect", "Process0", "Process0", "Process0",
                                      "Process0", "Process0", "SetSplitter"}));
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePaused);
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> splitter =
      Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(manager->GetCurrentSplitter().Object());
  ASSERT_TRUE(splitter);
  EXPECT_STREQ(splitter->GetModuleName(), "VelmoraXSplitter");
  EXPECT_EQ(manager->GetStreamingBitrate(), 96000);
  EXPECT_EQ(manager->GetStreams()->Count(), 2);
  EXPECT_EQ(Utf8(manager->GetURLInfo()), url);
  const std::vector<std::string> lines = logger->Lines();
  const std::vector<std::string> want = {"StreamingManager - Opening..xttp://host/live",
                                         "StreamingManager - Found Streaming: FakeStreaming",
                                         "Connecting to xttp://host/live",
                                         "StreamingManager - Connected",
                                         "StreamingManager - Reading Header..",
                                         "StreamingManager - Header is read",
                                         "Searching for splitter..",
                                         "StreamingManager - Splitter is found"};
  ASSERT_EQ(lines.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NE(lines[i].find(want[i]), std::string::npos) << lines[i];
  for (const std::string& l : lines) EXPECT_EQ(l.find("secret"), std::string::npos) << l;
  for (const std::string& l : lines) EXPECT_EQ(l.find("abc"), std::string::npos) << l;
  for (const std::string& l : lines) EXPECT_EQ(l.find("preview=off"), std::string::npos) << "a query in the log: " << l;

  // A second Open ends the first stream before it searches.
  logger->ClearLines();
  EXPECT_EQ(manager->Open(UText("mms://elsewhere/")), -8);
  EXPECT_EQ(spec->record->alive, 0) << "the first stream's module was let go";
  EXPECT_FALSE(manager->GetStreamingBuffer());
  ASSERT_EQ(logger->Lines().size(), 1u) << "an unknown scheme logs only the opening";
  EXPECT_NE(logger->Lines()[0].find("StreamingManager - Opening.."), std::string::npos);
  EXPECT_EQ(manager->GetPlayState(), ePlayStateOpening);

  // Without any protocol module: -1.
  registry->SetRow(GID_IVelmoraSimpleStreaming, {});
  EXPECT_EQ(manager->Open(UText("xttp://x")), kSourceFailed);
  EXPECT_EQ(manager->Open(nullptr), kSourceFailed);
}

TEST_F(StreamingTest, HeaderPhaseEndingsAndFailures) {
  const std::string h = XHeaderBytes({64000});
  const struct {
    const char* what;
    std::vector<StreamingStep> header;
    int connect;
    int result;
    int playState;
  } cases[] = {
      {"connect fails", {}, -61, -61, ePlayStateOpening},
      {"the transfer ends inside the header", {{kStreamingData, h.substr(0, 50)}, {kStreamingBrokenEnd, ""}}, 0,
       kSourceEndOfData, ePlayStateStopped},
      {"a whole short stream, then its end", {{kStreamingData, h}, {kStreamingEnd, ""}}, 0, 0, ePlayStatePaused},
      {"not a container the splitters know", {{kStreamingData, std::string(500, 'z')}, {kStreamingHeaderDone, ""}}, 0,
       kSourceFailed, ePlayStateOpening},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    spec = std::make_shared<FakeStreamingModule::Spec>();
    spec->header = k.header;
    spec->connectResult = k.connect;
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
    // Only the X splitter: the code of a refusal is the last push splitter's.
    registry->SetRow(GID_IVelmoraSimpleSplitter, {[] {
                       auto rows = VelmoraCreateStaticModuleManager();
                       return rows->GetModuleID(GID_IVelmoraSimpleSplitter, 0);
                     }});
    EXPECT_EQ(manager->Open(UText("xttp://h/")), k.result);
    EXPECT_EQ(manager->GetPlayState(), k.playState);
    if (k.result < 0) {
      EXPECT_FALSE(manager->GetCurrentSplitter());
    }
  }
  // The header phase ends when stopped from outside (here: cancelled).
  spec = std::make_shared<FakeStreamingModule::Spec>();
  registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
  spec->header.assign(3, StreamingStep{kStreamingData, ""});
  manager->CancelAction();  // before Open: Open clears it
  spec->header.push_back({kStreamingHeaderDone, ""});
  spec->header[0].bytes = h;
  EXPECT_EQ(manager->Open(UText("xttp://h/")), 0);
}

TEST_F(StreamingTest, BufferSizing) {
  const struct {
    const char* what;
    std::vector<int> bitrates;  // of the streams; one unknown makes the total unknown
    uint32_t headerFlags;
    int accel;
    std::string url;
    int minimum;
    int capacity, preload, buffering;
  } cases[] = {
      {"unknown bit rate, no preference", {64000, 0}, 0, 0, "xttp://a", 0, 768000, 115200, 153600},
      {"the lowest bit rate, 10 s asked", {10000}, 0, 10000, "xttp://a", 0, 262144, 7680, 15360},
      {"30 s asked is 20 s", {400000}, 0, 30000, "xttp://a", 0, 1000000, 100000, 200000},
      {"preview", {0}, 0, 0, "xttp://a?preview=on", 0, 262144, 38400, 38400},
      {"a minimum from the player", {307200}, 0, 0, "xttp://a", 1000003, 1000064, 115200, 153600},
      {"fast start: no targets", {307200}, kXFlagFast, 0, "xttp://a", 0, 768000, 0, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    spec = std::make_shared<FakeStreamingModule::Spec>();
    spec->accelDuration = k.accel;
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
    ScriptHeader(k.bitrates, k.headerFlags);
    manager->SetBufferSize(k.minimum, 0x7FFFFFFF, fixpoint<8>(0));
    ASSERT_EQ(manager->Open(UText(k.url)), 0);
    EXPECT_EQ(BufferCapacity(), k.capacity);
    int need = -1, have = -1;
    manager->CheckBufferingIsDone(&need, &have, true);
    EXPECT_EQ(need, k.preload);
    manager->CheckBufferingIsDone(&need, &have, false);
    EXPECT_EQ(need, k.buffering);
    EXPECT_EQ(manager->IsPreloadingReasonable(), k.preload > 0);
    EXPECT_EQ(manager->IsFastStreamMode(), k.headerFlags == kXFlagFast);
  }
  // The input speed limit: 0 stays off, below 1.5 becomes 1.5.
  const int speeds[][2] = {{0, 0}, {256, 384}, {512, 512}};
  for (const auto& s : speeds) {
    EXPECT_EQ(manager->SetBufferSize(0, 0, fixpoint<8>(s[0])), 1) << "a stream is open";
    EXPECT_EQ(manager->GetSpeedLimit().raw, s[1]);
  }
  manager->SetPlayState(ePlayStateStopped);
  EXPECT_EQ(manager->SetBufferSize(0, 0, fixpoint<8>(0)), 0);
}

TEST_F(StreamingTest, PlayStates) {
  ScriptHeader({64000});
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), kSourceFailed) << "nothing open";
  EXPECT_EQ(manager->SetPlayState(ePlayStateNetworkPause), kSourceFailed);
  ASSERT_EQ(manager->Open(UText("xttp://a")), 0);
  EXPECT_EQ(manager->SetPlayState(ePlayStatePaused), 0);
  ASSERT_EQ(Workers().size(), 1u);
  EXPECT_EQ(Workers()[0]->priority, kStreamingWorkerPriority);
  EXPECT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  EXPECT_EQ(Workers().size(), 1u) << "one worker";
  // 12 and 13 act and answer 0.
  EXPECT_EQ(manager->SetPlayState(ePlayStateNetworkPause), 0);
  EXPECT_EQ(manager->SetPlayState(ePlayStateNetworkResume), 0);
  EXPECT_EQ(spec->record->playStates, (std::vector<int>{12, 13}));
  EXPECT_EQ(manager->SetPlayState(ePlayStateHeld), kSourceFailed);
  EXPECT_EQ(manager->GetPlayState(), ePlayStatePlaying);
  // 5 answers what the push-splitter manager answers: -31 when the next stage refuses.
  manager->SetPlayState(ePlayStatePaused);
  grabber->refuseAll = true;
  EXPECT_EQ(manager->SetPlayState(ePlayStateRender), kSourceCannotRender);
  EXPECT_EQ(manager->GetPlayState(), ePlayStateRender);
  EXPECT_EQ(manager->SetPlayState(ePlayStateStopped), 0);
  EXPECT_FALSE(manager->GetCurrentStreaming());
  EXPECT_EQ(spec->record->alive, 0);
}

// One row per Process answer: what the worker step answers and what follows.
TEST_F(StreamingTest, WorkerReadsEveryAnswer) {
  enum Then { kNothing, kBroken, kEnded, kReconnect, kSeekDone };
  const struct {
    int process;
    int step;  // the worker's answer
    Then then;
    bool waited;  // socket wait asked (idle)
  } rows[] = {
      {kStreamingNothingDone, eSimpleThreadAgain, kNothing, true},
      {kStreamingHeaderDone, eSimpleThreadAgain, kNothing, false},
      {kStreamingData, eSimpleThreadAgain, kNothing, false},
      {kStreamingIdle, eSimpleThreadAgain, kNothing, true},
      {kStreamingFull, eSimpleThreadAgain, kNothing, false},
      {kStreamingReconnect, eSimpleThreadExit, kReconnect, false},
      {kStreamingEnd, eSimpleThreadExit, kEnded, false},
      {kStreamingSeekDone, eSimpleThreadAgain, kSeekDone, false},
      {kStreamingBroken, eSimpleThreadExit, kBroken, false},
      {kStreamingBrokenEnd, eSimpleThreadExit, kBroken, false},
      {kStreamingBroken3, eSimpleThreadExit, kBroken, false},
      {42, eSimpleThreadAgain, kNothing, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("Process answers " + std::to_string(row.process));
    owner = VelmoraNew<RecordingReceiver>();
    manager->SetCallback(owner);
    spec = std::make_shared<FakeStreamingModule::Spec>();
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
    ScriptHeader({64000});
    ASSERT_EQ(manager->Open(UText("xttp://a")), 0);
    spec->seekResult = kStreamingSeekKeepsBuffer;
    ASSERT_EQ(manager->SetTimePosition(5 * kSecond, 0), 0);
    EXPECT_EQ(Step(), eSimpleThreadSleep10) << "not playing: no step";
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
    spec->data = {{row.process, row.process == kStreamingData ? XPacketBytes(kSecond, 10) : ""}};
    EXPECT_EQ(Step(), row.step);
    EXPECT_EQ(spec->record->Calls().back(), "Process2") << "a seek is pending";
    EXPECT_EQ(spec->record->socketWaits, row.waited ? 1 : 0);
    EXPECT_EQ(manager->GetTimePosition(), row.then == kSeekDone ? 1234 : 5 * kSecond);
    if (row.then == kReconnect) {
      EXPECT_TRUE(Received(GID_IVelmoraMediaEvent_Reconnect));
      const size_t workers = Workers().size();
      EXPECT_EQ(manager->Reconnect(), 0);
      EXPECT_EQ(spec->record->Calls().back(), "Reconnect");
      EXPECT_EQ(Workers().size(), workers + 1) << "a new worker";
    }
    if (row.then == kBroken || row.then == kEnded) {
      // The splitter reads the finished buffer to its end; its playback-finished reaches
      // the owner as connection-closed when the transfer broke.
      EXPECT_TRUE(WaitFor([&] {
        return Received(GID_IVelmoraMediaEvent_PlaybackFinished) || Received(GID_IVelmoraMediaEvent_ConnectionClosed);
      }));
      EXPECT_EQ(Received(GID_IVelmoraMediaEvent_ConnectionClosed), row.then == kBroken);
      EXPECT_EQ(Received(GID_IVelmoraMediaEvent_PlaybackFinished), row.then == kEnded);
    }
    manager->SetPlayState(ePlayStateStopped);
  }
}

// Stalls on the stream clock: 5 s without data in the first 10 s asks the module to
// change its transport; more than 10 s without data breaks the stream; a paused server
// stops both counts.
TEST_F(StreamingTest, StallLimits) {
  auto open = [&](bool quality, int answer) {
    owner = VelmoraNew<RecordingReceiver>();
    manager->SetCallback(owner);
    spec = std::make_shared<FakeStreamingModule::Spec>();
    spec->answersQuality = quality;
    spec->notifyAnswer = answer;
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
    ScriptHeader({64000});
    ASSERT_EQ(manager->Open(UText("xttp://a")), 0);
    ASSERT_EQ(manager->SetPlayState(ePlayStatePlaying), 0);
  };
  {
    SCOPED_TRACE("the module changes transport");
    open(true, 0);
    EXPECT_EQ(Step(), eSimpleThreadAgain);  // idle: the data count starts now
    Now() += 5 * kSecond;
    EXPECT_EQ(Step(), eSimpleThreadAgain) << "exactly 5 s is not yet a stall";
    Now() += 1;
    EXPECT_EQ(Step(), eSimpleThreadExit);
    EXPECT_EQ(spec->record->notifyErrors, 1);
    ASSERT_TRUE(WaitFor([&] { return Received(GID_IVelmoraMediaEvent_CantOpenFile); }));
    for (auto& e : owner->Events())
      if (e.id == GID_IVelmoraMediaEvent_CantOpenFile) {
        VVelmoraMediaEvent_CantOpenFile cant = VVelmoraMediaEvent_CantOpenFile::Query(e.event.Object());
        ASSERT_TRUE(cant);
        EXPECT_EQ(cant->GetParam(), kSourceTransportChanged);
      }
    EXPECT_EQ(manager->GetPlayState(), ePlayStateStopped);
  }
  {
    SCOPED_TRACE("a module that keeps its transport: broken after 10 s");
    open(true, -1);
    EXPECT_EQ(Step(), eSimpleThreadAgain);
    Now() += 6 * kSecond;
    EXPECT_EQ(Step(), eSimpleThreadAgain);
    EXPECT_EQ(spec->record->notifyErrors, 1);
    Now() += 4 * kSecond;
    EXPECT_EQ(Step(), eSimpleThreadAgain) << "10 s is the limit, not past it";
    Now() += 1;
    EXPECT_EQ(Step(), eSimpleThreadExit);
    EXPECT_TRUE(WaitFor([&] { return Received(GID_IVelmoraMediaEvent_ConnectionClosed); }));
  }
  {
    SCOPED_TRACE("a paused server");
    open(false, -1);
    EXPECT_EQ(Step(), eSimpleThreadAgain);
    ASSERT_EQ(manager->SetPlayState(ePlayStateNetworkPause), 0);
    Now() += 60 * kSecond;
    EXPECT_EQ(Step(), eSimpleThreadAgain);
    ASSERT_EQ(manager->SetPlayState(ePlayStateNetworkResume), 0);
    EXPECT_EQ(Step(), eSimpleThreadAgain) << "the count starts again";
    Now() += 10 * kSecond;
    EXPECT_EQ(Step(), eSimpleThreadAgain);
    spec->data = {{kStreamingData, XPacketBytes(kSecond, 10)}};
    EXPECT_EQ(Step(), eSimpleThreadAgain);  // data resets the count
    Now() += 10 * kSecond;
    EXPECT_EQ(Step(), eSimpleThreadAgain);
    Now() += 1;
    EXPECT_EQ(Step(), eSimpleThreadExit);
  }
  EXPECT_TRUE(logger->Logged("StreamingManager - DataStarted"));
}

TEST_F(StreamingTest, SeeksKeepOrEmptyTheBuffer) {
  ScriptHeader({64000});
  spec->header.insert(spec->header.end() - 1, {kStreamingData, XPacketBytes(kSecond, 3000)});
  for (int answer : {kStreamingSeekKeepsBuffer, 0, -5}) {
    SCOPED_TRACE(answer);
    spec->header.back() = {kStreamingHeaderDone, ""};
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
    auto fresh = std::make_shared<FakeStreamingModule::Spec>(*spec);
    fresh->record = std::make_shared<StreamingRecord>();
    fresh->seekResult = answer;
    registry->SetRow(GID_IVelmoraSimpleStreaming, {[fresh] { return Make(fresh); }});
    ASSERT_EQ(manager->Open(UText("xttp://a")), 0);
    int before = 0, after = 0;
    manager->GetStreamingBuffer()->GetBufferStatus(nullptr, &before, nullptr);
    ASSERT_GT(before, 0);
    EXPECT_EQ(manager->SetTimePosition(7 * kSecond, 1), answer < 0 ? answer : 0);
    manager->GetStreamingBuffer()->GetBufferStatus(nullptr, &after, nullptr);
    EXPECT_EQ(after, answer == kStreamingSeekKeepsBuffer || answer < 0 ? before : 0);
    EXPECT_EQ(manager->GetTimePosition(), answer < 0 ? 1234 : 7 * kSecond);
    EXPECT_EQ(manager->GetTimeDuration(), 60 * kSecond);
  }
}

TEST(StreamingDump, NamesAndPlaces) {
  const struct {
    const char* name;
    const char* next;
  } names[] = {{"rec.ts", "rec_1.ts"},     {"rec_1.ts", "rec_2.ts"}, {"rec_7.ts", "rec_8.ts"},
               {"rec", "rec_1.dmp"},       {"a_x.ts", "a_1.ts"},     {"a_-2.ts", "a_-2_1.ts"},
               {"a_ 4.ts", "a_5.ts"},      {"a_b", "a_b_1.dmp"}};
  for (const auto& n : names) EXPECT_EQ(VelmoraNextDumpName(n.name), n.next) << n.name;
  const struct {
    const char* value;
    const char* base;
  } bases[] = {{"rec.ts", "rec.ts"},           {"../../etc/passwd", "passwd"},  {"/tmp/x/..", "dump"},
               {"C:\\a\\b.ts", "b.ts"},        {"http://h/a.ts", "a.ts"},       {"a.zip::b.ts", "b.ts"},
               {"..rec..ts", "rects"},         {"", "dump"}};
  for (const auto& b : bases) EXPECT_EQ(VelmoraDumpBaseName(b.value), b.base) << b.value;

  // The unique-name walk in a folder: rec.ts and rec_1.ts are taken.
  ScratchDir dir;
  ASSERT_TRUE(WriteFileBytes(dir.file("rec.ts"), "old"));
  ASSERT_TRUE(WriteFileBytes(dir.file("rec_1.ts"), "old"));
  const int fd = VelmoraCreateDumpFile(dir.path(), "../rec.ts");
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(dir.file("rec_2.ts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes(dir.file("rec.ts")), "old");
  EXPECT_EQ(VelmoraCreateDumpFile("", "rec.ts"), -1) << "no folder, no dump";
}

TEST_F(StreamingTest, DumpOnlyIntoTheDumpFolder) {
  ScratchDir dir;
  const std::string header = XHeaderBytes({64000});
  spec->header = {{kStreamingData, header}, {kStreamingHeaderDone, ""}};
  CSimpleStreamingManager::SetDumpFolder("");
  ASSERT_EQ(manager->Open(UText("xttp://a?dump=" + dir.file("off.ts"))), 0);
  struct stat st {};
  EXPECT_NE(::stat(dir.file("off.ts").c_str(), &st), 0) << "dumping is off by default";
  CSimpleStreamingManager::SetDumpFolder(dir.path());
  spec = std::make_shared<FakeStreamingModule::Spec>();
  spec->header = {{kStreamingData, header}, {kStreamingHeaderDone, ""}};
  registry->SetRow(GID_IVelmoraSimpleStreaming, {[this] { return Make(spec); }});
  ASSERT_EQ(manager->Open(UText("xttp://a?dump=../../x/live.ts")), 0);
  manager->SetPlayState(ePlayStateStopped);
  CSimpleStreamingManager::SetDumpFolder("");
  EXPECT_EQ(ReadFileBytes(dir.file("live.ts")), header);
}

}  // namespace
}  // namespace velmora::test
