// The buffered socket stream over a scripted fake socket: reads of every kind against a
// flat byte-array model under partial reads, -16, -4 and -6; the write buffer under
// partial writes, -23 and sockets that take nothing; block writes; and the timed
// write-and-flush.
#include "Engine/Networking/SocketStream.h"

#include <chrono>
#include <deque>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/ServicesFixture.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// A socket driven by scripts. Reads: each call takes the next step; a data step delivers
// up to the asked size (the rest stays for the next call), a code step returns that code
// with nothing; with no step left, -4. Writes: each call takes the next step: a count
// (-1 takes everything, 0 takes nothing and says success) or a code; with no step left
// everything is taken.
class ScriptedSocket : public CImplements2<ISocket, CVIDTemplate<GID_ISocket>, IVelmoraFlushable,
                                           CVIDTemplate<GID_IVelmoraFlushable>, CVelmoraObject> {
 public:
  // A step is either data or a code. ReadData looks at the code first, so bytes in a step with a
  // nonzero code would not be delivered.
  struct ReadStep {
    std::string bytes;
    int code = 0;
  };
  // The default step takes everything, which is also what WriteData does once the script has run
  // out. A nonzero code wins over take.
  struct WriteStep {
    int take = -1;  // bytes taken (-1: all)
    int code = 0;   // returned when not 0 (nothing taken)
  };
  std::deque<ReadStep> reads;
  std::deque<WriteStep> writes;
  std::deque<int> pollWrites;  // PollWrite answers; 0 when empty
  std::string sent;
  int readCalls = 0, writeCalls = 0, flushes = 0;
  // The size asked for in the latest ReadData, which shows whether the stream asked for more than
  // its caller did.
  int lastWant = 0;

  void Feed(const std::string& bytes) { reads.push_back({bytes, 0}); }
  void Fail(int code) { reads.push_back({"", code}); }

  int SetTimeout(int) override { return 0; }
  int ReadData(void* buffer, int size, int* got, unsigned int* address, unsigned int* port) override {
    ++readCalls;
    lastWant = size;
    if (got) *got = 0;
    // Bad arguments are refused before the script is touched, so they use up no step.
    if (!buffer || size <= 0) return -13;
    if (reads.empty()) return -4;
    ReadStep& step = reads.front();
    if (step.code != 0) {
      // Copied out first, because step refers to the queue element that pop_front destroys.
      const int code = step.code;
      reads.pop_front();
      return code;
    }
    // One call never joins two steps. With 300 bytes fed, a read of 1360 gets 300, and a read of
    // 100 leaves 200 at the front for the next call.
    const size_t n = std::min(size_t(size), step.bytes.size());
    std::memcpy(buffer, step.bytes.data(), n);
    step.bytes.erase(0, n);
    if (step.bytes.empty()) reads.pop_front();
    if (got) *got = int(n);
    // Fixed values, reported only with data, that the tests compare against.
    if (address) *address = 0x0100007F;
    if (port) *port = 4242;
    return 0;
  }
  int WriteData(const void* data, int size, int* taken) override {
    ++writeCalls;
    if (taken) *taken = 0;
    WriteStep step;
    if (!writes.empty()) {
      step = writes.front();
      writes.pop_front();
    }
    if (step.code != 0) return step.code;
    // The step is capped at what was offered: a take of 100 against 400 bytes gives 100, a take of
    // 50 against 20 gives 20.
    const int n = step.take < 0 ? size : std::min(step.take, size);
    sent.append(static_cast<const char*>(data), size_t(n));
    if (taken) *taken = n;
    return 0;
  }
  // Counts the bytes of all data steps, even those queued behind a code, so "abc", -16, "de"
  // reports 5 and 19. With only codes left it answers -16, and with an empty script -4. Nothing is
  // consumed.
  int Poll(int* available, bool) override {
    size_t n = 0;
    for (const auto& s : reads)
      if (s.code == 0) n += s.bytes.size();
    if (available) *available = int(n);
    if (n > 0) return 19;
    return reads.empty() ? -4 : -16;
  }
  // The wait time is ignored; the answer comes at once.
  int PollTime(int* available, int) override { return Poll(available, true); }
  int PollWrite(int* count) override {
    if (count) *count = 1;
    if (pollWrites.empty()) return 0;
    const int r = pollWrites.front();
    pollWrites.pop_front();
    return r;
  }
  int Close() override { return 0; }
  // Answers 1 rather than 0, so a test can tell from the stream's result that the socket's own
  // flush was reached.
  int Flush() override {
    ++flushes;
    return 1;
  }
};

class SocketStreamTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    Fresh();
  }
  // A new socket and stream.
  void Fresh() {
    // The old stream is released before the socket it was given is replaced; TearDown keeps the
    // same order.
    stream.Release();
    socket = VelmoraNew<ScriptedSocket>();
    stream = VelmoraNew<CSocketStream>();
    stream->SetSocket(socket);
  }
  void TearDown() override {
    stream.Release();
    socket.Release();
    ServicesTest::TearDown();
  }
  // Held by the test as well, so that it can extend the script and inspect the counters while the
  // stream is in use.
  Var<ScriptedSocket> socket;
  Var<CSocketStream> stream;
};

// Repeatable pseudo-random bytes: the same seed gives the same string. Zero bytes can occur, so
// the result must be handled by length, not as a C string.
std::string Pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = char(rng());
  return s;
}

}  // namespace

TEST_F(SocketStreamTest, ConsumingReadsMakeAtMostOneSocketRead) {
  char buf[1000];
  int got = -1;
  // A read of no bytes succeeds without touching the socket.
  EXPECT_EQ(stream->ReadSocketData(buf, 0, &got, nullptr, nullptr), 0);
  EXPECT_EQ(socket->readCalls, 0);
  socket->Feed(std::string(300, 'a'));
  socket->Feed(std::string(300, 'b'));
  unsigned int address = 0, port = 0;
  // 600 bytes are waiting in two steps, but the single socket read yields only the first 300. 14
  // reports that fewer bytes came than were asked for.
  EXPECT_EQ(stream->ReadSocketData(buf, 1000, &got, &address, &port), 14);
  EXPECT_EQ(got, 300);
  EXPECT_EQ(socket->readCalls, 1);
  EXPECT_EQ(address, 0x0100007Fu);
  EXPECT_EQ(port, 4242u);
  // Auto block mode asks the socket for at least the block size.
  stream->SetAutoBlockingMode(1360);
  // Ten bytes are asked, but the socket read wants 1360 and gets the second 300. Ten are delivered
  // and 290 stay buffered.
  EXPECT_EQ(stream->ReadSocketData(buf, 10, &got, nullptr, nullptr), 0);
  EXPECT_EQ(socket->lastWant, 1360);
  EXPECT_EQ(stream->ReadSocketData(buf, 290, &got, nullptr, nullptr), 0);  // from the buffer
  EXPECT_EQ(socket->readCalls, 2);
  // The counter covers consumed bytes: 300 + 10 + 290.
  EXPECT_EQ(stream->GetCounter(), 600);
  // Without a socket.
  Var<CSocketStream> bare(VelmoraNew<CSocketStream>());
  // Without a socket, reading, polling and flushing answer -1 while writing answers -11. got still
  // holds 290 from the read before, so the next check shows that it is reset.
  EXPECT_EQ(bare->ReadSocketData(buf, 10, &got, nullptr, nullptr), -1);
  EXPECT_EQ(got, 0);
  EXPECT_EQ(bare->Poll(&got, true), -1);
  EXPECT_EQ(bare->WriteData("x", 1), -11);
  EXPECT_EQ(bare->Flush(), -1);
}

