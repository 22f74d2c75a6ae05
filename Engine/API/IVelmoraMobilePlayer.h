// The stand-alone skinned player and what it asks of its host.
//
//   IVelmoraMobilePlayer (377, module "VelmoraMobilePlayer"): a whole skinned media player
//     in one object: a playback controller, the settings bank, a skin with its root
//     window and on-screen display, picture filters, an equaliser and a property
//     manager. The host gives it a callback (before Start), a canvas and pointer actions;
//     the player paints, publishes skin properties and asks the host for menus, window
//     changes and posted command ids. Its bases: IVelmoraMediaInteractivity (372,
//     primary), IVelmoraMobileGlyphCallback (617, also the property bank 414: the root
//     glyph's callback), IVelmoraEventReceiver (257, engine events on the main thread)
//     and IVelmoraMobilePostActions (646, the pass after every action). The object also
//     answers IVelmoraMobileGlyphTryMove (612), IVelmoraPingable (11) and
//     IVelmoraModule (19).
//   IVelmoraMobilePlayerCallback (386): the host side. Five slots (marked "unused") are
//     never called by the player.
//
// Results: 0 done, negative failure, unless an operation says otherwise. Everything runs
// on the host's main thread except Ping (the services kernel's thread).
#pragma once

#include <cstdint>

#include "Engine/API/IMainBrowser.h"
#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraEvents.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/IVelmoraMobileGlyph.h"
#include "Engine/API/IVelmoraMobileGlyphServices.h"
#include "Engine/API/IVelmoraMobileMenu.h"
#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/API/IVelmoraMobilePlayerSettings.h"
#include "Engine/API/IVelmoraMobileProperties.h"
#include "Engine/API/IVelmoraMobileSkin.h"
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/VelmoraGeometry.h"

// What the player shows: 0 no file ("browser"), 1 a file in the window ("player"),
// 2 full screen ("fullscreen").
enum EVelmoraMobilePlayerState : int32_t {
  eVelmoraMobilePlayerStateBrowser = 0,
  eVelmoraMobilePlayerStatePlayer = 1,
  eVelmoraMobilePlayerStateFullscreen = 2,
};

// Playback state (GetPlaybackState): 0 closed, 1 opening, 2 paused (also held or
// buffering), 3 playing.
enum EVelmoraMobilePlaybackState : int32_t {
  eVelmoraMobilePlaybackClosed = 0,
  eVelmoraMobilePlaybackOpening = 1,
  eVelmoraMobilePlaybackPaused = 2,
  eVelmoraMobilePlaybackPlaying = 3,
};

// Given to SetPlayerSettings. openFullscreen: opening a file while not in full screen
// also asks for full screen (command 258).
struct SVelmoraMobilePlayerAdditionalSettings {
  uint8_t openFullscreen = 0;
};

class IVelmoraMobilePlayerCallback : public CInherits0 {
 public:
  // The area is redrawn (now when paintNow).
  virtual int InvalidateRect(const SRect& rect, bool paintNow) = 0;
  // The area's pixels move so that its top-left lands on the point; the answer goes back
  // to the glyph.
  virtual int MoveRect(const SRect& rect, const SPoint& point) = 0;
  // Continuous PostActions calls start / stop.
  virtual int StartDynamic() = 0;
  virtual int StartDynamic2() = 0;  // unused
  virtual int StopDynamic() = 0;
  virtual int StopDynamic2() = 0;  // unused
  // The host's context menu (null: none), the menu flag, 0.
  virtual int SetMenu(IVelmoraMobileMenuItemSubmenu* menu, bool flag, int reserved) = 0;
  virtual int SetTitle(IUString* title) = 0;
  virtual int SetSubTitle(IUString* title) = 0;  // unused
  virtual int NotifyPlayback(bool active) = 0;
  virtual int SetFullscreen(bool fullscreen) = 0;
  virtual int PostExit() = 0;   // unused
  virtual int Minimize() = 0;   // unused
  // Called on each seek-bar refresh in full screen.
  virtual int OnFullScreenTick() = 0;
  // The receiver to which events for the player are posted (delivered on the main
  // thread back to the player's SendEvent).
  virtual VVelmoraEventReceiver GetEventReceiver() = 0;
  // The host decides what a skin property change does (normally the player's
  // SetPropertyNoDelegate).
  virtual int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) = 0;
  // The next URL to play (null: none); *displayName may receive its display name.
  virtual VUString GetNextFile(int step, VUString* displayName) = 0;
  virtual int CompressMemory() = 0;
  // The id comes back to the player's OnID later.
  virtual int PostID(unsigned int id, IVelmoraObject* object) = 0;
  virtual int FileClosing(bool next, int step) = 0;
  virtual int FileClosed(IUString* url) = 0;
  virtual int FileOpening(IUString* url, IVelmoraFileBookmark* bookmark, bool quiet) = 0;
  // The host prepares its video surface there.
  virtual int SetVideoRect(const SRect& rect) = 0;
};
typedef Var<IVelmoraMobilePlayerCallback, CVIDTemplate<GID_IVelmoraMobilePlayerCallback>>
    VVelmoraMobilePlayerCallback;

