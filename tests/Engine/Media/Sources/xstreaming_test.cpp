// The xttp client against the xttp test server on loopback: URL acceptance, the request
// and the response fields, HTTP failures, the header phase chunk by chunk, the data
// steps, the buffer-full notice, pause and play, and the four ways of seeking (the
// local index, with an INDEX chunk fetched by byte range and checked; the server; a new
// request with a start time).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "Engine/API/IVelmoraMediaXSplitter.h"
#include "tests/Engine/Media/Sources/XttpFixture.h"

namespace velmora::test {
namespace {

using VSplitter = VVelmoraSimpleSplitter;
using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// The bytes waiting in the receive queue of this machine's TCP socket connected to the
// loopback port (from the kernel's table); -1 when there is none.
int64_t ReceiveQueue(int port) {
  // This table exists on Linux only. Elsewhere the file doesn't open, no line is read and the
  // answer is -1.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  char remote[32];
  std::snprintf(remote, sizeof remote, "0100007F:%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, peer, state, queues;
    fields >> slot >> local >> peer >> state >> queues;
    // The fifth field holds the send and receive queues as two hex numbers with a colon between
    // them; the part after the colon is the receive side.
    const size_t colon = queues.find(':');
    // Matching the remote address selects the client's end of the connection. On the server's own
    // sockets the port stands in the local column.
    if (peer == remote && colon != std::string::npos) return std::stoll(queues.substr(colon + 1), nullptr, 16);
  }
  return -1;
}

// The control requests of the log (everything after each connection's first request).
std::vector<std::string> Controls(const std::vector<std::pair<int, std::string>>& requests) {
  // Chosen by how the text begins, not by its place on the connection, so repeated GETs for data
  // are left out. rfind with position 0 looks at the very start only.
  std::vector<std::string> out;
  for (const auto& r : requests)
    if (r.second.rfind("GET /X-Command-", 0) == 0) out.push_back(r.second);
  return out;
}

// No server is needed: SetSource alone must refuse the URL, before a byte goes out. Escaped
// control characters count in their decoded form, and the scheme is compared with its case.
TEST(XttpWire, SchemesAndUrlsThatCouldBreakARequest) {
  // Declared first so that it is destroyed last, after the clients that use the services.
  ScopedServices services;
  const struct {
    const char* url;
    bool accepted;
  } rows[] = {
      {"xttp://host/live", true},
      {"xttpu://host:5000/live", true},
      {"xttpt://host/a/b?c=d", true},
      {"xttpo://host/live", true},
      {"http://host/live", false},
      {"XTTP://host/live", false},
      {"rtsp://host/live", false},
      {"xttp://ho\tst/live", false},        // a control character in the host
      {"xttp://host/a%0D%0AX-Evil:%201", false},  // decoded path with CR LF
      {"xttp://host/a%07b", false},
      {"xttp://host/a\r\nX: 1", false},      // the parser's own refusal
      {"not a url", false},
  };
  for (const auto& row : rows) {
    Var<CXStreaming> client(VelmoraNew<CXStreaming>());
    const int r = client->SetSource(nullptr, UText(row.url));
    EXPECT_EQ(r >= 0, row.accepted) << row.url << " -> " << r;
    // A URL of another scheme must give exactly -1, while the other refusals need only be
    // negative.
    if (!row.accepted && std::string(row.url).rfind("http://", 0) == 0) {
      EXPECT_EQ(r, -1);
    }
  }
  // Without a URL each call must answer at once with its own "nothing to do" value rather than
  // touch a connection that was never made.
  Var<CXStreaming> client(VelmoraNew<CXStreaming>());
  EXPECT_EQ(client->SetSource(nullptr, nullptr), -1);
  EXPECT_EQ(client->Connect(), -1) << "no URL";
  EXPECT_EQ(client->Reconnect(), -2);
  EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingNothingDone);
  EXPECT_EQ(client->SocketEmptyWait(1), -1);
  EXPECT_EQ(client->NotifyError(kStreamingNoDataError), -1);
  EXPECT_EQ(client->GetTimePosition(), 0);
  EXPECT_STREQ(client->GetModuleName(), "XStreaming");
  EXPECT_EQ(client->GetMainInterfaceID(), unsigned(GID_IVelmoraSimpleStreaming));
}

// The fields come in milliseconds and are kept in units of 100 ns: "5400000" becomes 5400000 *
// 10000 = 54000000000. A value must be a whole 32-bit number without a plus sign or trailing text.
// 2147483647 still passes; one more leaves the field at kXttpNoTime, as if it had not been sent.
// "-1" is a number like the others and gives -10000.
TEST(XttpWire, ResponseFieldsAndControlTexts) {
  ScopedServices services;
  const struct {
    const char* name;
    const char* value;
    int64_t start, duration;
    bool troubleshooter;
  } rows[] = {
      {"X-Duration", "5400000", kXttpNoTime, 54000000000, false},
      {"X-Duration", "-1", kXttpNoTime, -10000, false},
      {"X-Duration", "2147483647", kXttpNoTime, int64_t(2147483647) * 10000, false},
      {"X-Duration", "2147483648", kXttpNoTime, kXttpNoTime, false},
      {"X-Duration", "12ms", kXttpNoTime, kXttpNoTime, false},
      {"X-Duration", "+5", kXttpNoTime, kXttpNoTime, false},
      {"X-Duration", "", kXttpNoTime, kXttpNoTime, false},
      {"X-Start", "1", 10000, kXttpNoTime, false},
      {"X-Start", "0", 0, kXttpNoTime, false},
      {"Speed-Troubleshooter", "on", kXttpNoTime, kXttpNoTime, true},
      {"Speed-Troubleshooter", "On", kXttpNoTime, kXttpNoTime, false},
      {"Speed-Troubleshooter", "yes", kXttpNoTime, kXttpNoTime, false},
  };
  for (const auto& row : rows) {
    // A new header for each row, so a field from an earlier row can't supply the value.
    VHttpHeader header(VelmoraCreate);
    header->Add(UText(row.name), UText(row.value));
    const SXttpResponseFields f = ReadXttpResponseFields(header);
    EXPECT_EQ(f.start, row.start) << row.name << ": " << row.value;
    EXPECT_EQ(f.duration, row.duration) << row.name << ": " << row.value;
    EXPECT_EQ(f.troubleshooter, row.troubleshooter) << row.name << ": " << row.value;
  }
  // The time is cut to whole milliseconds, not rounded: 12345678 / 10000 gives 1234. Only a
  // positive direction gives "u"; 0 and -1 both give "d".
  EXPECT_EQ(XttpSeekRequest(12345678, 1, u"example.org"),
            "GET /X-Command-Seek/1234/u HTTP/1.1\r\nHost: example.org\r\n\r\n");
  EXPECT_EQ(XttpSeekRequest(12345678, 0, u"h"), "GET /X-Command-Seek/1234/d HTTP/1.1\r\nHost: h\r\n\r\n");
  EXPECT_EQ(XttpSeekRequest(-10000, -1, u"h"), "GET /X-Command-Seek/-1/d HTTP/1.1\r\nHost: h\r\n\r\n");
  // A time beyond 32 bits of milliseconds is held at 2147483647 instead of wrapping round to a
  // wrong or negative one.
  EXPECT_EQ(XttpSeekRequest(INT64_MAX, 1, u"h"), "GET /X-Command-Seek/2147483647/u HTTP/1.1\r\nHost: h\r\n\r\n");
}

// What the server announces decides how the client can seek while no splitter is attached. With no
// offer a seek fails with -1. A seeking server keeps the connection and therefore the buffer,
// while a start-seeking one answers 0.
TEST_F(XttpTest, RequestAndResponseFieldsPerServer) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 20 --seed 1 --no-extras");
  const struct {
    std::vector<std::string> options;
    int64_t duration;
    int capability;
    int seek;  // SetTimePosition without a splitter
  } rows[] = {
      {{}, kXttpNoTime, 0, -1},
      {{"--duration-ms", "5400000", "--seeking"}, 54000000000, 1, kStreamingSeekKeepsBuffer},
      {{"--start-seeking"}, kXttpNoTime, 1, 0},
  };
  for (const auto& row : rows) {
    XttpServer server(dir, file.path, row.options);
    ASSERT_GT(server.port(), 0);
    // A new client per row, so duration and capability can't be left over from the server before.
    client = VelmoraNew<CXStreaming>();
    client->SetDestStream(VDest::Query(buffer.Object()));
    ASSERT_EQ(Open(server.Url("xttp", "/live/ch1?q=1")), 0);
    const auto requests = server.AwaitRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    const std::string& get = requests[0].second;
    EXPECT_EQ(get.rfind("GET /live/ch1?q=1 HTTP/1.1\r\n", 0), 0u) << get;
    EXPECT_TRUE(Contains(get, "\r\nX-Compression: supported\r\n")) << get;
    EXPECT_TRUE(Contains(get, "\r\nX-Type2: supported\r\n")) << get;
    // The start fields belong to a seek, so the first request must not carry them.
    EXPECT_FALSE(Contains(get, "X-Start")) << get;
    EXPECT_EQ(client->GetTimeDuration(), row.duration);
    EXPECT_EQ(client->GetTimeSeekCapability(), row.capability);
    // 10000000 is one second in units of 100 ns.
    EXPECT_EQ(client->SetTimePosition(10000000, 0), row.seek);
    EXPECT_EQ(client->GetAccelDuration(), 0) << "no header chunk yet";
    EXPECT_EQ(client->GetPlayState(), EPlayState(-1));
    EXPECT_EQ(client->NotifyError(-5), -1) << "only the no-data report goes on";
  }
}

