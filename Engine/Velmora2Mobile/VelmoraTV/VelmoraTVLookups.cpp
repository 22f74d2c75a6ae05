// The application's lookups for its pages (browser items by location id, the programme
// running now), pictures named by the service, memory trimming and the statistics text.
#include <cstdlib>
#include <cstring>

#include "Apps/Ambrix/AXLogger/AXLogCore.h"
#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraCompressible.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/ISystemDateTime.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"
#include "Engine/Velmora2Mobile/VelmoraTV/WebAddress.h"

namespace {

namespace texts = velmora::tv;

typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VSystemDateTime;
typedef Var<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>> VSystemInfoUtils;
typedef Var<IVelmoraCompressible, CVIDTemplate<GID_IVelmoraCompressible>> VCompressible;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSourceStream;

// The tint of CustomizeBlankColor: the strength where the dark colour gives way, and
// the brightness that reaches the light one.
constexpr int kBlankTintStrength = 128;
constexpr int kBlankTintLimit = 255;

// Free physical memory above which nothing is trimmed.
constexpr int64_t kTrimBelow = 255999999;

// The probe sits in a function-local static, so it exists from its first use whatever the order of
// start-up. It stays empty until SetFreeMemoryProbe assigns through the returned reference.
std::function<int64_t()>& FreeMemoryProbe() {
  static std::function<int64_t()> probe;
  return probe;
}


// A string shorter than the prefix is compared whole and simply differs, since substr from
// position 0 clamps its length and cannot throw.
bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

// Passing an empty function takes the probe away again, and FreePhysical goes back to asking the
// global services.
void CVelmoraTV::SetFreeMemoryProbe(std::function<int64_t()> probe) { FreeMemoryProbe() = std::move(probe); }

// With neither a probe nor the global services the answer is 0, which CompressMemoryUsage takes as
// short of memory, so it trims.
int64_t CVelmoraTV::FreePhysical() {
  if (FreeMemoryProbe()) return FreeMemoryProbe()();
  // The services answer a 32-bit count; read in 64 bits so that no reading of it can wrap.
  return g_pGlobal ? int64_t(g_pGlobal->GetFreePhysical()) : 0;
}

// Returns the index of the first entry whose location id equals the wanted one exactly, case
// included; with duplicate ids the later entries are not reached. Entries without a location or an
// id are passed over, and -1 stands for no match as well as for a null list or id.
int CVelmoraTV::FindBrowserItem(VSmartTArray<VVelmoraMobileBrowserItem> items, IUString* id) {
  if (!id || !items) return -1;
  const std::u16string_view wanted = UView(id);
  const int n = items->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraMobileBrowserItem item = items->TGetIndexed(i);
    VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
    VUString itemId = location ? location->GetLocationID() : VUString();
    if (itemId && UView(itemId) == wanted) return i;
  }
  return -1;
}

// Returns the index of the programme within its day and, when the caller wants it, the index of
// that day. With programmes 18:00-19:00 and 19:30-20:00, a call at 19:10 passes item 0 as ended,
// finds that item 1 has not started, and answers 0.
int CVelmoraTV::FindProgramItem(ISmartTArray<VVelmoraMobileTVProgramDay>* days, int* day) {
  // Set ahead of the early exits, so a caller that gets -1 also reads -1 for the day instead of
  // its own old value.
  if (day) *day = -1;
  if (!days) return -1;
  VSystemDateTime clock(VelmoraCreate);
  if (!clock) return -1;
  const int64_t now = clock->GetSystemTimeMilliseconds(nullptr);
  int found = -1;
  const int n = days->Count();
  for (int d = 0; d < n && found < 0; ++d) {
    VVelmoraMobileTVProgramDay programmes = days->TGetIndexed(d);
    // A missing day or one that starts later is skipped, not taken as the end of the list. A day
    // whose last programme is over leaves found at -1, and the search moves on to the next day.
    if (!programmes || now < programmes->GetStart()) continue;
    const int items = programmes->GetNumItems();
    for (int i = 0; i < items && found < 0; ++i) {
      int64_t start = 0, end = 0;
      programmes->GetItem(i, &start, &end, nullptr);
      // In a gap the programme before it counts; before a day's first one, nothing yet.
      if (now < start)
        found = i - 1;
      else if (now < end)
        found = i;
      if (found >= 0 && day) *day = d;
    }
  }
  return found;
}

