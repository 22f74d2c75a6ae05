// Test kit of the playback page: a controller with its chain unbuilt that records what
// the page asks and answers the status the test sets (play state, position, duration,
// buffering, reception counters), an OSD host with a settable set of shown panels, a fake
// system information, the application with its outward calls recorded, and a fixture
// on a stepping clock with four channels (two network, one without an address, one
// local file).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/ChannelsKit.h"
#include "tests/Engine/Velmora2Mobile/VelmoraTV/TVTestKit.h"
#include "tests/support/FirstUrl.h"
#include "tests/support/PropertyKit.h"

namespace velmora::test {

// The controller with its chain left unbuilt: it records what the page asks of it.
class RecordingPlayer : public CVelmoraMobilePlay {
 public:
  int CloseNow() override { return ++closes, 0; }
  int OpenURLs(ISmartArray* urls, IVelmoraFileBookmark*, IVelmoraObject* s, IVelmoraUserStreamInfo*) override {
    opened.push_back(FirstUrl(urls));
    sign = s;
    return 0;
  }
  int SetCallback(IVelmoraEventReceiver* r) override { return receiver = r, 0; }
  int SetOSD(IVelmoraComplexOSDFilter* o) override { return osdSet += o ? 1 : -1, 0; }
  int SetVolume(int v) override { return volumes.push_back(v), 0; }
  int GetVolume() override { return volumes.empty() ? -1 : volumes.back(); }
  int UpdateRenderer() override { return ++rendererUpdates, 0; }
  int64_t GetTimeDuration() override { return duration; }
  int SetTimePosition(int64_t t, int mode) override { return seeks.push_back(t), seekModes.push_back(mode), 0; }
  int64_t GetTimePosition() override { return position; }
  int GetTimeSeekCapability() override { return seekCapability; }
  EPlayState GetPlayState() override { return playState; }
  int SetPlayState(EPlayState s) override { return playStates.push_back(s), 0; }
  int GetStreamingStatus(int* now, int* need) override {
    if (now) *now = buffered;
    if (need) *need = required;
    return statusResult;
  }
  int GetStreamingQuality(SMediaStreamingQuality* q) override {
    if (q) *q = quality;
    return qualityResult;
  }
  VUString MainStatistics(unsigned int flags) override {
    statisticsFlags.push_back(flags);
    return UStr(u"statistics");
  }

