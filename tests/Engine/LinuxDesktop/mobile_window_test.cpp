// The native window on SDL's offscreen driver: life cycle, position rules, minimum size,
// the video view and what the owner hears when the size changes.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"
#include "Engine/LinuxDesktop/VelmoraMobileWindow.h"
#include "tests/Engine/LinuxDesktop/DesktopTestSupport.h"

namespace velmora {
namespace {

// Runs the desktop window through its interface and its SDL handle and checks both against what a
// recording owner hears. A test sets style and position first, then calls Create, which makes the
// SDL window and the content view; before that both are null. Some owner calls arrive straight
// from the method under test, others once the event loop has been pumped, so tests that compare
// call lists drain the creation events and clear the list first. Rectangles on the owner's side
// count down from the top, while view frames count up from the bottom, which is why expected video
// positions are subtracted from the client height.
typedef Var<IVelmoraMobileWindowMac, CVIDTemplate<GID_IVelmoraMobileWindowMac>> VWindowMac;
typedef Var<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>> VCallback;

// An owner that records what the window tells it; WithEx adds the video-position facet.
typedef CImplements2<IVelmoraMobileWindowCallback, CVIDTemplate<GID_IVelmoraMobileWindowCallback>,
                     IVelmoraMobileWindowCallbackEx, CVIDTemplate<GID_IVelmoraMobileWindowCallbackEx>,
                     CSimpleVelmoraObject>
    TOwnerBase;
// The answers 0x7F00, 5, 9 and 3 differ from what the window returns without an owner (0 or -1),
// so a test can tell a forwarded answer from the window's own.
class COwner : public TOwnerBase {
 public:
  explicit COwner(bool withEx) : m_withEx(withEx) {}
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    // The base class implements the Ex facet in either case; refusing its id here makes one class
    // serve as both kinds of owner.
    if (id == GID_IVelmoraMobileWindowCallbackEx && !m_withEx) return nullptr;
    return TOwnerBase::QueryInterfaceID(id);
  }
  int OnAction(SPoint p, SInterAction a) override {
    calls.push_back("OnAction " + std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(a.kind));
    return 0x7F00;
  }
  int PositionChanging(const SRect&, SRect&) override {
    calls.push_back("PositionChanging");
    return 0;
  }
  int PositionChanged(IVelmoraCanvas*, const SRect& o, const SRect& n, bool full) override {
    calls.push_back("PositionChanged " + Text(o) + " " + Text(n) + (full ? " full" : ""));
    return 5;
  }
  int Paint(IVelmoraCanvas*, SRect r, SRect*) override {
    calls.push_back("Paint " + Text(r));
    return 9;
  }
  int CheckUpdate() override {
    calls.push_back("CheckUpdate");
    return 0;
  }
  int Minimize(bool m) override {
    calls.push_back(m ? "Minimize 1" : "Minimize 0");
    return 3;
  }
  SRect GetVideoWindowPosition() override {
    calls.push_back("GetVideoWindowPosition");
    return video;
  }
  static std::string Text(const SRect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
  }

  std::vector<std::string> calls;
  // 400 wide and 300 high; the tests derive the expected video view frame from these numbers.
  SRect video{20, 10, 420, 310};

 private:
  bool m_withEx;
};

class MobileWindowTest : public test::DesktopTest {
 protected:
  void TearDown() override {
    // The window goes before the base fixture is torn down, so it does not outlive what that
    // fixture set up.
    window.Release();
    DesktopTest::TearDown();
  }
  // Leaves the window without an SDL window, so a test can still attach an owner or change the
  // style before it calls Create.
  CVelmoraMobileWindow* Make(unsigned style, SRect position) {
    window = VWindowMac(VelmoraNew<CVelmoraMobileWindow>());
    window->SetStyle(style);
    window->SetPosition(position);
    return Window();
  }
  // The cast holds because Make stores nothing but a CVelmoraMobileWindow in the variable; call
  // Make first.
  CVelmoraMobileWindow* Window() { return static_cast<CVelmoraMobileWindow*>(window.get()); }
  // Returns a plain pointer that carries no reference for the test; use it only while the window
  // still has this owner.
  COwner* Attach(bool withEx) {
    auto* owner = VelmoraNew<COwner>(withEx);
    window->SetCallback(owner);
    return owner;
  }
  SDL_Window* Sdl() { return window->GetMainWindow(); }