// Open itself reports the HTTP status as an error code. Afterwards the client has no connection,
// so both kinds of step answer kStreamingNothingDone instead of reading the error page as stream
// data.
TEST_F(XttpTest, HttpFailuresReachTheCaller) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 5 --seed 1 --no-extras");
  for (const auto& [status, want] : std::vector<std::pair<int, int>>{{404, -64}, {503, -66}, {500, -62}, {403, -63}}) {
    XttpServer server(dir, file.path, {"--status", std::to_string(status)});
    client = VelmoraNew<CXStreaming>();
    client->SetDestStream(VDest::Query(buffer.Object()));
    EXPECT_EQ(Open(server.Url()), want) << status;
    EXPECT_EQ(client->Process(eStreamingHeaderStep), kStreamingNothingDone) << "the connection was dropped";
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingNothingDone);
  }
  // Nobody listening.
  int port = 0;
  {
    // This server runs only to obtain a port number and ends with the block, before the client
    // tries to connect.
    XttpServer gone(dir, file.path, {});
    port = gone.port();
  }
  client = VelmoraNew<CXStreaming>();
  EXPECT_EQ(Open("xttp://127.0.0.1:" + std::to_string(port) + "/x"), kHttpConnectFailed);
}

// The buffer is not drained during the loop, so Fill() is the total copied so far. After each step
// it must equal the end of some unit in the manifest, which shows that a chunk still incomplete in
// the socket was left out.
TEST_F(XttpTest, HeaderPhaseCopiesWholeChunksThenDataStepsCopyEveryByte) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 700 --seed 3 --streams 3");
  // Makes sure the body is far larger than its header.
  ASSERT_GT(file.bytes.size(), 200000u);
  // Slow at first: the header chunks arrive split across reads.
  XttpServer server(dir, file.path, {"--rate", "3000"});
  ASSERT_EQ(Open(server.Url()), 0);
  // Offset plus span is the position just after a unit: one at 100 with a span of 50 ends at 150.
  std::vector<int64_t> boundaries;
  for (const XttpUnit& u : file.units) boundaries.push_back(u.offset + u.span);
  std::vector<int> answers;
  for (;;) {
    const int r = StepUntil(eStreamingHeaderStep, {kStreamingData, kStreamingHeaderDone}, &answers);
    ASSERT_TRUE(r == kStreamingData || r == kStreamingHeaderDone) << r;
    EXPECT_EQ(client->GetAccelDuration(), kXttpAccelDurationMs);
    EXPECT_NE(std::find(boundaries.begin(), boundaries.end(), Fill()), boundaries.end())
        << "a step copies whole chunks: " << Fill();
    if (r == kStreamingHeaderDone) break;
  }
  // Without an idle answer the slow rate split nothing, and the whole-chunk check above would have
  // proved little.
  EXPECT_NE(std::find(answers.begin(), answers.end(), kStreamingIdle), answers.end()) << "chunks arrived in parts";
  // The header phase stops exactly at the end of the header; not one byte of the first packet may
  // be in the buffer yet.
  EXPECT_EQ(Fill(), file.headerEnd);
  std::string got = Drain();
  EXPECT_EQ(got, file.bytes.substr(0, size_t(file.headerEnd)));
}

