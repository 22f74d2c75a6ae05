// The reliable-UDP socket on 127.0.0.1: a client and the engine's own listener
// (handshake, negotiation, data both ways, the bye, dead hosts, refusals), HTTP over it
// through the HTTP client and the seekable source, and a transfer through an impairing
// UDP relay (tools/testpeers/udp_relay.py). Every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "Engine/API/IHttpClient.h"
#include "Engine/Networking/Rudp/VelmoraDeadHostsCache.h"
#include "Engine/Networking/Rudp/VelmoraRUDPSocket.h"
#include "tests/Engine/Networking/Http/HttpTestSupport.h"
#include "tests/Engine/Networking/Rudp/RudpHttpServer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/NginxServer.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/WaitFor.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VSocket;
typedef Var<IHttpSeekStream, CVIDTemplate<GID_IHttpSeekStream>> VSeek;

// Accepts one connection (bounded for a hang only).
VSocket AcceptOne(IVelmoraRUDPSocket* listener) {
  VSocket conn;
  WaitFor([&] { return listener->Accept(conn) == 0 && conn; }, kHangBoundMs, 10);
  return conn;
}

// Reads exactly n bytes (bounded for a hang only).
std::string ReadN(ISocket* s, size_t n) {
  std::string out;
  char buffer[8192];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
  while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
    int got = 0;
    const int r = s->ReadData(buffer, int(std::min<size_t>(sizeof buffer, n - out.size())), &got, nullptr, nullptr);
    if (got > 0) out.append(buffer, size_t(got));
    if (r < 0 && r != -16) break;
  }
  return out;
}

