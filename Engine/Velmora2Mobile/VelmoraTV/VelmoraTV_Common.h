// CVelmoraTV_Common: what a page of the TV application may ask of the application. Pages
// hold the application only through this class; CVelmoraTV implements it.
//
// Besides the host-facing base (IMainBrowser and its facets) it answers the glyph
// callback of the root control (617, also asked as the property bank 414) and the
// preview items' animation question (1142).
//
// The services, in declaration order, grouped by what they serve (those under "here" are
// answered by this base itself, the rest by the application):
//
//   values and properties: GetValue x2, SetValue, GetString, SetPropertyEx x2,
//     SetProperty (routed: page first, then the application's own names), GetBank,
//     CheckListeners, EnableItem, SaveSettings, the property-bank facet
//   channel lookups, pictures, memory, reports: FindBrowserItem,
//     FindProgramItem, GetProgram, GetVOD, UpdateThumbnailInt, UpdateThumbnail,
//     CompressMemoryUsage, ShowMessageBox
//   page states and navigation: SetChannelsPlayback, SetState, ReturnState,
//     OnPlaylistLoaded, ClearPlaylists, PlayClick, ResetGeneration, ReopenAtOnce,
//     ReopenPending
//   screen and window state: SetName, SetBackground, SetFullscreen,
//     NotifyPlayback, ReDrawAll, UpdateCursor, RegisterCallback, UnregisterCallback,
//     IsAnimation, the glyph callback (Invalidate, InvalidateNoPaint, UpdateBound,
//     Update, MoveRect)
//   events and signs: SendDelayedEvent, CheckSign, CreateSign
//   here: GetPlayerType, IsActive, GetServices, LoadSkin, CallSimpleThread,
//     MenuItemSelected and MenuBack (0, nothing)
//
// All services run on the main thread, except CallSimpleThread (the worker) and
// IsAnimation (any thread).
#pragma once

#include <cstdint>

#include "Engine/API/IMainBrowser.h"
#include "Engine/API/ISysDialogFactory.h"
#include "Engine/API/IVelmoraContentLocation.h"
#include "Engine/API/IVelmoraMobileBrowserItem.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraSmartT.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Velmora2Mobile/VelmoraCommonApplication/VelmoraCommonApplication.h"

class CVelmoraTV_Channels;

// What a page that plays locations itself (playback, video on demand) hands to the
// application's PlayClick: the application calls it back when the location is to play.
class IVelmoraTVPlayClick {
 public:
  virtual int PlayClick(IVelmoraContentLocation* location) = 0;

 protected:
  ~IVelmoraTVPlayClick() = default;
};

// The page states of the application: 0 shut down, 1 before the skin has loaded, then one
// per page.
enum EVelmoraTVState : int32_t {
  eVelmoraTVStateShutDown = 0,
  eVelmoraTVStateNoSkin = 1,
  eVelmoraTVStateMain = 2,
  eVelmoraTVStateList = 3,
  eVelmoraTVStateMatrix = 4,
  eVelmoraTVStateVOD = 5,
  eVelmoraTVStatePlayback = 6,
  eVelmoraTVStateDialogs = 7,
};

// The jobs of the worker thread: 0 is taken and ignored, 1 loads the skin, any other is
// logged and ignored.
enum EVelmoraTVHelperJob : int32_t {
  eVelmoraTVHelperJobNone = 0,
  eVelmoraTVHelperJobLoadSkin = 1,
};

// How the window's background picture is drawn; 0 draws none.
enum EVelmoraBackground : int32_t {
  eVelmoraBackgroundNone = 0,
};