  VWindowMac window;
};

TEST_F(MobileWindowTest, IsTheModuleOfItsIdsWithTheCallbackFacet) {
  Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>> created(VelmoraCreate);
  ASSERT_TRUE(created);
  IVelmoraObject* o = created.Object();
  EXPECT_TRUE(o->QueryInterfaceID(GID_IVelmoraMobileWindowMac));
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraObject), o->QueryInterfaceID(GID_IVelmoraMobileWindow));
  IVelmoraObject* facet = o->QueryInterfaceID(GID_IVelmoraMobileWindowCallback);
  ASSERT_TRUE(facet);
  // One facet object answers both the callback id and its media interactivity id, and it is
  // distinct from the main object.
  EXPECT_EQ(facet, o->QueryInterfaceID(GID_IVelmoraMediaInteractivity));
  EXPECT_NE(facet, o);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(o);
  ASSERT_TRUE(module);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraMobileWindow");
  EXPECT_EQ(module->GetMainInterfaceID(), 637u);
  EXPECT_EQ(o->QueryInterfaceID(GID_IVelmoraMobileWindowCallbackEx), nullptr);
}

TEST_F(MobileWindowTest, CreateOnceDestroyAndCreateAgain) {
  Make(5, SRect{10, 20, 650, 500});
  EXPECT_EQ(Sdl(), nullptr);
  EXPECT_EQ(window->GetContentView(), nullptr);
  ASSERT_EQ(window->Create(), 0);
  SDL_Window* first = Sdl();
  ASSERT_TRUE(first);
  EXPECT_EQ(window->Create(), -1);
  EXPECT_EQ(Sdl(), first) << "a second Create changes nothing";

  EXPECT_EQ(window->Destroy(), 0);
  EXPECT_EQ(Sdl(), nullptr);
  EXPECT_EQ(window->GetContentView(), nullptr);
  // Destroying a window that is already gone still answers 0, unlike a second Create, which
  // answers -1.
  EXPECT_EQ(window->Destroy(), 0);
  ASSERT_EQ(window->Create(), 0);
  EXPECT_TRUE(Sdl());
  CNativeView* content = window->GetContentView();
  ASSERT_TRUE(content);
  // The content view has the client size: 650 - 10 = 640 wide and 500 - 20 = 480 high.
  EXPECT_EQ(content->frame().size.width, 640);
  EXPECT_EQ(content->frame().size.height, 480);
}

TEST_F(MobileWindowTest, CreateNeedsTheMainThreadOfALoop) {
  Make(5, SRect{0, 0, 640, 480});
  int answer = 0;
  // Joining at once makes the captured answer ready to read and keeps the window from being used
  // by two threads at the same time.
  std::thread([&] { answer = window->Create(); }).join();
  EXPECT_EQ(answer, -1);
  EXPECT_EQ(Sdl(), nullptr);
}

TEST_F(MobileWindowTest, PositionWithASideBelowOneHundredBecomesTheSmallestSquare) {
  struct Row {
    SRect given, kept;
  };
  // One short side discards the whole rectangle, origin included: 149 - 50 = 99 gives
  // (0,0,100,100) although the height is 340. A side of exactly 100, as in 150 - 50, is kept.
  const Row rows[] = {
      {{50, 60, 149, 400}, {0, 0, 100, 100}},   // 99 wide
      {{50, 60, 400, 159}, {0, 0, 100, 100}},   // 99 high
      {{300, 60, 200, 400}, {0, 0, 100, 100}},  // negative width
      {{50, 60, 150, 160}, {50, 60, 150, 160}},
      {{10, 20, 650, 500}, {10, 20, 650, 500}},
  };
  Make(5, SRect{});
  for (const Row& row : rows) {
    window->SetPosition(row.given);
    EXPECT_EQ(window->GetPosition(), row.kept) << COwner::Text(row.given);
  }
  // With a window the position is the live client rectangle on the screen.
  window->SetStyle(1);
  // Style 1 is not resizable, so the 520 x 340 minimum does not apply and the 100 x 100 square
  // below can be reached on a live window.
  window->SetPosition(SRect{30, 40, 630, 440});
  ASSERT_EQ(window->Create(), 0);
  EXPECT_EQ(window->GetPosition(), (SRect{30, 40, 630, 440}));
  window->SetPosition(SRect{0, 0, 99, 300});
  EXPECT_EQ(window->GetPosition(), (SRect{0, 0, 100, 100}));
}