  int closes = 0;
  int osdSet = 0;
  int rendererUpdates = 0;
  int64_t duration = -2;
  int64_t position = 0;
  int seekCapability = 2;
  EPlayState playState = ePlayStateStopped;
  int buffered = 0, required = 0, statusResult = 1;
  SMediaStreamingQuality quality{};
  int qualityResult = -1;
  std::vector<unsigned> statisticsFlags;
  std::vector<int> seekModes;
  std::vector<EPlayState> playStates;
  std::vector<std::string> opened;
  std::vector<int> volumes;
  std::vector<int64_t> seeks;
  VVelmoraObject sign;
  VVelmoraEventReceiver receiver;
};

// The OSD host, noting what the page does with it.
class RecordingOSD : public CImplements1<IVelmoraMobileOSDFilter, CVIDTemplate<GID_IVelmoraMobileOSDFilter>, CVelmoraObject> {
 public:
  int UpdateProperty(IUString*, IVelmoraObject*) override { return 0; }
  int SetOSDStyle(IVelmoraMobileStyle*) override { return 0; }
  int Cleanup() override { return 0; }
  int SetVGADecider(IVelmoraMediaVGADecider*) override { return 0; }
  int SetPropertyBank(IVelmoraMobilePropertyBank* b) override {
    bank = b;
    return calls.push_back(b ? "bank" : "bank null"), 0;
  }
  int CleanupPanels() override { return 0; }
  int ShowPanel(const char16_t* n) override { return calls.push_back("show " + u8(n)), 0; }
  int HidePanel(const char16_t* n, bool) override { return calls.push_back("hide " + u8(n)), 0; }
  // 1 while no panel is on screen.
  int IsAnyPanelActive() override { return shown.empty() ? 1 : 0; }
  // 0 (on screen) for the names in `shown`.
  int IsPanelActive(const char16_t* n) override { return shown.count(u8(n)) ? 0 : 1; }
  int EnablePanel(const char16_t*, bool, bool) override { return 0; }
  int EnablePanels(bool e, bool) override { return calls.push_back(e ? "enable" : "disable"), 0; }
  int ShowPanels() override { return calls.push_back("show panels"), 1; }
  int HidePanels(bool) override { return calls.push_back("hide panels"), 0; }
  VVelmoraMobileOSDPanel FindPanel(const char16_t*) override { return VVelmoraMobileOSDPanel(); }
  std::vector<std::string> calls;
  std::set<std::string> shown;
  // Where the OSD's glyphs would set their properties.
  VVelmoraMobilePropertyBank bank;
};

class FakeSystemInfo : public CImplements1<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>, CVelmoraObject> {
 public:
  std::atomic<int> freq{2400};
  std::atomic<int> cpus{4};
  int GetCPUFreq() override { return freq; }
  int GetNumLogCPUs() override { return cpus; }
  int GetNativePlatformType() override { return 2; }
  int GetBatteryStatus(int* seconds, bool* onPower, int*) override {
    if (seconds) *seconds = batterySeconds;
    if (onPower) *onPower = battery >= 100;
    return battery;
  }
  std::atomic<int> battery{100};
  std::atomic<int> batterySeconds{-1};
  int DisableScreensaver(bool, bool) override { return ++screensaverCalls, 0; }
  std::atomic<int> screensaverCalls{0};
  uint32_t GetBaseColor() override { return 0; }
  int BaseColorChanged() override { return 0; }
  int GetKeyboardType() override { return 7; }
  int GetSystemID() override { return 6; }
  int GetSystemMajorVersion() override { return 6; }
  int GetSystemMinorVersion() override { return 1; }
  VUString GetSystemNameString() override { return UStr(u"Linux"); }
  VUString GetSystemVersionString() override { return UStr(u"test"); }
  VUString GetSystemUniqueString() override { return VUString(); }
  uint64_t GetMacAddress(int) override { return 0; }
  VUString GetDeviceModelString() override { return VUString(); }
  VUString GetSystemLanguage() override { return UStr(u"en_US"); }
  int GetNetworkStatus() override { return 1; }
  VUString GetSystemSerialNumber() override { return VUString(); }
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GetComputerGUID() override { return nullptr; }
};

// The application as the page sees it, with channel lookup and the calls that leave the
// page (delayed commands, boxes, states, title) recorded instead of acted on.
class PageTV : public CVelmoraTV {
 public:
  struct Delayed {
    unsigned id;
    VVelmoraObject param;
    int delay;
  };
  int SendDelayedEvent(IVelmoraEvent* e, int delay) override {
    auto onId = VVelmoraMediaEvent_OnID::Query(VelmoraToObject(e));
    if (onId) delayed.push_back({onId->GetID(), onId->GetParam(), delay});
    return 0;
  }
  int ShowMessageBox(IUString* title, IUString* text, ESysMessageBoxButtons, ESysMessageBoxIcon) override {
    boxes.push_back(Str(title) + "|" + Str(text));
    return 0;
  }
  int ReturnState() override {
    returnsWhileReopening += ReopenPending();
    return ++returns, 0;
  }
  int CompressMemoryUsage(bool) override { return ++trims, 0; }
  int SetState(EVelmoraTVState state, bool, bool) override { return states.push_back(state), 0; }
  int SetName(IUString* name) override { return names.push_back(name ? Str(name) : "(null)"), 0; }
  int UpdateCursor() override { return ++cursorUpdates, 0; }
  bool CheckListeners(IUString* name) override { return listened.count(Str(name)) > 0; }
  // Recorded, not played: the page's own opening is tested through its PlayClick.
  int PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick*, CVelmoraTV_Channels*,
                EContentLocationField) override {
    VUString id = location ? location->GetLocationID() : VUString();
    return played.push_back(id ? Str(id) : "(none)"), playClickResult;
  }
  int OnID2(unsigned int id, IVelmoraObject*, PVelmoraObject) override { return ids2.push_back(id), 0; }

  std::vector<Delayed> delayed;
  std::vector<std::string> boxes;
  std::vector<int> states;
  std::vector<std::string> names;
  std::vector<unsigned> ids2;
  std::set<std::string> listened;
  std::vector<std::string> played;
  int playClickResult = 0;
  int returns = 0;
  int returnsWhileReopening = 0;  // ReturnState while a reopen at once was pending
  int trims = 0;
  int cursorUpdates = 0;
};

