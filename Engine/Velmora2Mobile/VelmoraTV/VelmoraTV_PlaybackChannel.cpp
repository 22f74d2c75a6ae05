// The playback page's channel information, logo strip and preview.
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/Common/VelmoraClock.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Playback.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_PreviewURL.h"

namespace {

constexpr char16_t kPreviewViewPIP[] = u"View: PIP. ";
constexpr int kHaloMargin = 4;
// Location type of an entry that shows its caption instead of a guide.
constexpr int kLocationTypeCaption = 3;

VVelmoraInt Boxed(int v) {
  VVelmoraInt i(VelmoraCreate);
  if (i) i->SetValue(v);
  return i;
}

// Splits the value into bytes from lowest to highest. The colours passed in this file have three
// equal low bytes, so only the top one, the alpha, sets them apart from plain black or white.
SRGBColor Color(uint32_t argb) {
  return SRGBColor{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)};
}

// Packs alpha into the top byte and blue into the lowest. Opaque white gives 0xffffffff, which as
// an int is -1, the same value UpdateProperties_CurrChannel uses when an entry brings no colours.
int ColorValue(SRGBColor c) { return int(uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | c.b); }

}  // namespace

// The strip reports its actions here; the page detaches it before it goes.
class CVelmoraTV_Playback::CStripCallback
    : public CImplements1<IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>,
                          CVelmoraObject> {
 public:
  // The page is held as a plain pointer that does not keep it alive, so DetachStripCallback has to
  // clear it before the page goes.
  explicit CStripCallback(CVelmoraTV_Playback* page) : m_pPage(page) {}
  void Detach() { m_pPage = nullptr; }
  int MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                                EBrowserSelectedAction action) override {
    // After Detach a strip that still holds this callback gets 0, and the page is not touched.
    return m_pPage ? m_pPage->StripItemSelected(browser, index, item, action) : 0;
  }
  int MobileBrowserListBack(IVelmoraMobileBrowser*) override { return 0; }

 private:
  CVelmoraTV_Playback* m_pPage;
};

// Builds the picture in two bitmaps, because the glow in b is drawn from the finished a. A 40 x 30
// logo gives 48 x 38. A null or zero-sized logo, or a failed bitmap or canvas, gives an empty
// result, and the caller then keeps the plain logo.
VVelmoraDIB CVelmoraTV_Playback::MakeHalo(IVelmoraImage* logo) {
  if (!logo) return VVelmoraDIB();
  const int w = logo->GetWidth() + 2 * kHaloMargin, h = logo->GetHeight() + 2 * kHaloMargin;
  // The margins alone make 8, so 8 or less means that the logo has no width or height.
  if (w <= 2 * kHaloMargin || h <= 2 * kHaloMargin) return VVelmoraDIB();
  VVelmoraDIB a(VelmoraCreate), b(VelmoraCreate);
  VVelmoraCanvas canvas(VelmoraCreate);
  if (!a || !b || !canvas || a->Init(w, h, 0, nullptr, 0) != 0 || b->Init(w, h, 0, nullptr, 0) != 0)
    return VVelmoraDIB();
  const SRect all{0, 0, w, h};
  const SPoint at{kHaloMargin, kHaloMargin};
  // A: the logo on a clear field; B: A's glow with the logo over it and a soft shadow.
  if (canvas->InitDIB(a) != 0) return VVelmoraDIB();
  canvas->FillColor(all, Color(0x00000000));
  canvas->BlitImage(at, logo);
  if (canvas->InitDIB(b) != 0) return VVelmoraDIB();
  canvas->FillColor(all, Color(0x00000000));
  canvas->DrawSun(SPoint{0, 0}, a, Color(0xffffffff), 1);
  canvas->BlitAlphaImage(at, logo);
  canvas->Shadow(all, 10, 10, Color(0xff000000), 128);
  canvas->InitDIB(nullptr);
  return b;
}

