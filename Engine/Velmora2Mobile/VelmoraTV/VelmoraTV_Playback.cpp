/*
 * Plays one channel at a time with an on-screen display over it, and recovers when the channel
 * fails or is lost. Activate builds the player and the display filter on first use, then OpenFile
 * closes what played, signs the new opening and hands its URL to the player. The answers arrive in
 * SendEvent, which passes success to OnFileOpened and failure to OnOpenFailed, where the channel
 * is retried or given up. Numbered signs tie events and delayed commands to their opening, so late
 * ones can be told apart. Deactivate closes the player but keeps it for the next visit; Destroy
 * takes the links apart.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"

#include <string>
#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/SoundDeviceStatus.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;
typedef Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> VTimeSeek;

// What a failed opening shows and whether it is tried again.
struct SOpenError {
  const char* message;  // null: no message
  bool box;             // a message box, and no retry
  int delay;            // retry delay in ms
  // What the box says once the retries are given up: the message without its promise to
  // try again (null: the message as it is, or "OpenErr_CannotConnect" without one).
  const char* lastMessage = nullptr;
};

// Maps a result code to its treatment in OnOpenFailed. Code -65 asks for a box and no retry; -67
// is retried after kRetryDelayMs, and its text is shown only once the retries run out, in the
// _GivenUp form. An unlisted code is retried too but brings no text of its own.
SOpenError OpenErrorFor(int result) {
  constexpr int kDelay = CVelmoraTV_Playback::kRetryDelayMs;
  switch (result) {
    case -67: return {"OpenErr_MaxConnection", false, kDelay, "OpenErr_MaxConnection_GivenUp"};
    case -66: return {"OpenErr_BufferNotFilled", false, kDelay, "OpenErr_BufferNotFilled_GivenUp"};
    case -65: return {"OpenErr_NotAuth", true, 0};
    case -64: return {"OpenErr_DocNotFound", false, kDelay, "OpenErr_DocNotFound_GivenUp"};
    case -63: return {"OpenErr_Client", true, 0};
    case -62: return {"OpenErr_Server", true, 0};
    // The server sends the file only from its start and the player needs another place:
    // trying again changes nothing.
    case -60: return {"OpenErr_NoRanges", true, 0};
    // Neither code has a given-up text, so the same message serves in the final box.
    case -61:
    case -23: return {"OpenErr_CannotConnect", false, kDelay};
    // The server was reached: it stopped sending, sent no answer or sent too little.
    case -68: return {"OpenErr_Stalled", false, kDelay, "OpenErr_Stalled_GivenUp"};
    case -69: return {"OpenErr_NoAnswer", false, kDelay, "OpenErr_NoAnswer_GivenUp"};
    case -70: return {"OpenErr_ShortBody", false, kDelay, "OpenErr_ShortBody_GivenUp"};
    default: return {nullptr, false, kDelay};
  }
}

// Folds only the letters A to Z, so "HTTP" equals "http" whatever the locale; other characters
// must match exactly.
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = char16_t(x - u'A' + u'a');
    if (y >= u'A' && y <= u'Z') y = char16_t(y - u'A' + u'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

CVelmoraTV_Playback::CVelmoraTV_Playback() : m_pSystemInfo(VelmoraCreate) {
  // CreateSign increments before it hands a value out, so the first sign issued for an index is
  // kFirstSign + 1.
  for (uint32_t& s : m_aSigns) s = kFirstSign;
}

CVelmoraTV_Playback::~CVelmoraTV_Playback() = default;

const char16_t* CVelmoraTV_Playback::GetPageName() { return velmora::tv::kPagePlayback; }

// Issues the next sign of an index and thereby outdates the one before: after two calls from n,
// CheckSign accepts n + 2 and refuses n + 1. Callers that only want to outdate a sign ignore the
// result. An index out of range gives null and changes nothing.
VVelmoraObject CVelmoraTV_Playback::CreateSign(int index) {
  if (index < 0 || index >= kSigns) return VVelmoraObject();
  // Advanced before the object is made, so the older sign is outdated even when the creation
  // fails.
  const uint32_t value = ++m_aSigns[index];
  VVelmoraInt sign(VelmoraCreate);
  if (!sign) return VVelmoraObject();
  sign->SetValue(static_cast<int>(value));
  return VVelmoraObject(sign.Object());
}

// The value is cast back to unsigned, which undoes the cast in CreateSign, so counters beyond the
// range of int still compare equal. A null sign or one that is no integer object is refused.
bool CVelmoraTV_Playback::CheckSign(IVelmoraObject* sign, int index) const {
  if (!sign || index < 0 || index >= kSigns) return false;
  VVelmoraInt i = VVelmoraInt::Query(sign);
  return i && static_cast<uint32_t>(i->GetValue()) == m_aSigns[index];
}

int CVelmoraTV_Playback::Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle*) {
  m_pVideoOSDStyle = skin ? skin->GetStyle(u"video-osd") : VVelmoraMobileStyle();
  return 0;
}

int CVelmoraTV_Playback::SetEventDispatcher(IVelmoraEventReceiver* dispatcher) {
  m_pDispatcher = dispatcher;
  return 0;
}

int CVelmoraTV_Playback::SetPreviewManager(IVelmoraMobilePreviewManager* manager) {
  m_pPreviewManager = manager;
  return 0;
}

VUString CVelmoraTV_Playback::GetStatistics() {
  return m_pMobilePlay ? m_pMobilePlay->DebugStatistics() : VUString();
}

// Null until Activate has built the filter, and again after Destroy.
IVelmoraMediaInteractivity* CVelmoraTV_Playback::GetInteractivity() {
  if (!m_pOSDFilter) return nullptr;
  // The filter keeps the facet alive as long as the page holds the filter.
  return static_cast<IVelmoraMediaInteractivity*>(
      VelmoraToObject(m_pOSDFilter.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity));
}


IVelmoraMediaInteractivity* CVelmoraTV_Playback::GetInteractivity2() {
  if (!m_pTranslator) return nullptr;
  // Looked up on first use and then kept until Destroy; a failed search is repeated at the next
  // call.
  if (!m_pFocus2)
    if (VVelmoraMobileStyle root = VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get())))
      m_pFocus2 = root->FindGlyph(UStr(u"main-focus-playback"), true);
  // The skin tree keeps the control; the page holds it as well.
  return m_pFocus2 ? static_cast<IVelmoraMediaInteractivity*>(
                         VelmoraToObject(m_pFocus2.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity))
                   : nullptr;
}

// A null value is passed on as a null object, not as an empty string.
void CVelmoraTV_Playback::SetText(const char16_t* name, const char16_t* value) {
  if (m_pCommon) m_pCommon->SetPropertyEx(nullptr, name, value ? UStr(value).Object() : nullptr, true);
}

void CVelmoraTV_Playback::SetText(const char16_t* name, IUString* value) {
  if (m_pCommon) m_pCommon->SetPropertyEx(nullptr, name, VelmoraToObject(value), true);
}

// The command cannot be withdrawn through this method once sent. Callers therefore pass a sign as
// its value and advance that sign when the command no longer applies.
void CVelmoraTV_Playback::PostCommand(unsigned id, IVelmoraObject* value, int delay) {
  if (!m_pCommon) return;
  VVelmoraMediaEventFactory factory(VelmoraCreate);
  if (!factory) return;
  if (VVelmoraMediaEvent_OnID e = factory->CreateEvent_OnID(id, value))
    m_pCommon->SendDelayedEvent(e, delay);
}

void CVelmoraTV_Playback::UpdateFastOpening(int state) {
  SetText(u"opening.state", state == 1 ? u"slow" : state == 2 ? u"play" : u"fast");
}

// Resets the state of the visit, builds the player and display if they do not exist yet, and only
// then opens the channel, since OpenFile can do no more than look the channel up while there is no
// player.
int CVelmoraTV_Playback::Activate() {
  // A lost channel opened again at once: the repeat has just reloaded the list, and the
  // page passed on the way trimmed the memory.
  const bool reopening = m_pCommon && m_pCommon->ReopenPending();
  m_bHardwareAcceleration = DetectHardwareAcceleration();
  ShowCursor();
  if (m_pCommon) {
    if (!reopening) m_pCommon->CompressMemoryUsage(true);
    m_pCommon->EnableItem(u"button_help.disabled", false);
  }
  if (m_pChannels) m_pChannels->SetPreloaderPriority(true);
  if (m_pPreviewManager) {
    // Made anew at each activation; Deactivate removes it from the manager.
    m_pPreviewItem = m_pPreviewManager->CreatePreviewItem();
    m_pPreviewManager->SetUpdateInterval(0);
  }
  if (m_pCommon) m_pCommon->SetBackground(eVelmoraBackgroundNone);

  m_iPIPTime = INT64_MIN;
  m_bItemUpdatePending = false;
  m_bListUpdatePending = false;
  // Handed to CheckForUpdates at the next ping and read back after it. A repeat starts with false
  // because its list is fresh.
  m_bListNotYetUpdated = !reopening;
  // Lets the first list that arrives fill the logo strip even when the channel model's answer to
  // the event is not 0.
  m_bLogosNotYetFilled = true;
  m_pResizer.Release();
  Manage100();

  if (m_pVideoOSDStyle) m_pVideoOSDStyle->HideGlyph(m_pVideoOSDStyle->GetCallback(), false, true);

  // Deactivate only closes the player, so this block runs at the first activation and again only
  // after Destroy. The dispatcher must be set before that, because the player and the display
  // receive it here and SetEventDispatcher does not pass on a later one.
  if (!m_pPlayer) {
    if (m_pTranslator) {
      VVelmoraMobileStyle root = VVelmoraMobileStyle::Query(VelmoraToObject(m_pTranslator.get()));
      VVelmoraMobileGlyph window = root ? root->FindGlyph(UStr(u"main-video-window"), true) : VVelmoraMobileGlyph();
      m_pMainVideoWindow = window ? VVelmoraMobileSkinTranslator::Query(VelmoraToObject(window.get()))
                                  : VVelmoraMobileSkinTranslator();
    }
    CreateFilters();
    // A restreaming controller when one is registered (none is in this build); else the
    // ordinary controller serves as both the player and the mobile play controller.
    if (g_pGlobal && g_pGlobal->GetNModules(GID_IRestreamerMobilePlay) > 0)
      m_pPlayer = VVelmoraMobilePlay::Query(g_pGlobal->GetModuleID(GID_IRestreamerMobilePlay, 0).get());
    if (!m_pPlayer) {
      m_pPlayer = VVelmoraMobilePlay(VelmoraCreate);
      // Set only on this path; with a restreaming controller it stays null, which is why its users
      // test it.
      m_pMobilePlay = m_pPlayer;
    }
    if (m_pPlayer) {
      m_pPlayer->SetCallback(m_pDispatcher);
      m_pTimeSeek = VTimeSeek::Query(VelmoraToObject(m_pPlayer.get()));
      // The video window gets the player's interactivity facet as its delegate; Destroy clears it
      // before the player is released.
      if (m_pMainVideoWindow)
        m_pMainVideoWindow->SetDelegate(static_cast<IVelmoraMediaInteractivity*>(
            VelmoraToObject(m_pPlayer.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity)));
    }
    m_pOSDFilter = VVelmoraMobileOSDFilter(VelmoraCreate);
    if (m_pOSDFilter) {
      m_pOSDFilter->SetOSDStyle(m_pVideoOSDStyle);
      m_pOSDFilter->SetVGADecider(nullptr);
      m_pComplexOSD = VVelmoraComplexOSDFilter::Query(VelmoraToObject(m_pOSDFilter.get()));
      if (m_pComplexOSD) m_pComplexOSD->SetEventCallback(m_pDispatcher);
      // The application's bank, which routes what the OSD's glyphs set through the page
      // first (its sliders, buttons and panels' notices); the bare store would only keep
      // them.
      if (m_pCommon) m_pOSDFilter->SetPropertyBank(static_cast<IVelmoraMobileGlyphCallback*>(m_pCommon.get()));
      if (m_pPlayer) m_pPlayer->SetOSD(m_pComplexOSD);
      m_pOSDFilter->EnablePanels(true, true);
    }
    Manage100();
    if (m_pPlayer && m_pCommon) {
      // Only the exact text "volume-mute-on" silences the new player; a missing or different state
      // leaves the stored volume in force.
      VUString mute = m_pCommon->GetString(u"volume-mute.state");
      const bool muted = mute && UView(mute) == u"volume-mute-on";
      m_pPlayer->SetVolume(muted ? 0 : m_pCommon->GetValue(u"volume.position", 0));
    }
  }

  if (m_pCommon) {
    m_pCommon->NotifyPlayback(true);
    m_pCommon->ResetGeneration(m_pChannels);
  }
  UpdatePosition();
  UpdateRenderer();
  OpenFile();
  StartPreload(true);
  ShowCursor();
  ManageLoading();
  return 0;
}

// Ends the visit without destroying the player or the display filter. The signs are advanced
// before CloseNow, so an event the close gives rise to carries an outdated sign and is not taken
// for a failed opening.
int CVelmoraTV_Playback::Deactivate() {
  KeepPlayedChannel();
  for (int i = 0; i < kSigns; ++i) CreateSign(i);
  CreateSign(1);
  UpdateFastOpening(0);
  if (m_pPlayer) m_pPlayer->CloseNow();
  if (m_pChannels) m_pChannels->AsyncStop();
  if (m_pPreviewItem) {
    // Stopped before it is taken from the manager, then released, so that no preview item of this
    // visit is left behind.
    m_pPreviewItem->Stop();
    if (m_pPreviewManager) m_pPreviewManager->RemovePreviewItem(m_pPreviewItem);
    m_pPreviewItem.Release();
  }
  if (m_pCommon) {
    m_pCommon->UpdateThumbnailInt(nullptr, m_pChannels);
    m_pCommon->NotifyPlayback(false);
  }
  if (m_pVideoOSDStyle) m_pVideoOSDStyle->HideGlyph(m_pVideoOSDStyle->GetCallback(), true, true);
  if (m_pComplexOSD) m_pComplexOSD->Init(nullptr);
  m_pUserTasks.Release();
  ReleaseLogoStrip();
  m_bOpening = false;
  return 0;
}

void CVelmoraTV_Playback::KeepPlayedChannel() {
  // The browsing pages come back with their cursor on the channel that played (changed
  // here, or lost with its service), not on the one browsed before. Only within the list
  // they browsed: a film played from a catalog leaves them on the catalog's entry.
  if (!m_pCommon || !m_pChannels) return;
  VUString id = m_pCommon->GetString(velmora::tv::kPlaybackID);
  VUString browsed = m_pCommon->GetString(velmora::tv::kBrowsedLocationID);
  VSmartTArray<VVelmoraMobileBrowserItem> list = m_pChannels->GetChannels(false);
  // The played channel must be in the list. The next test lets an empty browsed id pass but stops
  // when the browsed entry is not in the list. With a browsed and b played, both listed, the
  // cursor moves to b; if a is not listed, it stays on a.
  if (!id || !list || m_pCommon->FindBrowserItem(list, id) < 0) return;
  if (browsed && m_pCommon->FindBrowserItem(list, browsed) < 0) return;
  m_pCommon->SetPropertyEx(nullptr, velmora::tv::kBrowsedLocationID, id.Object(), true);
}

// Deactivate comes first because it still needs the player, the display and the application.
// Afterwards each link is cleared on the object that holds it before the page drops its own
// reference, so neither the filter, the window nor the player is left pointing at something
// released.
void CVelmoraTV_Playback::Destroy() {
  Deactivate();
  DetachStripCallback();
  if (m_pOSDFilter) {
    m_pOSDFilter->SetPropertyBank(nullptr);
    m_pOSDFilter->SetVGADecider(nullptr);
    if (m_pComplexOSD) m_pComplexOSD->SetEventCallback(nullptr);
    m_pOSDFilter->SetOSDStyle(nullptr);
    m_pComplexOSD.Release();
    m_pOSDFilter.Release();
  }
  m_pFocus2.Release();
  if (m_pMainVideoWindow) {
    m_pMainVideoWindow->SetDelegate(nullptr);
    m_pMainVideoWindow.Release();
  }
  if (m_pPlayer) {
    m_pPlayer->SetOSD(nullptr);
    m_pPlayer->SetCallback(nullptr);
    // The time-seek facet comes from the player, and m_pMobilePlay may be the same object; both
    // must go as well, or they would keep the player alive.
    m_pTimeSeek.Release();
    m_pMobilePlay.Release();
    m_pPlayer.Release();
  }
  m_pDispatcher.Release();
}

// Stores the id before opening, because OpenFile takes no location and reads "playbackID" instead.
int CVelmoraTV_Playback::PlayClick(IVelmoraContentLocation* location) {
  if (!location || !m_pCommon) return 0;
  SetText(u"playbackID", location->GetLocationID());
  // A start position left from an earlier request would otherwise be applied to this channel.
  if (IVelmoraMobilePropertyManager* bank = m_pCommon->GetBank()) bank->SetProperty(nullptr, UStr(u"startSeek"), nullptr);
  OpenFile();
  return 0;
}

// Accepts an address only if it has "://", a listed scheme in either case, and no "::" before or
// after that mark. "HTTP" passes as a scheme and "file" does not; an "http" address with "::" in
// its path, or with an IPv6 literal shortened by "::", is refused.
bool CVelmoraTV_Playback::IsNetworkURL(std::u16string_view url) {
  const size_t colon = url.find(u"://");
  // Without any "::" the search gives npos, which is not below colon, so such an address goes on
  // to the scheme test.
  if (colon == std::u16string_view::npos || url.find(u"::") < colon) return false;
  const std::u16string_view scheme = url.substr(0, colon);
  for (std::u16string_view ok : {u"http", u"https", u"rtsp", u"xttp", u"xttpt", u"xttpo", u"xttpu"})
    if (EqualsNoCase(scheme, ok)) return url.find(u"::", colon + 3) == std::u16string_view::npos;
  return false;
}

// Adds the brand, platform and comment parameters to the address. If the URL module is missing, or
// parsing or writing fails, the address comes back as it was, so the opening goes on without them.
VUString CVelmoraTV_Playback::DecorateURL(IUString* url) {
  if (!url || !g_pGlobal) return VUString(url);
  VInetURL inet = VInetURL::Query(g_pGlobal->GetModuleByName<VVelmoraURL>("InetURL").Object());
  if (!inet || inet->LoadFromString(url) < 0) return VUString(url);
  std::u16string comment;
  if (VSystemInfoUtils utils(VelmoraCreate); utils) {
    if (VUString s = utils->PrintSystemInfo(false)) comment += UView(s);
    if (VUString s = utils->PrintAppInfo(false)) comment += UView(s);
  }
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  const std::u16string platform = [&] {
    // 5 stands in when the device object cannot be made. The narrow text holds only digits or a
    // sign, so widening it character by character is exact.
    const std::string n = std::to_string(device ? device->GetPlatformClass() : 5);
    return std::u16string(n.begin(), n.end());
  }();
  inet->SetParameter(UStr(u"brand"), UStr(u"Velmora"));
  inet->SetParameter(UStr(u"platformid"), UStr(platform.c_str()));
  inet->SetParameter(UStr(u"comment"), UStr(comment.c_str()));
  VUString out = inet->SaveToString();
  return out ? out : VUString(url);
}

// Closes the current channel and opens the one named by "playbackID". The result arrives later as
// a signed event in SendEvent. With reopen set, the failure counters are left alone; a plain call
// clears them only when the channel differs from the one they count for.
void CVelmoraTV_Playback::OpenFile(bool reopen) {
  if (!m_pCommon) return;
  m_bLivePlaying = false;
  if (!reopen) {
    VUString channel = m_pCommon->GetString(velmora::tv::kPlaybackID);
    const std::u16string_view id = channel ? UView(channel) : std::u16string_view();
    // A retry that comes back through Activate makes a plain call with the same id. It must keep
    // its counts, or the limit on retries would never be reached.
    if (id != m_sReopensChannel) {
      m_sReopensChannel = id;
      m_iReopens = 0;
      m_iRetries = 0;
    }
  }
  IVelmoraMobilePropertyManager* bank = m_pCommon->GetBank();

  // 1. The caller's start position becomes this opening's.
  if (bank) {
    // Moved to "startSeek2", which OnFileOpened reads once the player is ready, and cleared here
    // so that the next opening does not inherit it.
    VVelmoraObject start = bank->GetProperty(nullptr, UStr(u"startSeek"));
    bank->SetProperty(nullptr, UStr(u"startSeek2"), start);
    bank->SetProperty(nullptr, UStr(u"startSeek"), nullptr);
  }
  m_pCommon->CreateSign(false, 1);
  if (m_pPreviewItem) m_pPreviewItem->Stop();
  m_bNotYetPlayed = true;
  if (m_pPlayer) m_pPlayer->CloseNow();
  // Not above 0, so ReopenRequest adds no position from the channel played before.
  m_iLastPosition = INT64_MIN;

  // Coverage display back to its idle state.
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  SetText(u"coverage.disabled", u"true");
  SetText(u"vformat.text", device ? device->GetVideoSlogan(device->GetDeviceClass(nullptr)).get() : nullptr);
  m_pCommon->SetValue(u"coverage.duration", 100, true);
  m_pCommon->SetValue(u"coverage.position", 70, true);
  SetText(u"coverage-show.state", u"coverage-show-on");

  VUString id = m_pCommon->GetString(velmora::tv::kPlaybackID);
  VSmartTArray<VVelmoraMobileBrowserItem> list =
      m_pChannels ? m_pChannels->GetChannels(true) : VSmartTArray<VVelmoraMobileBrowserItem>();
  // A channel that is not in the list gives a negative index, and the player then stays closed.
  const int k = list ? m_pCommon->FindBrowserItem(list, id) : -1;
  if (k >= 0) {
    // The strip marks the channel that plays from now, not the one it was filled with.
    DescribeChannel(id.get());
    VVelmoraMobileBrowserItem item = list->TGetIndexed(k);
    VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
    if (location && m_pChannels) {
      // The channel model is given just this one location to keep complete, so the playing channel
      // comes first; StartPreload runs again later.
      VSmartArray one(VelmoraCreate);
      one->Add(VelmoraToObject(location.get()));
      m_pChannels->SetList(one);
    }
    m_bShowBuffering = false;
    m_bOpening = true;
    VUString url = location ? location->GetFullURL() : VUString();
    if (url) {
      VUString decorated = DecorateURL(url);
      VSmartArray urls(VelmoraCreate);
      // Made before the player is called, so events of an earlier opening no longer pass CheckSign
      // for index 0. Advancing index 2 as well outdates a buffering command still waiting from the
      // last channel.
      VVelmoraObject sign = CreateSign(0);
      CreateSign(2);
      UpdateFastOpening(0);
      SetText(u"opening-text.text", BaseTranslateDefEng("Opening").get());
      // Carries sign 1, which success, failure and deactivation all advance, so the slow-opening
      // notice counts only while this opening is undecided.
      PostCommand(kCommandSlowOpening, CreateSign(1), kSlowOpeningDelayMs);
      // Tests the decorated address, the one that would actually be handed to the player.
      if (IsNetworkURL(UView(decorated))) {
        urls->Add(decorated.Object());
        if (VAXLogger log(VelmoraCreate); log && !log->IsDisabled())
          log->AddLogString(UStr((u"Playback: Opening channel " + std::u16string(id ? UView(id) : u"")).c_str()));
        if (m_pPlayer) m_pPlayer->OpenURLs(urls, nullptr, sign, nullptr);
      } else if (m_pDispatcher) {
        // Refused without touching the file system: reported as the controller would.
        if (VAXLogger log(VelmoraCreate); log && !log->IsDisabled())
          log->AddLogString(UStr(u"Playback: the channel's address is no network address; not opened"));
        // The event gets the sign made above, so SendEvent accepts it and OnOpenFailed treats the
        // refusal like a failure of the player.
        VVelmoraMediaEventFactory factory(VelmoraCreate);
        if (factory)
          if (VVelmoraMediaEvent_CantOpenFile e = factory->CreateEvent_CantOpenFile(kResultNotNetworkURL))
            if (VVelmoraEvent signed_ = e->ChangeSign(sign)) m_pDispatcher->SendEvent(signed_);
      }
    } else {
      // Without a URL there is nothing to wait for, so the application goes to the main page at
      // once.
      m_pCommon->SetState(eVelmoraTVStateMain, true, true);
    }
  }
  if (bank) {
    if (VVelmoraMobileGlyphCallback repaint = VVelmoraMobileGlyphCallback::Query(VelmoraToObject(m_pCommon.get())))
      repaint->Invalidate(nullptr, nullptr);
  }
}

// Recognises events by the interfaces they answer. Player results count only with the current sign
// 0, and list and location results only with the channel model's own signs; one that fails its
// check falls through to the channel model at the end, whose answer is returned.
int CVelmoraTV_Playback::SendEvent(IVelmoraEvent* e) {
  if (!e) return 1;
  auto is = [e](unsigned id) { return e->QueryInterfaceID(id) != nullptr; };
  VVelmoraObject sign = e->GetSign();
  if (is(GID_IVelmoraMediaEvent_UpdateRenderer)) {
    if (m_pMobilePlay) m_pMobilePlay->UpdateRenderer();
    return 0;
  }
  if (is(GID_IVelmoraMediaEvent_UpdateSeekBar)) {
    OnRefreshTick();
    return 0;
  }
  if (is(GID_IVelmoraMediaEvent_FileOpened) && CheckSign(sign, 0)) {
    OnFileOpened();
    return 0;
  }
  if ((is(GID_IVelmoraMediaEvent_ConnectionClosed) || is(GID_IVelmoraMediaEvent_CantOpenFile) ||
       is(GID_IVelmoraMediaEvent_PlaybackFinished)) &&
      CheckSign(sign, 0)) {
    // A closed connection, a refused opening and a finished playback share one handler, which
    // tells them apart by the event's interface.
    OnOpenFailed(e);
    return 0;
  }
  if (is(GID_IVelmoraMediaEvent_GetSublocationsLoaded) && m_pChannels && m_pChannels->CheckSign(sign, 1)) {
    // The channel list was reloaded.
    m_bListUpdatePending = false;
    // The model takes the event before the strip is filled, because the strip's channels come from
    // it. The strip is filled when the application accepts the list and either the model answers 0
    // or no list has filled it during this visit.
    const int r = m_pChannels->SendEvent(e);
    if (m_pCommon && m_pCommon->OnPlaylistLoaded() == 0 && (r == 0 || m_bLogosNotYetFilled)) {
      m_bLogosNotYetFilled = false;
      LoadBrowser();
    }
    StartPreload(true);
    return 0;
  }
  if ((is(GID_IVelmoraMediaEvent_LocationLoaded) || is(GID_IVelmoraMediaEvent_LocationLoadedNC)) && m_pChannels &&
      m_pChannels->CheckSign(sign, 0)) {
    OnLocationLoaded(e);
    return 0;
  }
  if (is(GID_IVelmoraMediaEvent_Ping)) {
    // A copy goes in and its value is stored afterwards, so the call can clear or keep the request
    // for a full update.
    bool full = m_bListNotYetUpdated;
    if (m_pChannels && m_pChannels->CheckForUpdates(full)) StartPreload(false);
    m_bListNotYetUpdated = full;
    if (m_pCommon && !m_bFullscreen) m_pCommon->ReDrawAll();
    CheckCursor();
    ManageLoading();
    return 0;
  }
  if (is(GID_IVelmoraMediaEvent_Buffered) && CheckSign(sign, 0)) {
    VVelmoraMediaEvent_Buffered buffered = VVelmoraMediaEvent_Buffered::Query(VelmoraToObject(e));
    // A buffered event with a true parameter is ignored until m_bShowBuffering is set. Once taken,
    // it advances sign 2, which outdates the delayed buffering command. The event is not consumed
    // and still reaches the channel model.
    if (buffered && (!buffered->GetParam() || m_bShowBuffering)) {
      ShowBuffering(100);
      CreateSign(2);
    }
  }
  return m_pChannels ? m_pChannels->SendEvent(e) : 1;
}

// SendEvent has already checked m_pChannels, which is used here without a test. The model handles
// the event first, then the strip and the display are refreshed, and the preload moves on even
// when the event yields no location.
void CVelmoraTV_Playback::OnLocationLoaded(IVelmoraEvent* e) {
  m_bItemUpdatePending = false;
  m_pChannels->SendEvent(e);
  VVelmoraMediaEvent_LocationLoaded loaded = VVelmoraMediaEvent_LocationLoaded::Query(VelmoraToObject(e));
  VVelmoraContentLocation location = loaded ? loaded->GetParam() : VVelmoraContentLocation();
  if (location && m_pLogoStrip) {
    VSmartTArray<VVelmoraMobileBrowserItem> items = m_pLogoStrip->GetState();
    for (int i = 0; items && i < items->Count(); ++i) {
      VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
      // Matched by object, not by id: a strip filled with other objects for the same channels
      // finds nothing here.
      if (!item || item->GetLocation().get() != location.get()) continue;
      if (location->TranslateGeneration(location->GetGeneration()) <= eGenerationProgram) m_pLogoStrip->UpdateItem(i, true);
      break;
    }
  }
  if (location && m_pCommon) {
    VUString shown = m_pCommon->GetString(velmora::tv::kShownLocationID);
    VUString id = location->GetLocationID();
    // The display may describe another channel than the one playing, so its texts are renewed only
    // when the loaded location is the one described.
    if (shown && id && UView(shown) == UView(id)) UpdateProperties_CurrChannel();
  }
  StartPreload(true);
}

// Runs once the player has accepted the channel. Clearing both counters makes the limits apply to
// failures in a row, not to the whole visit.
void CVelmoraTV_Playback::OnFileOpened() {
  m_iReopens = 0;
  m_iRetries = 0;
  // Remembered for OnOpenFailed, which takes the end of a live channel for a loss and not for a
  // regular finish.
  m_bLivePlaying = !IsVOD();
  // Outdates the slow-opening command posted by OpenFile.
  CreateSign(1);
  UpdateFastOpening(0);
  if (m_pCommon) m_pCommon->UpdateRects();
  UpdateFastOpening(2);
  UpdateProperties_Power();
  UpdateProperties_Time();
  UpdateProperties_CurrChannel();
  UpdateSliders();

  if (m_pCommon) {
    // Stays null when the channel is not in the list, and SetName is then given null.
    VUString name;
    VSmartTArray<VVelmoraMobileBrowserItem> list =
        m_pChannels ? m_pChannels->GetChannels(true) : VSmartTArray<VVelmoraMobileBrowserItem>();
    // The channel that opened, whichever the OSD describes meanwhile.
    const int k = list ? m_pCommon->FindBrowserItem(list, m_pCommon->GetString(velmora::tv::kPlaybackID)) : -1;
    if (k >= 0)
      if (VVelmoraMobileBrowserItem item = list->TGetIndexed(k))
        if (VVelmoraContentLocation location = item->GetLocation()) name = location->GetLocationName();
    m_pCommon->SetName(name);
  }
  UpdateProperties_CurrChannelButtons();
  UpdateProperties_Main();
  CreateSign(1);

  // Decided by the duration the player reports, so a stream without a length gets the osd-down
  // panel and one with a length gets osd-progress.
  const bool vod = m_pTimeSeek && m_pTimeSeek->GetTimeDuration() > 0;
  if (m_pOSDFilter) {
    if (m_pComplexOSD) m_pComplexOSD->UpdateRects();
    VVelmoraMobileOSDPanel main = m_pOSDFilter->FindPanel(u"osd-main");
    VVelmoraMobileOSDPanel down = m_pOSDFilter->FindPanel(u"osd-down");
    VVelmoraMobileOSDPanel progress = m_pOSDFilter->FindPanel(u"osd-progress");
    if (main && down && progress) {
      // A new list is built without either panel, and the wanted one is added at the end. From x
      // and down, a film gives x and progress; a live channel after it gives x and down again.
      // Leaving out both keeps repeated openings from adding a panel twice.
      VSmartArray depends = main->GetDepends();
      VSmartArray changed(VelmoraCreate);
      IVelmoraObject* drop = VelmoraToObject((vod ? down : progress).get());
      IVelmoraObject* add = VelmoraToObject((vod ? progress : down).get());
      if (depends)
        for (int i = 0; i < depends->Count(); ++i) {
          VVelmoraObject o = depends->GetIndexed(i);
          if (o.get() != drop && o.get() != add) changed->Add(o);
        }
      changed->Add(add);
      main->SetDepends(changed);
    }
    if (vod) SetText(u"volume-mute.state", u"volume-mute-off");
  }

  // The full-size picture option needs a machine of some strength. An unknown frequency
  // (-1) counts as weak.
  if (m_pCommon) {
    const int mhz = m_pSystemInfo ? m_pSystemInfo->GetCPUFreq() : -1;
    const int cpus = m_pSystemInfo ? m_pSystemInfo->GetNumLogCPUs() : 1;
    // Either shortfall is enough; without the system object the values are -1 and 1.
    const bool weak = mhz < kWeakCPUMHz || cpus < kWeakCPUCount;
    if (mhz < 0)
      if (VAXLogger log(VelmoraCreate); log && !log->IsDisabled())
        log->AddLogString(UStr(u"Playback: processor frequency unknown, full-size picture off"));
    // Set to 0 together with disabling the button, since a value chosen earlier could no longer be
    // changed there.
    if (weak) m_pCommon->SetValue(u"button-100.seal", 0, false);
    m_pCommon->SetPropertyEx(nullptr, UStr(u"button-100.disabled"), UStr(weak ? u"true" : u"false").Object(), true);
  }

  UpdateProgress();
  if (m_pOSDFilter) {
    m_pOSDFilter->HidePanel(u"osd-progress", true);
    m_pOSDFilter->ShowPanel(u"osd-down");
  }
  m_bOpening = false;
  // The command counts only if sign 2 is still current when it arrives; an accepted buffered event
  // or a new opening advances it first.
  PostCommand(kCommandShowBuffering, CreateSign(2), kShowBufferingDelayMs);
  FindLogoStrip();
  StartPreload(true);
  // A channel whose sound has no device to play on plays without it: the user is told
  // once in the program's life (the log has said why).
  if (velmora::TakeSoundDeviceNotice()) ShowOSDMessage(BaseTranslateDefEng("NoSoundDevice"));

  // Missing, zero and negative positions mean no seek. The cast comes before the multiplication
  // because 300000 times 10000 is 3000000000, more than a 32-bit int holds.
  const int start = m_pCommon ? m_pCommon->GetValue(u"startSeek2", -1) : -1;
  if (start > 0 && m_pTimeSeek) m_pTimeSeek->SetTimePosition(int64_t(start) * 10000, 0);
  UpdatePosition();
  UpdateRenderer();
}

// Chooses between opening again on the spot, leaving the page with a retry, and leaving it for
// good. A lost connection has no result code and so a delay of 0: it is reopened at once. Code -67
// is retried after its delay, -65 shows its box straight away, and a film that has finished just
// returns.
void CVelmoraTV_Playback::OnOpenFailed(IVelmoraEvent* e) {
  CreateSign(1);
  VVelmoraMediaEvent_CantOpenFile cant = VVelmoraMediaEvent_CantOpenFile::Query(VelmoraToObject(e));
  // This result reopens without leaving the page and without using up a retry. Past
  // kMaxImmediateReopens in a row it is handled like other failures.
  if (cant && cant->GetParam() == kResultReopen && m_iReopens < kMaxImmediateReopens) {
    ++m_iReopens;
    OpenFile(true);
    return;
  }
  m_bOpening = false;
  UpdateFastOpening(0);
  if (!m_pCommon) return;

  // A live stream has no end of its own: its end is a lost connection.
  const bool finished = e->QueryInterfaceID(GID_IVelmoraMediaEvent_PlaybackFinished) != nullptr && !m_bLivePlaying;
  // Cleared only after the line above has used it, so a failure of the next opening is not judged
  // by this channel.
  m_bLivePlaying = false;
  SOpenError error = cant ? OpenErrorFor(cant->GetParam()) : SOpenError{nullptr, false, 0};
  const bool retry = !finished && !error.box && m_iRetries < kMaxRetries;
  if (retry) ++m_iRetries;
  // Opened again at once: asked for before going back, so that the page shown meanwhile
  // knows that it is only passed on the way.
  if (retry && error.delay == 0) m_pCommon->ReopenAtOnce(ReopenRequest().Object());
  // Also done when a retry follows: the user waits on the previous page, not on a dead picture.
  m_pCommon->ReturnState();
  if (retry && error.delay > 0) {
    // Deactivate changes neither the playback id nor the last position, so the request can still
    // be built after the page has been left.
    PostCommand(kCommandReopen, ReopenRequest().Object(), error.delay);
  } else if (!retry && !finished && !error.box) {
    // Given up: the user is told instead of the channel being tried for ever.
    m_iRetries = 0;
    error.box = true;
    // Code -64 ends with "OpenErr_DocNotFound_GivenUp", -61 keeps "OpenErr_CannotConnect", and a
    // lost connection, which has no text at all, gets that one from the next line.
    if (error.lastMessage) error.message = error.lastMessage;
    if (!error.message) error.message = "OpenErr_CannotConnect";
    if (VAXLogger log(VelmoraCreate); log && !log->IsDisabled())
      log->AddLogString(UStr(u"Playback: the channel did not open again; retries given up"));
  }
  // A failure that is still being retried has a message but no box, so nothing is shown for it.
  if (error.message && error.box)
    m_pCommon->ShowMessageBox(BaseTranslateDefEng("OpenErr"), BaseTranslateDefEng(error.message),
                              ESysMessageBoxButtons(0), ESysMessageBoxIcon(0));
}

// Packs what a reopening needs in a fixed order: the application's sign, the channel id and, if
// known, the position.
VSmartArray CVelmoraTV_Playback::ReopenRequest() {
  VSmartArray retry(VelmoraCreate);
  if (!retry || !m_pCommon) return retry;
  retry->Add(m_pCommon->CreateSign(false, 1));
  // The channel watched: the OSD may describe another one (the strip browsed, a preview).
  retry->Add(VelmoraToObject(m_pCommon->GetString(velmora::tv::kPlaybackID).get()));
  // The third element is left out unless playback had moved past the start, so the receiver must
  // go by the count.
  if (m_iLastPosition > 0) {
    VVelmoraInt64 position(VelmoraCreate);
    if (position) {
      position->SetValue(m_iLastPosition);
      retry->Add(position.Object());
    }
  }
  return retry;
}

void CVelmoraTV_Playback::ReturnToPrevious() {
  if (m_pCommon) m_pCommon->ReturnState();
}

// Unlike PlayClick, this leaves the opening to the application, which may refuse it. The id is
// stored beforehand.
void CVelmoraTV_Playback::SwitchToFile(IVelmoraContentLocation* location) {
  if (!location || !m_pCommon) return;
  SetText(velmora::tv::kPlaybackID, location->GetLocationID().get());
  // 13: the application will not play it here.
  if (m_pCommon->PlayClick(location, this, m_pChannels, eFieldPlayButton) == 13) m_pCommon->ReturnState();
}

// Empty without a channel model; callers must test the list before using it.
VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_Playback::ChannelList() {
  return m_pChannels ? m_pChannels->GetChannels(true) : VSmartTArray<VVelmoraMobileBrowserItem>();
}

// The property holds a location id. A missing list and an id not found both give a negative index.
int CVelmoraTV_Playback::IndexOf(VSmartTArray<VVelmoraMobileBrowserItem>& list, const char16_t* property) {
  if (!list || !m_pCommon) return -1;
  return m_pCommon->FindBrowserItem(list, m_pCommon->GetString(property));
}

// Takes any index, so a negative result of IndexOf can be passed straight in and yields an empty
// location.
VVelmoraContentLocation CVelmoraTV_Playback::LocationAt(VSmartTArray<VVelmoraMobileBrowserItem>& list, int index) {
  if (!list || index < 0 || index >= list->Count()) return VVelmoraContentLocation();
  VVelmoraMobileBrowserItem item = list->TGetIndexed(index);
  return item ? item->GetLocation() : VVelmoraContentLocation();
}