class PlaybackPageTest : public ChannelsTest {
 protected:
  // The services keep the system information they find at start.
  void BeforeStart(TestRegistry& rows) override {
    ChannelsTest::BeforeStart(rows);
    system = VelmoraNew<FakeSystemInfo>();
    rows.SetRow(GID_IVelmoraSystemInfo, {Fixed(system->QueryInterfaceID(GID_IVelmoraObject))});
  }
  static constexpr int64_t kStart = 5000000000;  // 500 s on the page's clock
  static int64_t& Now() {
    static int64_t now = kStart;
    return now;
  }
  static int64_t ReadNow() { return Now(); }
  void SetUp() override {
    Now() = kStart;
    SetGlobalTimeSourceForTests(&ReadNow);
    ChannelsTest::SetUp();
    device = VelmoraNew<FakeDevice>();
    registry->SetRow(GID_IVelmoraMobileTVDeviceClass, {Fixed(device->QueryInterfaceID(GID_IVelmoraObject))});
    // The controller stops building its chain at the first module it misses.
    registry->SetRow(GID_IVelmoraDirectScreenAccessState, {});
    registry->SetRow(GID_IVelmoraMobilePlay, {[this]() -> VarBaseShort {
                       Var<RecordingPlayer> p(VelmoraNew<RecordingPlayer>());
                       players.push_back(p);
                       return VarBaseShort(p->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    registry->SetRow(GID_IVelmoraMobileOSDFilter, {[this]() -> VarBaseShort {
                       Var<RecordingOSD> o(VelmoraNew<RecordingOSD>());
                       osds.push_back(o);
                       return VarBaseShort(o->QueryInterfaceID(GID_IVelmoraObject));
                     }});
    tv = VelmoraNew<PageTV>();
    dispatcher = VelmoraNew<EventQueue>();
    page = VelmoraNew<CVelmoraTV_Playback>();
    page->SetChannels(model);
    page->SetEventDispatcher(dispatcher);
    page->SetCommon(tv);
    one = NewLocation({.id = "ch1", .name = "One", .url = "http://127.0.0.1:8080/live/one.m3u8?token=a%20b"});
    two = NewLocation({.id = "ch2", .name = "Two", .url = "xttp://127.0.0.1:9000/two"});
    bare = NewLocation({.id = "ch3", .name = "No address"});
    local = NewLocation({.id = "ch4", .name = "Local", .url = "file:///etc/passwd"});
    ASSERT_EQ(ListArrives({one, two, bare, local}), 0);
  }
  void ReleaseAll() override {
    if (page) {
      page->Destroy();
      page->SetCommon(nullptr);
      page->SetChannels(nullptr);
    }
    page.Release();
    players.clear();
    osds.clear();
    if (tv) tv->SetCallback(nullptr);
    tv.Release();
    dispatcher.Release();
    one.Release();
    two.Release();
    bare.Release();
    local.Release();
    system.Release();
    device.Release();
    ChannelsTest::ReleaseAll();
  }
  void TearDown() override {
    ChannelsTest::TearDown();
    SetGlobalTimeSourceForTests(nullptr);
  }
  void Set(const char16_t* name, IVelmoraObject* v) { tv->GetBank()->SetProperty(nullptr, UStr(name), v); }
  std::string Property(const char16_t* name) { return ValueText(tv->GetBank()->GetProperty(nullptr, UStr(name))); }
  static VVelmoraObject Int(int v) {
    VVelmoraInt i(VelmoraCreate);
    i->SetValue(v);
    return VVelmoraObject(i.Object());
  }
  void Play(const char* id) {
    Set(u"playbackID", Text(id).Object());
    if (!activated) {
      page->Activate();
      activated = true;
    } else {
      page->PlayClick(id == std::string("ch1") ? one.get() : two.get());
    }
  }
  RecordingPlayer* Player() { return players.empty() ? nullptr : players.back().get(); }
  // A controller event of the kind carrying the sign.
  VVelmoraEvent Event(unsigned kind, IVelmoraObject* sign, int result = 0) {
    VVelmoraMediaEventFactory f(VelmoraCreate);
    VVelmoraEvent e;
    switch (kind) {
      case GID_IVelmoraMediaEvent_FileOpened: e = VVelmoraEvent(f->CreateEvent_FileOpened().get()); break;
      case GID_IVelmoraMediaEvent_CantOpenFile: e = VVelmoraEvent(f->CreateEvent_CantOpenFile(result).get()); break;
      case GID_IVelmoraMediaEvent_ConnectionClosed: e = VVelmoraEvent(f->CreateEvent_ConnectionClosed().get()); break;
      case GID_IVelmoraMediaEvent_PlaybackFinished: e = VVelmoraEvent(f->CreateEvent_PlaybackFinished().get()); break;
      default: break;
    }
    return e->ChangeSign(sign);
  }
  std::vector<unsigned> DelayedIds() {
    std::vector<unsigned> ids;
    for (auto& d : tv->delayed) ids.push_back(d.id);
    return ids;
  }

  Var<FakeSystemInfo> system;
  Var<FakeDevice> device;
  Var<PageTV> tv;
  Var<EventQueue> dispatcher;
  Var<CVelmoraTV_Playback> page;
  Var<FakeChannelLocation> one, two, bare, local;
  std::vector<Var<RecordingPlayer>> players;
  std::vector<Var<RecordingOSD>> osds;
  bool activated = false;
};

}  // namespace velmora::test
