// The VelmoraTV program itself, on a private X server: its window, its files, its exit
// status and its messages (without a service, what the window says).
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/MachineRequirements.h"
#include "tests/support/SilentServer.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

// Where the test skin shows the main page's service message in the program's window (a
// dark red panel beside the preview, its text white), and how many of the pixels there
// (RGB rows, as XvfbServer::Screenshot gives them) are the panel's and the text's.
constexpr int kServiceMessageX = 204, kServiceMessageY = 120, kServiceMessageW = 300, kServiceMessageH = 120;
struct SServiceMessagePixels {
  int panel = 0;
  int ink = 0;
};
SServiceMessagePixels ServiceMessagePixels(const std::vector<uint8_t>& rgb) {
  SServiceMessagePixels n;
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    n.panel += rgb[i] == 0x5A && rgb[i + 1] == 0x1E && rgb[i + 2] == 0x1E;
    n.ink += rgb[i] > 200 && rgb[i + 1] > 200 && rgb[i + 2] > 200;
  }
  return n;
}

// The window's close ends the program cleanly: without a service, and while the channel
// list loads from a service that takes the connection and says nothing (a stopped
// process: the system accepts for it). The program's end then does not wait for its TLS
// handshake's own time-out, held at two minutes here: it closes the connection itself,
// as it ends (within 45 s of the window's close also at load 50; before, the connection
// lasted to the time-out).
TEST(VelmoraTVProgram, OpensItsWindowAndEndsCleanlyOnClose) {
  XvfbServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  SilentServer silent;
  ASSERT_TRUE(silent.ok());
  for (const bool service : {false, true}) {
    SCOPED_TRACE(service ? "the list loading from a silent service" : "no service");
    ProgramRun run;
    std::vector<std::string> argv = {BuildTreePath("Apps/VelmoraTV")};
    if (service) argv.insert(argv.end(), {"--service", silent.Url("/", "https")});
    ASSERT_TRUE(run.Spawn(argv, x.Display(), {"VELMORA_HTTP_CONNECT_SECONDS=120"}));
    XClient client(x.Display());
    ASSERT_NE(client.Get(), nullptr);
    const Window w = client.FindWindow("VelmoraTV", 180000);
    ASSERT_NE(w, 0u) << run.Stderr();
    EXPECT_TRUE(client.Viewable(w));
    // The list is asked for once the window shows: the connection comes after it.
    const int held = service ? silent.Next(120000) : -1;
    if (service) ASSERT_GE(held, 0) << "the program did not ask the service\n" << run.Stderr();
    const auto closed = std::chrono::steady_clock::now();
    client.Close(w);
    if (service) {
      EXPECT_TRUE(SilentServer::WaitForClose(held, 60000));
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - closed).count();
      std::printf("the connection to the silent service ended %.2f s after the close\n", seconds);
      EXPECT_LT(seconds, 45.0) << "the program's end waited for its handshake's time-out";
    }
    EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
    const std::string err = run.Stderr();
    if (!service) EXPECT_NE(err.find("no TV service is configured"), std::string::npos) << err;
    EXPECT_TRUE(run.SanitizerClean()) << err;
    EXPECT_EQ(ProgramRun::Mode(run.ConfigFolder()), 0700);
    EXPECT_EQ(ProgramRun::Mode(run.ConfigFolder() + "/settings.xml"), 0600);
  }
}

TEST(VelmoraTVProgram, TheQuitKeyFromTheXServerEndsItCleanly) {
  VELMORA_REQUIRE_MACHINE(access("/usr/bin/xdotool", X_OK) == 0
                              ? std::string()
                              : std::string("xdotool is missing (scripts/deps.sh test installs it)"));
  XvfbServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  ASSERT_TRUE(run.Start({}, x.Display()));
  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  ASSERT_NE(w, 0u) << run.Stderr();
  // Keys that reach the skin's accelerators first, then the host's quit key.
  ASSERT_EQ(XdoTool(x.Display(), {"windowfocus", "--sync", std::to_string(w)}), 0);
  ASSERT_EQ(XdoTool(x.Display(), {"key", "Down", "Escape", "F1", "Return", "super+q"}), 0);
  EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

TEST(VelmoraTVProgram, ItEndsWhenItsXServerGoesAway) {
  // The end of a session: Xlib ends the process from inside the event loop, while the
  // application's threads still run, and the program must not wait on them for ever.
  XvfbServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  ASSERT_TRUE(run.Start({}, x.Display()));
  {
    XClient client(x.Display());
    ASSERT_NE(client.FindWindow("VelmoraTV", 180000), 0u) << run.Stderr();
  }
  x.Stop();
  EXPECT_EQ(run.Wait(60000), 1) << run.Stderr();
  EXPECT_NE(run.Stderr().find("the display went away"), std::string::npos) << run.Stderr();
}

TEST(VelmoraTVProgram, ABadCommandLineEndsWithTheUsageLine) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--bogus"}, {"--service", "ftp://tv.example.net/"}, {"--service"}}) {
    ProgramRun run;
    ASSERT_TRUE(run.Start(args, ""));
    EXPECT_EQ(run.Wait(180000), 2) << args[0];
    EXPECT_NE(run.Stderr().find("usage: VelmoraTV [--service URL] [--ca-file FILE]"), std::string::npos)
        << run.Stderr();
  }
  ProgramRun run;
  ASSERT_TRUE(run.Start({"--ca-file", "/nonexistent/ca.pem"}, ""));
  EXPECT_EQ(run.Wait(180000), 2);
  EXPECT_NE(run.Stderr().find("--ca-file"), std::string::npos) << run.Stderr();
}

