// The VelmoraTV program with its pages built: the test skin's main root on the screen,
// pixel for pixel what the application paints for a window of that size in this
// process, and the page to start on carried from one run to the next in the settings
// file.
#include <algorithm>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "tests/Apps/VelmoraTV/Linux/MainRootOracle.h"
#include "tests/Apps/VelmoraTV/Linux/ProgramRun.h"
#include "tests/Engine/LinuxDesktop/XvfbServer.h"
#include "tests/support/WaitFor.h"

namespace velmora::test {
namespace {

std::string ReadSettings(const std::string& path) { return ReadSettingsText(path); }
void WriteSettings(const std::string& path, const std::string& text) { WriteSettingsText(path, text); }

const std::regex kSavedPage("name=\"currentPageSaved\" type=\"string\" value=\"([^\"]*)\"");

std::string SavedPage(const std::string& settings) {
  std::smatch m;
  return std::regex_search(settings, m, kSavedPage) ? m[1].str() : std::string();
}

// Whether the window shows the main root (the skin's base colour right of the main
// page's seal buttons), waited for as long as a loaded machine builds the pages.
bool MainRootShown(const XvfbServer& x, Window w) {
  return WaitFor(
      [&] {
        const std::vector<uint8_t> p = x.Screenshot(w, 300, 10, 1, 1);
        return p.size() == 3 && p[0] == 0x00 && p[1] == 0x62 && p[2] == 0xAA;
      },
      kHangBoundMs, 100);
}

// Runs the program until its window has shown the main root (the skin's base colour
// right of the main page's seal buttons), then closes it; false with the reason when it
// did not.
bool RunOnce(const XvfbServer& x, ProgramRun& run, std::string* why) {
  if (!run.Start({}, x.Display())) return *why = "cannot start", false;
  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  if (!w) return *why = "no window: " + run.Stderr(), false;
  if (!MainRootShown(x, w)) return *why = "the main root was not shown: " + run.Stderr(), false;
  client.Close(w);
  if (run.Wait(180000) != 0) return *why = "no clean end: " + run.Stderr(), false;
  return true;
}

TEST(VelmoraTVPagesProgram, TheStoredPageComesBackOnTheNextStart) {
  XvfbServer x("1280x1024x24");
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  std::string why;
  ASSERT_TRUE(RunOnce(x, run, &why)) << why;
  const std::string path = run.ConfigFolder() + "/settings.xml";
  const std::string first = ReadSettings(path);
  ASSERT_EQ(SavedPage(first), "main") << first;
  // Quitting on the list page: the next run starts there again; a playback page is
  // never started on.
  for (const auto& [stored, shown] :
       {std::pair<std::string, std::string>{"list", "list"}, {"matrix", "matrix"}, {"playback", "main"}}) {
    SCOPED_TRACE(stored);
    WriteSettings(path, std::regex_replace(first, kSavedPage,
                                           "name=\"currentPageSaved\" type=\"string\" value=\"" + stored + "\""));
    ASSERT_EQ(SavedPage(ReadSettings(path)), stored);
    ASSERT_TRUE(RunOnce(x, run, &why)) << why;
    EXPECT_EQ(SavedPage(ReadSettings(path)), shown);
  }
}

// A stored integer property of the settings file's text set to value.
std::string WithInteger(const std::string& settings, const std::string& name, int value) {
  const std::regex property("name=\"" + std::regex_replace(name, std::regex("\\."), "\\.") +
                            "\" type=\"integer\" value=\"[^\"]*\"");
  return std::regex_replace(settings, property,
                            "name=\"" + name + "\" type=\"integer\" value=\"" + std::to_string(value) + "\"");
}

TEST(VelmoraTVPagesProgram, TheWindowComesBackWhereItWas) {
  XvfbServer x("1280x1024x24");
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  std::string why;
  // The settings' first place (50, 50, 420, 620) is widened to the skin's minimum width;
  // the place is saved at the end.
  ASSERT_TRUE(RunOnce(x, run, &why)) << why;
  const std::string path = run.ConfigFolder() + "/settings.xml";
  std::string settings = ReadSettings(path);
  ASSERT_NE(settings.find("name=\"window.right\" type=\"integer\" value=\"570\""), std::string::npos) << settings;
  // A saved place of 100 x 50 at (200, 150): the minimum size there.
  for (const auto& [name, value] : std::vector<std::pair<std::string, int>>{
           {"window.left", 200}, {"window.top", 150}, {"window.right", 300}, {"window.bottom", 200}})
    settings = WithInteger(settings, name, value);
  WriteSettings(path, settings);
  ASSERT_TRUE(run.Start({}, x.Display()));
  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  ASSERT_NE(w, 0u) << run.Stderr();
  // The window can show at the toolkit's first place before the program has read its
  // settings and moved it (seconds on a loaded machine): waited for, the bound generous.
  std::vector<int> g;
  WaitFor([&] { return (g = client.Geometry(w)) == std::vector<int>{200, 150, 520, 340}; }, kHangBoundMs, 100);
  EXPECT_EQ(g, (std::vector<int>{200, 150, 520, 340}));
  client.Close(w);
  EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
  const std::string after = ReadSettings(path);
  EXPECT_NE(after.find("name=\"window.left\" type=\"integer\" value=\"200\""), std::string::npos) << after;
}

TEST_F(MainRootOracle, TheScreenShowsWhatTheApplicationPaints) {
  XvfbServer x("1280x1024x24");
  ASSERT_TRUE(x.Started()) << x.Error();
  ProgramRun run;
  // ProgramRun gives the program the test skin (the fixture points this process elsewhere).
  unsetenv("VELMORA_RESOURCES");
  ASSERT_TRUE(run.Start({}, x.Display()));
  XClient client(x.Display());
  const Window w = client.FindWindow("VelmoraTV", 180000);
  ASSERT_NE(w, 0u) << run.Stderr();
  // The pages are built and the window has its place once the root shows.
  ASSERT_TRUE(MainRootShown(x, w)) << run.Stderr();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(client.Get(), w, &a));
  const std::vector<uint8_t> expected = Paint(a.width, a.height, run.ConfigFolder() + "/service.xml");
  ASSERT_EQ(expected.size(), size_t(a.width) * a.height * 3);
  // Outside the video area (none on these pages) the screen is the repaint, exactly.
  EXPECT_EQ(video, SRect{});
  std::vector<uint8_t> shot;
  // Read until it shows the repaint (a busy machine may show it late).
  WaitFor([&] { return (shot = x.Screenshot(w, 0, 0, a.width, a.height)) == expected; }, kHangBoundMs, 100);
  ASSERT_EQ(shot.size(), expected.size());
  size_t differ = 0, first = 0;
  int x0 = a.width, y0 = a.height, x1 = -1, y1 = -1;
  for (size_t i = 0; i < shot.size(); i += 3)
    if (shot[i] != expected[i] || shot[i + 1] != expected[i + 1] || shot[i + 2] != expected[i + 2]) {
      if (!differ++) first = i;
      const int px = int(i / 3 % size_t(a.width)), py = int(i / 3 / size_t(a.width));
      x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
    }
  EXPECT_EQ(differ, 0u) << "differing from " << x0 << "," << y0 << " to " << x1 << "," << y1 << "; pixels of " << a.width << " x " << a.height << "; the first: "
                        << int(shot[first]) << "," << int(shot[first + 1]) << "," << int(shot[first + 2]) << " for "
                        << int(expected[first]) << "," << int(expected[first + 1]) << "," << int(expected[first + 2]);
  client.Close(w);
  EXPECT_EQ(run.Wait(180000), 0) << run.Stderr();
}

}  // namespace
}  // namespace velmora::test