class CVelmoraTV_Common
    : public CExtends2<CVelmoraCommonApplication, IVelmoraMobileGlyphCallback,
                       CVIDTemplate<GID_IVelmoraMobileGlyphCallback>, IVelmoraMobilePreviewItemInfo,
                       CVIDTemplate<GID_IVelmoraMobilePreviewItemInfo>> {
 public:
  using CVelmoraCommonApplication::SetBackground;

  // The integer inside a boxed integer, or def (null or not an integer).
  virtual int GetValue(PVelmoraObject value, int def) = 0;
  // An integer property of the bank, or def.
  virtual int GetValue(const char16_t* name, int def) = 0;
  // Stores an integer property (direct: straight into the bank; else routed).
  virtual int SetValue(const char16_t* name, int value, bool direct) = 0;
  // A string property, or null.
  virtual VUString GetString(const char16_t* name) = 0;
  virtual int SetPropertyEx(IVelmoraMobilePropertyListener* listener, const char16_t* name, PVelmoraObject value,
                            bool direct) = 0;
  virtual int SetPropertyEx(IVelmoraMobilePropertyListener* listener, IUString* name, PVelmoraObject value,
                            bool direct) = 0;
  // The index of the item whose location has the id, or -1.
  virtual int FindBrowserItem(VSmartTArray<VVelmoraMobileBrowserItem> items, IUString* id) = 0;
  // Routed: the current page first, then the application's own names, then the bank.
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override = 0;
  virtual int SetChannelsPlayback(CVelmoraTV_Channels* channels) = 0;
  virtual int SetState(EVelmoraTVState state, bool push, bool clear) = 0;
  virtual int ReturnState() = 0;
  // 1 the first time the start-up action was taken, else 0.
  virtual int OnPlaylistLoaded() = 0;
  virtual int SetName(IUString* name) = 0;
  virtual int SetBackground(EVelmoraBackground mode) = 0;
  virtual int SetFullscreen(bool fullscreen) = 0;
  // Delivers the event on the main thread after delay milliseconds.
  virtual int SendDelayedEvent(IVelmoraEvent* e, int delay) = 0;
  // The current programme of the days; -1 when none. *day receives the day's index.
  virtual int FindProgramItem(ISmartTArray<VVelmoraMobileTVProgramDay>* days, int* day) = 0;
  virtual IVelmoraMobilePropertyManager* GetBank() = 0;
  // The guide of the TV channel whose id is the value of the property (null:
  // "locationID"); null when there is none.
  virtual VVelmoraMobileTVProgram GetProgram(const char16_t* propertyName) = 0;
  // The catalog address of the current TV entry when it is a video-on-demand catalog
  // (location type 1), else null.
  virtual VUString GetVOD() = 0;
  // The item's picture and name into "thumbnail-main.image" and "current-channel.text"
  // (both emptied without an item).
  virtual int UpdateThumbnailInt(IVelmoraMobileBrowserItem* item, CVelmoraTV_Channels* channels) = 0;
  // UpdateThumbnailInt with the model's item named by "locationID", when there is one.
  virtual int UpdateThumbnail(CVelmoraTV_Channels* channels) = 0;
  virtual bool CheckListeners(IUString* name) = 0;
  virtual int NotifyPlayback(bool playing) = 0;
  // Sets name (a ".disabled" property) to "false" when enable, else "true".
  virtual int EnableItem(const char16_t* name, bool enable) = 0;
  virtual int ReDrawAll() = 0;
  virtual int CompressMemoryUsage(bool full) = 0;
  virtual int UpdateCursor() = 0;
  virtual EVelmoraMobilePlayerType GetPlayerType() = 0;
  // False while the window is minimised or frozen.
  virtual bool IsActive() = 0;
  // Whether the sign is the current one of the slot (0 or 1).
  virtual bool CheckSign(PVelmoraObject sign, int slot) = 0;
  // A new sign for the slot; earlier ones become stale. toDevice: the device class keeps it.
  virtual VVelmoraObject CreateSign(bool toDevice, int slot) = 0;
  virtual int SaveSettings() = 0;
  virtual int ClearPlaylists() = 0;
  virtual IVelmoraMobileGlyphServices* GetServices() = 0;
  virtual int ShowMessageBox(IUString* title, IUString* text, ESysMessageBoxButtons buttons,
                             ESysMessageBoxIcon icon) = 0;
  // 0 or -1.
  virtual int PlayClick(IVelmoraContentLocation* location, IVelmoraTVPlayClick* click, CVelmoraTV_Channels* channels,
                        EContentLocationField field) = 0;
  virtual int ResetGeneration(CVelmoraTV_Channels* channels) = 0;
  // A channel lost while it played is opened again at once: request is the repeat's value
  // (its first element a new sign of slot 1), posted as 794 now. Until that repeat ends
  // (the channel opened, the repeat given up or made stale) ReopenPending answers true.
  virtual int ReopenAtOnce(PVelmoraObject request) = 0;
  // Whether a lost channel is being opened again at once. The page shown meanwhile (the
  // one playback went back to) is passed on the way: it leaves the list to the repeat's
  // reload and opens no preview, and the playback page that opens the channel again loads
  // no list and trims no memory of its own.
  virtual bool ReopenPending() = 0;
  // A skin fragment (a server view) in its own banks: its root style, or null.
  virtual VVelmoraMobileStyle LoadSkin(IVelmoraXMLTag* tag, ISmartBank* bitmaps, ISmartBank* texts) = 0;
  // The worker's body.
  virtual int CallSimpleThread(IVelmoraSimpleThread* thread, ESimpleThreadMsg msg) = 0;
  virtual int RegisterCallback(EVelmoraMobileGlyphService id) = 0;
  virtual int UnregisterCallback(EVelmoraMobileGlyphService id) = 0;
  bool IsAnimation(int ms, int unused) override = 0;
  virtual int MenuItemSelected(unsigned int, IVelmoraMobileMenuItemBody*) { return 0; }
  virtual int MenuBack() { return 0; }
};
