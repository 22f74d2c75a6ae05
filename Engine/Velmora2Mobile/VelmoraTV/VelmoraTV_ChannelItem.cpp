// The channel item builder: what a browser item shows of one entry (name, programme
// lines with progress and colours, capability bits, composed icons).
#include <bit>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelIcons.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Channels.h"

namespace {

SRGBColor Color(uint32_t argb) { return std::bit_cast<SRGBColor>(argb); }

// Pictures are compared through this one interface, as pointers to different interfaces of the
// same object can differ. Null stays null, so two missing pictures compare equal.
IVelmoraObject* Root(IVelmoraObject* o) { return o ? o->QueryInterfaceID(GID_IVelmoraObject) : nullptr; }

// Location types whose logo is their icon.
bool LogoIsIcon(int type) { return type == 1 || type == 2; }

}  // namespace

// Builds "clock title". Without a converter or a converted text the clock part is empty and the
// line begins with the space; without a title it ends with it.
VUString CVelmoraTV_Channels::GetProgramText(IUString* title, int64_t startMs, bool twelveHour) {
  SSystemDateTime time;
  if (m_pDateTime) {
    m_pDateTime->SystemTimeMillisecondsToSTime(startMs, &time);
    m_pDateTime->ConvertTime(time, true);
  }
  VUString clock = m_pConverter ? m_pConverter->ConvertDateTime(&time, 0, twelveHour) : VUString();
  if (!clock) clock = UStr(u"");
  VUString line = clock + u" ";
  return title ? line + title : line;
}

// Types 1 and 2 take the logo with no fallback, so their icon can be null. Other types take the
// thumbnail, then the default logo. The thumbnail is handed out separately whichever picture was
// chosen.
VVelmoraImage CVelmoraTV_Channels::GetIconUI(IVelmoraContentLocation* location, VVelmoraImage* thumbnail) {
  if (!location) return VVelmoraImage();
  VVelmoraImage thumb = location->GetThumbnail(this);
  VVelmoraImage icon;
  if (LogoIsIcon(location->GetLocationType()))
    icon = location->GetLogo(this);
  else
    icon = thumb ? thumb : GetIcon(eIconDefaultLogo, nullptr);
  if (thumbnail) *thumbnail = thumb;
  return icon;
}

