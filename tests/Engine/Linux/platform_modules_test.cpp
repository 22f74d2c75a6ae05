// The platform services as engine objects: created by id through the services object.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Linux/PlatformResults.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

using namespace platform;
// Creates the socket, date and time, and command line services by id and drives them through their
// interfaces. The socket test connects to a peer process, then swaps roles and accepts a
// connection from one. The other two tests feed known values in and compare text, counts and
// result codes, and several steps rely on state left by the step before.
typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VInetSocket;

class PlatformModulesTest : public test::ServicesTest {};

std::u16string Text(const VUString& s) { return std::u16string(s.Text(), static_cast<size_t>(s.Length())); }

TEST_F(PlatformModulesTest, SocketByIdAgainstRealPeers) {
  VELMORA_REQUIRE_LOCALHOST();
  VInetSocket s(VelmoraCreate);
  ASSERT_TRUE(s.get());
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(s.Object());
  ASSERT_TRUE(module.get());
  EXPECT_STREQ(module->GetModuleName(), "InetSocket");
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IInetSocket);
  typedef Var<ISocket, CVIDTemplate<GID_ISocket>> VSocket;
  EXPECT_TRUE(VSocket::Query(s.Object()).get());

  test::PeerProcess peer("socket_peer.py", {"tcp"});
  const int port = std::stoi(peer.ReadLine());
  // A null host is refused without spoiling the object: the same socket connects on the next line.
  EXPECT_EQ(s->Connect(nullptr, port, kSocketTCP, 0), kInvalidArgument);
  ASSERT_EQ(s->Connect(UStr(u"localhost").get(), port, kSocketTCP, 0), kOK);
  VUString address;
  int infoPort = 0;
  // Starts as the wrong type, so the later match with kSocketTCP proves that GetSocketInfo wrote
  // it.
  ESocketType type = kSocketUDP;
  EXPECT_EQ(s->GetSocketInfo(&address, &infoPort, &type), 1);
  EXPECT_EQ(Text(address), u"127.0.0.1");
  EXPECT_EQ(infoPort, port);
  EXPECT_EQ(type, kSocketTCP);
  int sent = 0;
  ASSERT_EQ(s->WriteData("ping", 4, &sent), kOK);
  s->SetTimeout(20000);
  char buf[8];
  int got = 0;
  ASSERT_EQ(s->ReadData(buf, sizeof(buf), &got, nullptr, nullptr), kOK);
  EXPECT_EQ(std::string(buf, static_cast<size_t>(got)), "ping");
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(s.Object());
  ASSERT_TRUE(cancel.get());
  EXPECT_EQ(cancel->CancelAction(), kOK);
  // After the cancel the socket has no descriptor left, and the read reports that rather than a
  // time-out.
  EXPECT_EQ(s->ReadData(buf, sizeof(buf), &got, nullptr, nullptr), kNoDescriptor);

  EXPECT_EQ(Text(s->GetStrIPByHost("localhost")), u"127.0.0.1");
  EXPECT_GT(s->GetMachineName().Length(), 0);

  // Listen and accept: the accepted connection is a new socket object.
  VInetSocket listener(VelmoraCreate);
  // Port 0 lets the system choose a free port, which must be read back before the client can be
  // told where to connect.
  ASSERT_EQ(listener->Listen(UStr(u"127.0.0.1").get(), 0, -1), kOK);
  int listenPort = 0;
  ASSERT_EQ(listener->GetSocketInfo(nullptr, &listenPort, nullptr), 1);
  test::PeerProcess client("socket_peer.py", {"connect", std::to_string(listenPort)});
  VInetSocket accepted;
  ASSERT_EQ(listener->Accept(accepted), kOK);
  ASSERT_TRUE(accepted.get());
  EXPECT_EQ(accepted->IsConnected(), 1);
  ASSERT_EQ(accepted->ReadData(buf, 5, &got, nullptr, nullptr), kOK);
  ASSERT_EQ(accepted->WriteData("world", 5, &sent), kOK);
  EXPECT_EQ(client.ReadLine(), "world");
}

