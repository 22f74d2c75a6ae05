// Test kit of the channel model and its item builder:
//
//   FakeChannelLocation  a content location whose id, name, caption, type, capabilities,
//                        URLs, lock, logo, thumbnail, guide, notifier and translated
//                        generation the test sets;
//                        it records UpdateURLs and Compress. Any thread may call it.
//   FakeThumbLoader      the thumbnail loader (381) as a recorder: every call becomes a
//                        line ("SetEventSign 671088636 1", "StartAutoPreloading 4 8"), the
//                        Start* answers are the test's; Post* send a reply event carrying
//                        the sign the model last set for its kind, from any thread
//   EventQueue           a receiver that keeps what it is sent, for the main thread to
//                        hand to the model (the host's dispatcher in small)
//   FakeSkin             a skin that only serves images by name
//   ChannelsTest         the registry with the loader row, the clock fixed and the log
//                        captured; a model of mode 5 wired to the queue
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Linux/SystemDateTime.h"
#include "Engine/Plugins/ContentLocation/ContentLocation.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"
#include "tests/support/TestRegistry.h"
#include "tests/support/TestText.h"
#include "tests/support/StubLocation.h"

namespace velmora::test {

inline std::string Str(IUString* s) { return s ? velmora::U16ToUtf8ForPrint(UView(s)) : std::string("(null)"); }
inline VUString Text(const std::string& s) { return UStrFromUtf8(s.c_str()); }

class FakeChannelLocation : public StubLocation {
 public:
  struct Fields {
    std::string id{};
    std::string name{};
    std::string caption{};
    int type = 2;
    int caps = 0x02;
    std::string url{};  // "" for none
    std::string preview{};
    int lock = -1;
    VVelmoraImage logo{};
    VVelmoraImage thumbnail{};
    VVelmoraMobileTVProgramDay guide{};
    VFolderNotificator notificator{};
    int level = 8;  // the translated generation
  };

  void Set(const Fields& f) {
    std::lock_guard<std::mutex> g(m_lock);
    m_f = f;
  }
  template <class F>
  void Change(F change) {
    std::lock_guard<std::mutex> g(m_lock);
    change(m_f);
  }
  // The locations this one took addresses from, and the Compress masks, in order.
  std::vector<IVelmoraContentLocation*> UpdatedFrom() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_updatedFrom;
  }
  std::vector<uint32_t> Compressed() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_compressed;
  }

  const char16_t* GetLocationTypeID() override { return u"fake"; }
  VUString GetFullURL() override { return Opt(Get().url); }
  VUString GetLocationID() override { return Opt(Get().id); }
  VUString GetLocationName() override { return Opt(Get().name); }
  VUString GetLocationCaption() override { return Opt(Get().caption); }
  VUString GetPreviewURL(bool) override { return Opt(Get().preview); }
  void UpdateURLs(IVelmoraContentLocation* from) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_updatedFrom.push_back(from);
  }
  int GetLock() override { return Get().lock; }
  int GetLocationType() override { return Get().type; }
  VVelmoraImage GetThumbnail(IVelmoraContentLocationHelper*) override { return Get().thumbnail; }
  VVelmoraImage GetLogo(IVelmoraContentLocationHelper*) override { return Get().logo; }
  VVelmoraMobileTVProgramDay GetCurrentProgram() override { return Get().guide; }
  EContentLocationGeneration TranslateGeneration(int) override { return EContentLocationGeneration(Get().level); }
  int GetCAPS() override { return Get().caps; }
  void Compress(uint32_t mask) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_compressed.push_back(mask);
  }
  VFolderNotificator GetNotificator() override { return Get().notificator; }
  const char* GetModuleName() override { return "FakeChannelLocation"; }

 private:
  Fields Get() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_f;
  }
  static VUString Opt(const std::string& s) { return s.empty() ? VUString() : Text(s); }

  std::mutex m_lock;
  Fields m_f;
  std::vector<IVelmoraContentLocation*> m_updatedFrom;
  std::vector<uint32_t> m_compressed;
};

inline Var<FakeChannelLocation> NewLocation(const FakeChannelLocation::Fields& f) {
  Var<FakeChannelLocation> l(VelmoraNew<FakeChannelLocation>());
  l->Set(f);
  return l;
}

