/*
 * Shows the channel list page by page as a grid of cells cloned from a skin prototype. Load
 * supplies the prototype and the grid size, Activate finds the glyphs of the page and starts
 * m_sync, and m_sync calls back through the Sync methods to have the grid built and its cells
 * refreshed. No page number is stored: the page is derived from the location in the first cell.
 * m_cells holds the state of the visible cells, and DestroyMatrix must take them down while the
 * matrix area is still held. Clicks come back through SetProperty under the numbered names given
 * to each cell.
 */
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Matrix.h"

#include <algorithm>
#include <string>

#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/API/IVelmoraMobileStyleServer.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

// What leaving the grid keeps of a location: its compressed form; without a programme
// guide it falls back to this generation.
constexpr uint32_t kCompressMask = 1;
constexpr int kLeftGridGeneration = 2;


// A null name matches nothing, not even an empty text.
bool Is(IUString* name, std::u16string_view what) { return name && UView(name) == what; }

// Two nulls compare equal, so callers that match IDs or property names check for null first;
// otherwise two missing IDs would pass as the same channel.
bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

// "<base>.<n>" (the element's forced property name).
VUString Numbered(std::u16string_view base, int n) {
  // The digits are plain ASCII, so widening them one by one is enough: "thumbnail-main" and 12
  // give "thumbnail-main.12".
  std::u16string s(base);
  s += u'.';
  for (char c : std::to_string(n)) s += char16_t(c);
  return UStr(s.c_str(), int(s.size()));
}

VUString Suffixed(IUString* name, std::u16string_view suffix) {
  std::u16string s(UView(name));
  s += suffix;
  return UStr(s.c_str(), int(s.size()));
}

}  // namespace

CVelmoraTV_Matrix::CVelmoraTV_Matrix() : m_sync(kMatrixPageSync, this) {}

CVelmoraTV_Matrix::~CVelmoraTV_Matrix() = default;

const char16_t* CVelmoraTV_Matrix::GetPageName() { return velmora::tv::kPageMatrix; }

int CVelmoraTV_Matrix::SetPreviewManager(IVelmoraMobilePreviewManager* manager) {
  // Cells already built keep the preview they have; a new manager is used from the next
  // BuildMatrix on.
  m_pPreviewManager = manager;
  return 0;
}

IVelmoraMediaInteractivity* CVelmoraTV_Matrix::GetInteractivity() {
  if (!m_pFocus) return nullptr;
  return static_cast<IVelmoraMediaInteractivity*>(
      VelmoraToObject(m_pFocus.get())->QueryInterfaceID(GID_IVelmoraMediaInteractivity));
}

int CVelmoraTV_Matrix::Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle*) {
  // The old prototype goes first, so a skin without a usable one leaves none behind and
  // BuildMatrix then creates no cells.
  m_pCellPrototype.Release();
  if (!skin) return 0;
  if (VVelmoraMobileStyle prototype = skin->GetStyle(u"window-matrix")) {
    // A cell shows its channel through these two; a prototype without them is not used.
    if (prototype->FindGlyph(UStr(u"thumbnail-main"), true) && prototype->FindGlyph(UStr(u"thumbnail-play"), true))
      m_pCellPrototype = VVelmoraMobileSkinTranslator::Query(VelmoraToObject(prototype.get()));
  }
  if (VVelmoraMobileStyle size = skin->GetStyle(u"matrixSize")) {
    // The style's preferred size is read as a count of columns and rows. If either is not
    // positive, the earlier numbers stay, and Activate puts in the defaults when those are below
    // 1.
    const SSize s = size->GetPrefSize();
    if (s.width > 0 && s.height > 0) {
      m_iColumns = s.width;
      m_iRows = s.height;
    }
  }
  return 0;
}

void CVelmoraTV_Matrix::Destroy() {
  // Comes before the releases, because freeing the cells needs m_pMatrixArea.
  DestroyMatrix();
  m_pMatrixArea.Release();
  m_pFocus.Release();
  m_pCellPrototype.Release();
}