TEST_F(SocketStreamTest, FailuresAfterDeliveredBytesAreHeldBack) {
  char buf[100];
  int got = 0;
  socket->Feed("abc");
  socket->Fail(-6);
  socket->Fail(-16);
  socket->Fail(-4);
  EXPECT_EQ(stream->ReadSocketData(buf, 2, &got, nullptr, nullptr), 0);
  // One byte buffered: delivered, and the -6 behind it waits for the next call.
  EXPECT_EQ(stream->ReadSocketData(buf, 10, &got, nullptr, nullptr), 14);
  EXPECT_EQ(got, 1);
  // From here each scripted code comes out once and in order; the one held back is neither lost
  // nor repeated.
  EXPECT_EQ(stream->ReadSocketData(buf, 10, &got, nullptr, nullptr), -6);
  EXPECT_EQ(stream->ReadSocketData(buf, 10, &got, nullptr, nullptr), -16);
  EXPECT_EQ(stream->ReadSocketData(buf, 10, &got, nullptr, nullptr), -4);
  EXPECT_EQ(got, 0);
  EXPECT_TRUE(stream->IsEOF(1));
}

TEST_F(SocketStreamTest, PeekingReadsCommitAndRollBack) {
  socket->Feed("0123456789");
  char a[4] = {}, b[4] = {};
  int got = 0;
  // With the last argument true the peek position does not move, so the second read sees the same
  // four bytes.
  EXPECT_EQ(stream->ReadNonExactSocketData(a, 4, &got, nullptr, nullptr, true), 0);
  EXPECT_EQ(stream->ReadNonExactSocketData(b, 4, &got, nullptr, nullptr, true), 0);
  EXPECT_EQ(std::string(a, 4), "0123");
  EXPECT_EQ(std::string(b, 4), "0123");
  // With false each read moves the peek position on: a gets "0123" and b gets "4567", still
  // without consuming anything.
  EXPECT_EQ(stream->ReadNonExactSocketData(a, 4, &got, nullptr, nullptr, false), 0);
  EXPECT_EQ(stream->ReadNonExactSocketData(b, 4, &got, nullptr, nullptr, false), 0);
  EXPECT_EQ(std::string(b, 4), "4567");
  // true rolls the peek position back to the read position, so the next read starts at "01" again.
  stream->FlushPointer(true);
  EXPECT_EQ(stream->GetCounter(), 0);
  EXPECT_EQ(stream->ReadNonExactSocketData(a, 2, &got, nullptr, nullptr, false), 0);
  EXPECT_EQ(std::string(a, 2), "01");
  // false commits: the two bytes just peeked become consumed, and the counter goes from 0 to 2.
  stream->FlushPointer(false);
  EXPECT_EQ(stream->GetCounter(), 2);
  char rest[20];
  // Eight bytes are left of the ten, so asking for 20 is answered with 14.
  EXPECT_EQ(stream->ReadSocketData(rest, 20, &got, nullptr, nullptr), 14);
  EXPECT_EQ(std::string(rest, size_t(got)), "23456789");
  EXPECT_EQ(stream->ReadNonExactSocketData(a, 1, &got, nullptr, nullptr, true), -4);
}