TEST_F(MobileWindowTest, StyleBitsGiveTheFrameKinds) {
  struct Row {
    unsigned style, mask;
    uint32_t flags;
  };
  // Bit 4 makes a window resizable only together with bit 1: style 4 alone stays borderless like
  // 0, while 5 adds 8 to the mask of style 1. Bit 2 changes nothing between 5 and 7.
  const Row rows[] = {
      {0, 0, SDL_WINDOW_BORDERLESS}, {4, 0, SDL_WINDOW_BORDERLESS}, {1, 7, 0}, {5, 15, SDL_WINDOW_RESIZABLE},
      {7, 15, SDL_WINDOW_RESIZABLE},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CVelmoraMobileWindow::StyleMask(row.style), row.mask) << row.style;
    EXPECT_EQ(CVelmoraMobileWindow::SDLFlagsForStyle(row.style), row.flags) << row.style;
  }
  Make(0, SRect{0, 0, 300, 200});
  ASSERT_EQ(window->Create(), 0);
  EXPECT_TRUE(SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_BORDERLESS);
  EXPECT_FALSE(SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_RESIZABLE);
}

TEST_F(MobileWindowTest, MinimumSizeIsTitleBarPlusContentAndHoldsForResizableWindows) {
  CVelmoraMobileWindow* w = Make(5, SRect{0, 0, 300, 200});
  // There is no minimum until the window has been created.
  EXPECT_EQ(w->GetMinimumSize().width, 0);
  COwner* owner = Attach(true);
  ASSERT_EQ(window->Create(), 0);
  EXPECT_EQ(w->GetTitleBarHeight(), CVelmoraMobileWindow::kTitleBarHeight);
  EXPECT_EQ(w->GetMinimumSize().width, 520);
  // The window's own minimum covers the whole frame, title bar included, whereas SDL is given the
  // client area alone, 520 x 340.
  EXPECT_EQ(w->GetMinimumSize().height, CVelmoraMobileWindow::kTitleBarHeight + 340);
  int mw = 0, mh = 0;
  SDL_GetWindowMinimumSize(Sdl(), &mw, &mh);
  EXPECT_EQ(mw, 520);
  EXPECT_EQ(mh, 340);
  // The owner hears of the size asked for at creation, then of the enlarged window.
  ASSERT_FALSE(owner->calls.empty());
  // The old rectangle is all zero because this is the first size the owner hears of.
  EXPECT_EQ(owner->calls.front(), "PositionChanged (0,0,0,0) (0,0,300,200)");
  // Cleared before pumping, so the next front entry is the report of the enlargement and not that
  // of the creation.
  owner->calls.clear();
  ASSERT_TRUE(PumpUntil([&] { return !owner->calls.empty(); }));
  EXPECT_EQ(owner->calls.front(), "PositionChanged (0,0,300,200) (0,0,520,340)");

  // A window that cannot be resized keeps its size.
  window.Release();
  // Style 1 lacks the resizable bit, so 300 x 200 survives although it is below 520 x 340.
  Make(1, SRect{0, 0, 300, 200});
  ASSERT_EQ(window->Create(), 0);
  int sw = 0, sh = 0;
  SDL_GetWindowSize(Sdl(), &sw, &sh);
  EXPECT_EQ(sw, 300);
  EXPECT_EQ(sh, 200);
}

TEST_F(MobileWindowTest, SizeChangeTellsTheOwnerAndPlacesTheVideoView) {
  Make(5, SRect{0, 0, 640, 480});
  COwner* owner = Attach(true);
  ASSERT_EQ(window->Create(), 0);
  // Delivers the events left over from creation; otherwise they would mix with those of the size
  // change checked below.
  Pump();
  owner->calls.clear();
  auto video = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
  window->AddVideoView(video.get());

  window->SetPosition(SRect{0, 0, 800, 600});
  // The new client area is then painted whole into the canvas.
  ASSERT_TRUE(PumpUntil([&] { return owner->calls.size() >= 4; }));
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"PositionChanged (0,0,640,480) (0,0,800,600)",
                                                     "GetVideoWindowPosition", "CheckUpdate", "Paint (0,0,800,600)"}));
  // The video rectangle flipped into the new 600-high client area.
  EXPECT_EQ(video->frame().origin.x, 20);
  // View frames start at the bottom, so the rectangle's lower edge at 310 becomes 600 - 310 = 290.
  EXPECT_EQ(video->frame().origin.y, 600 - 310);
  EXPECT_EQ(video->frame().size.width, 400);
  EXPECT_EQ(video->frame().size.height, 300);
  EXPECT_EQ(window->GetContentView()->frame().size.height, 600);
}