// Runs once with a known length and once live, where only the server's close marks the end. Both
// must finish with kStreamingEnd and deliver the file byte for byte.
TEST_F(XttpTest, DataStepsMoveAtMost64KiBAndEndWithTheBody) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 700 --seed 4 --streams 2");
  for (const bool live : {false, true}) {
    SCOPED_TRACE(live ? "live" : "with a length");
    XttpServer server(dir, file.path, live ? std::vector<std::string>{"--live"} : std::vector<std::string>{});
    client = VelmoraNew<CXStreaming>();
    // The buffer is shared by both rounds, so leftovers of the first would spoil the second's byte
    // counts.
    buffer->ClearBuffer();
    client->SetDestStream(VDest::Query(buffer.Object()));
    ASSERT_EQ(Open(server.Url()), 0);
    ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
    // Taking the header out now makes Fill() in the loop below count the bytes of one step alone.
    std::string got = Drain();
    // A full step's bytes wait in the socket before the first step, however slowly a busy
    // machine's server writes them.
    EXPECT_TRUE(WaitFor([&] { return ReceiveQueue(server.port()) >= kXttpDataStepBytes; }))
        << "the server sent less than a step";
    int r;
    int largest = 0;
    // Each step's bytes are drained before the next, so the buffer doesn't fill up and the loop
    // sees only data or idle until the transfer is over. On idle it waits up to 50 ms for the
    // socket instead of spinning.
    do {
      r = client->Process(eStreamingDataStep);
      const int fill = Fill();
      largest = std::max(largest, fill);
      got += Drain();
      if (r == kStreamingIdle) client->SocketEmptyWait(50);
    } while (r == kStreamingData || r == kStreamingIdle);
    EXPECT_EQ(r, kStreamingEnd);
    EXPECT_LE(largest, kXttpDataStepBytes);
    // Together with the line before, this pins the size exactly. It relies on the wait above: with
    // less than a full step in the socket, a correct client would copy less.
    EXPECT_EQ(largest, kXttpDataStepBytes) << "a full step when that much was there";
    EXPECT_EQ(got.size(), file.bytes.size());
    // Compared inside EXPECT_TRUE so that a failure doesn't print the whole file.
    EXPECT_TRUE(got == file.bytes);
  }
}