IVelmoraMobileGlyph* CVelmoraTV_Matrix::RootGlyph() {
  return m_pTranslator ? VelmoraFromObject<IVelmoraMobileGlyph>(
                             VelmoraToObject(m_pTranslator.get())->QueryInterfaceID(GID_IVelmoraMobileGlyph))
                       : nullptr;
}

IVelmoraMobileGlyphCallback* CVelmoraTV_Matrix::AreaCallback() {
  return m_pMatrixArea ? VelmoraFromObject<IVelmoraMobileGlyphCallback>(VelmoraToObject(m_pMatrixArea.get())
                                                                            ->QueryInterfaceID(GID_IVelmoraMobileGlyphCallback))
                       : nullptr;
}

VSmartTArray<VVelmoraMobileBrowserItem> CVelmoraTV_Matrix::Entries() {
  // The reopen command searches GetChannels(false) instead, so an index found in one of the two
  // lists is not to be used in the other.
  return m_pChannels ? m_pChannels->GetChannels(true) : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
}

void CVelmoraTV_Matrix::PlayLocation(IVelmoraContentLocation* location) {
  if (m_pCommon && location) m_pCommon->PlayClick(location, nullptr, m_pChannels, EContentLocationField(0));
}

// ---- the grid ----

int CVelmoraTV_Matrix::GetIndex() {
  // The page is known by the location of its first cell or, while there are no cells, by the
  // browsed location's ID. Looking that ID up again keeps the page with its channel when the list
  // changes order.
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int count = entries ? entries->Count() : 0;
  int c = -1;
  if (m_pCommon && entries) {
    VUString id;
    if (!m_cells.empty())
      id = m_cells.front()->location ? m_cells.front()->location->GetLocationID() : VUString();
    else
      id = m_pCommon->GetString(velmora::tv::kBrowsedLocationID);
    if (id) c = m_pCommon->FindBrowserItem(entries, id);
  }
  // A channel that is not found, or a missing ID, leads to the first page.
  c = std::max(c, 0);
  const int page = std::max(m_iColumns * m_iRows, 1);
  // Rounds down to the start of a page: with 4 columns and 3 rows, index 17 becomes 17 - 5 = 12.
  c -= c % page;
  // An empty list gives -1, which BuildMatrix never turns into a cell because it wants a count
  // above 0.
  if (c > count - 1) c = count - 1;
  return c;
}

void CVelmoraTV_Matrix::UpdateButtons() {
  if (!m_pCommon) return;
  const int first = GetIndex();
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int count = entries ? entries->Count() : 0;
  m_pCommon->EnableItem(u"button-up-matrix.disabled", first > 0);
  // There is a next page only if its first index exists. With 12 cells a page and first at 12, 24
  // channels disable the button and 25 enable it.
  m_pCommon->EnableItem(u"button-down-matrix.disabled", m_iColumns * m_iRows + first < count);
  ShowChannels(count > 0);
}