void WriteAll(ISocket* s, const std::string& bytes) {
  size_t sent = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHangBoundMs);
  while (sent < bytes.size() && std::chrono::steady_clock::now() < deadline) {
    int done = 0;
    const int n = int(std::min<size_t>(20000, bytes.size() - sent));
    const int r = s->WriteData(bytes.data() + sent, n, &done);
    if (r == 0)
      sent += size_t(done);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Reads a source to its end (or `limit` bytes), waiting out empty reads, for at most
// `seconds`.
std::string ReadToEnd(IVelmoraSourceStream* s, int seconds, size_t limit = SIZE_MAX) {
  std::string out;
  std::vector<char> buffer(65536);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (out.size() < limit && std::chrono::steady_clock::now() < deadline) {
    int got = 0;
    const int r = s->ReadData(buffer.data(), int(std::min(buffer.size(), limit - out.size())), &got);
    if (got > 0) out.append(buffer.data(), size_t(got));
    if (r == -4 || (r < 0 && r != -16)) break;
    if (got == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

class RudpSocketTest : public ServicesTest {};

TEST_F(RudpSocketTest, ConnectsNegotiatesAndCarriesBytesBothWays) {
  VVelmoraRUDPSocket listener(VelmoraCreate);
  ASSERT_TRUE(listener);
  int32_t words[kRudpConfigWords];
  listener->GetConfig(words);
  words[kRudpPacketSize] = 1200;
  words[kRudpParityGroup] = 8;
  ASSERT_EQ(listener->SetConfig(words), 0);
  ASSERT_EQ(listener->Listen(UStr(u"127.0.0.1"), 0, 4), 0);
  int port = 0;
  listener->GetSocketInfo(nullptr, &port, nullptr);
  ASSERT_GT(port, 0);

  VVelmoraRUDPSocket client(VelmoraCreate);
  EXPECT_EQ(client->GetPrefSampleSize(), 1358);
  client->SetTimeout(3000);
  ASSERT_EQ(client->Connect(UStr(u"127.0.0.1"), port, kSocketTCP, 0), 0);
  EXPECT_TRUE(client->IsConnected());
  // Both sides use the smaller packet size and the parity group offered.
  client->GetConfig(words);
  EXPECT_EQ(words[kRudpPacketSize], 1200);
  EXPECT_EQ(words[kRudpParityGroup], 8);
  EXPECT_EQ(client->GetPrefSampleSize(), 1186);
  VSocket server = AcceptOne(listener);
  ASSERT_TRUE(server);
  VVelmoraRUDPSocket accepted = VVelmoraRUDPSocket::Query(server.Object());
  accepted->GetConfig(words);
  EXPECT_EQ(words[kRudpPacketSize], 1200);
  VUString name;
  int peerPort = 0;
  EXPECT_EQ(server->GetSocketInfo(&name, &peerPort, nullptr), 1);
  EXPECT_EQ(u8(UView(name)), "127.0.0.1");

  const std::string up = RandomBytes(300000, 1), down = RandomBytes(500000, 2);
  std::thread writer([&] { WriteAll(client, up); });
  EXPECT_TRUE(ReadN(server, up.size()) == up);
  writer.join();
  WriteAll(server, down);
  EXPECT_TRUE(ReadN(client, down.size()) == down);
  auto comments = Var<IVelmoraComments, CVIDTemplate<GID_IVelmoraComments>>::Query(client.Object());
  ASSERT_TRUE(comments);
  EXPECT_EQ(u8(UView(comments->GetComments())).substr(0, 11), "p: 1200+13%") << u8(UView(comments->GetComments()));

  // The client says bye: the server reads what is left, then the end.
  WriteAll(client, "tail");
  client->Close();
  EXPECT_EQ(ReadN(server, 4), "tail");
  char c;
  int got = 0;
  EXPECT_EQ(server->ReadData(&c, 1, &got, nullptr, nullptr), -4);
  EXPECT_FALSE(server->IsConnected());
  listener->Close();
}

// Close right after many small writes, through a relay that holds datagrams back (so a
// bye sent at once would overtake them) and doubles some: the server still reads every
// byte, in order, before the end, and Close waits only briefly for the acknowledgements.
TEST_F(RudpSocketTest, WrittenBytesArriveBeforeTheByeThroughAReorderingRelay) {
  VVelmoraRUDPSocket listener(VelmoraCreate);
  ASSERT_TRUE(listener);
  ASSERT_EQ(listener->Listen(UStr(u"127.0.0.1"), 0, 4), 0);
  int port = 0;
  listener->GetSocketInfo(nullptr, &port, nullptr);
  ASSERT_GT(port, 0);
  PeerProcess relay("udp_relay.py", {std::to_string(port), "--reorder", "0.3", "--dup", "0.2", "--delay", "60",
                                     "--seed", "5", "--seconds", "60"});
  const std::string relayPort = relay.ReadLine();
  ASSERT_FALSE(relayPort.empty()) << "the relay did not start";
  VVelmoraRUDPSocket client(VelmoraCreate);
  client->SetTimeout(3000);
  ASSERT_EQ(client->Connect(UStr(u"127.0.0.1"), std::stoi(relayPort), kSocketTCP, 0), 0);
  VSocket server = AcceptOne(listener);
  ASSERT_TRUE(server);

  // Sixty writes of 1000 bytes, each its own sample: the last ones are still in flight at
  // the Close.
  const std::string bytes = RandomBytes(60000, 21);
  for (size_t at = 0; at < bytes.size(); at += 1000) WriteAll(client, bytes.substr(at, 1000));
  const auto start = std::chrono::steady_clock::now();
  client->Close();
  const double closeTook = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(closeTook, 3.0);
  const std::string read = ReadN(server, bytes.size());
  EXPECT_TRUE(read == bytes) << read.size() << " bytes read; Close took " << closeTook << " s";
  char c;
  int got = 0;
  int r = -16;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (r == -16 && std::chrono::steady_clock::now() < deadline) r = server->ReadData(&c, 1, &got, nullptr, nullptr);
  EXPECT_EQ(r, -4);
  EXPECT_EQ(got, 0);
  listener->Close();
}

// The peer vanishes without a bye (here: the relay between them is killed, as a killed
// server would fall silent): the reader learns within the dead-link time, while a quiet
// but living peer is never taken for dead.
TEST_F(RudpSocketTest, AVanishedPeerEndsReadsWithinTheDeadLinkTime) {
  EXPECT_EQ(kRudpDeadLinkMs, 10000);
  VVelmoraRUDPSocket listener(VelmoraCreate);
  ASSERT_EQ(listener->Listen(UStr(u"127.0.0.1"), 0, 4), 0);
  int port = 0;
  listener->GetSocketInfo(nullptr, &port, nullptr);
  auto relay = std::make_unique<PeerProcess>(
      "udp_relay.py", std::vector<std::string>{std::to_string(port), "--seconds", "60"});
  const std::string relayPort = relay->ReadLine();
  ASSERT_FALSE(relayPort.empty()) << "the relay did not start";
  Var<CVelmoraRUDPSocket, CVIDTemplate<GID_IVelmoraRUDPSocket>> client(VelmoraNew<CVelmoraRUDPSocket>());
  const int deadLinkMs = 2500;
  client->SetDeadLinkTimeout(deadLinkMs);
  client->SetTimeout(3000);
  ASSERT_EQ(client->Connect(UStr(u"127.0.0.1"), std::stoi(relayPort), kSocketTCP, 0), 0);
  VSocket server = AcceptOne(listener);
  ASSERT_TRUE(server);
  WriteAll(client, "GET");
  EXPECT_EQ(ReadN(server, 3), "GET");
  const std::string body = RandomBytes(200000, 31);
  WriteAll(server, body);
  EXPECT_TRUE(ReadN(client, body.size()) == body);

  // Quiet for twice the dead-link time: both sides still acknowledge, nothing is dead.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * deadLinkMs));
  EXPECT_TRUE(client->IsConnected());
  char c;
  int got = 0;
  EXPECT_EQ(client->ReadData(&c, 1, &got, nullptr, nullptr), -16);
  WriteAll(server, "more");
  EXPECT_EQ(ReadN(client, 4), "more");

  // Then the peer vanishes in the middle of a transfer.
  WriteAll(server, body);
  std::string part;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (part.size() < 10000 && std::chrono::steady_clock::now() < deadline) {
    char buffer[4096];
    got = 0;
    client->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr);
    part.append(buffer, size_t(got));
  }
  relay.reset();
  const auto vanished = std::chrono::steady_clock::now();
  int r = -16;
  client->SetBlocking(true);  // a blocked read is woken too
  while (r >= 0 || r == -16) {
    char buffer[4096];
    r = client->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr);
    if (std::chrono::steady_clock::now() - vanished > std::chrono::seconds(15)) break;
  }
  EXPECT_EQ(r, -1);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - vanished).count();
  EXPECT_LT(took, deadLinkMs / 1000.0 + 3.0);
  EXPECT_FALSE(client->IsConnected());
  EXPECT_EQ(client->WriteData("x", 1, &got), -1);
  client->Close();
  listener->Close();
}

TEST_F(RudpSocketTest, SilentPeersFailAndAreRememberedDead) {
  // A UDP port that nobody answers on.
  VSocket quiet(VelmoraCreate);
  ASSERT_EQ(quiet->ConnectU32(0, 0, kSocketUDP, 0), 0);
  int port = 0;
  quiet->GetSocketInfo(nullptr, &port, nullptr);
  VVelmoraRUDPSocket client(VelmoraCreate);
  client->SetTimeout(600);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->Connect(UStr(u"127.0.0.1"), port, kSocketTCP, 0), -1);
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(took, 0.5);
  EXPECT_LT(took, 3.0);
  // It received the invites.
  char buffer[2048];
  int got = 0;
  ASSERT_EQ(quiet->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr), 0);
  EXPECT_EQ(got, kRudpControlSize);
  EXPECT_EQ(RudpLoad32(reinterpret_cast<uint8_t*>(buffer)), kRudpInvite);
  // Now dead: the next attempt fails at once and sends nothing.
  while (quiet->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr) == 0 && got > 0) {}
  start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->Connect(UStr(u"127.0.0.1"), port, kSocketTCP, 0), -1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.2);
  got = 0;
  EXPECT_NE(quiet->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr) == 0 && got > 0, true);
  EXPECT_EQ(client->Connect(nullptr, port, kSocketTCP, 0), -13);
}