TEST_F(XttpTest, AServerThatDiesMidwayBreaksTheTransfer) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 300 --seed 5");
  // 5000 bytes past the header, so the header phase still completes and the break falls in the
  // data phase.
  const int64_t cut = file.headerEnd + 5000;
  for (const bool live : {false, true}) {
    std::vector<std::string> options = {"--stop-after-bytes", std::to_string(cut)};
    if (live) options.push_back("--live");
    XttpServer server(dir, file.path, options);
    client = VelmoraNew<CXStreaming>();
    buffer->ClearBuffer();
    client->SetDestStream(VDest::Query(buffer.Object()));
    ASSERT_EQ(Open(server.Url()), 0);
    ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
    // Only kStreamingEnd is listed, yet the case with a length expects kStreamingBroken3:
    // StepUntil has to come back on that failure as well.
    const int r = StepUntil(eStreamingDataStep, {kStreamingEnd});
    // With a length the cut is a broken transfer; a live body just ends.
    EXPECT_EQ(r, live ? kStreamingEnd : kStreamingBroken3);
    // Nothing was drained, so the header and all data before the cut must still be there; a broken
    // transfer doesn't throw away what arrived.
    EXPECT_EQ(int64_t(Fill()), cut);
  }
}

// Each row starts with a full buffer, or one that only looks full because of the speed limit, and
// counts the notices in the server's log. The engine clock is moved by hand, so the three-second
// interval costs no real time.
TEST_F(XttpTest, BufferFullNoticeOnlyWhenTrulyFullAndAtMostEveryThreeSeconds) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 400 --seed 6");
  const struct {
    const char* what;
    bool troubleshooter;
    bool throttled;
    int notices;  // after the first full step
  } rows[] = {
      {"full, the server asked for notices", true, false, 1},
      {"full, no notices asked", false, false, 0},
      {"held back by the speed limit only", true, true, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<std::string> options = {"--hold-open"};
    if (row.troubleshooter) options.push_back("--troubleshooter");
    XttpServer server(dir, file.path, options);
    client = VelmoraNew<CXStreaming>();
    buffer = VBuffer(VelmoraCreate);
    // Small, so that the file more than fills it within a few steps.
    buffer->InitBuffer(16384);
    client->SetDestStream(VDest::Query(buffer.Object()));
    ASSERT_EQ(Open(server.Url()), 0);
    ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
    // The limit goes on only after the header phase, which therefore runs unhindered in every row.
    if (row.throttled) {
      buffer->SetStartLimit(1, fixpoint<8>{256});
      buffer->EnableLimit(true);
    }
    ASSERT_EQ(StepUntil(eStreamingDataStep, {kStreamingFull}), kStreamingFull);
    if (row.throttled) {
      // There is still room apart from the limit. The step answers kStreamingFull all the same,
      // but this isn't the case the server wants to hear of.
      EXPECT_GT(buffer->GetMaxWriteDataSizeNoLimit(), 0);
    }
    // The notice goes out at the next step, then not again within 3 s.
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingFull);
    // The first GET plus the expected notices; with none expected it returns on the GET alone.
    server.AwaitRequests(1 + size_t(row.notices));
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingFull);
    // The next notice is due only when more than the interval has passed, so moving the clock by
    // exactly that much must send nothing.
    Now() += kXttpNoticeInterval;  // exactly 3 s: still too early
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingFull);
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingFull);
    // A notice that must not come can't be waited for. This gives a wrong one time to reach the
    // server's log before it is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    std::vector<std::string> controls = Controls(server.Requests());
    ASSERT_EQ(controls.size(), size_t(row.notices));
    for (const std::string& c : controls) EXPECT_EQ(c, "GET /X-Command-Buffer-Full-Notification HTTP/1.1\r\n\r\n");
    // One clock unit more passes the limit. Two steps follow, since a notice goes out on the step
    // after the one that found the buffer full.
    Now() += 1;
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingFull);
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingFull);
    // With notices the log now holds 1 + 2 * 1 = 3 requests; without them it is still 1.
    controls = Controls(server.AwaitRequests(1 + 2 * size_t(row.notices)));
    EXPECT_EQ(controls.size(), 2 * size_t(row.notices));
    // Room again: data flows.
    Drain();
    // The full state isn't sticky: the first step after draining copies data again, in the
    // throttled row too.
    EXPECT_EQ(client->Process(eStreamingDataStep), kStreamingData);
  }
}