// Tells whether LoadImage may open this address. Schemes and archive path are matched
// case-sensitively.
bool CVelmoraTV::ServicePictureAddress(std::u16string_view url) const {
  if (StartsWith(url, u"http://") || StartsWith(url, u"https://")) return true;
  // A member of the skin's own archive.
  if (!m_sSkinPath || m_sSkinPath->GetLength() == 0) return false;
  // For a skin path "a.zip" the prefix is "a.zip::". So "a.zip::logo.png" passes, while "a.zip::"
  // alone names no member and "a.zip::../b" is refused for its two dots.
  std::u16string archive(UView(m_sSkinPath));
  archive += u"::";
  return url.size() > archive.size() && StartsWith(url, archive) && url.find(u"..") == std::u16string_view::npos;
}

VVelmoraDIB CVelmoraTV::LoadImage(IUString* url) {
  // Pictures are named by service documents: no local file and no other archive.
  if (!url || !ServicePictureAddress(UView(url))) return VVelmoraDIB();
  return ReadPicture(url);
}

// Opens whatever address it is given; the check of where a picture may come from is in LoadImage,
// so names taken from service documents have to go through there. A failure at any step gives an
// empty picture.
VVelmoraDIB CVelmoraTV::ReadPicture(IUString* url) {
  if (!url || !m_pFileSystem) return VVelmoraDIB();
  VSourceStream stream = m_pFileSystem->CreateReader(url, 0);
  if (!stream) return VVelmoraDIB();
  VVelmoraPictureDecoderManager pictures(VelmoraCreate);
  VVelmoraImage image = pictures ? pictures->LoadVelmoraImage(stream) : VVelmoraImage();
  return image ? pictures->Decode(image) : VVelmoraDIB();
}

// Returns 0 whether or not it trimmed, so the caller cannot tell the two apart. The statistics are
// logged before and after the work to make the gain visible, and only when StatisticsWanted says
// so.
int CVelmoraTV::CompressMemoryUsage(bool full) {
  // 1. Free memory read in 64 bits.
  if (FreePhysical() > kTrimBelow) return 0;
  // 2.
  LogStatistics();
  Log(texts::kLogCompressingMemory);
  // 3.
  if (VCompressible files = m_pFileSystem ? VCompressible::Query(m_pFileSystem.Object()) : VCompressible(); files)
    files->CompressMemoryUsage();
  // 4.
  if (full) {
    // The flag goes up together with the release, so that the missing background counts as out of
    // date.
    m_pBackgroundCache.Release();
    m_bBackgroundDirty = true;
  }
  // 5. Short of memory from the start: the file settings and the models' locations too.
  if (!m_bPlentyOfMemory) {
    if (VVelmoraFileSettingsManager fileSettings(VelmoraCreate); fileSettings) {
      Log(texts::kLogFlushSettings);
      fileSettings->CompressMemoryUsage();
    }
    // The entry the browsing pages show keeps its details (its guide): the page coming
    // back shows them at once, also when it may not fetch them (passed on the way of a
    // lost channel's reopen, the service gone).
    if (m_pTVChannels) {
      // Without a browsed entry in the list, null is passed and no location is named to be spared.
      VVelmoraMobileBrowserItem shown = CurrentTVItem(m_pTVChannels.get(), nullptr);
      m_pTVChannels->CompressLocations(shown ? shown->GetLocation().get() : nullptr);
    }
    if (m_pVODChannels) m_pVODChannels->CompressLocations();
  }
  // 6.
  if (m_pGlyphServices) m_pGlyphServices->Call(kGlyphServiceMemoryRelease);
  if (VVelmoraPictureDecoderManager pictures(VelmoraCreate); pictures) pictures->ClearAllCache();
  // 7.
  LogStatistics();
  Log(texts::kLogMemoryCompressed);
  return 0;
}

// The environment is read on each call, and only the exact text "1" switches the statistics on;
// "01" or "true" leaves them off.
bool CVelmoraTV::StatisticsWanted() {
  const char* v = std::getenv("VELMORA_LOG_STATISTICS");
  return v && std::strcmp(v, "1") == 0;
}

// Tests the switch before asking the page, so no text is built when nobody wants it. A page
// without a text still leads to a report, with null in its place.
void CVelmoraTV::LogStatistics() {
  if (!g_pGlobal || !StatisticsWanted()) return;
  Var<CVelmoraTV_Page> page = GetPage(m_eState);
  VUString pageText = page ? page->GetStatistics() : VUString();
  if (!pageText) return g_pGlobal->ShowReleaseStatistics(nullptr);
  const std::u16string shown = velmora::tv::TextForLog(UView(pageText));
  g_pGlobal->ShowReleaseStatistics(UStr(shown.data(), int(shown.size())));
}

