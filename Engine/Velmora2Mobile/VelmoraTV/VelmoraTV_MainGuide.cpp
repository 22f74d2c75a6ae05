// The main page's programme guide: the deferred refreshes, the day tabs, the caption of
// the chosen day, the day list, and the programme state that switches the hosted
// catalog page in and out.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_MainGuide.h"

#include <algorithm>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Velmora2Mobile/VelmoraTV/ServiceTrouble.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Main.h"

namespace velmora::tv {

// The month goes in first and the day second, over the result of the first pass, so a "%day%"
// inside the month's text is filled too. With the pattern "%day% %month%", month "May" and day 7
// the steps give "%day% May" and then "7 May". An empty month just removes its placeholder.
std::u16string DayCaption(std::u16string_view pattern, std::u16string_view month, int day) {
  const auto replace = [](std::u16string text, std::u16string_view key, std::u16string_view by) {
    // The search resumes behind the inserted text, so a replacement that contains its own key
    // cannot make the loop endless.
    for (size_t at = text.find(key); at != std::u16string::npos; at = text.find(key, at + by.size()))
      text.replace(at, key.size(), by);
    return text;
  };
  const std::string digits = std::to_string(day);
  const std::u16string number(digits.begin(), digits.end());
  return replace(replace(std::u16string(pattern), u"%month%", month), u"%day%", number);
}

}  // namespace velmora::tv

namespace {

using velmora::tv::kMonthKeys;
using velmora::tv::kWeekdayKeys;

constexpr char16_t kDayText[] = u"current-program-day.text";
// Capabilities of the tab or row on air and of the others: they differ in the highlight.
constexpr uint32_t kTabOnAir = 6, kTab = 2, kRowOnAir = 14, kRow = 10;

// Two nulls count as equal, but null and an empty string do not, so a catalog that appears or goes
// away is seen as a change.
bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

// Without a clock the default time comes back, so callers check weekday and month before they
// index a key table with them.
SSystemDateTime LocalTime(int64_t ms) {
  SSystemDateTime time;
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  if (clock) {
    clock->SystemTimeMillisecondsToSTime(ms, &time);
    clock->ConvertTime(time, true);
  }
  return time;
}

int64_t NowMs() {
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  return clock ? clock->GetSystemTimeMilliseconds(nullptr) : 0;
}

}  // namespace

// Posts a rebuild only if the guide object or the catalog text differs from what the page holds.
// The guide is compared by identity, so a new object with the same contents still counts as a
// change.
void CVelmoraTV_Main::UpdateProgramDelayed() {
  if (!m_pCommon) return;
  VVelmoraMobileTVProgram guide = m_pCommon->GetProgram(nullptr);
  VUString catalog = m_pCommon->GetVOD();
  if (guide.get() == m_pProgram.get() && SameText(catalog, m_sVODBase)) return;
  ++m_signs[eSignProgramDay];
  PostCommand(kCommandUpdateProgram, eSignProgram, kProgramDelay);
}

// While an animation runs the command posts itself again instead of rebuilding, so the guide is
// read only once the page is at rest.
void CVelmoraTV_Main::OnUpdateProgram(IVelmoraObject* value) {
  if (!CheckSignProgram(value, eSignProgram) || !m_pCommon) return;
  if (m_pCommon->IsAnimation(-1, -1)) {
    PostCommand(kCommandUpdateProgram, eSignProgram, kProgramDelay);
    return;
  }
  // Dropped first, so the same guide object is built again.
  UpdateProgram(nullptr);
  VVelmoraMobileTVProgram guide = m_pCommon->GetProgram(nullptr);
  UpdateProgram(guide);
  if (!guide) {
    VUString catalog = m_pCommon->GetVOD();
    // The state is set before m_sVODBase takes the new catalog: SetProgramState compares the two
    // to see whether an open catalog page needs a new base.
    SetProgramState(catalog ? eProgramVOD : eProgramNoGuide);
    m_sVODBase = catalog;
  }
}