// An entry list as the loader delivers it: one browser item per location.
inline VSmartArray Entries(const std::vector<IVelmoraContentLocation*>& locations) {
  VSmartArray items(VelmoraCreate);
  for (IVelmoraContentLocation* l : locations) {
    VVelmoraMobileBrowserItem item(VelmoraCreate);
    item->SetLocation(l);
    items->Add(item.Object());
  }
  return items;
}

class EventQueue : public CImplements1<IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, CVelmoraObject> {
 public:
  int SendEvent(IVelmoraEvent* e) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_events.emplace_back(e);
    return 0;
  }
  // The oldest event, or null.
  VVelmoraEvent Take() {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_events.empty()) return VVelmoraEvent();
    VVelmoraEvent e = m_events.front();
    m_events.pop_front();
    return e;
  }
  size_t Size() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_events.size();
  }

 private:
  std::mutex m_lock;
  std::deque<VVelmoraEvent> m_events;
};

class FakeThumbLoader : public CImplements1<IVelmoraMobileBrowserThumbLoader,
                                            CVIDTemplate<GID_IVelmoraMobileBrowserThumbLoader>, CVelmoraObject> {
 public:
  static constexpr int kSameAnswer = -1000;
  std::atomic<int> answer{0};
  std::atomic<int> autoAnswer{kSameAnswer};  // StartAutoPreloading's, when not answer
  std::atomic<bool> preloading{false};

  int SetCallback(IVelmoraEventReceiver* receiver) override {
    Note(receiver ? "SetCallback" : "SetCallback null");
    VVelmoraEventReceiver old;  // goes after the lock is let go
    std::lock_guard<std::mutex> g(m_lock);
    old = m_callback;
    m_callback = receiver;
    return 0;
  }
  int SetEventSign(IVelmoraObject* sign, int index) override {
    VVelmoraInt value = VVelmoraInt::Query(sign);
    Note("SetEventSign " + (value ? std::to_string(value->GetValue()) : std::string("?")) + " " +
         std::to_string(index));
    if (index < 0 || index > 1) return -1;
    std::lock_guard<std::mutex> g(m_lock);
    m_signs[index] = sign;
    return 0;
  }
  int SetBrowser(IVelmoraMobileBrowser* browser) override { return Note(browser ? "SetBrowser" : "SetBrowser null"), 0; }
  int SetList(ISmartArray* list) override {
    return Note("SetList " + std::to_string(list ? list->Count() : -1)), 0;
  }
  int SetPages(IVelmoraMobilePages*) override { return Note("SetPages"), 0; }
  int SetThumbSize(SSize) override { return Note("SetThumbSize"), 0; }
  SSize GetThumbSize() override { return SSize{64, 48}; }
  int StartGetSublocations(IVelmoraContentLocation* location, ISmartHash* filter, bool useCache) override {
    Note(std::string("StartGetSublocations ") + (location ? Str(location->GetLocationName()) : "null") +
         (filter ? " filter" : " nofilter") + (useCache ? " 1" : " 0"));
    return answer;
  }
  int StartPreloading(IVelmoraContentLocation*, int kind, bool) override {
    return Note("StartPreloading " + std::to_string(kind)), answer;
  }
  int StartAutoPreloadingItem(IVelmoraContentLocation* location, int maxLevel, int skippedLevel) override {
    Note("StartAutoPreloadingItem " + (location ? Str(location->GetLocationID()) : std::string("null")) + " " +
         std::to_string(maxLevel) + " " + std::to_string(skippedLevel));
    return answer;
  }
  int StartAutoPreloading(int maxLevel, int skippedLevel) override {
    Note("StartAutoPreloading " + std::to_string(maxLevel) + " " + std::to_string(skippedLevel));
    return autoAnswer == kSameAnswer ? answer.load() : autoAnswer.load();
  }
  bool IsPreloading(bool preloads, bool subLocations) override {
    Note(std::string("IsPreloading ") + (preloads ? "1" : "0") + (subLocations ? "1" : "0"));
    return preloading;
  }
  int WaitForFinishPreloading(int, bool, bool) override { return 0; }
  int StopPreloading() override { return Note("StopPreloading"), answer; }
  VSmartArray GetCurrentSubLocations() override { return VSmartArray(nullptr); }
  VVelmoraThumbGenerator GetGenerator() override { return VVelmoraThumbGenerator(); }
  int SetHighPriority(bool high) override { return Note(std::string("SetHighPriority ") + (high ? "1" : "0")), 0; }
  int SetContentLocationHelper(IVelmoraContentLocationHelper* helper) override {
    Note(helper ? "SetContentLocationHelper" : "SetContentLocationHelper null");
    VVelmoraContentLocationHelper old;
    std::lock_guard<std::mutex> g(m_lock);
    old = m_helper;
    m_helper = helper;
    return 0;
  }
  int Die() override { return Note("Die"), 0; }
  VVelmoraThumbEncoder GetEncoder() override { return VVelmoraThumbEncoder(); }

  // ---- test side ----
  std::vector<std::string> Calls() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_calls;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.clear();
  }
  VVelmoraObject Sign(int index) {
    std::lock_guard<std::mutex> g(m_lock);
    return m_signs[index];
  }
  VVelmoraContentLocationHelper Helper() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_helper;
  }
  // Reply events with the kind's current sign (or the one given), sent to the callback.
  void PostList(ISmartArray* items, IVelmoraObject* sign = nullptr) {
    VVelmoraMediaEventFactory factory(VelmoraCreate);
    Post(VVelmoraEvent(factory->CreateEvent_GetSublocationsLoaded(items).get()), 1, sign);
  }
  void PostLoaded(IVelmoraContentLocation* location, bool done, IVelmoraObject* sign = nullptr) {
    VVelmoraMediaEventFactory factory(VelmoraCreate);
    VVelmoraEvent e = done ? VVelmoraEvent(factory->CreateEvent_LocationLoadedNC(location).get())
                           : VVelmoraEvent(factory->CreateEvent_LocationLoaded(location).get());
    Post(e, 0, sign);
  }

 private:
  void Note(std::string call) {
    std::lock_guard<std::mutex> g(m_lock);
    m_calls.push_back(std::move(call));
  }
  void Post(const VVelmoraEvent& e, int index, IVelmoraObject* sign) {
    VVelmoraEventReceiver callback;
    VVelmoraObject s;
    {
      std::lock_guard<std::mutex> g(m_lock);
      callback = m_callback;
      s = sign ? VVelmoraObject(sign) : m_signs[index];
    }
    if (callback && e) callback->SendEvent(e->ChangeSign(s));
  }

  std::mutex m_lock;
  std::vector<std::string> m_calls;
  VVelmoraObject m_signs[2];
  VVelmoraEventReceiver m_callback;
  VVelmoraContentLocationHelper m_helper;
};

