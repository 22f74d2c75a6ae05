// CVelmoraTV_Matrix: the matrix page. A grid of channel cells (3 x 3 unless the skin's
// "matrixSize" says otherwise), each a clone of the skin style "window-matrix" placed in
// the "matrix-area" element and playing a small live preview of its channel over the
// channel's thumbnail and logo. One page of cells is shown at a time, with up and down
// buttons; clicking a cell's play element plays that channel.
//
// Every cell answers to its own property names, numbered by the channel's index in the
// entry list (not the cell's place): "thumbnail-main.<n>.image", "thumbnail-logo.<n>.image"
// and "thumbnail-play.<n>.click". The page has no content browser: it tells the channel
// model which locations to keep complete (SetList, the visible cells only).
//
// Leaving a page of cells (paging, a changed list, deactivation) keeps each preview's
// last frame as its channel's thumbnail. A list that arrives again with new location
// objects for the same channels keeps the grid and restarts only those cells' previews.
//
// A "window-matrix" without "thumbnail-main" or "thumbnail-play" cannot show a cell: the
// page then builds no grid (the paging buttons stay disabled).
//
// Keys: the cells' play elements are members of the page's focus ("matrix-focus"), so
// the arrows move the cursor among them (and Previous, Next and the page buttons) and
// Return plays the channel under it. The first grid after activation puts the cursor on
// the cell of the channel browsed last ("locationID"), else on the first cell; a page of
// cells that replaces the one holding the cursor puts it on its first cell.
//
// The channel-list synchronisation is the shared mechanism with the grid record
// (kMatrixPageSync): the cells' locations kept complete, a preview per cell, one
// indicator ("loading_matrix.state"), pings kept here.
//
// "UpdatePlaylist" (772) reloads on key down and on key up; a reload asked for while one
// runs waits for its reply, so a press costs at most two list requests.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_ChannelSync.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

// One cell of the grid: what the list synchronisation runs (its location, preview, the
// preview's URL and the image property it paints: "thumbnail-main.<index>.image") and the
// cell's own parts.
class CVelmoraTV_MatrixItem : public SSyncCell {
 public:
  VVelmoraMobileStyle cell;                 // the clone of "window-matrix" in the matrix area
  int index = -1;                           // the channel's index in the entry list
  VUString logoImageProperty;               // "thumbnail-logo.<index>.image"; null without a logo element
  VUString playClickProperty;               // "thumbnail-play.<index>.click"
  VVelmoraMobileGlyph play;                 // the play element (the grid's cursor rests on it)
};

class CVelmoraTV_Matrix : public CVelmoraTV_Page, private CVelmoraTV_ChannelSync::ISyncPage {
 public:
  static constexpr unsigned kCommandEscape = 146;
  static constexpr unsigned kCommandFire = 151;
  static constexpr unsigned kCommandActivate = 166;
  static constexpr unsigned kCommandInactivate = 167;
  static constexpr unsigned kCommandLeftSoftkey = 262;
  static constexpr unsigned kCommandUpdatePlaylist = 772;
  static constexpr unsigned kCommandEnter = 775;
  static constexpr unsigned kCommandTryReopen = 796;
  static constexpr int kDefaultColumns = 3;
  static constexpr int kDefaultRows = 3;

  CVelmoraTV_Matrix();
  ~CVelmoraTV_Matrix() override;

  int Activate() override;
  int Deactivate() override;
  void ReopenEnded() override;
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override;
  int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
           const char16_t*& button) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  const char16_t* GetPageName() override;
  int SetPreviewManager(IVelmoraMobilePreviewManager* manager) override;
  int SendEvent(IVelmoraEvent* e) override;
  IVelmoraMediaInteractivity* GetInteractivity() override;
  void Destroy() override;

  // The first entry index of the page to show: the page holding the first cell's channel,
  // else the one holding "locationID".
  int GetIndex();
  void UpdateButtons();
  // Replaces the cells by those of the entries from first on (one page at most).
  void BuildMatrix(const VSmartTArray<VVelmoraMobileBrowserItem>& entries, int first);
  // Removes every cell; a cell's last preview frame becomes its channel's thumbnail.
  void DestroyMatrix();
  void UpdateMatrixItem(CVelmoraTV_MatrixItem& item);
  // A new list of the same channels: cells whose location object changed take the new
  // one and their previews stop (the next StartPreload starts them again).
  void RefindMatrixLocations();

  int Columns() const { return m_iColumns; }
  int Rows() const { return m_iRows; }
  const std::vector<std::unique_ptr<CVelmoraTV_MatrixItem>>& Cells() const { return m_cells; }
  CVelmoraTV_ChannelSync& Sync() { return m_sync; }

 private:
  // ISyncPage (the grid record)
  bool SyncIsActive() override;
  bool SyncReopening() override;
  bool SyncInCatalog() override { return false; }
  bool SyncOnPlaylistLoaded() override;
  VVelmoraMobileBrowserItem SyncCurrentItem() override { return VVelmoraMobileBrowserItem(); }
  void SyncListChanged() override;
  void SyncListArrived() override {}
  void SyncLocationLoaded(int, bool, bool, int) override {}
  void SyncIndicator(const char16_t* name, bool on) override;
  IVelmoraMobileGlyph* SyncPreviewGlyph() override;
  IVelmoraMobilePropertyBank* SyncPreviewBank() override;
  void SyncListUnchanged() override { RefindMatrixLocations(); }
  int SyncCellCount() override { return int(m_cells.size()); }
  SSyncCell* SyncCell(int i) override;
  void SyncCellLoaded(int i) override;

  VSmartTArray<VVelmoraMobileBrowserItem> Entries();
  void Page(bool down);
  void PlayLocation(IVelmoraContentLocation* location);
  IVelmoraMobileGlyph* RootGlyph();
  IVelmoraMobileGlyphCallback* AreaCallback();
  // The cursor on the cell of "locationID" (else the first cell), once per activation.
  void FocusCurrentCell();
  // The cursor on the cell's play element; false when it could not go there.
  bool FocusCell(const CVelmoraTV_MatrixItem& item);
  // The channel of the cell the cursor frames becomes the one the browsing pages point at
  // (the main page's cursor after Escape); nothing while the cursor is off the cells.
  void KeepFramedChannel();

  std::vector<std::unique_ptr<CVelmoraTV_MatrixItem>> m_cells;
  int m_iColumns = 0;
  int m_iRows = 0;
  bool m_bCursorPlaced = false;  // the first grid of this activation has the cursor
  CVelmoraTV_ChannelSync m_sync;
  VVelmoraMobileGlyph m_pFocus;
  VVelmoraMobileSkinTranslator m_pCellPrototype;
  VVelmoraMobileSkinTranslator m_pMatrixArea;
  VVelmoraMobilePreviewManager m_pPreviewManager;
};
