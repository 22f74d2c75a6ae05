// Test kit of the list and matrix pages:
//
//   RecordingPreviewItem     a preview item that notes Start (url -> property), Stop and
//                            PreStop into a log shared with its manager; Stop leaves the
//                            last frame where it was
//   RecordingPreviewManager  makes recording items, notes the interval and removals
//   BrowsingTV               the application as a browsing page sees it: channel lookup
//                            by location id, and states, plays, titles, OnID2 and
//                            thumbnail refreshes recorded instead of acted on
//   kListPageSkin            the list page's browser and focus on a small skin
//   BrowsingPageTest         ChannelsTest with the above, a skin loaded from the test's
//                            XML (TestSkin) and its root placed as the page's translator
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/support/ControlKit.h"
#include "tests/support/PropertyKit.h"

namespace velmora::test {

typedef std::vector<std::string> Lines;

// The list page's parts on a small skin: its browser of rows and its focus.
inline constexpr char kListPageSkin[] =
    "<body name='row' store='true' prefSize='0,40'/>"
    "<translator name='window' store='true' position='parent'>"
    "  <browser property='browser-list' item='row' position='parent'/>"
    "  <body property='list-focus' topleft='TL(0,0)' bottomright='TL(10,10)'/>"
    "</translator>";

class RecordingPreviewItem
    : public CImplements1<IVelmoraMobilePreviewItem, CVIDTemplate<GID_IVelmoraMobilePreviewItem>, CVelmoraObject> {
 public:
  RecordingPreviewItem(Lines* log, int number) : m_log(log), m_number(number) {}
  int SetItemInfo(IVelmoraMobilePreviewItemInfo* info) override {
    return Note(info ? "SetItemInfo" : "SetItemInfo null"), 0;
  }
  int Start(IUString* url, IVelmoraMobileGlyph*, IUString* property, IVelmoraMobilePropertyBank*, bool light) override {
    Note("Start " + Str(url) + " -> " + Str(property) + (light ? " light" : ""));
    running = true;
    return 0;
  }
  int Stop() override {
    Note("Stop");
    running = false;
    return 0;
  }
  int PreStop() override { return Note("PreStop"), 0; }
  bool IsRunning() override { return running; }

  int Number() const { return m_number; }
  bool running = false;

 private:
  void Note(const std::string& s) { m_log->push_back("item" + std::to_string(m_number) + " " + s); }
  Lines* m_log;
  int m_number;
};

class RecordingPreviewManager
    : public CImplements1<IVelmoraMobilePreviewManager, CVIDTemplate<GID_IVelmoraMobilePreviewManager>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent*) override { return 1; }
  int SetEventDispatcher(IVelmoraEventReceiver*) override { return 0; }
  int SetUpdateInterval(int ms) override { return log.push_back("interval " + std::to_string(ms)), 0; }
  VVelmoraMobilePreviewItem CreatePreviewItem() override {
    Var<RecordingPreviewItem> item(VelmoraNew<RecordingPreviewItem>(&log, int(items.size())));
    items.push_back(item);
    log.push_back("create item" + std::to_string(item->Number()));
    return VVelmoraMobilePreviewItem(item.get());
  }
  int RemovePreviewItem(IVelmoraMobilePreviewItem* item) override {
    for (auto& i : items)
      if (static_cast<IVelmoraMobilePreviewItem*>(i.get()) == item)
        log.push_back("remove item" + std::to_string(i->Number()));
    return 0;
  }
  // The lines that start with the text.
  Lines Matching(const std::string& start) const {
    Lines out;
    for (const std::string& l : log)
      if (l.find(start) != std::string::npos) out.push_back(l);
    return out;
  }

  Lines log;
  std::vector<Var<RecordingPreviewItem>> items;
};

class BrowsingTV : public CVelmoraTV {
 public:
  int SetState(EVelmoraTVState state, bool, bool) override { return calls.push_back("state " + std::to_string(state)), 0; }
  int SetName(IUString* name) override { return calls.push_back("name " + Str(name)), 0; }
  int PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick*, CVelmoraTV_Channels*,
                EContentLocationField) override {
    return calls.push_back("play " + (location ? Str(location->GetLocationID()) : std::string("null"))), 0;
  }
  int OnID2(unsigned int id, IVelmoraObject* value, PVelmoraObject) override {
    VVelmoraInt i = VVelmoraInt::Query(value);
    return calls.push_back("OnID2 " + std::to_string(id) + " " + (i ? std::to_string(i->GetValue()) : "-")), 0;
  }
  int UpdateThumbnail(CVelmoraTV_Channels*) override { return calls.push_back("thumbnail"), 0; }
  int OnPlaylistLoaded() override { return leaving ? 1 : 0; }
  bool IsActive() override { return active; }

  // The calls that start with the text.
  Lines Matching(const std::string& start) const {
    Lines out;
    for (const std::string& c : calls)
      if (c.rfind(start, 0) == 0) out.push_back(c);
    return out;
  }

  Lines calls;
  bool leaving = false;
  bool active = true;
};

class BrowsingPageTest : public ChannelsTest {
 protected:
  void SetUp() override {
    ChannelsTest::SetUp();
    tv = VelmoraNew<BrowsingTV>();
    previews = VelmoraNew<RecordingPreviewManager>();
  }
  void ReleaseAll() override {
    windowTranslator.Release();
    if (window) window->SetCallback(nullptr);  // its property subscriptions leave the bank
    window.Release();
    if (tv) tv->SetCallback(nullptr);
    tv.Release();
    previews.Release();
    skin = TestSkin();
    ChannelsTest::ReleaseAll();
  }
  // Loads the skin and places a live clone of its style `name` (the window root).
  void LoadRoot(const std::string& xml, const char16_t* name, SRect place) {
    ASSERT_EQ(skin.Load(xml), 0) << skin.Error();
    window = skin.Live(name, tv.get(), &place);
    ASSERT_TRUE(window);
    windowTranslator = VVelmoraMobileSkinTranslator::Query(VelmoraToObject(window.get()));
    ASSERT_TRUE(windowTranslator);
  }
  void Set(const char16_t* name, IVelmoraObject* v) { tv->GetBank()->SetProperty(nullptr, UStr(name), v); }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  static VVelmoraObject Int(int v) {
    VVelmoraInt i(VelmoraCreate);
    i->SetValue(v);
    return VVelmoraObject(i.Object());
  }
  // Every queued reply of the model through the page.
  template <class Page>
  std::vector<int> Pump(Page* page) {
    std::vector<int> answers;
    while (VVelmoraEvent e = queue->Take()) answers.push_back(page->SendEvent(e));
    return answers;
  }
  template <class Page>
  int Command(Page* page, unsigned id, bool down, IVelmoraObject* value = nullptr) {
    VUString property;
    bool click = false, release = false;
    const char16_t* button = nullptr;
    return page->OnID(id, value, property, down, click, release, button);
  }
  template <class Page>
  int Click(Page* page, const char16_t* name, int value) {
    return page->SetProperty(nullptr, UStr(name), Int(value));
  }
  static int Count(IVelmoraObject* o) { return o->VelmoraCounter()->m_iRC.load(); }
  int LoaderCount(const std::string& start) {
    int n = 0;
    for (const std::string& c : loader->Calls()) n += c.rfind(start, 0) == 0;
    return n;
  }

  Var<BrowsingTV> tv;
  Var<RecordingPreviewManager> previews;
  TestSkin skin;
  VVelmoraMobileStyle window;
  VVelmoraMobileSkinTranslator windowTranslator;
};

}  // namespace velmora::test