TEST_F(RudpSocketTest, AnswersOutsideTheRangesRefuseTheConnection) {
  // A fake peer that answers every invite with a packet size of 40 000 bytes.
  VSocket peer(VelmoraCreate);
  ASSERT_EQ(peer->ConnectU32(0, 0, kSocketUDP, 0), 0);
  int port = 0;
  peer->GetSocketInfo(nullptr, &port, nullptr);
  std::atomic<bool> stop{false};
  std::thread answerer([&] {
    uint8_t buffer[2048];
    while (!stop) {
      int got = 0;
      unsigned int from = 0, fromPort = 0;
      if (peer->ReadData(buffer, sizeof buffer, &got, &from, &fromPort) == 0 && got >= kRudpControlSize) {
        RudpStore32(buffer, kRudpAnswer);
        RudpStore32(buffer + 36, 40000);
        peer->ConnectU32(from, int(fromPort), kSocketAddressOnly, 0);
        int sent = 0;
        peer->WriteData(buffer, kRudpControlSize, &sent);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    }
  });
  VVelmoraRUDPSocket client(VelmoraCreate);
  client->SetTimeout(3000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(client->ConnectU32(0x0100007Fu, port, kSocketTCP, 0), -1);
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.0);
  EXPECT_FALSE(client->IsConnected());
  stop = true;
  answerer.join();
}

TEST_F(RudpSocketTest, ListenerAdmitsThroughTheLimiterAndAnswersRepeatedInvites) {
  VVelmoraRUDPSocket listener(VelmoraCreate);
  ASSERT_EQ(listener->Listen(UStr(u"127.0.0.1"), 0, 4), 0);
  int port = 0;
  listener->GetSocketInfo(nullptr, &port, nullptr);
  // A hand-made peer: invites with bad magic are ignored; a good one is answered twice
  // by one connection.
  VSocket peer(VelmoraCreate);
  ASSERT_EQ(peer->ConnectU32(0, 0, kSocketUDP, 0), 0);
  peer->ConnectU32(0x0100007Fu, port, kSocketAddressOnly, 0);
  SVelmoraRUDPInvite invite;
  uint8_t bytes[kRudpControlSize];
  RudpWriteControl(invite, bytes);
  uint8_t bad[kRudpControlSize];
  std::memcpy(bad, bytes, sizeof bad);
  bad[9] ^= 0x40;
  int sent = 0;
  peer->WriteData(bad, sizeof bad, &sent);
  auto answers = [&] {
    int count = 0;
    uint8_t buffer[2048];
    for (int i = 0; i < 100; ++i) {
      int got = 0;
      if (peer->ReadData(buffer, sizeof buffer, &got, nullptr, nullptr) == 0 && got == kRudpControlSize &&
          RudpLoad32(buffer) == kRudpAnswer)
        ++count;
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return count;
  };
  EXPECT_EQ(answers(), 0);
  peer->WriteData(bytes, sizeof bytes, &sent);
  peer->WriteData(bytes, sizeof bytes, &sent);
  EXPECT_EQ(answers(), 2);
  VSocket first = AcceptOne(listener);
  EXPECT_TRUE(first);
  VSocket none;
  EXPECT_EQ(listener->Accept(none), -16);

  // A limiter that allows one connection per client refuses a second peer from the same
  // address (the listener's own address is white-listed, so take it off first).
  VDeadHostsCache cache(VelmoraCreate);
  ASSERT_TRUE(cache);
  cache->ClientRemoveWhite(UStr(u"127.0.0.1"));
  cache->ClientSettings(1, -1, -1);
  VSocket second(VelmoraCreate);
  ASSERT_EQ(second->ConnectU32(0, 0, kSocketUDP, 0), 0);
  second->ConnectU32(0x0100007Fu, port, kSocketAddressOnly, 0);
  second->WriteData(bytes, sizeof bytes, &sent);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(listener->Accept(none), -16);
  cache->ClientAddWhite(UStr(u"127.0.0.1"));
  listener->Close();
}

TEST_F(RudpSocketTest, HttpOverReliableUdpThroughClientAndSeekableSource) {
  const std::string file = RandomBytes(3 << 20, 7);
  RudpHttpServer server(file);
  ASSERT_TRUE(server.ok());
  // The HTTP client.
  VHttpClient client(VelmoraCreate);
  ASSERT_TRUE(client);
  VHttpClientQuery q = SendGet(client, server.Url("httpu"));
  EXPECT_EQ(q->GetXResult(), 0) << Text(q->GetError());
  EXPECT_TRUE(Body(q) == file) << Body(q).size();
  // The seekable source: read from the start, then after a seek.
  VSeek source(VelmoraCreate);
  ASSERT_EQ(source->ConnectTo(HU(server.Url("httpo")), nullptr, false), 0);
  EXPECT_EQ(source->GetBinDuration(), int64_t(file.size()));
  const std::string head =
      ReadToEnd(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(source.Object()), kHangBoundMs / 1000, 100000);
  EXPECT_TRUE(head == file.substr(0, head.size())) << head.size();
  EXPECT_EQ(head.size(), 100000u);
  ASSERT_EQ(source->SetBinPosition(2000000), 0);
  const std::string tail =
      ReadToEnd(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(source.Object()), kHangBoundMs / 1000);
  EXPECT_TRUE(tail == file.substr(2000000)) << tail.size();
  EXPECT_GE(server.requests(), 3);
}

// 20 MB through a relay that drops 1 %, duplicates 1 % and delays 2 % of the datagrams
// in both directions: the seekable source reads exactly the file.
TEST_F(RudpSocketTest, TwentyMegabytesThroughAnImpairingRelay) {
  const std::string file = RandomBytes(20 << 20, 11);
  RudpHttpServer server(file);
  ASSERT_TRUE(server.ok());
  PeerProcess relay("udp_relay.py", {std::to_string(server.port()), "--loss", "0.01", "--dup", "0.01", "--reorder",
                                     "0.02", "--delay", "8", "--seed", "3", "--seconds", "120"});
  const std::string relayPort = relay.ReadLine();
  ASSERT_FALSE(relayPort.empty()) << "the relay did not start";
  VSeek source(VelmoraCreate);
  ASSERT_EQ(source->ConnectTo(HU("httpu://127.0.0.1:" + relayPort + "/file"), nullptr, false), 0);
  EXPECT_EQ(source->GetBinDuration(), int64_t(file.size()));
  const std::string got =
      ReadToEnd(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(source.Object()), 60);
  EXPECT_EQ(got.size(), file.size());
  EXPECT_TRUE(got == file);
}

TEST_F(RudpSocketTest, HttpoWithoutAReliableUdpServerFallsBackToTcp) {
  NginxServer nginx;
  VELMORA_REQUIRE_MACHINE(nginx.problem());
  nginx.Put("f.bin", RandomBytes(100000, 9));
  VHttpClient client(VelmoraCreate);
  client->SetTimeout(1500, 5000);
  const std::string url = "httpo://127.0.0.1:" + std::to_string(nginx.port()) + "/f.bin";
  const auto start = std::chrono::steady_clock::now();
  VHttpClientQuery q = SendGet(client, url);
  EXPECT_EQ(q->GetXResult(), 0) << Text(q->GetError());
  EXPECT_TRUE(Body(q) == RandomBytes(100000, 9));
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
}

}  // namespace