// Fills the day tabs from the guide and moves the cursor to the day FindProgramItem reports.
// Passing the guide already held does nothing; passing null empties the tabs.
void CVelmoraTV_Main::UpdateProgram(IVelmoraMobileTVProgram* guide) {
  if (guide == m_pProgram.get()) return;
  m_pProgram = guide;
  VSmartArray items(VelmoraCreate);
  int d = -1;
  if (guide) {
    SetProgramState(eProgramGuide);
    VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
    if (m_pCommon) m_pCommon->FindProgramItem(days ? days.View() : nullptr, &d);
    for (int i = 0; days && i < days->Count(); ++i) {
      VVelmoraMobileTVProgramDay day = days->TGetIndexed(i);
      if (!day) continue;
      const SSystemDateTime date = LocalTime(day->GetDate());
      // The weekday indexes the seven keys of kWeekdayKeys, so a value outside 0 to 6 is dropped
      // here.
      if (date.weekday < 0 || date.weekday > 6) continue;
      VUString name = BaseTranslateDefEng(kWeekdayKeys[date.weekday]);
      if (!name) continue;
      VVelmoraMobileBrowserItem tab(VelmoraCreate);
      if (!tab || !items) continue;
      tab->SetMainText(name);
      tab->SetCAPS(i == d ? kTabOnAir : kTab);
      items->Add(tab.Object());
    }
    // Raised to 0 only after the loop: if no day was found, no tab gets the on-air highlight, yet
    // the cursor still goes to the first one.
    d = std::max(d, 0);
  } else {
    // Here d stays -1 and no tab is activated below, so the caption and the day list are brought
    // up to date directly.
    UpdateProgramIndex();
  }
  if (!m_pTabs) return;
  m_pTabs->SetState(items.get());
  m_pTabs->UpdateContent(0);
  if (d >= 0) {
    if (VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(m_pTabs.get())))
      list->ListSetCursorPosition(d, true, true, false);
    MobileBrowserItemSelected(m_pTabs, d, nullptr, kBrowserActivate);
  }
}

// Takes the guide from the current entry's location, not from m_pProgram, and uses the tab cursor
// as the index into its days. The tabs may still belong to another guide, hence the range check; a
// missing link in the chain gives null.
VVelmoraMobileTVProgramDay CVelmoraTV_Main::GetProgramDay() {
  VVelmoraMobileBrowserItem item = CurrentItem();
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  VVelmoraMobileTVProgram guide = location ? location->GetProgram() : VVelmoraMobileTVProgram();
  VSmartTArray<VVelmoraMobileTVProgramDay> days = guide ? guide->GetDays() : VSmartTArray<VVelmoraMobileTVProgramDay>();
  VVelmoraMobileList list = m_pTabs ? VVelmoraMobileList::Query(VelmoraToObject(m_pTabs.get())) : VVelmoraMobileList();
  if (!days || !list) return VVelmoraMobileTVProgramDay();
  const int index = list->ListGetCursorPosition();
  return index >= 0 && index < days->Count() ? days->TGetIndexed(index) : VVelmoraMobileTVProgramDay();
}

// The caption changes at once, while the day list follows by a posted command after
// kProgramDayDelay. Without a day the list is emptied immediately and the caption becomes empty.
void CVelmoraTV_Main::UpdateProgramIndex() {
  VVelmoraMobileTVProgramDay day = GetProgramDay();
  std::u16string text;
  if (day) {
    const SSystemDateTime date = LocalTime(day->GetDate());
    VUString pattern = BaseTranslateDefEng(velmora::tv::kDayCaptionKey);
    // Months run from 1 to 12 and the keys from 0 to 11, so December reads kMonthKeys[11]. A month
    // out of range leaves the placeholder's place empty.
    VUString month = date.month >= 1 && date.month <= 12 ? BaseTranslateDefEng(kMonthKeys[date.month - 1]) : VUString();
    text = velmora::tv::DayCaption(pattern ? UView(pattern) : std::u16string_view(),
                                   month ? UView(month) : std::u16string_view(), date.day);
  } else {
    UpdateProgramDay(nullptr);
  }
  PostCommand(kCommandUpdateProgramDay, eSignProgramDay, kProgramDayDelay);
  if (m_pCommon) m_pCommon->SetPropertyEx(nullptr, kDayText, UStr(text.c_str()).Object(), false);
}