// SetPlayState only records the wanted state, and the next data step compares it with what the
// server was last told. Five network changes over five steps therefore give just two requests: one
// pause and one resume.
TEST_F(XttpTest, PausedAndPlayingGoOutExactlyAndOnlyOnChange) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 50 --seed 7");
  XttpServer server(dir, file.path, {"--hold-open", "--live", "--rate", "20000"});
  ASSERT_EQ(Open(server.Url()), 0);
  ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
  // The answer doesn't matter here; the step is only there to let a pending change go out.
  auto step = [&] { client->Process(eStreamingDataStep); };
  client->SetPlayState(ePlayStateNetworkPause);
  step();
  client->SetPlayState(ePlayStateNetworkPause);
  step();
  client->SetPlayState(ePlayStateNetworkResume);
  step();
  client->SetPlayState(ePlayStateNetworkPause);
  client->SetPlayState(ePlayStateNetworkResume);  // back before a step: nothing to say
  step();
  client->SetPlayState(ePlayStatePaused);  // other states change nothing
  step();
  // The GET and two controls. The sleep after it leaves time for a surplus request to show up.
  const auto requests = server.AwaitRequests(3);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(Controls(server.Requests()), (std::vector<std::string>{"GET /X-Command-Paused HTTP/1.1\r\n\r\n",
                                                                    "GET /X-Command-Playing HTTP/1.1\r\n\r\n"}));
  // The first member is the number of the connection. A pause sent on a new connection would not
  // concern the running stream.
  for (const auto& r : server.Requests()) EXPECT_EQ(r.first, 1) << "on the open connection";
}

// The real X splitter on the buffer after the header phase, handed to the client.
class XttpSeekTest : public XttpTest {
 protected:
  // Call this after the header phase, when the whole header is in the buffer for the splitter to
  // read. Buffer and client must be the ones of the current round.
  void AttachSplitter() {
    splitter = VSplitter(VelmoraCreate);
    ASSERT_TRUE(splitter);
    ASSERT_EQ(splitter->SetSourceStream(VSource::Query(buffer.Object())), 0);
    client->SetSplitter(splitter);
  }
  void ReleaseAll() override {
    // The splitter lets go of the buffer before either is released. Tests that never attached one
    // leave it null, hence the check.
    if (splitter) splitter->SetSourceStream(nullptr);
    splitter.Release();
    XttpTest::ReleaseAll();
  }
  VSplitter splitter;
};

