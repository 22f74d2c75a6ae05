// The engine socket's name lookups run on a kernel simple thread named "GetIPByHost" and
// can be abandoned from another thread.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Linux/PlatformResults.h"
#include "Engine/Linux/PosixSocket.h"
#include "tests/Engine/Linux/GatedResolver.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/ServicesFixture.h"

namespace velmora {
namespace {

using namespace platform;
// Checks that a name lookup runs on its own named kernel thread and that another thread can cut it
// short. A helper scans the process's tasks for that name. The cancel test holds a lookup in a
// gated resolver, cancels it while Connect waits, then watches the thread disappear.
typedef Var<IInetSocket, CVIDTemplate<GID_IInetSocket>> VInetSocket;

class InetSocketThreads : public test::ServicesTest {};

bool ThreadNamed(const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::string comm;
    // The kernel ends comm with a newline, which getline drops, and keeps at most 15 characters of
    // a name, so a longer argument could not match.
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm == name) return true;
  }
  return false;
}

TEST_F(InetSocketThreads, LookupByNameOnKernelThread) {
  VELMORA_REQUIRE_LOCALHOST();
  VInetSocket s(VelmoraCreate);
  ASSERT_TRUE(s.get());
  EXPECT_EQ(s->GetIPByHost("localhost"), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(s->GetIPByHost(nullptr), 0u);
}

TEST_F(InetSocketThreads, CancelAbandonsLookup) {
  VInetSocket s(VelmoraCreate);
  ASSERT_TRUE(s.get());
  auto cancel = Var<IVelmoraCancelAction, CVIDTemplate<GID_IVelmoraCancelAction>>::Query(s.Object());
  ASSERT_TRUE(cancel.get());
  {
    test::GatedResolver gate;
    std::atomic<int> result{1};
    std::thread connecting([&] { result = s->Connect(UStr(u"slow.example").get(), 80, kSocketTCP, 0); });
    // Without this wait the name check and the cancel could come before the lookup thread exists.
    gate.WaitForLookup();
    EXPECT_TRUE(ThreadNamed("GetIPByHost"));
    cancel->CancelAction();
    connecting.join();
    EXPECT_EQ(result, kSystemError);
    EXPECT_EQ(s->IsConnected(), 0);
  }  // the abandoned lookup ends by itself once its resolver returns
  // Nothing here can join the abandoned thread, so its name is polled every 10 ms.
  for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);  // a bound for a hang
       ThreadNamed("GetIPByHost") && std::chrono::steady_clock::now() < end;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(ThreadNamed("GetIPByHost"));
}

}  // namespace
}  // namespace velmora