// Fills the item from the location. A null location is still stored in the item, but its texts,
// capabilities and pictures are then left as they were.
void CVelmoraTV_Channels::UpdateItem(IVelmoraMobileBrowserItem* item, IVelmoraContentLocation* location, int64_t nowMs,
                                     bool twelveHour) {
  if (!item) return;
  item->SetLocation(location);
  if (!location) return;
  item->SetMainText(location->GetLocationName());

  if (m_bVODMode) {
    item->SetText1(location->GetLocationCaption());
  } else {
    int64_t progress = kChannelNoProgress;
    VVelmoraMobileTVProgramDay guide = location->GetCurrentProgram();
    const int n = guide ? guide->GetNumItems() : 0;
    for (int i = 0; i < n; ++i) {
      int64_t start = 0, end = 0;
      VUString title;
      if (guide->GetItem(i, &start, &end, &title) != kTVProgramOK) continue;
      // The end is exclusive: at the moment one programme ends and the next begins, the next one
      // is current.
      if (!(start <= nowMs && nowMs < end)) continue;
      // Whole seconds; a programme shorter than one second would divide by zero below, so it ends
      // the search with no progress.
      const int64_t duration = (end - start) / 1000;
      if (duration <= 0) break;
      // 16.16 fixed point, from 0 to 65536: 2700 s into a 3600 s programme gives 2700 * 65536 /
      // 3600 = 49152, three quarters. Multiplying first keeps the fraction, and 64 bits hold the
      // product.
      progress = (nowMs - start) / 1000 * 65536 / duration;
      // Past the middle the following programme is shown beside the current one, up to and
      // including the middle the preceding one. The earlier programme goes into the first line
      // either way, so the on-air colour moves between the second and third colour.
      const int neighbour = progress > 0x8000 ? i + 1 : i - 1;
      int64_t otherStart = 0;
      VUString otherTitle;
      const bool hasNeighbour = neighbour >= 0 && neighbour < n &&
                                guide->GetItem(neighbour, &otherStart, nullptr, &otherTitle) == kTVProgramOK;
      VUString current = GetProgramText(title, start, twelveHour);
      if (!hasNeighbour) {
        item->SetText1(current);
        item->SetColors(Color(kChannelColorSkin), Color(kChannelColorOnAir), Color(kChannelColorSkin));
      } else if (neighbour > i) {
        item->SetText1(current);
        item->SetText2(GetProgramText(otherTitle, otherStart, twelveHour));
        item->SetColors(Color(kChannelColorSkin), Color(kChannelColorOnAir), Color(kChannelColorNeighbour));
      } else {
        item->SetText1(GetProgramText(otherTitle, otherStart, twelveHour));
        item->SetText2(current);
        item->SetColors(Color(kChannelColorSkin), Color(kChannelColorNeighbour), Color(kChannelColorOnAir));
      }
      break;
    }
    item->SetProgress(fixpoint<16>(int32_t(progress)));
  }

  uint32_t caps = kChannelItemCapsAlways;
  if (location->GetCAPS() & kLocationCapsInfo) caps |= kChannelItemCapsInfo;
  if (location->GetFullURL()) caps |= kChannelItemCapsPlayable;
  item->SetCAPS(caps);

  const int type = location->GetLocationType();
  VVelmoraImage icon = GetIconUI(location, nullptr);
  ComposeIcons(item, icon, type, location->GetLock());
}

// Composes anew when the icon object, the type or the lock differs from what m_composed records
// for the item. A negative lock means that no lock picture is drawn.
void CVelmoraTV_Channels::ComposeIcons(IVelmoraMobileBrowserItem* item, IVelmoraImage* icon, int type, int lock) {
  VVelmoraDIB third = item->GetImage3();
  if (Root(icon ? VelmoraToObject(icon) : nullptr) == Root(third.Object())) return;
  // The icon this item was last composed from: the same picture, type and lock again
  // would give the same bitmaps.
  auto last = m_composed.find(item);
  IVelmoraObject* iconRoot = Root(icon ? VelmoraToObject(icon) : nullptr);
  if (last != m_composed.end() && Root(last->second.icon.get()) == iconRoot && last->second.type == type &&
      last->second.lock == lock)
    return;

  // Both stay null without an icon or when composing fails, and are written to the item like that.
  VVelmoraDIB normal, selected;
  int group = -1;
  if (icon) {
    group = lock;
    VVelmoraDIB lockImage;
    if (lock >= 0) {
      std::lock_guard<std::mutex> g(m_helperLock);
      // A lock number beyond the table, or one whose slot is empty, falls back to picture 0. The
      // mutex covers just this lookup, not the slower drawing below.
      lockImage = m_apLockImages[lock < kLockImages ? lock : 0];
      if (!lockImage) lockImage = m_apLockImages[0];
    }
    // Made on first use and kept for later items. If it cannot be made, ComposeChannelIcons
    // returns -1 for the null canvas.
    if (!m_pCanvas) m_pCanvas = VVelmoraCanvas(VelmoraCreate);
    velmora::tv::SChannelIcons icons;
    if (velmora::tv::ComposeChannelIcons(m_pCanvas, icon, type, lockImage.get(), &icons) == 0) {
      normal = icons.normal;
      selected = icons.selected;
    }
  }
  item->SetGroup(group);
  item->SetImage(normal);
  item->SetImage2(selected);
  SComposed& record = m_composed[item];
  record.item = item;
  record.icon = iconRoot;
  record.type = type;
  record.lock = lock;
}