TEST_F(PlatformModulesTest, DateTimeService) {
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> d(VelmoraCreate);
  ASSERT_TRUE(d.get());
  SSystemDateTime r;
  r.year = 2010;
  r.month = 3;
  r.day = 7;
  // Weekday 0 is Sunday, which 7 March 2010 was; the text below begins with Sun.
  r.weekday = 0;
  r.hour = 8;
  r.minute = 5;
  r.second = 9;
  VUString text = d->SaveToString(r, false);
  EXPECT_EQ(Text(text), u"Sun, 07 Mar 2010 08:05:09 GMT");
  SSystemDateTime back;
  EXPECT_EQ(d->LoadFromString(text.get(), back), kOK);
  EXPECT_EQ(back.day, 7);
  EXPECT_EQ(d->LoadFromString(UStr(u"Sun, 07 Mar 2010 08:05:09 GMT ").get(), back), kParseError);
  EXPECT_EQ(d->LoadFromString(nullptr, back), kParseError);
  EXPECT_EQ(d->SetTime(&r, 0), kNotSupported);
  EXPECT_EQ(d->GetTime(nullptr, 1), kInvalidArgument);
  EXPECT_EQ(d->GetTime(&back, 0), kOK);
  EXPECT_GT(back.year, 2020);
  r.year = 2038;
  // Here a date in 2038 gives the largest 64-bit value rather than a count of milliseconds.
  EXPECT_EQ(d->GetSystemTimeMilliseconds(&r), INT64_MAX);
  // A null date means the present moment; the bound, in milliseconds since 1970, lies in September
  // 2020.
  EXPECT_GT(d->GetSystemTimeMilliseconds(nullptr), 1600000000000LL);
  r.year = 2010;
  r.hour = 14;
  // Hour 14 tells the two clocks apart: 14:05 here and 02:05 for ampm. The 9 seconds appear in
  // neither result.
  EXPECT_EQ(Text(d->GetTimeFormat(&r, UStr(u"HH:MM:SS").get())), u"14:05");
  EXPECT_EQ(Text(d->GetTimeFormat(&r, UStr(u"ampm").get())), u"02:05");
  EXPECT_EQ(d->GetTimeFormat(nullptr, nullptr).get(), nullptr);
}

TEST_F(PlatformModulesTest, CommandLineService) {
  Var<ICommandLine, CVIDTemplate<GID_ICommandLine>> c(VelmoraCreate);
  ASSERT_TRUE(c.get());
  // One main facet answers the root, the service and the platform ids.
  EXPECT_EQ(c->QueryInterfaceID(GID_IVelmoraObject), c->QueryInterfaceID(GID_ICommandLine));
  // Equal pointers are required for these ids, while the module id below need only be answered.
  EXPECT_EQ(c->QueryInterfaceID(GID_ICommandLineLinux), c->QueryInterfaceID(GID_ICommandLine));
  EXPECT_NE(c->QueryInterfaceID(GID_IVelmoraModule), nullptr);
  EXPECT_EQ(c->GetArgumentCount(), 0);
  EXPECT_EQ(Text(c->GetCommandLine()), u"");
  char a0[] = "/usr/bin/velmora", a1[] = "b c", a2[] = "\xd0\x9f\xd1\x80\xd0\xb8";  // Cyrillic "При"
  char* argv[] = {a0, a1, a2};
  EXPECT_EQ(c->ParseArgcArgvA(3, argv), kOK);
  EXPECT_EQ(c->GetArgumentCount(), 3);
  EXPECT_EQ(Text(c->GetArgument(2)), u"\u041f\u0440\u0438");
  EXPECT_EQ(Text(c->GetCommandLine()), u"\"/usr/bin/velmora\" \"b c\" \"\u041f\u0440\u0438\"");
  EXPECT_EQ(c->GetArguments()->Count(), 3);
  // A count of 0 is valid and replaces the three stored arguments with none.
  EXPECT_EQ(c->ParseArgcArgvA(0, argv), kOK);
  EXPECT_EQ(c->GetArgumentCount(), 0);
  EXPECT_EQ(c->ParseArgcArgvW(1, nullptr), kNotSupported);
  EXPECT_EQ(c->ParseCommandLine(u"one \"two three\" \"\""), kOK);
  // The empty quoted pair adds no argument, so three written items give a count of 2.
  EXPECT_EQ(c->GetArgumentCount(), 2);
  EXPECT_EQ(Text(c->GetArgument(1)), u"two three");
  EXPECT_EQ(c->ParseCommandLine(nullptr), kInvalidArgument);
  // The failed parse also dropped the two arguments held before it.
  EXPECT_EQ(c->GetArgumentCount(), 0);

  VUString name = UStr(u"VELMORA_PLATFORM_TEST");
  // An empty value is refused, not stored, so the variable still reads as absent on the next line.
  EXPECT_EQ(c->SetEnv(name.get(), UStr(u"").get()), kInvalidArgument);
  EXPECT_EQ(c->GetEnv(name.get()).get(), nullptr);
  EXPECT_EQ(c->SetEnv(name.get(), UStr(u"\u00e9t\u00e9").get()), kOK);
  // getenv looks at the process environment itself: each é must be there as the UTF-8 bytes C3 A9.
  EXPECT_STREQ(getenv("VELMORA_PLATFORM_TEST"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(Text(c->GetEnv(name.get())), u"\u00e9t\u00e9");
  EXPECT_EQ(c->UnsetEnv(name.get()), kOK);
  EXPECT_EQ(getenv("VELMORA_PLATFORM_TEST"), nullptr);
  EXPECT_EQ(c->UnsetEnv(nullptr), kInvalidArgument);
  EXPECT_EQ(c->SetEnv(nullptr, name.get()), kInvalidArgument);
}

}  // namespace
}  // namespace velmora
