// CVelmoraMobilePlayer (IVelmoraMobilePlayer 377, module "VelmoraMobilePlayer"): the
// stand-alone skinned player (Engine/API/IVelmoraMobilePlayer.h). Nothing in the product
// asks for it; it is complete and tested through a host of the tests' own.
//
// Its work is split over files by theme:
//   VelmoraMobilePlayer.cpp          life cycle (Start, Started, Stop), identity, getters,
//                                    the property bank facet, ping, statistics
//   VelmoraMobilePlayerSkin.cpp      skin loading, the OSD filter and the smart resizer
//   VelmoraMobilePlayerScreen.cpp    screen geometry, painting, pointer input and the
//                                    root glyph's requests
//   VelmoraMobilePlayerCommands.cpp  command ids, default buttons, focus, the seek slide
//   VelmoraMobilePlayerProperties.cpp skin property notifications, the published
//                                    properties, equaliser and picture adjustment
//
// Absent services stay absent: the call member manager (952), the picture-in-picture
// filter (540), the streaming converter and every DVD facet have no module here, and
// their branches do nothing.
//
// Lock: the object's recursive mutex is held by SetCallback, OnAction, InitScreenRect
// and Paint; everything else relies on the single caller (the host's main thread). Ping
// runs on the services kernel's thread and takes no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraDirectScreenAccessState.h"
#include "Engine/API/IVelmoraEqualizer.h"
#include "Engine/API/IVelmoraFileSettings.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMediaCodecList.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/IVelmoraMobilePlayer.h"
#include "Engine/API/IVelmoraMobileSkinTranslator.h"
#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Velmora2Mobile/MobilePlayer/PlayerScreen.h"