TEST_F(MobileWindowTest, OwnerWithoutTheVideoFacetStillHearsOfTheSize) {
  Make(5, SRect{0, 0, 640, 480});
  COwner* owner = Attach(false);
  ASSERT_EQ(window->Create(), 0);
  Pump();
  owner->calls.clear();
  // The unusual frame serves as a marker: without the video facet nobody supplies a rectangle, so
  // the origin must still be 1 afterwards.
  auto video = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{1, 2}, {3, 4}}));
  window->AddVideoView(video.get());
  window->SetPosition(SRect{0, 0, 700, 500});
  ASSERT_TRUE(PumpUntil([&] { return owner->calls.size() >= 3; }));
  EXPECT_EQ(owner->calls, (std::vector<std::string>{"PositionChanged (0,0,640,480) (0,0,700,500)", "CheckUpdate",
                                                     "Paint (0,0,700,500)"}));
  EXPECT_EQ(video->frame().origin.x, 1);
}

TEST_F(MobileWindowTest, CallbackFacetForwardsToTheOwnerOrAnswersAlone) {
  CVelmoraMobileWindow* w = Make(5, SRect{0, 0, 640, 480});
  // Filled with distinct values to show that without an owner PositionChanging leaves the result
  // untouched.
  SRect result{1, 2, 3, 4};
  EXPECT_EQ(w->OnAction(SPoint{1, 2}, SInterAction(3, 1)), 0);
  EXPECT_EQ(w->PositionChanging(SRect{0, 0, 10, 10}, result), -1);
  EXPECT_EQ(result, (SRect{1, 2, 3, 4}));
  EXPECT_EQ(w->PositionChanged(nullptr, SRect{}, SRect{0, 0, 10, 10}, false), -1);
  EXPECT_EQ(w->Paint(nullptr, SRect{}, nullptr), 0);
  EXPECT_EQ(w->Minimize(true), 0);
  EXPECT_EQ(w->CheckUpdate(), -1);

  COwner* owner = Attach(true);
  ASSERT_EQ(window->Create(), 0);
  Pump();
  owner->calls.clear();
  EXPECT_EQ(w->OnAction(SPoint{5, 6}, SInterAction(3, 1)), 0x7F00);
  EXPECT_EQ(w->Paint(nullptr, SRect{1, 2, 3, 4}, &result), 9);
  EXPECT_EQ(w->Minimize(true), 3);
  // The owner answers 0 here, yet the window still returns its own -1.
  EXPECT_EQ(w->CheckUpdate(), -1);
  // A proposed frame smaller than the minimum grows to it; a larger one stays.
  SRect small{0, 0, 400, 200}, large{0, 0, 900, 700};
  SRect smallResult = small, largeResult = large;
  // The window settles the proposed frame itself: the owner's list below has no PositionChanging
  // entry.
  EXPECT_EQ(w->PositionChanging(small, smallResult), -1);
  EXPECT_EQ(w->PositionChanging(large, largeResult), -1);
  EXPECT_EQ(smallResult, (SRect{0, 0, 520, CVelmoraMobileWindow::kTitleBarHeight + 340}));
  EXPECT_EQ(largeResult, large);
  // Calling the facet by hand only reports a change; it forwards the rectangles and places the
  // video, but does not resize the SDL window, as the last check shows.
  EXPECT_EQ(w->PositionChanged(nullptr, SRect{0, 0, 640, 480}, SRect{0, 0, 700, 500}, false), 5);
  EXPECT_EQ(owner->calls,
            (std::vector<std::string>{"OnAction 5,6 3", "CheckUpdate", "Paint (1,2,3,4)", "Minimize 1", "CheckUpdate",
                                      "CheckUpdate", "PositionChanged (0,0,640,480) (0,0,700,500)",
                                      "GetVideoWindowPosition", "CheckUpdate"}));
  EXPECT_EQ(window->GetPosition(), (SRect{0, 0, 640, 480})) << "the live window did not change";
}