// The page's own text wins when it is not empty; otherwise the system and application information
// is joined and closed with a separator line. Without the utilities the caller still gets an empty
// string, not null.
VUString CVelmoraTV::GetStatistics() {
  CVelmoraTV_Page* page = GetPage(m_eState);
  VUString text = page ? page->GetStatistics() : VUString();
  if (text && text->GetLength() > 0) return text;
  VSystemInfoUtils utils(VelmoraCreate);
  if (!utils) return text ? text : UStr(u"");
  std::u16string out;
  if (VUString s = utils->PrintSystemInfoDynamic()) out += UView(s);
  if (VUString s = utils->PrintAppInfoDynamic()) out += UView(s);
  out += u"===============\r\n";
  return UStr(out.data(), int(out.size()));
}

// The wanted id is read from the named property, or from the browsed location when no name is
// given. An index of 0 or more also proves that the list exists, because FindBrowserItem answers
// -1 for a null one.
VVelmoraMobileBrowserItem CVelmoraTV::CurrentTVItem(CVelmoraTV_Channels* channels, const char16_t* propertyName) {
  if (!channels) return VVelmoraMobileBrowserItem();
  VUString id = GetString(propertyName ? propertyName : texts::kBrowsedLocationID);
  VSmartTArray<VVelmoraMobileBrowserItem> items = channels->GetChannels(false);
  const int index = FindBrowserItem(items, id.get());
  return index >= 0 ? items->TGetIndexed(index) : VVelmoraMobileBrowserItem();
}

VVelmoraMobileTVProgram CVelmoraTV::GetProgram(const char16_t* propertyName) {
  VVelmoraMobileBrowserItem item = CurrentTVItem(m_pTVChannels.get(), propertyName);
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  return location ? location->GetProgram() : VVelmoraMobileTVProgram();
}

VUString CVelmoraTV::GetVOD() {
  VVelmoraMobileBrowserItem item = CurrentTVItem(m_pTVChannels.get(), nullptr);
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  if (!location || location->GetLocationType() != 1) return VUString();
  return location->GetFullURL();
}

// A null item or one without a location still writes both properties, with null, which clears the
// old picture and name. The picture is offered to the current page first, while the name goes
// straight to the bank.
int CVelmoraTV::UpdateThumbnailInt(IVelmoraMobileBrowserItem* item, CVelmoraTV_Channels* channels) {
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  VVelmoraImage picture;
  VUString name;
  if (location) {
    picture = location->GetThumbnail(channels ? static_cast<IVelmoraContentLocationHelper*>(channels) : nullptr);
    name = location->GetLocationName();
  }
  SetPropertyEx(nullptr, texts::kThumbnailMainImage, picture.Object(), false);
  SetPropertyEx(nullptr, texts::kCurrentChannelText, name.Object(), true);
  return 0;
}

// When no entry matches the browsed id nothing is written, so the last picture and name stay;
// calling UpdateThumbnailInt with null would clear them.
int CVelmoraTV::UpdateThumbnail(CVelmoraTV_Channels* channels) {
  VVelmoraMobileBrowserItem item = CurrentTVItem(channels, nullptr);
  return item ? UpdateThumbnailInt(item.get(), channels) : 0;
}

// Works on a copy of the same size, so the picture passed in keeps its colours. An empty result
// means that there was no picture or the copy could not be set up.
VVelmoraDIB CVelmoraTV::CustomizeBlankColor(IVelmoraDIB* picture, SRGBColor light, SRGBColor dark, int brightness) {
  if (!picture) return VVelmoraDIB();
  VVelmoraDIB copy(VelmoraCreate);
  VVelmoraCanvas canvas(VelmoraCreate);
  if (!copy || !canvas || copy->Init(picture->GetWidth(), picture->GetHeight(), 0, nullptr, 0) != 0)
    return VVelmoraDIB();
  const SRect whole{0, 0, picture->GetWidth(), picture->GetHeight()};
  // The fields are filled by position, in the order blue, green, red, alpha; swapping two of them
  // would compile and change the tint.
  const auto wide = [](SRGBColor c) { return SRGB16Color{int16_t(c.b), int16_t(c.g), int16_t(c.r), int16_t(c.a)}; };
  canvas->InitDIB(copy.get());
  canvas->BlitImage(SPoint{0, 0}, picture);
  // Brightness comes before the tint, because the tint depends on how bright each point is by
  // then.
  canvas->ChangeBC(whole, brightness, 0);
  canvas->ChangeHue(whole, wide(dark), wide(light), kBlankTintStrength, kBlankTintLimit);
  // Detaches the canvas from the copy before the copy is handed to the caller.
  canvas->InitDIB(nullptr);
  return copy;
}