class CVelmoraMobilePlayer
    : public CImplements4<IVelmoraMobilePlayer, CVIDTemplate<GID_IVelmoraMobilePlayer>, IVelmoraMobileGlyphTryMove,
                          CVIDTemplate<GID_IVelmoraMobileGlyphTryMove>, IVelmoraPingable,
                          CVIDTemplate<GID_IVelmoraPingable>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  // The seek slide: after 15 s of holding, the offset grows by 600 s per second.
  static constexpr int64_t kSlideSquareLaw = 150000000;

  CVelmoraMobilePlayer();
  ~CVelmoraMobilePlayer() override;

  // IVelmoraMediaInteractivity.
  int OnAction(SPoint point, SInterAction action) override;

  // IVelmoraMobilePlayer.
  int Start(IUString* settingsFile, IUString* ignored, IVelmoraMobilePlayerSettings* initial,
            EVelmoraMobilePlayerType type, IVelmoraMobileGlyphServices* services) override;
  int Started() override;
  int Stop() override;
  int CloseFile(bool next, int step) override;
  int OpenFile(IUString* url, IVelmoraFileBookmark* bookmark, bool quiet, IUString* displayName) override;
  bool IsPopupMenu() override;
  bool CheckRenderingProblems() override;
  VUString GetStatistics() override;
  int InitScreenRect(IVelmoraCanvas* canvas, const SRect& rect, bool a, bool b, bool c) override;
  int Paint(const SRect& dirty, const SPoint& origin, SRect* exclude) override;
  int UpdateRects() override;
  int OnID(unsigned int id, IVelmoraObject* object) override;
  int SetCallback(IVelmoraMobilePlayerCallback* callback) override;
  int PlayNextFile(int step) override;
  int SetPropertyNoDelegate(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  VVelmoraMobilePlayerSettings GetSettings() override { return m_pSettings; }
  EVelmoraMobilePlayerState GetPlayerState() override { return m_ePlayerState; }
  int GetPlaybackState() override { return m_iPlaybackState; }
  VVelmoraMobilePropertyManager GetPropertyManager() override { return m_pPropertyManager; }
  int SaveSettings() override;
  int UpdateMenu(bool force) override;
  bool CheckSign(IVelmoraEvent* e) override;
  VVelmoraMobileGlyph FindGlyph(IUString* name) override;
  int LoadSkin(VUString* error) override;
  int ReloadSkin(VUString* error) override;
  int UpdateStates() override;
  int UpdateProperties() override;
  VUString GetFileName() override { return m_sURL; }
  VVelmoraFileBookmark CreateBookmark(IUString* name, bool replace, ISmartArray* list, bool flag) override;
  int DefaultButtonRelease() override;
  int DefaultButtonAction(IUString* message, const char16_t* button, bool down, bool click, bool onlyWhenPanelHidden,
                          int sliderStep) override;
  bool IsDownButton(IVelmoraObject* object) override;
  int MegaUpdateProperties() override;
  int SetBackground(IVelmoraDIB* picture, IVelmoraDIB* target) override;
  int SetThumbEncoder(IVelmoraThumbEncoder* encoder) override;
  VVelmoraMobileSkin GetSkin() override { return m_pSkin; }
  VVelmoraMobileOSDFilter GetOSD() override { return m_pOSDFilter; }
  int SetPlayerState(EVelmoraMobilePlayerState state) override;
  int SetPlayerSettings(const SVelmoraMobilePlayerAdditionalSettings& settings) override;

  // Glyph callback and property bank facet.
  int ListenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int UnlistenProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  VVelmoraObject GetProperty(IVelmoraMobilePropertyListener* listener, IUString* name) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int PostProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  int Invalidate(IVelmoraMobileGlyph* glyph, const SRect* area) override;
  int InvalidateNoPaint(IVelmoraMobileGlyph* glyph, const SRect& area) override;
  int UpdateBound(IVelmoraMobileGlyph*) override { return 0; }
  int Update(IVelmoraMobileGlyph* glyph) override;
  int MoveRect(IVelmoraMobileGlyph* glyph, const SRect& source, const SPoint& destination) override;

  // Try-move facet: every proposed move is free.
  int TryMove(IVelmoraMobileGlyph*, const SRect&) override { return 1; }
  int FreeMove(IVelmoraMobileGlyph*, const SRect&) override { return 1; }

  // Event receiver and post actions.
  int SendEvent(IVelmoraEvent* e) override;
  int PostActions() override;
  // The dynamic listeners are told "dynamic" (first step of every PostActions). 0.
  int UpdateDynamic();

  // Pingable (the kernel's thread): the ping event to the host's receiver.
  int Ping() override;

  const char* GetModuleName() override { return "VelmoraMobilePlayer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobilePlayer; }

  // Pushes pending video geometry to the controller (under the caller's lock).
  void UpdateRenderer();
  // The arrow id turned by the picture's rotation (playback with rotation only).
  unsigned int CorrectRotation(unsigned int id);
  // Hands a focus key to the OSD (in a file) or the root glyph; true when it was taken.
  bool TryFocus(unsigned int id, bool down);
  void StartSliding(int direction);
  void StopSliding();
  bool IsProgressSliding();
  // The Gaussian band move of the equaliser keys: centre 2, 9 or 16, direction +1 or -1.
  void ChangeEQ(int centre, int direction);

  // Kept values.
  int GetValue(const char16_t* name);
  int SetValue(const char16_t* name, int value);
  VUString GetString(const char16_t* name);
  int SetString(const char16_t* name, IUString* text);
  // name (ending in ".disabled") becomes "false" when enabled, else "true".
  int EnableItem(const char16_t* name, bool enabled);
  int GetVolume() { return GetValue(u"volume.position"); }
  int SetVolume(int v) { return SetValue(u"volume.position", v); }
  int GetEQ(int band);
  int SetEQ(int band, int v);
  void ShowOSDMessage(IUString* text);
  void ShowBuffering(int percent);
  // Properties and effects of the pieces of UpdateProperties.
  void UpdatePosition();
  void UpdateVolume(bool store);
  void UpdateBCS(bool store);
  void UpdateEQ(bool store);
  void ResetEQ(int band) { SetEQ(band, 50); }
  void NormalizeSliders();
  void UpdateShortcuts();
  void UpdateSlidingText();
  void UpdatePower();
  // The video area of "mainVideo" (part of UpdateProperties).
  void UpdateVideoArea();
  // A new sign (the next generation); events of earlier opens fail CheckSign.
  VVelmoraObject CreateSign();
  // The display text of a URL.
  VUString GetFileFace(IUString* url);
  // The stored active audio stream of the current file, or null.
  VVelmoraUserStreamInfo ActiveAudioStream();
  // Command 522.
  void NewBookmark();
  // Commands 529 to 536: the index-th audio stream becomes the file's choice and the file
  // is opened again there (nothing when it is the choice already).
  void ChangeAudioTrack(int index);
  // Opens the current file again at a "LastPlayed" bookmark, paused again when it was.
  void ReopenFile();
  // While playing with the check pending: a file without video is closed ("nothing to
  // play") and its URL list is posted to the host's receiver as an open-URL event. That
  // event, should the host hand it back, opens nothing: the file would only close again.
  void CheckVideoStreamIsPresent();
  VVelmoraFileSettings CurrentFileSettings();
  // The context menu.
  VVelmoraMobileMenuItemBody CreateMenuItem(IUString* name, unsigned int id, IVelmoraObject* parameter, bool enabled,
                                            bool mark);
  VVelmoraMobileMenuItemSubmenu CreateSubmenu(IUString* name);
  Var<IVelmoraMobileMenuItem, CVIDTemplate<GID_IVelmoraMobileMenuItem>> CreateAudioLanguages();
  // A title plays (no DVD source exists here: any open file).
  bool IsTitle();
  void CheckSpeedTroubles();
  // The power answers (kept in m_tPower) and the battery text built from them.
  void GetPowerStatus();
  std::u16string BatteryText();

  // For tests: the screen state the rules above work on.
  const SVideoRendererHWNDInit& GetVideoRecord() const { return m_tVideoInit; }
  SRect GetPendingRedraw() const { return m_cPush.pending; }
  void SetPendingRedraw(const SRect& r) { m_cPush.pending = r; }
  bool IsForcedRedraw() const { return m_cPush.forced; }
  void SetForcedRedraw(bool forced) { m_cPush.forced = forced; }
  SRect GetExcludeRect() const { return m_rcVideoExclude; }
  IVelmoraMobilePlay* GetController() { return m_pPlay.get(); }
  IVelmoraMobileGlyph* GetRootGlyph() { return m_pRootGlyph.get(); }
  IVelmoraMobileStyle* GetOSDStyle() { return m_pOSDStyle.get(); }
  IVelmoraMediaSmartResizer* GetSmartResizer() { return m_pSmartResizer.get(); }
  IVelmoraEqualizer* GetEqualizer() { return m_pEqualizer.get(); }
  bool IsDynamic() const { return bool(m_sDynamic); }
  int64_t GetLastActivity() const { return m_cActivity.LastActivity(); }

 protected:
  void Log(const char16_t* text);
  VVelmoraMobilePlayerCallback Callback();
  VVelmoraEventReceiver Receiver();
  void LoadLanguage();
  // The controller's play state, 0 without one.
  int ControllerState();
  void SetControllerState(int state);
  void HoldAndSetPlayerState(int state);
  void ToggleFullscreen();
  void SetScratch(const char16_t* name, int value);
  void ShowPanel(const char16_t* name);
  bool PanelActive(const char16_t* name);
  int Seek(int64_t target, int64_t current);

  // Members in the order of their roles (see the class comment).
  VVelmoraEvent m_pPingEvent;
  VVelmoraInt m_pScratch;
  int m_iSign = 0;
  Var<IVelmoraDirectScreenAccessState, CVIDTemplate<GID_IVelmoraDirectScreenAccessState>> m_pGlobalState;
  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> m_pSystemInfo;
  EVelmoraMobilePlayerType m_ePlayerType = EVelmoraMobilePlayerType(0);
  int m_iMenuState = 1;
  EVelmoraMobilePlayerState m_ePlayerState = eVelmoraMobilePlayerStateBrowser;
  int m_iPlaybackState = 0;
  SRect m_rcVideoExclude;
  bool m_bMenuFlag = true;
  bool m_bMenuFlagShown = false;
  bool m_bWindowActive = false;
  int m_iSavedPlayState = 2;
  velmora::CPlayerVideoPush m_cPush;
  SVideoRendererHWNDInit m_tVideoInit;
  bool m_bFirstFullscreen = true;
  bool m_bMenuRefresh = true;
  // The current open has been answered (FileOpened): until then the play lists no audio
  // streams, so a seek bar tick of the file before must not spend the menu refresh.
  bool m_bOpenAnswered = false;
  Var<IVelmoraMobileGlyphServices, CVIDTemplate<GID_IVelmoraMobileGlyphServices>> m_pGlyphServices;
  velmora::CPlayerDoubleClick m_cDoubleClick;
  int64_t m_tSlideStart = 0;
  int64_t m_tSlideStartPosition = 0;
  velmora::CPlayerActivity m_cActivity;
  bool m_bZoomOSD = false;
  // Button names by identity (constant texts).
  std::vector<const char16_t*> m_aPressed;
  std::vector<const char16_t*> m_aRepeating;
  VVelmoraMobilePlay m_pPlay;
  VVelmoraFileSettingsManager m_pFileSettings;
  VVelmoraRenderingResolver m_pResolver;
  std::vector<VVelmoraGUID> m_aCollected;
  bool m_bQuietOpen = false;
  bool m_bVideoCheck = false;
  VUString m_sNoVideoURL;  // closed by the video check; its open-URL event opens nothing
  VVelmoraMobileOSDFilter m_pOSDFilter;
  VVelmoraMobileStyle m_pOSDStyle;
  VVelmoraEqualizer m_pEqualizer;
  Var<IVelmoraMediaSharpnessFilter, CVIDTemplate<GID_IVelmoraMediaSharpnessFilter>> m_pSharpness;
  VVelmoraMediaBCSFilter m_pBCS;
  VVelmoraMediaSmartResizer m_pSmartResizer;
  VFileSystem m_pFileSystem;
  VUString m_sDisplayName;
  VUString m_sURL;
  VVelmoraMobilePropertyManager m_pPropertyManager;
  VVelmoraPictureDecoderManager m_pPictureDecoders;
  VVelmoraMobilePlayerSettings m_pSettings;
  VVelmoraMobileSkin m_pSkin;
  VVelmoraMobileStyle m_pRootGlyph;
  Var<IVelmoraMobileSkinTranslator, CVIDTemplate<GID_IVelmoraMobileSkinTranslator>> m_pRootTranslator;
  VVelmoraMobilePlayerCallback m_pCallback;
  VVelmoraMobilePlayerSettings m_pInitialSettings;
  VUString m_sSettingsFile;
  VUString m_sDynamic;
  VUString m_sPostProperties;
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> m_pCanvas;
  SRect m_rcScreen;
  bool m_aScreenFlags[3] = {false, false, false};
  SVelmoraMobilePlayerAdditionalSettings m_tAdditional;
  struct SPower {
    int percent = -1;
    bool low = false;
    bool shortForFile = false;
    int secondsLeft = -1;
  } m_tPower;
};
