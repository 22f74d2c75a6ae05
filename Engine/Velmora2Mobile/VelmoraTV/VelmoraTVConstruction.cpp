// Page construction once the skin has loaded (command 769): the skin's root wired to the
// window, the channel models and the six pages made in a fixed order, the stored page
// and window geometry restored, and the skin's global options applied.
#include <algorithm>
#include <cstdio>

#include "Engine/API/IVelmoraMobileDialog.h"
#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/Common/SettingsNotice.h"
#include "Engine/Velmora2Mobile/VelmoraTV/ServiceTrouble.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"

#include <algorithm>
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Dialogs.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_List.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Matrix.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VOD.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Main.h"

namespace {

namespace texts = velmora::tv;

typedef Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> VSystemInfo;
typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;
typedef Var<IVelmoraMobileSkinFont, CVIDTemplate<GID_IVelmoraMobileSkinFont>> VTextStyle;
typedef Var<IVelmoraMultipleMonitors, CVIDTemplate<GID_IVelmoraMultipleMonitors>> VMonitors;
typedef Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>> VSingleMonitor;

// Seconds to 100-ns units.
constexpr int64_t kUnitsPerSecond = 10000000;

std::u16string Join(std::u16string_view a, std::u16string_view b) {
  std::u16string s(a);
  s += b;
  return s;
}

// A multi-line system report without its hardware address lines ("Ethernet0:\t..."):
// what the service is sent of them, even hashed, stays out of the log.
std::u16string WithoutHardwareAddresses(std::u16string_view report) {
  std::u16string out;
  for (size_t at = 0; at < report.size();) {
    const size_t lf = report.find(u'\n', at);
    const size_t end = lf == std::u16string_view::npos ? report.size() : lf + 1;
    const std::u16string_view line = report.substr(at, end - at);
    if (line.substr(0, 8) != u"Ethernet") out += line;
    at = end;
  }
  return out;
}

// The device id as it may be logged: 64-bit FNV-1a of its UTF-16 units, in hex. The id
// itself identifies the machine and never reaches the log.
std::u16string DeviceIdHash(std::u16string_view id) {
  uint64_t h = 14695981039346656037ULL;
  for (char16_t c : id) {
    h ^= uint8_t(c);
    h *= 1099511628211ULL;
    h ^= uint8_t(c >> 8);
    h *= 1099511628211ULL;
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return std::u16string(hex, hex + 16);
}

// The text of a text style (its default value), or empty.
std::u16string StyleText(IVelmoraMobileStyle* style) {
  VTextStyle text = style ? VTextStyle::Query(VelmoraToObject(style)) : VTextStyle();
  VUString value = text ? text->GetText() : VUString();
  return value ? std::u16string(UView(value)) : std::u16string();
}

// A decimal number of seconds (optional sign and blanks around), held to the most whole
// seconds that still fit in 100-ns units; false when the text is not one.
bool ParseSeconds(std::u16string_view s, int64_t* seconds) {
  constexpr int64_t kMost = INT64_MAX / kUnitsPerSecond;
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) negative = s[i++] == u'-';
  int64_t n = 0;
  size_t digits = 0;
  for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i, ++digits) n = std::min(kMost, n * 10 + (s[i] - u'0'));
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  if (digits == 0 || i != s.size()) return false;
  *seconds = negative ? -n : n;
  return true;
}

}  // namespace

Var<CVelmoraTV_Page> CVelmoraTV::MakePage(EVelmoraTVState state) {
  switch (state) {
    case eVelmoraTVStateMain: return Var<CVelmoraTV_Page>(VelmoraNew<CVelmoraTV_Main>());
    case eVelmoraTVStateList: return Var<CVelmoraTV_Page>(VelmoraNew<CVelmoraTV_List>());
    case eVelmoraTVStateMatrix: return Var<CVelmoraTV_Page>(VelmoraNew<CVelmoraTV_Matrix>());
    case eVelmoraTVStateVOD: return Var<CVelmoraTV_Page>(VelmoraNew<CVelmoraTV_VOD>());
    case eVelmoraTVStatePlayback: return Var<CVelmoraTV_Page>(VelmoraNew<CVelmoraTV_Playback>());
    case eVelmoraTVStateDialogs: return Var<CVelmoraTV_Page>(VelmoraNew<CVelmoraTV_Dialogs>());
    default: return Var<CVelmoraTV_Page>();
  }
}

Var<CVelmoraTV_Channels> CVelmoraTV::MakeChannels(int mode) {
  return Var<CVelmoraTV_Channels>(VelmoraNew<CVelmoraTV_Channels>(mode));
}