// Replaces the whole grid with the page that starts at first. Without entries, prototype or area
// the old cells still go and the buttons are still updated.
void CVelmoraTV_Matrix::BuildMatrix(const VSmartTArray<VVelmoraMobileBrowserItem>& entries, int first) {
  DestroyMatrix();
  VSmartArray locations(VelmoraCreate);
  const int count = entries ? entries->Count() : 0;
  VVelmoraMobileStyle prototype =
      m_pCellPrototype ? VVelmoraMobileStyle::Query(VelmoraToObject(m_pCellPrototype.get())) : VVelmoraMobileStyle();
  VVelmoraMobileGlyph area =
      m_pMatrixArea ? VVelmoraMobileGlyph::Query(VelmoraToObject(m_pMatrixArea.get())) : VVelmoraMobileGlyph();
  if (count > 0 && prototype && area && m_iColumns > 0 && m_iRows > 0) {
    for (int r = 0; r < m_iRows; ++r) {
      for (int c = 0; c < m_iColumns; ++c) {
        // Counts row by row: first 12 with 4 columns gives row 1, column 2 the entry 12 + 2 + 4 =
        // 18. Slots beyond the list stay empty.
        const int n = first + c + m_iColumns * r;
        if (n < 0 || n >= count) continue;
        VVelmoraMobileBrowserItem entry = entries->TGetIndexed(n);
        VVelmoraContentLocation location = entry ? entry->GetLocation() : VVelmoraContentLocation();
        VVelmoraMobileStyle clone = prototype->CloneStyle();
        // A skipped entry leaves a gap in the grid, so a position in m_cells need not match the
        // slot; item->index keeps the entry's place in the list.
        if (!clone || !location) continue;
        auto item = std::make_unique<CVelmoraTV_MatrixItem>();
        item->cell = clone;
        if (VVelmoraMobileSkinTranslator placed = VVelmoraMobileSkinTranslator::Query(VelmoraToObject(clone.get()))) {
          SAnchorPoint topLeft, bottomRight;
          // Anchors are in 256ths of the area. Both edges use the same formula, so neighbours meet
          // despite rounding: three columns have their edges at 0, 85, 170 and 256.
          topLeft.fx = 256 * c / m_iColumns;
          topLeft.fy = 256 * r / m_iRows;
          bottomRight.fx = 256 * (c + 1) / m_iColumns;
          bottomRight.fy = 256 * (r + 1) / m_iRows;
          placed->SetTransPosition(topLeft, bottomRight, SSize{0, 0});
        }
        if (VVelmoraMobileGlyph main = clone->FindGlyph(UStr(u"thumbnail-main"), true)) {
          // Clones of one prototype carry the same glyph names. The list index makes them
          // distinct, so that each cell has its own image and click properties.
          VUString name = Numbered(u"thumbnail-main", n);
          main->ForcePropertyName(name);
          item->imageProperty = Suffixed(name, u".image");
        }
        if (VVelmoraMobileGlyph logo = clone->FindGlyph(UStr(u"thumbnail-logo"), true)) {
          VUString name = Numbered(u"thumbnail-logo", n);
          logo->ForcePropertyName(name);
          item->logoImageProperty = Suffixed(name, u".image");
        }
        if (VVelmoraMobileGlyph play = clone->FindGlyph(UStr(u"thumbnail-play"), true)) {
          VUString name = Numbered(u"thumbnail-play", n);
          play->ForcePropertyName(name);
          item->playClickProperty = Suffixed(name, u".click");
          // Kept because the play glyph is what takes the focus for the cell, and what
          // KeepFramedChannel compares with the focused one.
          item->play = play;
        }
        // Without a manager the preview stays null, which is why its later uses check it.
        if (m_pPreviewManager) item->preview = m_pPreviewManager->CreatePreviewItem();
        item->location = location;
        // DestroyMatrix sets the generation to kLeftGridGeneration for locations without a guide;
        // a location back in the grid starts from 0 again.
        location->SetGeneration(0);
        item->index = n;
        locations->Add(VelmoraToObject(location.get()));

        clone->SetPosition(clone->GetPrefPosition(area->GetPosition()), false);
        m_pMatrixArea->AddChild(clone, false, true, true, nullptr);
        clone->HideGlyph(AreaCallback(), false, true);
        // Needs the location and the property names set above, and must come before the move,
        // which leaves item empty.
        UpdateMatrixItem(*item);
        m_cells.push_back(std::move(item));
      }
    }
  }
  // Runs even when no cell was added, since DestroyMatrix may have removed children.
  if (m_pMatrixArea) m_pMatrixArea->FinishChangeChilds();
  UpdateButtons();
  FocusCurrentCell();
  if (m_pChannels) m_pChannels->SetList(locations.get());
}

bool CVelmoraTV_Matrix::FocusCell(const CVelmoraTV_MatrixItem& item) {
  return FocusOn(m_pFocus.get(), item.play ? VelmoraToObject(item.play.get()) : nullptr);
}

