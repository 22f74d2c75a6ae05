// Shared by the thumbnail loader tests: a content location whose Preload and
// GetSubLocations can be held open by a latch, a browser and a pages control that only
// hold a list of locations, an event receiver that records what arrives, and the fixture
// with a loader made through the registry.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileBrowserThumbLoader.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Velmora2Mobile/Locations/VelmoraMobileBrowserThumbLoader.h"
#include "tests/support/FakeLocationHelper.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {

using Clock = std::chrono::steady_clock;

inline std::string Utf8Of(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }

// A location with a name, URL, type and capabilities of the test's choice. Its
// generation levels are 3 + generation up to 8 (8 for "done"); a preload that is not
// cancelled advances the generation by one and reports `reportDone`.
//
// Hold(true) makes Preload and GetSubLocations wait until Release, a cancel (unless
// IgnoreCancel) or 10 s. Every call is counted; log (shared, optional) gets "name" for
// each preload that begins.
class LatchLocation : public StubLocation {
 public:
  static constexpr auto kHoldLimit = std::chrono::seconds(10);

  std::u16string name = u"item", caption = u"caption", url;
  int type = 1;
  int caps = kLocationCapsPreload;
  bool reportDone = false;
  std::vector<VVelmoraContentLocation> children;
  std::shared_ptr<std::vector<std::string>> log;
  std::shared_ptr<std::mutex> logLock;

  const char16_t* GetLocationTypeID() override { return u"latch"; }
  VUString GetFullURL() override { return UFromView(url); }
  VUString GetLocationID() override { return UFromView(name); }
  VUString GetLocationName() override { return UFromView(name); }
  VUString GetLocationCaption() override { return UFromView(caption); }
  int GetLocationType() override { return type; }
  EContentLocationGeneration TranslateGeneration(int g) override {
    if (g == kGenerationDone || g >= 5) return eGenerationNothing;
    return EContentLocationGeneration(3 + (g < 0 ? 0 : g));
  }
  int GetCAPS() override { return caps; }
  const char* GetModuleName() override { return "LatchLocation"; }

  int Preload(int step, bool* done, IVelmoraContentLocationHelper*) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_preloads;
      m_lastStep = step;
    }
    if (log) {
      std::lock_guard<std::mutex> g(*logLock);
      log->push_back(velmora::U16ToUtf8ForPrint(name));
    }
    const bool cancelled = Wait(&m_inPreload, &m_cancelPreload);
    if (!cancelled) SetGeneration(GetGeneration() + 1);
    if (done) *done = reportDone;
    return 0;
  }
  int CancelPreload(IVelmoraContentLocationHelper*) override { return Cancel(&m_cancelPreload); }
  VVelmoraEnumerator GetSubLocations(IUString*, bool, IVelmoraContentLocationHelper*) override {
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_listings;
    }
    Wait(&m_inListing, &m_cancelListing);
    VSmartArray list(VelmoraCreate);
    for (const VVelmoraContentLocation& c : children) list->Add(c.Object());
    return list->Enumerate(false);
  }
  int CancelGetSubLocations() override { return Cancel(&m_cancelListing); }

  // Test side.
  void Hold(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_hold = on;
    m_released = false;
  }
  void IgnoreCancel(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_ignoreCancel = on;
  }
  void Release() {
    std::lock_guard<std::mutex> g(m_lock);
    m_released = true;
    m_changed.notify_all();
  }
  // Waits (a minute at most: a bound for a hang) until a worker is inside a held call of
  // that kind.
  bool WaitInside(bool preload) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::minutes(1), [&] { return preload ? m_inPreload : m_inListing; });
  }
  int Preloads() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_preloads;
  }
  int Listings() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_listings;
  }
  int Cancels() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_cancels;
  }
  int CompletedRuns() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_completed;
  }
  int LastStep() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastStep;
  }

 private:
  // Returns whether the call was cancelled.
  // A cancel that arrives before the call begins counts, as the loader cancels only a
  // call it has begun.
  bool Wait(bool* inside, bool* cancel) {
    std::unique_lock<std::mutex> g(m_lock);
    *inside = true;
    m_changed.notify_all();
    if (m_hold) m_changed.wait_for(g, kHoldLimit, [&] { return m_released || (*cancel && !m_ignoreCancel); });
    *inside = false;
    const bool cancelled = *cancel;
    *cancel = false;
    if (!cancelled) ++m_completed;
    return cancelled;
  }
  int Cancel(bool* cancel) {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_cancels;
    *cancel = true;
    m_changed.notify_all();
    return 0;
  }

  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_hold = false, m_released = false, m_ignoreCancel = false;
  bool m_cancelPreload = false, m_cancelListing = false;
  bool m_inPreload = false, m_inListing = false;
  int m_preloads = 0, m_listings = 0, m_cancels = 0, m_completed = 0, m_lastStep = -1;
};