void CVelmoraTV::LoadPage(CVelmoraTV_Page* page, CVelmoraTV_Channels* channels, bool dispatcher) {
  page->SetChannels(channels);
  page->SetTranslator(m_pRootTranslator);
  page->SetPreviewManager(m_pPreviewManager);
  if (dispatcher) page->SetEventDispatcher(Dispatcher());
  page->SetCommon(this);
  page->Load(m_pSkin, VVelmoraMobileStyle::Query(VelmoraToObject(m_pRoot.get())));
}

void CVelmoraTV::OnSkinLoaded() {
  // 1.
  Log(texts::kLogSkinLoadedEvent);
  VSystemInfo system(VelmoraCreate);
  VUString device = system ? system->GetSystemUniqueString() : VUString();

  // 2. Without a skin only the loader's message is shown; no page is ever made.
  if (!m_pSkin) {
    if (m_sSkinError && m_sSkinError->GetLength() > 0)
      ShowMessageBox(BaseTranslateDefEng(texts::kSkinLoadError), m_sSkinError, ESysMessageBoxButtons(0),
                     ESysMessageBoxIcon(0));
    return;
  }

  // 3.
  if (device && device->GetLength() > 0) Log(Join(texts::kLogDeviceID, DeviceIdHash(UView(device))));
  if (VSystemInfoUtils utils(VelmoraCreate); utils) {
    std::u16string info(texts::kLogDeviceInfo);
    if (VUString s = utils->PrintSystemInfo(true)) info += WithoutHardwareAddresses(UView(s));
    if (VUString s = utils->PrintAppInfo(true)) info += UView(s);
    Log(info);
  }

  // 4.
  CompressMemoryUsage(true);
  m_pBackgroundCache.Release();
  VVelmoraMobileTVDeviceClass deviceClass(VelmoraCreate);
  if (deviceClass) deviceClass->GetDeviceClass(nullptr);

  // 5. The window's root: "dialog" holding "main".
  VVelmoraMobileStyle main = m_pSkin->GetStyle(texts::kStyleMain);
  VVelmoraMobileStyle dialog = m_pSkin->GetStyle(texts::kStyleDialog);
  VVelmoraMobileSkinTranslator translator =
      dialog ? VVelmoraMobileSkinTranslator::Query(VelmoraToObject(dialog.get())) : VVelmoraMobileSkinTranslator();
  if (translator && main) translator->AddChild(main, false, false, false, nullptr);
  m_pRoot = dialog ? VVelmoraMobileGlyph::Query(VelmoraToObject(dialog.get())) : VVelmoraMobileGlyph();
  m_pRootTranslator = translator;
  if (m_pRootTranslator) m_pRootTranslator->SetUpdateMode(true, nullptr, nullptr, nullptr);

  // 6.
  SLocationSettings locationSettings;
  if (VVelmoraMobileStyle s = m_pSkin->GetStyle(texts::kStyleThumbnail)) {
    const SSize size = s->GetPrefSize();
    locationSettings.thumbWidth = size.width;
    locationSettings.thumbHeight = size.height;
  }
  if (VVelmoraMobileStyle s = m_pSkin->GetStyle(texts::kStyleLogo)) {
    const SSize size = s->GetPrefSize();
    locationSettings.logoWidth = size.width;
    locationSettings.logoHeight = size.height;
  }
  VVelmoraEventReceiver dispatcher = Dispatcher();

  // 7. The TV model over the default content location.
  VVelmoraObject bankObject = m_pPropertyManager ? m_pPropertyManager->GetProperty(nullptr, UStr(texts::kSettingsBank))
                                                 : VVelmoraObject();
  VSmartBank settingsBank = bankObject ? VSmartBank::Query(bankObject) : VSmartBank();
  m_pTVChannels = MakeChannels(CVelmoraTV_Channels::kModeTV);
  VVelmoraContentLocation tvLocation(VelmoraCreate);
  if (tvLocation) tvLocation->SetLocationSettings(&locationSettings);
  ConfigureChannels(m_pTVChannels, dispatcher, tvLocation, settingsBank, false);

  // 8.
  m_pDialogs = MakePage(eVelmoraTVStateDialogs);
  if (m_pDialogs) LoadPage(m_pDialogs, m_pTVChannels, true);

  // 9. A catalog model only when a second content-location module is registered.
  VVelmoraContentLocation vodLocation;
  if (g_pGlobal && g_pGlobal->GetNModules(GID_IVelmoraContentLocation) > 1)
    vodLocation = VVelmoraContentLocation::Query(g_pGlobal->GetModuleID(GID_IVelmoraContentLocation, 1).get());
  if (vodLocation) {
    m_pVODChannels = MakeChannels(CVelmoraTV_Channels::kModeVOD);
    vodLocation->SetLocationSettings(&locationSettings);
    ConfigureChannels(m_pVODChannels, dispatcher, vodLocation, settingsBank, true);
  }

  // 10. to 14. The pages, each told the same things in its own order.
  m_pVOD = MakePage(eVelmoraTVStateVOD);
  if (m_pVOD) LoadPage(m_pVOD, m_pVODChannels, false);
  m_pMain = MakePage(eVelmoraTVStateMain);
  if (m_pMain) {
    m_pMain->SetChannels(m_pTVChannels);
    m_pMain->SetVOD(m_pVOD);
    m_pMain->SetEventDispatcher(dispatcher);
    m_pMain->SetTranslator(m_pRootTranslator);
    m_pMain->SetPreviewManager(m_pPreviewManager);
    m_pMain->SetCommon(this);
    m_pMain->Load(m_pSkin, VVelmoraMobileStyle::Query(VelmoraToObject(m_pRoot.get())));
  }
  m_pList = MakePage(eVelmoraTVStateList);
  if (m_pList) {
    m_pList->SetChannels(m_pTVChannels);
    m_pList->SetEventDispatcher(dispatcher);
    m_pList->SetTranslator(m_pRootTranslator);
    m_pList->SetPreviewManager(m_pPreviewManager);
    m_pList->SetCommon(this);
    m_pList->Load(m_pSkin, VVelmoraMobileStyle::Query(VelmoraToObject(m_pRoot.get())));
  }
  m_pMatrix = MakePage(eVelmoraTVStateMatrix);
  if (m_pMatrix) LoadPage(m_pMatrix, m_pTVChannels, false);
  m_pPlayback = MakePage(eVelmoraTVStatePlayback);
  if (m_pPlayback) {
    LoadPage(m_pPlayback, m_pTVChannels, false);
    m_pPlayback->SetEventDispatcher(dispatcher);
  }

  // 15. The root reaches the application for its properties and repaints.
  if (m_pRoot) {
    m_pRoot->ForcePropertyName(UStr(texts::kStyleMain));
    m_pRoot->SetCallback(this);
    m_pRoot->SetPosition(m_rcScreen, false);
  }
  if (m_pPropertyManager) m_pPropertyManager->UpdateAll();

  // 16. The page shown last time, if it was a browsing page.
  VUString saved = GetString(texts::kCurrentPageSaved);
  const std::u16string_view first = saved ? UView(saved) : std::u16string_view();
  const EVelmoraTVState state = first == texts::kPageMatrix ? eVelmoraTVStateMatrix
                                : first == texts::kPageList ? eVelmoraTVStateList
                                                            : eVelmoraTVStateMain;
  SetState(state, false, true);
  UpdateCursor();

  // 17.
  const std::u16string timeout = StyleText(m_pSkin->GetStyle(texts::kStyleFreezeTimeout));
  int64_t seconds = 0;
  if (!timeout.empty() && ParseSeconds(timeout, &seconds)) m_tFreezeTimeout = seconds * kUnitsPerSecond;

  // 18.
  if (const int speed = GetValue(texts::kManualSpeed, 0); speed != -1 && deviceClass)
    deviceClass->SetDefaultSpeed(speed);
  ManageSpeed();
  SetBorderState();

  // 19.
  RestoreWindow();

  // 20. One picture decoder manager serves every picture until the end.
  SetPropertyEx(nullptr, texts::kLandscape, UStr(m_bLandscape ? texts::kLandscapeOn : texts::kLandscapeOff).Object(),
                false);
  VVelmoraPictureDecoderManager pictures(VelmoraCreate);

  // 21.
  if (m_pSkin->GetStyle(texts::kStyleFullscreenActive)) OnID2(texts::kToggleFullscreenCommand, nullptr, nullptr);

  // 22.
  m_pBackgroundImage = m_pSkin->GetImage(texts::kBackgroundImage);
  m_bBackgroundDirty = true;
  ManageOnTop();

  // 23. The pages keep what they need of the skin.
  m_pSkin.Release();
  CompressMemoryUsage(false);

  // Without a service the window says what is missing and how to give one.
  TellNoService();
  // After this event's pass (SendEvent): the box waits in the loop's passes while the
  // page shows, and a login sheet may open beside it.
  m_bSettingsNoticeDue = true;
}