// Places the cursor once per activation, on the browsed channel or else on the first cell. Later
// rebuilds leave it alone because m_bCursorPlaced stays set; if focusing fails, the next build
// tries again.
void CVelmoraTV_Matrix::FocusCurrentCell() {
  if (m_bCursorPlaced || m_cells.empty()) return;
  VUString browsed = m_pCommon ? m_pCommon->GetString(velmora::tv::kBrowsedLocationID) : VUString();
  const CVelmoraTV_MatrixItem* target = m_cells.front().get();
  for (auto& item : m_cells) {
    VUString id = item->location ? item->location->GetLocationID() : VUString();
    if (browsed && id && SameText(id, browsed)) {
      target = item.get();
      break;
    }
  }
  m_bCursorPlaced = FocusCell(*target);
}

// Stores the ID of the focused cell's channel as the browsed location, from which GetIndex and
// FocusCurrentCell find page and cell on the next activation. If the focus is on something else,
// such as a paging button, the stored ID stays.
void CVelmoraTV_Matrix::KeepFramedChannel() {
  VVelmoraMobileFocusManager manager =
      m_pFocus ? VVelmoraMobileFocusManager::Query(VelmoraToObject(m_pFocus.get())) : VVelmoraMobileFocusManager();
  VVelmoraMobileFocus focused = manager ? manager->GetFocused() : VVelmoraMobileFocus();
  if (!focused || !m_pCommon) return;
  // Pointers to different interfaces of one object can differ, so both sides are reduced to
  // IVelmoraObject before they are compared.
  IVelmoraObject* framed = VelmoraToObject(focused.get())->QueryInterfaceID(GID_IVelmoraObject);
  for (const auto& item : m_cells) {
    if (!item->play || !item->location ||
        VelmoraToObject(item->play.get())->QueryInterfaceID(GID_IVelmoraObject) != framed)
      continue;
    if (VUString id = item->location->GetLocationID())
      m_pCommon->SetPropertyEx(nullptr, velmora::tv::kBrowsedLocationID, id.Object(), true);
    return;
  }
}

// Writes the location's present logo and thumbnail into the cell's properties. It runs when the
// cell is built and again from SyncCellLoaded; an image that is null clears its property.
void CVelmoraTV_Matrix::UpdateMatrixItem(CVelmoraTV_MatrixItem& item) {
  if (!m_pCommon || !item.location) return;
  IVelmoraContentLocationHelper* helper = m_pChannels.get();
  VVelmoraImage logo = item.location->GetLogo(helper);
  VVelmoraImage thumbnail = item.location->GetThumbnail(helper);
  if (item.logoImageProperty)
    m_pCommon->SetPropertyEx(nullptr, item.logoImageProperty, VelmoraToObject(logo.get()), true);
  if (item.imageProperty)
    m_pCommon->SetPropertyEx(nullptr, item.imageProperty, VelmoraToObject(thumbnail.get()), true);
}

void CVelmoraTV_Matrix::DestroyMatrix() {
  // Requests stop first, before the cells they serve are taken apart.
  m_sync.StopRequests();
  for (auto& item : m_cells) {
    if (!item->location) continue;
    item->location->Compress(kCompressMask);
    if (!item->location->GetProgram()) item->location->SetGeneration(kLeftGridGeneration);
  }
  // Each preview gets PreStop before the first one gets Stop in the loop below.
  for (auto& item : m_cells)
    if (item->preview) item->preview->PreStop();
  IVelmoraMobilePropertyManager* bank = m_pCommon ? m_pCommon->GetBank() : nullptr;
  for (auto& item : m_cells) {
    // The last preview frame stays as the channel's thumbnail.
    if (bank && item->imageProperty && item->location) {
      // Has to be read before the property is set to null below. A value that is not a DIB leaves
      // the location's thumbnail as it is.
      VVelmoraObject shown = bank->GetProperty(nullptr, item->imageProperty);
      if (VVelmoraDIB frame = VVelmoraDIB::Query(shown.get())) item->location->SetThumbnail(frame, true);
    }
    if (m_pCommon) {
      if (item->imageProperty) m_pCommon->SetPropertyEx(nullptr, item->imageProperty, nullptr, true);
      if (item->logoImageProperty) m_pCommon->SetPropertyEx(nullptr, item->logoImageProperty, nullptr, true);
    }
    if (item->preview) {
      item->preview->Stop();
      if (m_pPreviewManager) m_pPreviewManager->RemovePreviewItem(item->preview);
    }
    if (item->cell) {
      item->cell->HideGlyph(AreaCallback(), true, true);
      if (m_pMatrixArea) m_pMatrixArea->FreeChild(item->cell, true);
    }
  }
  // From here GetIndex falls back on the browsed ID, so a caller that wants to keep the current
  // page must take its index before the grid is destroyed.
  m_cells.clear();
  if (m_pChannels) m_pChannels->SetList(nullptr);
}