class FakeSkin : public CImplements1<IVelmoraMobileSkin, CVIDTemplate<GID_IVelmoraMobileSkin>, CVelmoraObject> {
 public:
  std::map<std::u16string, VVelmoraDIB> images;

  int LoadSkin(IVelmoraXMLTag*, IUString*, IVelmoraMobileSkinColorBank*, IVelmoraMobileSkinBitmapBank*,
               IVelmoraMobilePlayerSettings*, VUString*, IVelmoraEventReceiver*, IFolderSourceStream*, fixpoint<8>,
               ISmartBank*, IVelmoraMobileGlyphServices*, ISmartBank*, ISmartBank*) override {
    return -1;
  }
  VVelmoraDIB GetImage(const char16_t* name) override {
    auto it = images.find(name ? std::u16string(name) : std::u16string());
    return it == images.end() ? VVelmoraDIB() : it->second;
  }
  VSmartBank GetStyleBank() override { return VSmartBank(nullptr); }
  int SetImage(const char16_t*, IVelmoraDIB*) override { return -1; }
  VVelmoraMobileStyle GetStyle(const char16_t*) override { return VVelmoraMobileStyle(); }
  VVelmoraObject GetBrowser() override { return VVelmoraObject(); }
  VVelmoraObject GetBrowserPages() override { return VVelmoraObject(); }
  VVelmoraObject GetStyle() override { return VVelmoraObject(); }
  VVelmoraMobileStyle GetContextMenuStyle() override { return VVelmoraMobileStyle(); }
  VVelmoraMobileStyle GetSortMenuStyle() override { return VVelmoraMobileStyle(); }
  VVelmoraMobileStyle GetTreeMenuStyle() override { return VVelmoraMobileStyle(); }
  VUString GetSkinName() override { return VUString(); }
  VUString GetSkinVersion() override { return VUString(); }
};