void CVelmoraTV::TellSettingsKeptAside() {
  const std::string kept = velmora::TakeSettingsKeptAsideNotice();
  if (kept.empty()) return;
  const std::string name = kept.substr(kept.rfind('/') + 1);
  VUString text = BaseTranslateDefEng("SettingsKeptAside");
  VUString file = UStrFromUtf8(name.c_str(), int(name.size()));
  const std::u16string filled =
      texts::Filled(text ? UView(text) : std::u16string_view(), u"file", file ? UView(file) : std::u16string_view());
  ShowMessageBox(BaseTranslateDefEng("SettingsKeptAsideTitle"), UStr(filled.data(), int(filled.size())),
                 ESysMessageBoxButtons(0), ESysMessageBoxIcon(0));
}

void CVelmoraTV::ConfigureChannels(CVelmoraTV_Channels* channels, IVelmoraEventReceiver* dispatcher,
                                   IVelmoraContentLocation* location, ISmartBank* settings, bool vod) {
  if (!channels) return;
  if (vod) {
    channels->SetCommon(this);
    channels->SetCallback(dispatcher);
    channels->SetVODMode(true);
  } else {
    channels->SetCallback(dispatcher);
    channels->SetCommon(this);
  }
  channels->SetLocation(location);
  channels->SetSkin(m_pSkin);
  if (settings) channels->SetSettingsBank(settings);
}