// The SUPERINDEX knows only where each INDEX chunk lies, so the seek takes two range requests: one
// for the chunk that covers the time, then one for the data from the point found in it.
TEST_F(XttpSeekTest, LocalIndexFetchesTheIndexChunkByItsExactRangeThenMoves) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 400 --seed 8 --index-every 1000 --no-extras");
  const auto supers = file.Of("superindex");
  ASSERT_EQ(supers.size(), 1u);
  // At least three, so the second is neither the first nor the last.
  ASSERT_GE(supers[0].entries.size(), 3u);
  XttpServer server(dir, file.path, {});
  ASSERT_EQ(Open(server.Url()), 0);
  ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
  AttachSplitter();
  EXPECT_GT(client->GetTimeDuration(), 0) << "the SUPERINDEX";
  EXPECT_EQ(client->GetTimeSeekCapability(), 1);

  // A time inside the second sub-index: its INDEX chunk is fetched first.
  const auto& entry = supers[0].entries[1];
  // As used below, an entry holds the chunk's file offset, its time in milliseconds and its size
  // in bytes. The loop finds the INDEX unit at that offset; the pointer refers into indexes, which
  // has to stay alive.
  const auto indexes = file.Of("index");
  const XttpUnit* index = nullptr;
  for (const auto& u : indexes)
    if (u.offset == entry[0]) index = &u;
  ASSERT_TRUE(index);
  // A point holds a file offset and a time in milliseconds. Seeking to exactly that time means the
  // data must start at exactly that offset.
  const std::vector<int64_t>& point = index->entries[0];
  const int64_t target = point[1] * 10000;
  // The answer 0 means the old data is void, unlike kStreamingSeekKeepsBuffer. Emptying the buffer
  // leaves only bytes from the new position for the comparison at the end.
  buffer->ClearBuffer();
  ASSERT_EQ(client->SetTimePosition(target, 0), 0);
  std::vector<int> answers;
  EXPECT_EQ(StepUntil(eStreamingSeekStep, {kStreamingSeekDone}, &answers), kStreamingSeekDone);
  const auto requests = server.AwaitRequests(3);
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].first, 2);
  // Both ends of an HTTP range are included, hence the -1: a chunk of 200 bytes at 1000 is asked
  // for as 1000-1199. The data request after it has an open end.
  EXPECT_TRUE(Contains(requests[1].second, "\r\nRange: bytes=" + std::to_string(entry[0]) + "-" +
                                               std::to_string(entry[0] + entry[2] - 1) + "\r\n"))
      << requests[1].second;
  EXPECT_TRUE(Contains(requests[2].second, "\r\nRange: bytes=" + std::to_string(point[0]) + "-\r\n"))
      << requests[2].second;
  // The data now comes from the seek point on.
  EXPECT_EQ(StepUntil(eStreamingDataStep, {kStreamingData}), kStreamingData);
  const std::string got = Drain();
  // However much the step delivered, it must match the file from the seek point on.
  EXPECT_EQ(got, file.bytes.substr(size_t(point[0]), got.size()));
}