// A browser that only holds its item array and a current position.
class ListBrowser
    : public CImplements1<IVelmoraMobileBrowser, CVIDTemplate<GID_IVelmoraMobileBrowser>, CVelmoraObject> {
 public:
  VSmartTArray<VVelmoraMobileBrowserItem> items;
  int position = 0;

  bool IsDynamic() override { return false; }
  int SilentUpdateContent(int, int, int, int) override { return 0; }
  int UpdateItem(int, bool) override { return 0; }
  int GetCurrentPosition() override { return position; }
  VSmartTArray<VVelmoraMobileBrowserItem> GetState() override { return items; }
  int SetState(ISmartArray* a) override {
    items = VSmartTArray<VVelmoraMobileBrowserItem>(a);
    return 0;
  }
  int SetBrowserCallback(IVelmoraMobileBrowserCallback*) override { return 0; }
  int UpdateContent(int) override { return 0; }
  int SetCopy(IVelmoraMobileBrowser*) override { return 0; }
  int StopScrollingAnimation() override { return 0; }
  int SetStyle(int, IVelmoraMobileStyle*) override { return 0; }

  void Add(IVelmoraContentLocation* location) {
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetLocation(location);
    items->Add(item.Object());
  }
};

// A pages control that only holds its tabs' locations.
class TabPages : public CImplements1<IVelmoraMobilePages, CVIDTemplate<GID_IVelmoraMobilePages>, CVelmoraObject> {
 public:
  std::vector<VVelmoraContentLocation> tabs;

  int SetPagesCallback(IVelmoraMobilePagesCallback*) override { return 0; }
  int AddState(IVelmoraMobileGlyph*, IUString*, IVelmoraObject*) override { return -1; }
  int ClearStates() override { return 0; }
  int SelectTab(int, bool) override { return 0; }
  int UpdateFinished() override { return 0; }
  int GetStateCount() override { return int(tabs.size()); }
  int GetCurrentState() override { return 0; }
  VVelmoraObject GetStateObject(int i) override { return VVelmoraObject(GetTabLocation(i).Object()); }
  VVelmoraContentLocation GetTabLocation(int i) override {
    return i >= 0 && i < int(tabs.size()) ? tabs[size_t(i)] : VVelmoraContentLocation();
  }
  VUString GetStateName(int) override { return UStr(u"?"); }
};

// Records every event with the kind and sign it arrived with.
class EventLog : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.emplace_back(e);
    m_changed.notify_all();
    return 0;
  }
  std::vector<VVelmoraEvent> Events() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events.size();
  }
  // Waits (a minute at most: a bound for a hang) for at least n events.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> g(m_lock);
    return m_changed.wait_for(g, std::chrono::minutes(1), [&] { return m_events.size() >= n; });
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.clear();
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<VVelmoraEvent> m_events;
};

class ThumbLoaderTest : public RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    helper = VelmoraNew<FakeLocationHelper>();
    events = VelmoraNew<EventLog>();
    signs[0] = VVelmoraInt(VelmoraCreate);
    signs[1] = VVelmoraInt(VelmoraCreate);
    signs[0]->SetValue(100);
    signs[1]->SetValue(101);
  }
  void ReleaseAll() override {
    loader.Release();
    helper.Release();
    events.Release();
    signs[0].Release();
    signs[1].Release();
  }
  // A loader with helper, receiver (unless `receiver` is false) and both signs.
  void MakeLoader(bool receiver = true) {
    loader = VVelmoraMobileBrowserThumbLoader(VelmoraCreate);
    ASSERT_TRUE(loader);
    loader->SetContentLocationHelper(helper.get());
    if (receiver) loader->SetCallback(events.get());
    loader->SetEventSign(signs[0].Object(), 0);
    loader->SetEventSign(signs[1].Object(), 1);
  }
  CVelmoraMobileBrowserThumbLoader* Concrete() { return static_cast<CVelmoraMobileBrowserThumbLoader*>(loader.get()); }
  static Var<LatchLocation> Location(const std::u16string& name, int caps = kLocationCapsPreload) {
    Var<LatchLocation> l = VelmoraNew<LatchLocation>();
    l->name = name;
    l->caps = caps;
    return l;
  }
  // The sign value an event carries (-1 without one).
  static int SignOf(IVelmoraEvent* e) {
    VVelmoraInt sign = VVelmoraInt::Query(e->GetSign().get());
    return sign ? sign->GetValue() : -1;
  }

  VVelmoraMobileBrowserThumbLoader loader;
  Var<FakeLocationHelper> helper;
  Var<EventLog> events;
  VVelmoraInt signs[2];
};

}  // namespace velmora::test