// Random reads of every kind against the bytes the socket carries.
TEST_F(SocketStreamTest, ReadsMatchAByteArrayModel) {
  // A fixed seed makes every run take the same path, so a failing trial can be repeated.
  std::mt19937 rng(99);
  for (int trial = 0; trial < 40; ++trial) {
    Fresh();
    const std::string data = Pattern(20000 + rng() % 20000, unsigned(trial));
    // Cuts the data into steps of 1 to 3000 bytes, with a -16 after about one in five, so reads
    // meet short deliveries and interruptions at varying places.
    for (size_t at = 0; at < data.size();) {
      const size_t n = std::min(data.size() - at, size_t(1 + rng() % 3000));
      socket->Feed(data.substr(at, n));
      at += n;
      if (rng() % 5 == 0) socket->Fail(-16);
    }
    // Odd trials run in auto block mode, even ones without it.
    if (trial % 2) stream->SetAutoBlockingMode(1360);
    size_t consumed = 0;  // the model: bytes consumed, bytes peeked beyond them
    size_t peeked = 0;
    // Rounds in a row that delivered nothing, polls included. At 1000 the loop gives up, so a
    // stuck stream fails the final size check instead of hanging the test.
    int idle = 0;
    while (consumed < data.size() && idle < 1000) {
      const int size = 1 + int(rng() % 4000);
      std::vector<char> buf(static_cast<size_t>(size));
      int got = 0;
      switch (rng() % 6) {
        case 0:
        case 1: {
          // One call in four passes no buffer, which consumes the bytes without delivering them.
          // That is why this case checks only the counts; the next one compares the contents.
          const int r = stream->ReadSocketData(rng() % 4 ? buf.data() : nullptr, size, &got, nullptr, nullptr);
          ASSERT_TRUE(r == 0 || r == 14 || (r == -16 && got == 0)) << r;
          ASSERT_LE(size_t(got), size_t(size));
          consumed += size_t(got);
          // Consuming moves the read position towards the peek position, which stays where it is:
          // with 100 peeked, a read of 30 leaves 70 and a read of 150 leaves 0.
          peeked = peeked > size_t(got) ? peeked - size_t(got) : 0;
          break;
        }
        case 2: {
          const int r = stream->ReadSocketData(buf.data(), size, &got, nullptr, nullptr);
          ASSERT_TRUE(r == 0 || r == 14 || (r == -16 && got == 0)) << r;
          ASSERT_EQ(std::string(buf.data(), size_t(got)), data.substr(consumed, size_t(got)));
          consumed += size_t(got);
          peeked = peeked > size_t(got) ? peeked - size_t(got) : 0;
          break;
        }
        case 3: {
          const bool peekOnly = rng() % 2;
          stream->ReadNonExactSocketData(buf.data(), size, &got, nullptr, nullptr, peekOnly);
          // A peeking read continues behind the bytes already peeked, not at the read position.
          ASSERT_EQ(std::string(buf.data(), size_t(got)), data.substr(consumed + peeked, size_t(got)));
          peeked = peekOnly ? 0 : peeked + size_t(got);  // peek only rolls back to the read position
          // Half the rounds commit the peeked bytes, a quarter roll them back, and the rest leave
          // them pending.
          if (rng() % 2) {
            stream->FlushPointer(false);
            consumed += peeked;
          } else if (rng() % 2) {
            stream->FlushPointer(true);
          } else {
            // Leaves the switch without clearing peeked, so later rounds of any kind start with a
            // peek still open.
            break;
          }
          peeked = 0;
          break;
        }
        case 4: {
          // The locked pointer must be aligned to mask + 1 bytes, here 16 or 64.
          const int mask = (rng() % 2) ? 15 : 63;
          const void* p = nullptr;
          const int r = stream->LockBuffer(size, &got, &p, mask);
          ASSERT_TRUE(r == 0 || r == 14 || r == -16 || r == -4) << r;
          ASSERT_EQ(reinterpret_cast<uintptr_t>(p) & uintptr_t(mask), 0u);
          // Locked data starts at the read position, whatever has been peeked beyond it.
          ASSERT_EQ(std::string(static_cast<const char*>(p), size_t(got)), data.substr(consumed, size_t(got)));
          stream->UnlockBuffer();
          // Locking consumes nothing, so half of the bytes are skipped here: of 101, 50 are
          // consumed and the other 51 must turn up again in later reads.
          int skipped = 0;
          stream->SkipData(got / 2, &skipped);
          ASSERT_EQ(skipped, got / 2);
          consumed += size_t(skipped);
          peeked = peeked > size_t(skipped) ? peeked - size_t(skipped) : 0;
          break;
        }
        case 5: {
          int available = 0;
          const int r = stream->Poll(&available, true);
          // The stream has to add its own buffered bytes to those the socket reports. The fake
          // counts data behind codes too, so the sum is everything not yet consumed.
          ASSERT_EQ(available, int(data.size() - consumed)) << "the fake holds the rest";
          if (available > 0) { ASSERT_EQ(r, 19); }
          else ASSERT_TRUE(r == -4 || r == -16) << r;
          break;
        }
      }
      // Checked after each operation: the counter follows consumed bytes only, never peeked ones.
      ASSERT_EQ(size_t(stream->GetCounter()), consumed);
      idle = got > 0 ? 0 : idle + 1;
    }
    ASSERT_EQ(consumed, data.size());
    char c;
    // A -16 may be queued behind the last data. Starting r at -16 makes the loop run at least once
    // and read past such codes to the final -4.
    int got = 0, r = -16;
    while (r == -16) r = stream->ReadSocketData(&c, 1, &got, nullptr, nullptr);
    EXPECT_EQ(r, -4);
  }
}