// Points cells at the new location objects when the list holds different objects for the same
// channels. A cell is changed only if the entry at its index has the same ID; its preview is then
// stopped, as it was started for the old object.
void CVelmoraTV_Matrix::RefindMatrixLocations() {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int count = entries ? entries->Count() : 0;
  std::vector<CVelmoraTV_MatrixItem*> moved;
  for (auto& item : m_cells) {
    if (item->index < 0 || item->index >= count) continue;
    VVelmoraMobileBrowserItem entry = entries->TGetIndexed(item->index);
    VVelmoraContentLocation location = entry ? entry->GetLocation() : VVelmoraContentLocation();
    if (!location || !item->location) continue;
    if (VelmoraToObject(location.get())->QueryInterfaceID(GID_IVelmoraObject) ==
        VelmoraToObject(item->location.get())->QueryInterfaceID(GID_IVelmoraObject))
      continue;
    VUString id = location->GetLocationID(), shown = item->location->GetLocationID();
    if (!id || !SameText(id, shown)) continue;
    item->location = location;
    moved.push_back(item.get());
  }
  // Two passes as in DestroyMatrix: PreStop for the changed cells, then Stop.
  for (CVelmoraTV_MatrixItem* item : moved)
    if (item->preview) item->preview->PreStop();
  for (CVelmoraTV_MatrixItem* item : moved)
    if (item->preview) item->preview->Stop();
}

void CVelmoraTV_Matrix::Page(bool down) {
  VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
  const int count = entries ? entries->Count() : 0;
  const int page = std::max(m_iColumns * m_iRows, 1);
  int first = std::max(GetIndex() + (down ? page : -page), 0);
  // Paging past the end stays on the last page: with 20 channels and 12 a page, going down from 12
  // gives 24, which becomes 19 - 7 = 12.
  if (first > count - 1) first = (count - 1) - ((count - 1) % page);
  BuildMatrix(entries, first);
  UpdateButtons();
  // A paging button pressed by key that the new page disables leaves the cursor on the
  // first cell.
  VVelmoraMobileFocusManager manager =
      m_pFocus ? VVelmoraMobileFocusManager::Query(VelmoraToObject(m_pFocus.get())) : VVelmoraMobileFocusManager();
  VVelmoraMobileFocus focused = manager ? manager->GetFocused() : VVelmoraMobileFocus();
  if (!m_cells.empty() && (!focused || !focused->IsAcceptsFocus())) FocusCell(*m_cells.front());
  m_sync.StartPreload(true);
}

// ---- lifecycle ----