TEST(VelmoraTVProgram, WithoutADisplayItSaysSoAndEndsWithStatusOne) {
  ProgramRun run;
  ASSERT_TRUE(run.Start({}, ""));
  EXPECT_EQ(run.Wait(180000), 1) << run.Stderr();
  const std::string err = run.Stderr();
  EXPECT_NE(err.find("the window could not be opened"), std::string::npos) << err;
  EXPECT_TRUE(run.SanitizerClean()) << err;
}

// Without a service the window says what is missing and how to give one: the service
// file's path and the --service option, beside the empty channel list.
TEST(VelmoraTVProgram, WithoutAServiceTheWindowSaysHowToConfigureOne) {
  XvfbServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  ASSERT_TRUE(run.Start({}, x.Display()));
  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  ASSERT_NE(w, 0u) << run.Stderr();
  const std::string said = "Service message: No TV service is configured, so there are no channels. To watch TV, "
                           "write the file " + run.ConfigFolder() + "/service.xml holding <service base=";
  std::string log;
  SServiceMessagePixels shown;
  WaitFor(
      [&] {
        log = run.Log();
        shown = ServiceMessagePixels(x.Screenshot(w, kServiceMessageX, kServiceMessageY, kServiceMessageW, kServiceMessageH));
        return log.find(said) != std::string::npos && shown.ink > 100;
      },
      kHangBoundMs, 100);
  EXPECT_NE(log.find(said), std::string::npos) << log;
  EXPECT_NE(log.find("or start the program with --service URL."), std::string::npos) << log;
  EXPECT_GT(shown.panel, kServiceMessageW * kServiceMessageH / 3);
  EXPECT_GT(shown.ink, 100) << "no text in the service message";
  client.Close(w);
  EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
}

