// The content browser's facets:
//
//   IVelmoraMobileBrowser (399): the list of browser items (IVelmoraMobileBrowserItem) a
//     "browser" control shows: the item array is its state (shared, not copied), rows are
//     refreshed one by one or rebuilt, and a second browser may mirror every change.
//   IVelmoraMobileBrowserCallback (1159): what the browser tells the application: a row
//     chosen (click, info button, play button, activation) and "back".
//
// Results in a Var carry one reference for the caller. No lock: the user-interface thread.
#pragma once

#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraSmartT.h"

// How a row was chosen.
enum EBrowserSelectedAction : int32_t {
  kBrowserSelect = 0,    // a click on the row
  kBrowserInfo = 1,      // the row's info button
  kBrowserPlay = 2,      // the row's play button
  kBrowserActivate = 3,  // the row became active (the cursor is on it)
};

// Which local template SetStyle replaces.
enum EBrowserStyle : int32_t { kBrowserSeparatorStyle = 0, kBrowserItemStyle = 1 };

// Capability bits of a browser item as the browser reads them.
inline constexpr uint32_t kBrowserItemInfo = 0x01;
inline constexpr uint32_t kBrowserItemEnabled = 0x02;
inline constexpr uint32_t kBrowserItemHighlighted = 0x04;
inline constexpr uint32_t kBrowserItemWraps = 0x08;
inline constexpr uint32_t kBrowserItemPlay = 0x10;

// The row kinds (IVelmoraMobileBrowserItem::GetType) with templates of their own.
inline constexpr EBrowserItemType kBrowserRowSeparator = 2;
inline constexpr EBrowserItemType kBrowserRowUserStyled = 3;
inline constexpr EBrowserItemType kBrowserRowGroupHeader = 4;
inline constexpr EBrowserItemType kBrowserRowText = 5;
inline constexpr EBrowserItemType kBrowserRowBlog = 6;
inline constexpr EBrowserItemType kBrowserRowBookmark = 7;

class IVelmoraMobileBrowser;

class IVelmoraMobileBrowserCallback : public CInherits0 {
 public:
  // item: the row's item, null when the index is outside the array.
  virtual int MobileBrowserItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                                        EBrowserSelectedAction action) = 0;
  virtual int MobileBrowserListBack(IVelmoraMobileBrowser* browser) = 0;
};
typedef Var<IVelmoraMobileBrowserCallback, CVIDTemplate<GID_IVelmoraMobileBrowserCallback>>
    VVelmoraMobileBrowserCallback;

class IVelmoraMobileBrowser : public CInherits0 {
 public:
  // Whether a scroll or transition animation runs.
  virtual bool IsDynamic() = 0;
  // Drops the row glyphs from `first` on (all when a or b is negative), lays out again
  // keeping positions and puts the cursor on `cursor`; mirrored.
  virtual int SilentUpdateContent(int cursor, int first, int a, int b) = 0;
  // Refreshes one row; mirrored.
  virtual int UpdateItem(int index, bool recycle) = 0;
  // The first row at the scroll offset (the last when none, 0 when empty).
  virtual int GetCurrentPosition() = 0;
  // The item array itself.
  virtual VSmartTArray<VVelmoraMobileBrowserItem> GetState() = 0;
  // Replaces the item array (shared); no relayout. Mirrored.
  virtual int SetState(ISmartArray* items) = 0;
  virtual int SetBrowserCallback(IVelmoraMobileBrowserCallback* callback) = 0;
  // Drops every row glyph and lays out anew; mirrored.
  virtual int UpdateContent(int value) = 0;
  // The browser that mirrors this one (null: none).
  virtual int SetCopy(IVelmoraMobileBrowser* copy) = 0;
  virtual int StopScrollingAnimation() = 0;
  // Replaces a local template (EBrowserStyle); other kinds are ignored.
  virtual int SetStyle(int kind, IVelmoraMobileStyle* style) = 0;
};
typedef Var<IVelmoraMobileBrowser, CVIDTemplate<GID_IVelmoraMobileBrowser>> VVelmoraMobileBrowser;
