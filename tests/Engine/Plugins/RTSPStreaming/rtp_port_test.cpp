// The socket and C-library port of the RTP layer over a loopback socket pair.
#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <thread>

#include "Engine/Plugins/RTSPStreaming/RTSPLib/CLibraryPort.h"
#include "tests/Engine/Plugins/RTSPStreaming/RtspTestKit.h"
#include "tests/support/MachineRequirements.h"

namespace {

using velmora::test::LoopbackPair;
using velmora::test::RtpEnvTest;

class SocketPortTest : public RtpEnvTest {};

TEST_F(SocketPortTest, NumbersAreHandedOutInOrderAndNeverReused) {
  const int n = setupStreamSocket(*env, 0);
  EXPECT_EQ(setupDatagramSocket(*env, 0), n + 1);
  closeSock(*env, n);
  EXPECT_EQ(setupStreamSocket(*env, 0), n + 2);
  EXPECT_EQ(env->socket(n), nullptr);
  unsigned char b[4];
  // The closed number, and one never handed out, fail every call.
  for (int bad : {n, n + 10, -1}) {
    EXPECT_EQ(readSocket(*env, bad, b, 4), -1);
    EXPECT_EQ(readSocketLocal(*env, bad, b, 4), -1);
    EXPECT_EQ(readSocketBuffer(*env, bad, b, 4), 0);
    EXPECT_EQ(pollSocket(*env, bad), -1);
    EXPECT_EQ(flushSocketBuffer(*env, bad, true), -1);
    EXPECT_FALSE(writeSocket(*env, bad, in_addr{}, 0, 0, b, 4));
    EXPECT_EQ(getReceiveBufferSize(*env, bad), -1);
    EXPECT_FALSE(socketJoinGroup(*env, bad, inet_addr("239.1.1.1")));
    sockaddr_in a{};
    EXPECT_EQ(connectTo(*env, bad, a, 1, kSocketTCP), -1);
  }
  closeSock(*env, n);  // a second close changes nothing
}

TEST_F(SocketPortTest, AnUnconnectedSocketReadsAndPollsNothing) {
  const int n = setupStreamSocket(*env, 0);
  unsigned char b[4];
  EXPECT_EQ(readSocket(*env, n, b, 4), -1);
  EXPECT_EQ(pollSocket(*env, n), -1);
  EXPECT_EQ(readSocketExact(*env, n, b, 4), 0);
}

TEST_F(SocketPortTest, PeekedBytesAreReadAgainByTheConsumingRead) {
  LoopbackPair pair(*env);
  ASSERT_TRUE(pair.Ok());
  pair.Send("abcdefgh");
  unsigned char peek[4] = {}, read[4] = {};
  EXPECT_EQ(readSocketLocal(*env, pair.number, peek, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(peek), 4), "abcd");
  EXPECT_EQ(readSocket(*env, pair.number, read, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 4), "abcd");
  // Peeking goes on from the look-ahead; rolling back starts it at the read position.
  EXPECT_EQ(readSocketLocal(*env, pair.number, peek, 2), 2);
  EXPECT_EQ(readSocketLocal(*env, pair.number, peek, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(peek), 2), "gh");
  EXPECT_EQ(flushSocketBuffer(*env, pair.number, true), 1);
  EXPECT_EQ(readSocketLocal(*env, pair.number, peek, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(peek), 2), "ef");
  // Committing consumes what was peeked.
  EXPECT_EQ(flushSocketBuffer(*env, pair.number, false), 1);
  EXPECT_EQ(pollSocket(*env, pair.number), 2);
  EXPECT_EQ(readSocketBuffer(*env, pair.number, read, 2), 2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(read), 2), "gh");
}

TEST_F(SocketPortTest, ExactReadCollectsBytesThatArriveOneAtATime) {
  LoopbackPair pair(*env, 5);
  ASSERT_TRUE(pair.Ok());
  std::thread writer([&] {
    pair.Send("x");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pair.Send("y");
  });
  unsigned char b[2] = {};
  EXPECT_EQ(readSocketExact(*env, pair.number, b, 2), 2);
  writer.join();
  EXPECT_EQ(b[0], 'x');
  EXPECT_EQ(b[1], 'y');
  // Without a buffer the bytes are read and dropped.
  pair.Send("zzq");
  EXPECT_EQ(readSocketExact(*env, pair.number, nullptr, 2), 2);
  EXPECT_EQ(readSocket(*env, pair.number, b, 1), 1);
  EXPECT_EQ(b[0], 'q');
}