void CVelmoraTV_Main::OnUpdateProgramDay(IVelmoraObject* value) {
  if (!CheckSignProgram(value, eSignProgramDay) || !m_pCommon) return;
  if (m_pCommon->IsAnimation(-1, -1)) {
    PostCommand(kCommandUpdateProgramDay, eSignProgramDay, kProgramDayDelay);
    return;
  }
  // The day is looked up now, not when the command was posted, so the list shows the tab under the
  // cursor at this moment.
  UpdateProgramDay(GetProgramDay());
}

void CVelmoraTV_Main::UpdateProgramDay(IVelmoraMobileTVProgramDay* day) {
  if (day == m_pDay.get()) return;
  const bool twelveHour = m_pCommon && m_pCommon->GetValue(u"timeFormat", 0) != 0;
  VSmartArray items(VelmoraCreate);
  int onAir = -1;
  if (day) UpdateProgramDayInt(day, twelveHour, items, onAir);
  if (m_pDayList) {
    m_pDayList->SetState(items.get());
    m_pDayList->UpdateContent(0);
    VVelmoraMobileGlyph glyph = VVelmoraMobileGlyph::Query(VelmoraToObject(m_pDayList.get()));
    if (VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(m_pDayList.get()))) {
      const SRect r = glyph ? glyph->GetPosition() : SRect{};
      // Preloads two list heights: a list from 100 to 500 asks for 800. Without a glyph the
      // rectangle is empty and the amount is 0.
      list->PreloadContent(2 * (r.bottom - r.top));
    }
    UpdateProgramDayFin(m_pDayList, onAir);
  }
  // Stored last, because UpdateProgramDayFin reads m_pDay to learn whether a day was shown before
  // this one.
  m_pDay = day;
}

void CVelmoraTV_Main::UpdateProgramDayInt(IVelmoraMobileTVProgramDay* day, bool twelveHour, ISmartArray* items,
                                          int& onAir) {
  if (!day || !items) return;
  const int64_t now = NowMs();
  VVelmoraToStringConverter converter(VelmoraCreate);
  const int n = day->GetNumItems();
  for (int i = 0; i < n; ++i) {
    int64_t start = 0, end = 0;
    VUString title;
    if (day->GetItem(i, &start, &end, &title) < 0) continue;
    VVelmoraMobileBrowserItem row(VelmoraCreate);
    if (!row) continue;
    row->SetMainText(title);
    const SSystemDateTime local = LocalTime(start);
    row->SetText1(converter ? converter->ConvertDateTime(&local, 0, twelveHour) : VUString());
    // The end is exclusive: when one programme ends at the moment the next starts, only the next
    // is on air. If spans overlap, each matching row is highlighted and onAir keeps the last.
    const bool airing = start <= now && now < end;
    if (airing) onAir = i;
    row->SetCAPS(airing ? kRowOnAir : kRow);
    items->Add(row.Object());
  }
}

// Puts the cursor on the programme on air. With onAir at -1, or beyond the rows the browser really
// holds, the cursor is left alone.
void CVelmoraTV_Main::UpdateProgramDayFin(IVelmoraMobileBrowser* browser, int onAir) {
  if (!browser) return;
  VSmartTArray<VVelmoraMobileBrowserItem> items = browser->GetState();
  if (onAir < 0 || !items || onAir >= items->Count()) return;
  if (VVelmoraMobileList list = VVelmoraMobileList::Query(VelmoraToObject(browser))) {
    list->ListSetCursorPosition(onAir, !m_pDay, true, false);
    list->StartAnimation(1);
  }
}