TEST_F(SocketStreamTest, WritesTakenInPartLeaveTheRestBuffered) {
  const std::string data = Pattern(400, 1);
  // The socket takes 100 of the 400 bytes, and the remaining 300 must wait in the stream.
  socket->writes.push_back({100, 0});
  EXPECT_EQ(stream->WriteData(data.data(), 400), 0);
  EXPECT_EQ(socket->sent, data.substr(0, 100));
  EXPECT_EQ(stream->GetWriteBufferStatus(), 300);
  // A refusal (-23) keeps everything for later, behind what already waits.
  socket->writes.push_back({0, -23});
  // The refusal is not passed on: the bytes are buffered, so the write counts as accepted, giving
  // 300 + 4 waiting.
  EXPECT_EQ(stream->WriteData("tail", 4), 0);
  EXPECT_EQ(stream->GetWriteBufferStatus(), 304);
  // The write script is used up, so the socket takes all 304 bytes.
  EXPECT_EQ(stream->Flush(), 1);  // the socket's own flush answered 1
  EXPECT_EQ(socket->sent, data + "tail");
  EXPECT_EQ(stream->GetWriteBufferStatus(), 0);
  // A hard failure is reported, and the bytes still are not dropped.
  socket->writes.push_back({0, -6});
  // Despite the error the bytes are queued, so writing them again would send them twice.
  EXPECT_EQ(stream->WriteData("again", 5), -6);
  EXPECT_EQ(stream->GetWriteBufferStatus(), 5);
}

TEST_F(SocketStreamTest, BlockWrites) {
  stream->SetWriteBlockSize(1000, true);
  const std::string data = Pattern(2500, 2);
  // WriteSample only stores the data here; nothing reaches the socket before the poll.
  EXPECT_EQ(stream->WriteSample(data.data(), 2500, true), 0);
  EXPECT_EQ(socket->writeCalls, 0);
  // Sends whole blocks only: 2500 bytes go out as two writes of 1000, and 500 stay behind.
  EXPECT_EQ(stream->PollWrite(), 0);
  EXPECT_EQ(socket->writeCalls, 2);
  EXPECT_EQ(stream->GetWriteBufferStatus(), 500);
  EXPECT_EQ(stream->WriteSample(data.data(), 1500, true), 0);  // 2000 waiting now
  socket->writes.push_back({0, -23});
  // The first block is refused, so the poll reports -23 and all 2000 bytes (500 + 1500) remain.
  EXPECT_EQ(stream->PollWrite(), -23);
  EXPECT_EQ(stream->GetWriteBufferStatus(), 2000);
  EXPECT_EQ(stream->Flush(), 1);
  EXPECT_EQ(socket->sent, data + data.substr(0, 1500));
}

TEST_F(SocketStreamTest, SocketThatTakesNothingCannotMakeWritesSpin) {
  // Far more steps than the tries allowed below. A loop that spun through them all would reach the
  // end of the script, where the fake takes everything, and finish with success instead of -23.
  for (int i = 0; i < 1000; ++i) socket->writes.push_back({0, 0});  // success, no byte taken
  EXPECT_EQ(stream->WriteData("abc", 3), 0);
  EXPECT_EQ(stream->GetWriteBufferStatus(), 3);
  // Success without progress is turned into a refusal, which is what ends the loop.
  EXPECT_EQ(stream->Flush(), -23);
  const auto start = std::chrono::steady_clock::now();
  const int calls = socket->writeCalls;
  // The limit is 50 ms. "def" is queued although the call fails, hence the six bytes waiting
  // afterwards.
  EXPECT_EQ(stream->WriteAndFlushSync("def", 3, 50), -23);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, std::chrono::seconds(2));
  EXPECT_LT(socket->writeCalls - calls, 200);  // about one try a millisecond
  EXPECT_EQ(stream->GetWriteBufferStatus(), 6);
  socket->writes.clear();
  // With no data the call only flushes, and even a limit of 0 ms allows the one try that is
  // needed.
  EXPECT_EQ(stream->WriteAndFlushSync(nullptr, 0, 0), 0);
  EXPECT_EQ(socket->sent, "abcdef");
}