// Each row damages the file in one place and seeks to the same time. The seek step must fail, and
// the splitter must be left as if no index had arrived.
TEST_F(XttpSeekTest, AMalformedOrOversizedIndexChunkFailsTheSeekAndLoadsNothing) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 400 --seed 8 --index-every 1000 --no-extras");
  // A copy, so the reference to its entry stays valid for the whole test.
  const XttpUnit super = file.Of("superindex")[0];
  const auto& entry = super.entries[1];
  const struct {
    const char* what;
    size_t at;
    std::string bytes;
  } rows[] = {
      {"the INDEX chunk's check sum", size_t(entry[0]) + 20, "\x55"},
      {"the INDEX chunk's sync word", size_t(entry[0]) + 24, std::string(1, '\0')},
      {"a SUPERINDEX entry that points at the HEADER", size_t(super.offset + 48 + 16), std::string(8, '\0')},
      {"a SUPERINDEX size of 2 GiB", size_t(super.offset + 48 + 16 + 12), "\xff\xff\xff\x7f"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::string bytes = file.bytes;
    // The patch has the length of what it replaces, so all later offsets in the file still hold.
    bytes.replace(row.at, row.bytes.size(), row.bytes);
    XttpServer server(dir, WriteXttpFile(dir, "bad", bytes), {});
    client = VelmoraNew<CXStreaming>();
    buffer->ClearBuffer();
    client->SetDestStream(VDest::Query(buffer.Object()));
    ASSERT_EQ(Open(server.Url()), 0);
    ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
    AttachSplitter();
    // The seek is accepted at first, since the damage shows only when the chunk is fetched and
    // checked in the seek step.
    ASSERT_EQ(client->SetTimePosition(entry[1] * 10000, 0), 0);
    EXPECT_EQ(StepUntil(eStreamingSeekStep, {kStreamingSeekDone}), kStreamingBroken3);
    int64_t offset = 0;
    int value = 0;
    // Asks the splitter directly for the same time. kXSeekLoadIndex says it still needs that INDEX
    // chunk, so the bad one wasn't taken in. The -9 merely makes a missing splitter fail the
    // comparison.
    EXPECT_EQ(splitter ? VVelmoraMediaXSplitter::Query(splitter.Object())->GetSeeking()->Seek(entry[1] * 10000, 0,
                                                                                                 &offset, &value, nullptr)
                       : -9,
              kXSeekLoadIndex)
        << "nothing was loaded";
    // Frees the shared buffer from this round's splitter before the next round clears and refills
    // it.
    splitter->SetSourceStream(nullptr);
  }
}

// Two seeks in a row, one in each direction, both on the first connection. 23456789 becomes 2345
// with "u", and 5000000 becomes 500 with "d". The buffer stays because the same response simply
// goes on from the new position.
TEST_F(XttpSeekTest, TheServerSeeksOnTheOpenConnection) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 300 --seed 9 --no-extras");
  XttpServer server(dir, file.path, {"--live", "--seeking", "--hold-open", "--rate", "50000"});
  ASSERT_EQ(Open(server.Url()), 0);
  ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
  AttachSplitter();
  EXPECT_EQ(client->GetTimeSeekCapability(), 1);
  EXPECT_EQ(client->SetTimePosition(23456789, 1), kStreamingSeekKeepsBuffer);
  EXPECT_EQ(client->Process(eStreamingSeekStep), kStreamingSeekDone);
  EXPECT_EQ(client->SetTimePosition(5000000, 0), kStreamingSeekKeepsBuffer);
  EXPECT_EQ(client->Process(eStreamingSeekStep), kStreamingSeekDone);
  // The first GET and the two seek requests.
  server.AwaitRequests(3);
  EXPECT_EQ(Controls(server.Requests()),
            (std::vector<std::string>{"GET /X-Command-Seek/2345/u HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
                                      "GET /X-Command-Seek/500/d HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"}));
}

// The file does have an index, but a live body can't be fetched by byte range, so the client has
// to repeat its request with a start time.
TEST_F(XttpSeekTest, AStartSeekingServerIsAskedAgainWithTheStartTime) {
  const XttpFile file = MakeXttpFile(dir, "a", "--packets 300 --seed 9 --index-every 1000 --no-extras");
  XttpServer server(dir, file.path, {"--live", "--start-seeking", "--hold-open"});
  ASSERT_EQ(Open(server.Url()), 0);
  ASSERT_EQ(ReadHeader(), kStreamingHeaderDone);
  AttachSplitter();
  EXPECT_LT(client->GetTimeDuration(), 0) << "a live stream: the index is not used";
  // 0 and not kStreamingSeekKeepsBuffer, because the data now comes from a new response.
  EXPECT_EQ(client->SetTimePosition(23456789, 1), 0);
  EXPECT_EQ(client->Process(eStreamingSeekStep), kStreamingSeekDone);
  const auto requests = server.AwaitRequests(2);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].first, 2) << "a new connection";
  // Milliseconds again, cut from 23456789. The direction travels as the plain number here, not as
  // the letter of the seek command.
  EXPECT_TRUE(Contains(requests[1].second, "\r\nX-Start: 2345\r\n")) << requests[1].second;
  EXPECT_TRUE(Contains(requests[1].second, "\r\nX-Start-Direction: 1\r\n")) << requests[1].second;
  // The repeated request keeps the usual fields besides the start fields.
  EXPECT_TRUE(Contains(requests[1].second, "\r\nX-Compression: supported\r\n")) << requests[1].second;
}

}  // namespace
}  // namespace velmora::test