// Publishes the texts, logo and colours even when the described channel is not in the list. They
// then go out empty or at their defaults, so nothing of the previous channel stays on screen.
void CVelmoraTV_Playback::UpdateProperties_CurrChannel() {
  if (!m_pCommon) return;
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  const int k = IndexOf(list, velmora::tv::kShownLocationID);
  // Only the described channel keeps its cached details.
  if (list)
    for (int i = 0; i < list->Count(); ++i)
      if (i != k)
        if (VVelmoraContentLocation other = LocationAt(list, i)) other->Compress(1);

  VVelmoraImage thumbnail, logo;
  VUString name, program1 = UStr(u""), program2 = UStr(u"");
  int color1 = -1, color2 = -1;
  // Any negative value means no progress. The scale is 65536 for the whole programme, so a raw
  // 32768 puts the bar at half.
  int progress = -65536;
  if (k >= 0) {
    VVelmoraMobileBrowserItem item = list->TGetIndexed(k);
    VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
    if (item && location) {
      progress = item->GetProgress().raw;
      if (m_pChannels) logo = m_pChannels->GetIconUI(location, &thumbnail);
      name = location->GetLocationName();
      // If no halo can be made, the logo stays as the channel model gave it.
      if (logo)
        if (VVelmoraDIB halo = MakeHalo(logo)) logo = VVelmoraImage(halo.get());
      if (location->GetLocationType() == kLocationTypeCaption) {
        if (VUString caption = location->GetLocationCaption()) program1 = caption;
      } else {
        if (VUString t = item->GetText1()) program1 = t;
        if (VUString t = item->GetText2()) program2 = t;
        SRGBColor c1{}, c2{}, c3{};
        // The first colour is fetched but not shown: the second goes to the first programme line
        // and the third to the second line.
        item->GetColors(&c1, &c2, &c3);
        color1 = ColorValue(c2);
        color2 = ColorValue(c3);
      }
    }
  }
  // A running preview draws into this same property (StartPreview names it), so writing the still
  // thumbnail now would overwrite the moving picture.
  if (!(m_pPreviewItem && m_pPreviewItem->IsRunning()))
    m_pCommon->SetPropertyEx(nullptr, u"thumbnail-main.image", VelmoraToObject(thumbnail.get()), true);
  m_pCommon->SetPropertyEx(nullptr, u"thumbnail-logo.image", VelmoraToObject(logo.get()), true);
  SetText(u"current-channel.text", name.get());
  SetText(u"current-channel-program1.text", program1.get());
  SetText(u"current-channel-program2.text", program2.get());
  m_pCommon->SetPropertyEx(nullptr, u"current-channel-program1.color", Boxed(color1).Object(), true);
  m_pCommon->SetPropertyEx(nullptr, u"current-channel-program2.color", Boxed(color2).Object(), true);
  SetText(u"progress-epg.state", progress < 0 ? u"off" : u"on");
  // When the state is "off" the old duration and position are left as they were. Progress 0 still
  // counts as "on".
  if (progress >= 0) {
    m_pCommon->SetPropertyEx(nullptr, u"progress.duration", Boxed(65536).Object(), true);
    m_pCommon->SetPropertyEx(nullptr, u"progress.position", Boxed(progress).Object(), true);
  }
}

// The play button is live while the OSD shows another channel than the one playing.
void CVelmoraTV_Playback::UpdateProperties_CurrChannelButtons() {
  if (!m_pCommon) return;
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  m_pCommon->EnableItem(u"button-play.disabled", Browsing(list));
}

// Compares rows, not ids. If neither channel is in the list both give -1 and the result is false;
// if just one is missing the result is true.
bool CVelmoraTV_Playback::Browsing(VSmartTArray<VVelmoraMobileBrowserItem>& list) {
  return IndexOf(list, velmora::tv::kShownLocationID) != IndexOf(list, velmora::tv::kPlaybackID);
}

// Does nothing once a strip is attached. Until then each call searches again, so calling it before
// the OSD style exists does no harm.
void CVelmoraTV_Playback::FindLogoStrip() {
  if (m_pLogoStrip || !m_pVideoOSDStyle) return;
  VVelmoraMobileGlyph glyph = m_pVideoOSDStyle->FindGlyph(UStr(u"osd-browser-logos"), true);
  if (VVelmoraMobileBrowser strip = glyph ? VVelmoraMobileBrowser::Query(VelmoraToObject(glyph.get())) : VVelmoraMobileBrowser())
    AttachLogoStrip(strip);
}

void CVelmoraTV_Playback::AttachLogoStrip(IVelmoraMobileBrowser* strip) {
  // The former strip must lose its callback and the channel model's link before the member is
  // overwritten. A null strip therefore just detaches.
  ReleaseLogoStrip();
  m_pLogoStrip = strip;
  if (!m_pLogoStrip) return;
  // One callback object serves every strip attached in turn; a new one is made only after
  // DetachStripCallback dropped it.
  if (!m_pStripCallback) m_pStripCallback = VVelmoraMobileBrowserCallback(VelmoraNew<CStripCallback>(this));
  m_pLogoStrip->SetBrowserCallback(m_pStripCallback);
  if (m_pChannels) m_pChannels->SetBrowser(m_pLogoStrip);
  LoadBrowser();
}