// A bitmap of one colour (0xAARRGGBB).
inline VVelmoraDIB SolidBitmap(int w, int h, uint32_t argb) {
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(w, h, 1, nullptr, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) dib->ScanLine(y)[x] = std::bit_cast<SRGBColor>(argb);
  return dib;
}
inline uint32_t Pixel(IVelmoraDIB* dib, int x, int y) { return std::bit_cast<uint32_t>(dib->ScanLine(y)[x]); }

// A guide of programmes (start, end in ms; titles).
struct Programme {
  int64_t start;
  int64_t end;
  const char* title;
};
inline VVelmoraMobileTVProgramDay Guide(const std::vector<Programme>& programmes) {
  VVelmoraMobileTVProgramDay day(VelmoraCreate);
  for (const Programme& p : programmes) day->AddItem(p.start, p.end, Text(p.title));
  day->Compress();
  return day;
}

// The date-and-time service with "now" fixed; local time as the process's zone says.
class FixedNowClock : public CSystemDateTime {
 public:
  static std::atomic<int64_t>& Now() {
    static std::atomic<int64_t> now{1780052400000};  // 2026-05-29 11:00 UTC
    return now;
  }
  int64_t GetSystemTimeMilliseconds(const SSystemDateTime* record) override {
    return record ? CSystemDateTime::GetSystemTimeMilliseconds(record) : Now().load();
  }
};

class ChannelsTest : public RegistryTest {
 protected:
  void BeforeStart(TestRegistry& rows) override {
    logger = VelmoraNew<FakeLogger>();
    rows.SetRow(GID_IAXLogger, {Fixed(logger->QueryInterfaceID(GID_IVelmoraObject))});
    clock = VelmoraNew<FixedNowClock>();
    rows.SetRow(GID_ISystemDateTime, {Fixed(clock->QueryInterfaceID(GID_ISystemDateTime))});
  }
  void SetUp() override {
    RegistryTest::SetUp();
    loader = VelmoraNew<FakeThumbLoader>();
    registry->SetRow(GID_IVelmoraMobileBrowserThumbLoader, {Fixed(loader->QueryInterfaceID(GID_IVelmoraObject))});
    queue = VelmoraNew<EventQueue>();
    model = NewModel(CVelmoraTV_Channels::kModeTV);
    root = NewLocation({.id = "root", .name = "Playlist", .type = 0});
    model->SetLocation(root);
    loader->ClearCalls();
  }
  void ReleaseAll() override {
    model.Release();
    root.Release();
    queue.Release();
    loader.Release();
    clock.Release();
    logger.Release();
  }
  Var<CVelmoraTV_Channels> NewModel(int mode) {
    Var<CVelmoraTV_Channels> m(VelmoraNew<CVelmoraTV_Channels>(mode));
    m->SetCallback(queue);
    return m;
  }
  // Hands every queued event to the model: the answers in order.
  std::vector<int> Deliver() {
    std::vector<int> answers;
    while (VVelmoraEvent e = queue->Take()) answers.push_back(model->SendEvent(e));
    return answers;
  }
  // Requests a list and delivers it: the model's answer.
  int ListArrives(const std::vector<IVelmoraContentLocation*>& locations) {
    model->AsyncUpdateList(false);
    loader->PostList(Entries(locations));
    std::vector<int> answers = Deliver();
    return answers.size() == 1 ? answers[0] : -100;
  }
  // The locations the items show, in order.
  std::vector<IVelmoraContentLocation*> Shown() {
    std::vector<IVelmoraContentLocation*> out;
    VSmartTArray<VVelmoraMobileBrowserItem> items = model->GetChannels(false);
    for (int i = 0; items && i < items->Count(); ++i) out.push_back(items->TGetIndexed(i)->GetLocation().get());
    return out;
  }

  Var<FakeLogger> logger;
  Var<FixedNowClock> clock;
  Var<FakeThumbLoader> loader;
  Var<EventQueue> queue;
  Var<CVelmoraTV_Channels> model;
  Var<FakeChannelLocation> root;
};

}  // namespace velmora::test