TEST_F(MobileWindowTest, VideoViewIsKeptFlippedInAndAnAllZeroRectangleMovesNothing) {
  Make(5, SRect{0, 0, 640, 480});
  auto video = TNativeRef<CNativeVideoView>::Adopt(new CNativeVideoView({{0, 0}, {640, 480}}));
  window->AddVideoView(video.get());
  EXPECT_EQ(window->GetVideoView(), video.get());
  // One reference is the test's own, the other the window's.
  EXPECT_EQ(video->retainCount(), 2);
  EXPECT_EQ(video->superview(), nullptr) << "no content view before Create";

  ASSERT_EQ(window->Create(), 0);
  window->AddVideoView(video.get());
  EXPECT_EQ(video->superview(), window->GetContentView());
  // Adding the same view again must neither retain it twice nor list it twice among the subviews.
  window->AddVideoView(video.get());
  EXPECT_EQ(video->retainCount(), 3) << "window and content view, once each";
  EXPECT_EQ(window->GetContentView()->subviews().size(), 1u);

  window->UpdateVideoView(SRect{100, 50, 500, 350});
  EXPECT_EQ(video->frame().origin.x, 100);
  // 480 - 350 = 130, the distance from the bottom of the content view to the rectangle's lower
  // edge.
  EXPECT_EQ(video->frame().origin.y, 130);
  EXPECT_EQ(video->frame().size.width, 400);
  EXPECT_EQ(video->frame().size.height, 300);
  window->UpdateVideoView(SRect{});
  EXPECT_EQ(video->frame().origin.y, 130);
  EXPECT_EQ(video->frame().size.width, 400);

  // Destroy takes the view out of the content view; the window keeps it.
  window->Destroy();
  EXPECT_EQ(video->superview(), nullptr);
  EXPECT_EQ(window->GetVideoView(), video.get());
  // The content view's reference is gone, leaving those of the window and the test; releasing the
  // window then leaves one.
  EXPECT_EQ(video->retainCount(), 2);
  window.Release();
  EXPECT_EQ(video->retainCount(), 1);
}

TEST_F(MobileWindowTest, TitleReachesTheWindowAlsoWhenSetFromAnotherThread) {
  Make(5, SRect{0, 0, 640, 480});
  VUString title;
  title.Construct(u"VelmoraTV \u00e9");
  // Set before there is an SDL window, so the title has to be kept and applied by Create, turned
  // from UTF-16 into the UTF-8 that SDL expects.
  window->SetMainTitle(title);
  ASSERT_EQ(window->Create(), 0);
  EXPECT_STREQ(SDL_GetWindowTitle(Sdl()), "VelmoraTV \xc3\xa9");
  VUString other;
  other.Construct(u"Other");
  std::thread([&] { window->SetMainTitle(other); }).join();
  // A title from another thread may reach SDL only when the loop runs, so the test pumps until it
  // appears instead of checking at once.
  ASSERT_TRUE(PumpUntil([&] { return std::string(SDL_GetWindowTitle(Sdl())) == "Other"; }));
}

TEST_F(MobileWindowTest, OwnerSettingsAreKept) {
  CVelmoraMobileWindow* w = Make(5, SRect{0, 0, 640, 480});
  EXPECT_FALSE(window->IsAlpha());
  window->EnableAlpha(true);
  EXPECT_TRUE(window->IsAlpha());
  // The first argument decides alone: 0 means no shadow even with 5 and 5 after it, and 3 gives
  // one with zeros after it.
  window->SetShadow(0, 5, 5);
  EXPECT_FALSE(w->HasShadow());
  window->SetShadow(3, 0, 0);
  EXPECT_TRUE(w->HasShadow());
  EXPECT_EQ(window->MoveRect(nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(window->AddOverlay(nullptr), -1);
  EXPECT_EQ(window->GetOverlay(), nullptr);
  // Enable(false) makes the next Create keep the window hidden.
  window->Enable(false);
  ASSERT_EQ(window->Create(), 0);
  EXPECT_TRUE(SDL_GetWindowFlags(Sdl()) & SDL_WINDOW_HIDDEN);
}

}  // namespace
}  // namespace velmora