int CVelmoraTV_Matrix::Activate() {
  if (m_pCommon) {
    m_pCommon->CompressMemoryUsage(false);
    m_pCommon->SetName(nullptr);
    m_pCommon->SetValue(u"sbutton-main.sealsilent", 0, true);
    m_pCommon->SetValue(u"sbutton-matrix.sealsilent", 1, true);
    m_pCommon->SetValue(u"sbutton-matrix.setfocus", 1, true);
    m_pCommon->SetValue(u"sbutton-list.sealsilent", 0, true);
    m_pCommon->EnableItem(u"button_help.disabled", true);
    m_pCommon->SetBackground(EVelmoraBackground(1));
  }
  if (IVelmoraMobileGlyph* root = RootGlyph()) {
    // Looked up on each activation because Deactivate releases the area.
    VVelmoraMobileGlyph area = root->FindGlyph(UStr(u"matrix-area"), true);
    m_pMatrixArea =
        area ? VVelmoraMobileSkinTranslator::Query(VelmoraToObject(area.get())) : VVelmoraMobileSkinTranslator();
    m_pFocus = root->FindGlyph(UStr(u"matrix-focus"), true);
  }
  if (m_pChannels) m_pChannels->SetPreloaderPriority(false);
  m_sync.SetChannels(m_pChannels);
  if (m_pPreviewManager) m_pPreviewManager->SetUpdateInterval(0);
  if (m_iColumns < 1 || m_iRows < 1) {
    m_iColumns = kDefaultColumns;
    m_iRows = kDefaultRows;
  }
  if (m_pCommon) m_pCommon->ResetGeneration(m_pChannels);
  {
    VSmartTArray<VVelmoraMobileBrowserItem> entries = Entries();
    // Uses the list already at hand, so the page does not wait for the requested one to show
    // whether there are channels.
    ShowChannels(entries && entries->Count() > 0);
  }
  // Lets the first grid built after this place the cursor again.
  m_bCursorPlaced = false;
  // The flags start over and the list is asked for; the grid is built when it arrives.
  m_sync.Activate();
  return 0;
}

void CVelmoraTV_Matrix::ReopenEnded() { m_sync.StartPreload(true); }

int CVelmoraTV_Matrix::Deactivate() {
  // The framed channel is found through m_cells, so this precedes DestroyMatrix, which in turn
  // needs the area released last. The prototype is kept for the next activation.
  KeepFramedChannel();
  DestroyMatrix();
  m_sync.Loading(false, false);
  m_pMatrixArea.Release();
  return 0;
}

// ---- properties and commands ----

int CVelmoraTV_Matrix::SetProperty(IVelmoraMobilePropertyListener*, IUString* name, IVelmoraObject* value) {
  if (!name || !m_pCommon) return 1;
  // A value that cannot be read as a number counts as 0, so it does not switch pages below.
  const int v = m_pCommon->GetValue(value, 0);
  if (Is(name, u"sbutton-list.seal")) {
    if (v == 1) m_pCommon->SetState(eVelmoraTVStateList, false, true);
    return 0;
  }
  if (Is(name, u"sbutton-matrix.seal")) {
    // Releasing the page's own seal button keeps it pressed.
    if (v == 0) m_pCommon->SetValue(u"sbutton-matrix.sealsilent", 1, true);
    return 0;
  }
  if (Is(name, u"sbutton-main.seal")) {
    if (v == 1) m_pCommon->SetState(eVelmoraTVStateMain, false, true);
    return 0;
  }
  if (Is(name, u"button-up-matrix.click") || Is(name, u"button-down-matrix.click")) {
    Page(Is(name, u"button-down-matrix.click"));
    return 0;
  }
  for (auto& item : m_cells) {
    // The names match the ones BuildMatrix forced, for example "thumbnail-play.12.click" for the
    // entry at index 12.
    if (item->playClickProperty && SameText(name, item->playClickProperty)) {
      PlayLocation(item->location);
      return 1;
    }
  }
  return 1;
}