// Works in three steps that depend on m_bVODMode: leave the catalog page, give an open one a new
// base, or enter it. A request to enter without a catalog address turns into eProgramNoGuide
// before the skin states are written.
void CVelmoraTV_Main::SetProgramState(EProgramState state) {
  if (m_bVODMode && state != eProgramVOD) {
    m_bVODMode = false;
    if (m_pVOD) m_pVOD->Deactivate();
    SetChannelName();
    StartPreload(true);
  }
  VUString catalog;
  if (m_bVODMode && state == eProgramVOD) {
    catalog = m_pCommon ? m_pCommon->GetVOD() : VUString();
    if (!SameText(catalog, m_sVODBase) && m_pVOD) {
      m_pVOD->Deactivate();
      m_pVOD->SetBase(catalog);
      m_pVOD->Activate();
    }
  }
  if (!m_bVODMode && state == eProgramVOD) {
    catalog = m_pCommon ? m_pCommon->GetVOD() : VUString();
    if (!catalog) state = eProgramNoGuide;
  }
  if (state != eProgramUndecided) {
    SetText(u"programState.state", state == eProgramGuide ? u"active" : u"inactive");
    SetText(u"vodState.state", state == eProgramVOD ? u"vod" : u"tv");
  } else {
    // While the state is undecided the guide is hidden but vodState.state keeps its last value.
    SetText(u"programState.state", u"inactive");
  }
  if (!m_bVODMode && state == eProgramVOD) {
    m_bVODMode = true;
    if (m_pPreview) m_pPreview->Stop();
    if (m_pVOD) {
      m_pVOD->SetBase(catalog);
      m_pVOD->Activate();
    }
    StartPreload(true);
    // Back from a film (or started on the catalog): the cursor is on its entry again.
    if (m_bCatalogKeepsFocus) {
      VVelmoraMobileGlyph focus = CatalogFocus();
      if (focus) FocusOn(m_pFocus.get(), VelmoraToObject(focus.get()));
    }
  }
  // An undecided state leaves the wish to focus the catalog standing; the first decided one uses
  // it up.
  if (state != eProgramUndecided) m_bCatalogKeepsFocus = false;
  // ShowEntry reads m_eProgramState, so the new state must be stored before the call.
  m_eProgramState = state;
  ShowEntry();
}

// Picks one kind by priority: no location, catalog, guide, playable, empty. An entry with both a
// catalog and a guide is thus shown as a catalog.
void CVelmoraTV_Main::ShowEntry() {
  VVelmoraMobileBrowserItem item = CurrentItem();
  VVelmoraContentLocation location = item ? item->GetLocation() : VVelmoraContentLocation();
  const bool catalog = m_eProgramState == eProgramVOD || (m_pCommon && static_cast<bool>(m_pCommon->GetVOD()));
  const bool guide = m_pCommon && static_cast<bool>(m_pCommon->GetProgram(nullptr));
  // A play reaction alone is not enough; without a full URL the entry counts as empty.
  const bool plays = location && location->GetReaction(EContentLocationField(0)) == kReactionPlay &&
                     static_cast<bool>(location->GetFullURL());
  const char16_t* kind = !location ? kEntryNone
                         : catalog ? kEntryCatalog
                         : guide   ? kEntryChannel
                         : plays   ? kEntryVideo
                                   : kEntryEmpty;
  // An entry that plays nothing, has no guide and links no catalog (a folder the service
  // lists nothing in) would leave the page blank: the page says so.
  if (kind == kEntryEmpty) {
    VUString name = location->GetLocationName();
    VUString text = BaseTranslateDefEng("EntryEmpty");
    // If the translation is missing, the bare "%name%" pattern shows just the location's name.
    const std::u16string said = velmora::tv::Filled(text ? UView(text) : std::u16string_view(u"%name%"), u"name",
                                                    name ? UView(name) : std::u16string_view());
    SetText(u"empty-entry.text", said.c_str());
  }
  SetText(u"empty-entry.state", kind == kEntryEmpty ? u"empty-entry-on" : u"empty-entry-off");
  SetText(u"entry-kind.state", kind);
}