TEST_F(SocketStreamTest, WriteAndFlushSyncWaitsOrGivesUp) {
  // With no limit it waits out refusals; with 0 ms it gives up after the first.
  for (int i = 0; i < 5; ++i) socket->writes.push_back({0, -23});
  // -1 means no limit: the five refusals are waited out and the call returns only when all is
  // sent.
  EXPECT_EQ(stream->WriteAndFlushSync("hello", 5, -1), 0);
  EXPECT_EQ(socket->sent, "hello");
  EXPECT_GE(socket->flushes, 1);
  socket->writes.push_back({0, -23});
  socket->writes.push_back({0, -23});
  // The bytes stay buffered after giving up, so "world" can still go out later.
  EXPECT_EQ(stream->WriteAndFlushSync("world", 5, 0), -23);
  EXPECT_EQ(stream->GetWriteBufferStatus(), 5);
  socket->pollWrites.push_back(-23);
  socket->pollWrites.push_back(-23);
  EXPECT_EQ(stream->WriteAndFlushSync("!", 1, 0), -23);  // refused at the poll
  // Runs without a limit, so it also outlasts any refusals still left in the two scripts before it
  // sends "world".
  EXPECT_EQ(stream->WriteAndFlushSync(nullptr, 0, -1), 0);
  EXPECT_EQ(socket->sent, "helloworld");  // "!" never went in: the poll refused first
}

// Random writes under random refusals: every byte accepted comes out once, in order.
TEST_F(SocketStreamTest, WrittenBytesAreNeverLost) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 30; ++trial) {
    Fresh();
    std::string expected;
    for (int op = 0; op < 200; ++op) {
      // Adds up to two steps per operation: a refusal, a partial take of 0 to 49 bytes, a success
      // that takes nothing, or a full take. Unused steps pile up for later operations.
      for (int k = int(rng() % 3); k > 0; --k) {
        switch (rng() % 4) {
          case 0: socket->writes.push_back({0, -23}); break;
          case 1: socket->writes.push_back({int(rng() % 50), 0}); break;
          case 2: socket->writes.push_back({0, 0}); break;
          default: socket->writes.push_back({-1, 0}); break;
        }
      }
      if (rng() % 8 == 0) socket->pollWrites.push_back(-23);
      // Every third trial uses blocks of 64 bytes, set once before the first write.
      if (trial % 3 == 0 && op == 0) stream->SetWriteBlockSize(64, false);
      // Pieces have 0 to 299 bytes, so empty writes occur too. The seed differs for each
      // operation, which makes misplaced pieces visible in the final comparison.
      const std::string piece = Pattern(rng() % 300, unsigned(trial * 1000 + op));
      int r = 0;
      switch (rng() % 4) {
        case 0:
        case 1:
          r = stream->WriteData(piece.data(), int(piece.size()));
          // The script holds no hard failures, so a write must report success and the whole piece
          // counts as accepted.
          ASSERT_EQ(r, 0);
          expected += piece;
          break;
        case 2:
          r = stream->PollWrite();
          ASSERT_TRUE(r == 0 || r == -23) << r;
          break;
        case 3:
          r = stream->Flush();
          ASSERT_TRUE(r == 1 || r == -23) << r;
          break;
      }
      // Each accepted byte is either sent or still waiting. This checks only the amount after
      // every operation; content and order are compared at the end of the trial.
      ASSERT_EQ(socket->sent.size() + size_t(stream->GetWriteBufferStatus()), expected.size());
    }
    // With both scripts empty the socket refuses nothing, so a single Flush must bring out all
    // that waits.
    socket->writes.clear();
    socket->pollWrites.clear();
    ASSERT_EQ(stream->Flush(), 1);
    ASSERT_EQ(socket->sent, expected);
  }
}
