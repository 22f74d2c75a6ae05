// The browser pages control's facets:
//
//   IVelmoraMobileBrowserPages (400): shows the sub-locations of a content location as
//     tabs (a "pages" control whose pages may hold tabs again), keeps the path of current
//     tabs and can place a content browser into the current page.
//   IVelmoraMobileBrowserPagesCallback (401): what the application hears: the current tab
//     changed (with the path of locations from a new root location down), and the icon
//     of a tab.
//
// The callback is not counted. No lock: the user-interface thread.
#pragma once

#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraDIB.h"
#include "Engine/API/IVelmoraMobilePages.h"

class IVelmoraMobileBrowserPagesCallback : public CInherits0 {
 public:
  // path: IVelmoraContentLocation entries, a new root location first.
  virtual int MobileBrowserPagesTabChanged(IVelmoraMobilePages* pages, ISmartArray* path) = 0;
  // The picture of the tab that shows location; null for none.
  virtual VVelmoraDIB MobileBrowserPagesGetTabIcon(IVelmoraContentLocation* location) = 0;
};
typedef Var<IVelmoraMobileBrowserPagesCallback, CVIDTemplate<GID_IVelmoraMobileBrowserPagesCallback>>
    VVelmoraMobileBrowserPagesCallback;

class IVelmoraMobileBrowserPages : public CInherits0 {
 public:
  virtual int SetBrowserPagesCallback(IVelmoraMobileBrowserPagesCallback* callback) = 0;
  // Fills the page that shows location (this control when it has no children yet) with
  // a tabs control holding one tab per sub-location of location. A page that has tabs
  // already is refilled only with force. out, when given, receives the new tabs control.
  // 0, or -1 when nothing was changed.
  virtual int FillBrowserPages(IVelmoraContentLocation* location, IVelmoraContentLocationHelper* helper,
                               VVelmoraMobilePages* out, bool force) = 0;
  // Adds a content browser (the control's prototype) to the current page. 0.
  virtual int CreateBrowserHere() = 0;
};
typedef Var<IVelmoraMobileBrowserPages, CVIDTemplate<GID_IVelmoraMobileBrowserPages>> VVelmoraMobileBrowserPages;