void CVelmoraTV_Playback::ReleaseLogoStrip() {
  if (m_pLogoStrip) {
    m_pLogoStrip->SetBrowserCallback(nullptr);
    if (m_pChannels) m_pChannels->SetBrowser(nullptr);
    m_pLogoStrip.Release();
  }
}

void CVelmoraTV_Playback::DetachStripCallback() {
  if (!m_pStripCallback) return;
  // Detach comes before Release because a strip may hold its own reference, and the object can
  // then outlive the page's.
  static_cast<CStripCallback*>(m_pStripCallback.get())->Detach();
  m_pStripCallback.Release();
}

void CVelmoraTV_Playback::LoadBrowser() {
  if (!m_pLogoStrip) return;
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  m_pLogoStrip->SetState(list ? list->Untyped() : nullptr);
  m_pLogoStrip->UpdateContent(0);
  VVelmoraMobileGlyph glyph = VVelmoraMobileGlyph::Query(VelmoraToObject(m_pLogoStrip.get()));
  VVelmoraMobileList strip = VVelmoraMobileList::Query(VelmoraToObject(m_pLogoStrip.get()));
  if (!strip) return;
  if (glyph) {
    const SRect r = glyph->GetPosition();
    // Asks for content two strip widths ahead: 1200 for a strip 600 wide.
    strip->PreloadContent(2 * (r.right - r.left));
  }
  const int k = IndexOf(list, velmora::tv::kShownLocationID);
  if (list && list->Count() > 0) {
    // A described channel that is not in the list puts the cursor on the first row, whereas
    // CenterBrowser leaves the cursor where it is.
    const int at = k < 0 ? 0 : k;
    if (strip->ListGetCursorPosition() != at) strip->ListSetCursorPosition(at, true, true, true);
  }
}

void CVelmoraTV_Playback::CenterBrowser() {
  if (!m_pLogoStrip) return;
  VVelmoraMobileList strip = VVelmoraMobileList::Query(VelmoraToObject(m_pLogoStrip.get()));
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  const int k = IndexOf(list, velmora::tv::kShownLocationID);
  if (strip && k >= 0 && k < list->Count() && strip->ListGetCursorPosition() != k)
    strip->ListSetCursorPosition(k, true, true, true);
}

void CVelmoraTV_Playback::DescribeChannel(IUString* id) {
  // The id is stored first because CenterBrowser reads it to find the row. An activation reported
  // for that row then matches the shown id in StripItemSelected and changes nothing.
  SetText(velmora::tv::kShownLocationID, id);
  CenterBrowser();
}

int CVelmoraTV_Playback::StripItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem*,
                                           EBrowserSelectedAction action) {
  if (!browser || browser != m_pLogoStrip.get() || !m_pCommon) return 0;
  // The index counts rows of the strip's own state, which may differ from the current channel
  // list, so a chosen channel is looked up again by id further down.
  VSmartTArray<VVelmoraMobileBrowserItem> items = m_pLogoStrip->GetState();
  VVelmoraContentLocation location = LocationAt(items, index);
  VUString id = location ? location->GetLocationID() : VUString();
  if (action == kBrowserActivate) {
    VUString shown = m_pCommon->GetString(velmora::tv::kShownLocationID);
    // A repeated report for the channel already shown stops here; otherwise it would stop its
    // running preview and start the delay again.
    if (!id || (shown && UView(shown) == UView(id))) return 0;
    m_iPIPTime = VelmoraGlobalTime();
    // The preview must stop before UpdateProperties_CurrChannel, which leaves the thumbnail alone
    // while one runs. The new sign made below outdates the command posted for the previous logo,
    // so passing quickly over three logos previews only the last.
    if (m_pPreviewItem) m_pPreviewItem->Stop();
    SetText(velmora::tv::kShownLocationID, id.get());
    UpdateProperties_CurrChannelButtons();
    UpdateProperties_CurrChannel();
    // The preview starts only once the cursor rests on the logo.
    PostCommand(kCommandStartPreview, CreateSign(4), kPreviewDelayMs);
    return 0;
  }
  VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
  const int k = list && id ? m_pCommon->FindBrowserItem(list, id) : -1;
  VUString playing = m_pCommon->GetString(velmora::tv::kPlaybackID);
  // Choosing the channel that already plays does not reopen it, and one that has left the list is
  // ignored.
  if (k >= 0 && !(playing && UView(playing) == UView(id)))
    if (VVelmoraContentLocation chosen = LocationAt(list, k)) SwitchToFile(chosen);
  return 0;
}