TEST_F(SocketPortTest, WritesReachThePeerAndBufferSizesAnswer) {
  LoopbackPair pair(*env);
  ASSERT_TRUE(pair.Ok());
  const unsigned char text[] = "hello";
  EXPECT_TRUE(writeSocket(*env, pair.number, in_addr{}, 0, 0, text, 5));
  EXPECT_EQ(pair.Receive(1000), "hello");
  EXPECT_GT(getReceiveBufferSize(*env, pair.number), 0);
  EXPECT_GT(getSendBufferSize(*env, pair.number), 0);
  const int grown = increaseReceiveBufferTo(*env, pair.number, 1 << 20);
  EXPECT_GE(grown, 1 << 20);
  EXPECT_FALSE(socketJoinGroup(*env, pair.number, inet_addr("239.1.1.1")));
  EXPECT_FALSE(socketLeaveGroupSSM(*env, pair.number, inet_addr("232.1.1.1"), inet_addr("10.0.0.1")));
  closeSock(*env, pair.number);
  EXPECT_EQ(readSocket(*env, pair.number, const_cast<unsigned char*>(text), 1), -1);
}

TEST_F(SocketPortTest, OwnAddressOfTheLoopbackIsRefused) {
  ourSourceAddressResetForTests("127.0.0.1");
  env->reset();
  EXPECT_EQ(ourSourceAddressForMulticast(*env), 0u);
  EXPECT_STREQ(env->getResultMsg(), "This computer has an invalid IP address: 0x7f000001");
  ourSourceAddressResetForTests("");
  EXPECT_EQ(ourSourceAddressForMulticast(*env), 0u);
  EXPECT_STREQ(env->getResultMsg(), "This computer has an invalid IP address: 0x0");
  ourSourceAddressResetForTests("10.1.2.3");
  EXPECT_EQ(ourSourceAddressForMulticast(*env), inet_addr("10.1.2.3"));
  ourSourceAddressResetForTests("127.0.0.1");  // cached: the name is not asked again
  EXPECT_EQ(ourSourceAddressForMulticast(*env), 0u);
  ourSourceAddressResetForTests("10.1.2.3");
  for (int i = 0; i < 50; ++i) {
    const uint32_t a = ntohl(chooseRandomIPv4SSMAddress(*env));
    EXPECT_GE(a, 0xE8000100u);
    EXPECT_LT(a, 0xE8FFFFFFu);
  }
  ourSourceAddressResetForTests(nullptr);
}

// The same through the machine's name for the loopback address.
TEST_F(SocketPortTest, OwnAddressOfAHostNamedForTheLoopbackIsRefused) {
  VELMORA_REQUIRE_LOCALHOST();
  ourSourceAddressResetForTests("localhost");
  env->reset();
  EXPECT_EQ(ourSourceAddressForMulticast(*env), 0u);
  EXPECT_STREQ(env->getResultMsg(), "This computer has an invalid IP address: 0x7f000001");
  ourSourceAddressResetForTests(nullptr);
}

TEST(CLibraryPortTest, RandomGeneratorRepeatsItsSequenceForASeed) {
  // Outputs of the generator written out independently from its definition.
  our_srandom(1);
  EXPECT_EQ(our_random(), 2078917053);
  EXPECT_EQ(our_random(), 143302914);
  EXPECT_EQ(our_random(), 1027100827);
  EXPECT_EQ(our_random(), 1953210302);
  EXPECT_EQ(our_random(), 755253631);
  our_srandom(12345);
  EXPECT_EQ(our_random(), 1720401481);
  EXPECT_EQ(our_random(), 2096901210);
  our_srandom(1);
  EXPECT_EQ(our_random32(), 2078917053u);  // 2078917053 | (143302914 << 31), cut to 32 bits
  for (int i = 0; i < 1000; ++i) EXPECT_GE(our_random(), 0);
}

TEST_F(SocketPortTest, SmallFunctionsBehaveAsTheirCLibraryNamesakes) {
  EXPECT_STREQ(v2_inet_ntoa(inet_addr("192.168.0.1")), "192.168.0.1");
  EXPECT_EQ(v2_inet_addr("10.0.0.7"), inet_addr("10.0.0.7"));
  EXPECT_EQ(v2_htons(0x1234), htons(0x1234));
  EXPECT_EQ(v2_htonl(0x12345678u), htonl(0x12345678u));
  EXPECT_EQ(v2_toupper('a'), 'A');
  EXPECT_EQ(v2_toupper(0xE9), 0xE9);
  EXPECT_EQ(v2_tolower('Q'), 'q');
  EXPECT_TRUE(v2_isdigit('7'));
  EXPECT_FALSE(v2_isdigit('a'));
  EXPECT_STREQ(v2_ctime(nullptr), "unsupported");
  EXPECT_EQ(v2_strncasecmp("RTSP/1.0", "rtsp/2", 5), 0);
  char buf[16];
  EXPECT_EQ(v2_naked_snprintf(buf, sizeof(buf), "n=%d", 42), 4);
  EXPECT_STREQ(buf, "n=42");
  char* copy = strDup("text");
  EXPECT_STREQ(copy, "text");
  delete[] copy;
  EXPECT_EQ(strDup(nullptr), nullptr);
  char* room = strDupSize("12345");
  ASSERT_NE(room, nullptr);
  delete[] room;
  char name[4];
  EXPECT_EQ(v2_gethostname(name, sizeof(name)), 0);
  EXPECT_LE(std::strlen(name), 3u);
  EXPECT_LE(std::strlen(timestampString()), 8u);
}

}  // namespace