TEST(VelmoraTVProgram, AnUnusableServiceFileIsNamedWithoutItsCredentials) {
  XvfbServer x;
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  ASSERT_EQ(std::system(("mkdir -p '" + run.ConfigFolder() + "'").c_str()), 0);
  std::ofstream(run.ConfigFolder() + "/service.xml")
      << "<service base=\"https://tv.example.net/tv\"><partner user=\"u\" password=\"s3cret-pw\"/>";  // cut short
  ASSERT_TRUE(run.Start({}, x.Display()));
  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  ASSERT_NE(w, 0u) << run.Stderr();
  WaitFor([&] { return run.Log().find("Service message: ") != std::string::npos; }, kHangBoundMs, 100);
  client.Close(w);
  EXPECT_EQ(run.Wait(180000), 0);
  const std::string err = run.Stderr();
  EXPECT_NE(err.find(run.ConfigFolder() + "/service.xml is not used"), std::string::npos) << err;
  EXPECT_EQ(err.find("s3cret-pw"), std::string::npos) << err;
  EXPECT_NE(err.find("no TV service is configured"), std::string::npos) << err;
  // The window names the file and what is wrong with it, never its values.
  const std::string log = run.Log();
  EXPECT_NE(log.find("Service message: No TV service is configured: the file " + run.ConfigFolder() +
                     "/service.xml is not used (the file is not well-formed XML)."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("s3cret-pw"), std::string::npos);
}

// Settings that do not load (cut short where "window.top" begins, the three edges before
// it whole) are kept aside under a name of their own, private, named in the log; their
// whole entries are used (the page saved), but not a window place that lost an edge: the
// window opens as at a first start, at the size the program's skin prefers, centred. The program tells the user once, as its
// window first shows, in a box naming the kept copy, which stays until it is answered.
// Another client then destroys the main window (as `xdotool windowclose` does) while the
// box waits: the program ends at once as at a close, saving its settings, and logs why.
TEST(VelmoraTVProgram, DamagedSettingsAreToldInABoxAndAWindowDestroyedFromOutsideEndsIt) {
  XvfbServer x("1280x1024x24");
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  ASSERT_EQ(std::system(("mkdir -p '" + run.ConfigFolder() + "'").c_str()), 0);
  WriteSettingsText(run.ConfigFolder() + "/settings.xml",
                    "<?xml version=\"1.0\" encoding=\"utf-16\"?>\n<properties>\n"
                    "\t<property name=\"currentPageSaved\" type=\"string\" value=\"list\"/>\n"
                    "\t<property name=\"window.bottom\" type=\"integer\" value=\"900\"/>\n"
                    "\t<property name=\"window.left\" type=\"integer\" value=\"320\"/>\n"
                    "\t<property name=\"window.right\" type=\"integer\" value=\"1600\"/>\n"
                    "\t<property name=\"window.to");
  // The program's own skin, which prefers 1280 x 720.
  ASSERT_TRUE(run.Spawn({BuildTreePath("Apps/VelmoraTV")}, x.Display(),
                        {"VELMORA_RESOURCES=" + ProgramRun::ProgramResourcesFolder()}));
  XClient client(x.Display());
  const Window box = client.FindBox("Settings Not Read", 180000);
  ASSERT_NE(box, 0u) << run.Stderr() << run.Log();
  const Window w = client.FindWindow("VelmoraTV", 60000);
  ASSERT_NE(w, 0u);

  std::string kept;
  for (const auto& entry : std::filesystem::directory_iterator(run.ConfigFolder()))
    if (entry.path().filename().string().rfind("settings.xml.damaged-", 0) == 0) kept = entry.path().string();
  ASSERT_NE(kept, "") << "no copy kept";
  EXPECT_EQ(ProgramRun::Mode(kept), 0600);
  const std::string log = run.Log();
  EXPECT_NE(log.find("kept as " + kept), std::string::npos) << log;
  const std::string told = "Message box: Settings Not Read: Your settings could not be read; the damaged file is "
                           "kept as " + kept.substr(kept.rfind('/') + 1) + ".";
  EXPECT_NE(log.find(told), std::string::npos) << log;

  // Centred on the screen, wholly on it (its recovered edges with the default top would
  // have made it 1280 x 850 at 320, 50).
  auto centred = [](const std::vector<int>& g) {
    return g.size() == 4 && std::abs(g[0] - (1280 - g[2]) / 2) <= 2 && std::abs(g[1] - (1024 - g[3]) / 2) <= 2;
  };
  std::vector<int> g;
  WaitFor([&] { return centred(g = client.Geometry(w)); }, kHangBoundMs, 100);
  ASSERT_EQ(g.size(), 4u);
  EXPECT_NEAR(g[0], (1280 - g[2]) / 2, 2) << ::testing::PrintToString(g);
  EXPECT_NEAR(g[1], (1024 - g[3]) / 2, 2) << ::testing::PrintToString(g);
  EXPECT_LE(g[0] + g[2], 1280);
  EXPECT_LE(g[1] + g[3], 1024);
  EXPECT_TRUE(client.Viewable(box)) << "the box went unanswered";

  XDestroyWindow(client.Get(), w);
  XFlush(client.Get());
  int ms = 0;
  EXPECT_EQ(run.Wait(60000, &ms), 0) << run.Stderr();
  std::printf("from the destroy to the program's end: %d ms\n", ms);
  ::testing::Test::RecordProperty("destroyed_to_exit_ms", ms);
  const std::string after = run.Log();
  EXPECT_NE(after.find("Window: destroyed by another program"), std::string::npos) << after;
  size_t boxes = 0;
  for (size_t at = after.find("Message box: "); at != std::string::npos; at = after.find("Message box: ", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1u) << "told once";
  // Saved as at a close: the page recovered, the window's whole place.
  EXPECT_EQ(run.SavedPage(), "list");
  const std::string settings = ReadSettingsText(run.ConfigFolder() + "/settings.xml");
  for (const char* edge : {"window.left", "window.top", "window.right", "window.bottom"})
    EXPECT_NE(settings.find(std::string("name=\"") + edge + "\""), std::string::npos) << edge;
  EXPECT_TRUE(run.SanitizerClean()) << run.Stderr();
}

// The judge of what a run wrote on its standard error: reports count, a death of the leak
// checker's tracer (its check never ran, nothing was reported) does not.
TEST(ProgramRunTest, TheSanitizerJudgeCountsReportsButNotATracersDeath) {
  const std::string tracerDied =
      "Tracer caught signal 11: addr=0x4250 pc=0x55f6c92942ea sp=0x7fcd2effed40\n"
      "==28758==LeakSanitizer has encountered a fatal error.\n"
      "==28758==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)\n";
  const struct {
    std::string err;
    bool clean;
  } rows[] = {
      {"", true},
      {"VelmoraTV: no TV service is configured\n", true},
      {tracerDied, true},
      {"==1==ERROR: LeakSanitizer: detected memory leaks\nDirect leak of 8 byte(s) in 1 object(s)\n", false},
      {"Direct leak of 8 byte(s) in 1 object(s)\n" + tracerDied, false},
      {"==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n", false},
      {"Engine/Core/X.cpp:10:5: runtime error: signed integer overflow\n" + tracerDied, false},
  };
  for (const auto& row : rows) {
    ProgramRun run;
    ASSERT_TRUE(run.Spawn({"/bin/sh", "-c", "printf '%s' \"$0\" >&2", row.err}, "", {}));
    run.Wait(60000);
    EXPECT_EQ(run.SanitizerClean(), row.clean) << row.err;
  }
}

}  // namespace
}  // namespace velmora::test