int CVelmoraTV_Matrix::OnID(unsigned int id, PVelmoraObject value, VUString&, bool down, bool&, bool&,
                            const char16_t*&) {
  switch (id) {
    case kCommandEscape:
    case kCommandLeftSoftkey:
      // Acts on key down only; the key up is answered with the same result but does nothing.
      if (down && m_pCommon) m_pCommon->SetState(eVelmoraTVStateMain, false, true);
      return 1;
    case kCommandActivate:
      m_sync.StartPreload(true);
      return 1;
    case kCommandInactivate:
      // Only the previews stop; the cells stay, so kCommandActivate needs no rebuild and just
      // starts the preload again.
      for (auto& item : m_cells)
        if (item->preview) item->preview->PreStop();
      for (auto& item : m_cells)
        if (item->preview) item->preview->Stop();
      return 1;
    case kCommandUpdatePlaylist:
      // On key down and on key up alike.
      if (m_pChannels) m_pChannels->Refresh();
      m_sync.RequestList();
      m_sync.StartPreload(false);
      return 1;
    case kCommandEnter: {
      if (!m_pCommon) return 0;
      // Passed on as kCommandFire for both edges of the key, with 1 for down and 0 for up.
      VVelmoraInt pressed(VelmoraCreate);
      if (pressed) pressed->SetValue(down ? 1 : 0);
      m_pCommon->OnID2(kCommandFire, pressed ? VelmoraToObject(pressed.get()) : nullptr, nullptr);
      return 0;
    }
    case kCommandTryReopen: {
      VSmartTArray<VVelmoraMobileBrowserItem> all =
          m_pChannels ? m_pChannels->GetChannels(false) : VSmartTArray<VVelmoraMobileBrowserItem>(nullptr);
      // With no channels, or while a list is still awaited, nothing can be matched and the command
      // is answered with 1. Otherwise the answer is 0, even if the channel is not found.
      if (!all || all->Count() == 0 || m_pChannels->AwaitingList()) return 1;
      VSmartArray args = VSmartArray::Query(value);
      // The channel ID is the second element; a shorter array or an element that is no string ends
      // in index -1, and nothing is played.
      VVelmoraObject element = args && args->Count() > 1 ? args->GetIndexed(1) : VVelmoraObject();
      VUString channel = element ? VUString::Query(element.get()) : VUString();
      const int i = channel && m_pCommon ? m_pCommon->FindBrowserItem(all, channel) : -1;
      if (i >= 0) PlayLocation(all->TGetIndexed(i)->GetLocation());
      return 0;
    }
    default: return 1;
  }
}

// ---- what the list synchronisation asks ----

bool CVelmoraTV_Matrix::SyncIsActive() { return m_pCommon && m_pCommon->IsActive(); }

bool CVelmoraTV_Matrix::SyncReopening() { return m_pCommon && m_pCommon->ReopenPending(); }

bool CVelmoraTV_Matrix::SyncOnPlaylistLoaded() { return m_pCommon && m_pCommon->OnPlaylistLoaded() != 0; }

// GetIndex is evaluated as an argument, before BuildMatrix destroys the cells it relies on, so the
// page on show is kept.
void CVelmoraTV_Matrix::SyncListChanged() { BuildMatrix(Entries(), GetIndex()); }

void CVelmoraTV_Matrix::SyncIndicator(const char16_t* name, bool on) {
  if (m_pCommon)
    m_pCommon->SetPropertyEx(nullptr, name, UStr(on ? u"loading_on" : u"loading_off").Object(), true);
}

IVelmoraMobileGlyph* CVelmoraTV_Matrix::SyncPreviewGlyph() { return RootGlyph(); }

IVelmoraMobilePropertyBank* CVelmoraTV_Matrix::SyncPreviewBank() {
  return m_pCommon ? static_cast<IVelmoraMobilePropertyBank*>(m_pCommon->GetBank()) : nullptr;
}

// The index is a position in m_cells, not in the channel list; outside the grid the answer is
// null.
SSyncCell* CVelmoraTV_Matrix::SyncCell(int i) {
  return i >= 0 && i < int(m_cells.size()) ? m_cells[size_t(i)].get() : nullptr;
}

// The range is checked because the grid can be smaller than the index given, down to having no
// cells after DestroyMatrix.
void CVelmoraTV_Matrix::SyncCellLoaded(int i) {
  if (i >= 0 && i < int(m_cells.size())) UpdateMatrixItem(*m_cells[size_t(i)]);
}

int CVelmoraTV_Matrix::SendEvent(IVelmoraEvent* e) { return m_sync.SendEvent(e); }