class IVelmoraMobilePlayer
    : public CInherits4<IVelmoraMediaInteractivity, CVIDTemplate<GID_IVelmoraMediaInteractivity>,
                        IVelmoraMobileGlyphCallback, CVIDTemplate<GID_IVelmoraMobileGlyphCallback>,
                        IVelmoraEventReceiver, CVIDTemplate<GID_IVelmoraEventReceiver>, IVelmoraMobilePostActions,
                        CVIDTemplate<GID_IVelmoraMobilePostActions>> {
 public:
  // The ReloadSkin result: 0 or more, negative when no skin loaded. A callback must be
  // set first. ignored: a text the player does not read.
  virtual int Start(IUString* settingsFile, IUString* ignored, IVelmoraMobilePlayerSettings* initial,
                    EVelmoraMobilePlayerType type, IVelmoraMobileGlyphServices* services) = 0;
  // Sliders and shortcuts normalised, the stored volume given to the controller. 0.
  virtual int Started() = 0;
  virtual int Stop() = 0;
  // next: ask the host for the next file (with step).
  virtual int CloseFile(bool next, int step) = 0;
  virtual int OpenFile(IUString* url, IVelmoraFileBookmark* bookmark, bool quiet, IUString* displayName) = 0;
  virtual bool IsPopupMenu() = 0;
  virtual bool CheckRenderingProblems() = 0;
  virtual VUString GetStatistics() = 0;
  virtual int InitScreenRect(IVelmoraCanvas* canvas, const SRect& rect, bool a, bool b, bool c) = 0;
  // Paints the dirty rectangle; *exclude (when given) receives the video area.
  virtual int Paint(const SRect& dirty, const SPoint& origin, SRect* exclude) = 0;
  virtual int UpdateRects() = 0;
  virtual int OnID(unsigned int id, IVelmoraObject* object) = 0;
  virtual int SetCallback(IVelmoraMobilePlayerCallback* callback) = 0;
  // CloseFile(true, step); 1.
  virtual int PlayNextFile(int step) = 0;
  // Where skin property changes land: the player reacts to the names it knows, then
  // stores the change in its property manager.
  virtual int SetPropertyNoDelegate(IVelmoraMobilePropertyListener* listener, IUString* name,
                                    IVelmoraObject* value) = 0;
  virtual VVelmoraMobilePlayerSettings GetSettings() = 0;
  virtual EVelmoraMobilePlayerState GetPlayerState() = 0;
  virtual int GetPlaybackState() = 0;
  virtual VVelmoraMobilePropertyManager GetPropertyManager() = 0;
  virtual int SaveSettings() = 0;
  virtual int UpdateMenu(bool force) = 0;
  virtual bool CheckSign(IVelmoraEvent* e) = 0;
  // The root glyph's glyph of that property name, else the OSD style's, else null.
  virtual VVelmoraMobileGlyph FindGlyph(IUString* name) = 0;
  // 0 when a skin loaded, -1 when none; *error: the last failure's text, "\n", its path.
  virtual int LoadSkin(VUString* error) = 0;
  virtual int ReloadSkin(VUString* error) = 0;
  virtual int UpdateStates() = 0;
  virtual int UpdateProperties() = 0;
  virtual VUString GetFileName() = 0;
  virtual VVelmoraFileBookmark CreateBookmark(IUString* name, bool replace, ISmartArray* list, bool flag) = 0;
  virtual int DefaultButtonRelease() = 0;
  // button: a constant text, compared by identity.
  virtual int DefaultButtonAction(IUString* message, const char16_t* button, bool down, bool click,
                                  bool onlyWhenPanelHidden, int sliderStep) = 0;
  virtual bool IsDownButton(IVelmoraObject* object) = 0;
  virtual int MegaUpdateProperties() = 0;
  virtual int SetBackground(IVelmoraDIB* picture, IVelmoraDIB* target) = 0;
  virtual int SetThumbEncoder(IVelmoraThumbEncoder* encoder) = 0;
  virtual VVelmoraMobileSkin GetSkin() = 0;
  virtual VVelmoraMobileOSDFilter GetOSD() = 0;
  virtual int SetPlayerState(EVelmoraMobilePlayerState state) = 0;
  virtual int SetPlayerSettings(const SVelmoraMobilePlayerAdditionalSettings& settings) = 0;
};
typedef Var<IVelmoraMobilePlayer, CVIDTemplate<GID_IVelmoraMobilePlayer>> VVelmoraMobilePlayer;