// Integer arithmetic sets the edge against kFastPreviewMHz: with two CPUs 1333 gives 1999, which
// is not fast, and 1334 gives 2001, which is. A single CPU needs 2000 by itself.
int CVelmoraTV_Playback::EffectiveMHz(int mhz, int cpus) { return cpus > 1 ? mhz * 3 / 2 : mhz; }

// Issues requests only for what is not already pending. A result of 0 means a request is under way
// and sets the pending flag; any other result leaves it clear.
void CVelmoraTV_Playback::StartPreload(bool force) {
  // 1. The channel list.
  int a = 1;
  if (!m_bListUpdatePending) {
    if (m_bListNotYetUpdated) {
      // Cleared before the call, so the list is requested once until something sets the flag
      // again.
      m_bListNotYetUpdated = false;
      a = m_pChannels ? m_pChannels->AsyncUpdateList(force) : 1;
    }
    m_bListUpdatePending = a == 0;
  }
  // 2.-4. The described channel's details, then its preview.
  if (!m_bItemUpdatePending && m_pCommon && m_pChannels) {
    VSmartTArray<VVelmoraMobileBrowserItem> list = ChannelList();
    const int k = IndexOf(list, velmora::tv::kShownLocationID);
    if (k < 0) {
      // With no described channel in the list there is nothing to request, so the item counts as
      // pending only if this call has just started a list update.
      m_bItemUpdatePending = a == 0;
    } else {
      VVelmoraMobileBrowserItem item = list->TGetIndexed(k);
      VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
      const bool caption = location && location->GetLocationType() == kLocationTypeCaption;
      int b = 1;
      if (!IsPanelShown(u"osd-pip")) {
        b = m_pChannels->AsyncUpdate(item, caption ? eGenerationThumbnail : eGenerationProgram, eGenerationProgram);
      } else {
        b = m_pChannels->AsyncUpdateAuto(caption ? eGenerationThumbnail : eGenerationLogo, eGenerationProgram);
        // The preview is tried only when the automatic update had nothing to start, so details
        // come before moving pictures.
        if (b != 0) b = StartPreview(item, location);
      }
      m_bItemUpdatePending = b == 0;
    }
  }
  // 5.
  ManageLoading();
}

// 1 when the preview runs or started; else the result of asking for the details a
// preview needs.
int CVelmoraTV_Playback::StartPreview(IVelmoraMobileBrowserItem* item, IVelmoraContentLocation* location) {
  // Uses m_pChannels without a test, so a caller must have checked it, as StartPreload does.
  auto loadForPreview = [&] { return m_pChannels->AsyncUpdate(item, eGenerationNothing, eGenerationProgram); };
  if (!m_pPreviewItem || !location) return loadForPreview();
  // Without system information the frequency is -1 on one CPU, which selects the slower preview.
  const int mhz = m_pSystemInfo ? m_pSystemInfo->GetCPUFreq() : -1;
  const int cpus = m_pSystemInfo ? m_pSystemInfo->GetNumLogCPUs() : 1;
  const bool fast = EffectiveMHz(mhz, cpus) > kFastPreviewMHz;
  // Interval 0 needs both a fast processor and hardware acceleration; otherwise 66 ms allows about
  // 15 refreshes a second.
  if (m_pPreviewManager) m_pPreviewManager->SetUpdateInterval(fast && m_bHardwareAcceleration ? 0 : kPreviewIntervalMs);
  VUString url = location->GetPreviewURL(fast);
  if (!url) return loadForPreview();
  // Returning 1 rather than 0 keeps a running preview from marking the item as pending.
  if (m_pPreviewItem->IsRunning()) return 1;
  if (location->TranslateGeneration(location->GetGeneration()) != eGenerationNothing) return loadForPreview();
  const velmora::tv::SPreviewAddress address = velmora::tv::DecoratePreviewURL(url, kPreviewViewPIP);
  if (!address.open) return loadForPreview();
  VVelmoraMobileGlyph root = m_pTranslator ? VVelmoraMobileGlyph::Query(VelmoraToObject(m_pTranslator.get()))
                                           : VVelmoraMobileGlyph();
  IVelmoraMobilePropertyBank* bank = m_pCommon ? static_cast<IVelmoraMobilePropertyBank*>(m_pCommon->GetBank()) : nullptr;
  // A negative result is a failed start, which falls back to requesting the details like the
  // earlier exits.
  if (m_pPreviewItem->Start(address.open, root, UStr(u"thumbnail-main.image"), bank, false) >= 0) return 1;
  return loadForPreview();
}