void CVelmoraTV::RestoreWindow() {
  VMainBrowserCallback callback = Callback();
  VVelmoraMobileDialog dialog =
      m_pRoot ? VVelmoraMobileDialog::Query(VelmoraToObject(m_pRoot.get())) : VVelmoraMobileDialog();
  if (!dialog) {
    if (callback) callback->UpdateRect(m_rcScreen, true);
    return;
  }
  m_pLayouter = VVelmoraMobileWindowLayouter(VelmoraCreate);
  m_pWindow = callback ? callback->GetMainWindow() : Var<IVelmoraMobileWindow, CVIDTemplate<GID_IVelmoraMobileWindow>>();
  dialog->ShowDialog(m_pWindow, SRect{}, nullptr, this, m_pLayouter, this);
  // The saved rectangle, at least the dialog's minimum size, on a monitor that exists.
  SRect r{GetValue(texts::kWindowLeft, 0), GetValue(texts::kWindowTop, 0), GetValue(texts::kWindowRight, 0),
          GetValue(texts::kWindowBottom, 0)};
  const SSize minimum = dialog->GetMinSize();
  // A window too small for the skin (nothing saved yet: the settings' default is) opens
  // at the size the skin prefers, where it names one, centred on the usable area: its
  // place is then the program's to choose, wherever the default would have put it.
  const SSize preferred = m_pRoot->GetPrefSize();
  const bool chosen = r.Width() < minimum.width || r.Height() < minimum.height;
  const bool centred = chosen && preferred.width > 0 && preferred.height > 0;
  if (centred) {
    r.right = r.left + std::max(preferred.width, minimum.width);
    r.bottom = r.top + std::max(preferred.height, minimum.height);
  }
  if (r.Width() < minimum.width) r.right = r.left + minimum.width;
  if (r.Height() < minimum.height) r.bottom = r.top + minimum.height;
  r = OnAMonitor(r, minimum, chosen, centred);
  SetName(nullptr);
  if (m_pWindow) m_pWindow->SetPosition(r);
  if (m_pLayouter) {
    m_pLayouter->SetMainWindow(m_pWindow);
    m_pLayouter->StartManageWindow(m_pWindow, dialog);
  }
}

SRect CVelmoraTV::OnAMonitor(SRect r, SSize minimum, bool chosen, bool centred) {
  VMonitors monitors(VelmoraCreate);
  if (!monitors) return r;
  // No monitor known (no display yet): nothing to hold the window to.
  const SRect screen = monitors->GetVScreenRect();
  if (screen.Width() <= 0 || screen.Height() <= 0) return r;
  VSingleMonitor whole, usable;
  SRect probe = r;
  if (monitors->GetMonitorFromRect(&probe, &whole, false) == 0 && whole && r.HitTest(whole->GetMonitorRect())) {
    probe = r;
    if (monitors->GetMonitorFromRect(&probe, &usable, true) != 0 || !usable) return r;
  } else {
    // Left on a monitor that is gone: to the top-left corner of the primary monitor's usable area.
    SRect origin{0, 0, 1, 1};
    if (monitors->GetMonitorFromRect(&origin, &usable, true) != 0 || !usable) return r;
    const SRect area = usable->GetMonitorRect();
    r = SRect{area.left, area.top, area.left + r.Width(), area.top + r.Height()};
  }
  const SRect area = usable->GetMonitorRect();
  if (area.Width() <= 0 || area.Height() <= 0) return r;
  if (!centred && r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom)
    return r;
  // Past the usable area's edge, or placed by the program: no larger than the area (the
  // skin's minimum aside), and centred on it when the program chose the size, else moved
  // in as little as it takes.
  const int w = std::max(std::min(r.Width(), area.Width()), minimum.width);
  const int h = std::max(std::min(r.Height(), area.Height()), minimum.height);
  int left, top;
  if (chosen) {
    left = area.left + std::max(0, (area.Width() - w) / 2);
    top = area.top + std::max(0, (area.Height() - h) / 2);
  } else {
    left = std::max(area.left, std::min(r.left, area.right - w));
    top = std::max(area.top, std::min(r.top, area.bottom - h));
  }
  return SRect{left, top, left + w, top + h};
}
