// CVelmoraTV_Playback: the page that plays one channel full size. It is the only page that
// owns a playback controller (IVelmoraMobilePlay, made by id on the first activation and
// kept until Destroy): it turns the channel named by "playbackID" into a decorated stream
// URL, hands it to the controller, and reacts to the controller's events.
//
// Request signs: five counters (0 the opening, 1 the slow-opening command 773, 2 the
// buffering command 774, 3 the statistics fade-out, 4 the preview start). CreateSign(i)
// renews counter i and boxes the new value; a reply whose sign is no longer the current
// one of its counter is ignored, so late events of an earlier opening change nothing.
//
// The channel watched is "playbackID", which every way of changing channel sets (the
// application's PlayClick, the logo strip, channel up and down, the preview's play
// button); "locationID2" is only the channel the OSD describes. The window's title and
// every reopen (a lost connection, an open error's retry, a speed change) name the
// channel watched.
//
// Open errors: the controller's result code picks a message, whether a message box is
// shown (no retry then) and the retry delay (command 794 to the application, with the
// application's sign, the watched channel's id and, for a video, its last position). -57 reopens
// at once, at most kMaxImmediateReopens times for one channel until it opens; after that
// it is retried like any other failure, and the application's retries of the same channel
// do not renew the count, so a source that always answers -57 gets one opening per retry
// delay. Retries are bounded too: after kMaxRetries retries of one channel that never
// opened (a service that went away), the next failure is not retried but shown in a
// message box (the table's message, "OpenErr_CannotConnect" where it has none: a server
// that was reached and stopped sending, did not answer or sent too little has its own),
// and the count starts again. An opening that takes longer than kSlowOpeningDelayMs
// shows "opening.state" "slow" (the skin then says "Opening").
//
// A live stream (one without a duration) that ends after it opened has lost its server: it
// is treated as a closed connection (opened again at once, then bounded as above), never
// as a finished video.
//
// Stream URLs are opened only with network schemes (http, https, rtsp and the xttp
// family); any other text (a local path, an archive member, another scheme) is an open
// error that never touches the file system.
//
// Refresh (VelmoraTV_PlaybackRefresh.cpp): every UpdateSeekBar event from the controller
// refreshes buffering or statistics, the reception-quality indicator, the preview panel's
// 8-s hold, the screensaver inhibit (every 25 s), the loading, progress and cursor state.
// Seeking in a video: sliding while an arrow button is held (quadratic for 15 s, then 600
// times real time), the progress bar's deferred position and 20-s jumps.
//
// Commands and properties (VelmoraTV_PlaybackCommands.cpp): two tables, one row per
// command id and one per property name; a command returns 0 when the application should
// skip its own handling, a property 0 when it is consumed.
//
// Main thread only; the controller reaches the page through the event dispatcher.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Common/LiteTimer.h"

#include "Engine/API/IVelmoraMobileBrowser.h"
#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraVideoFilters.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

class CVelmoraTV_Playback : public CVelmoraTV_Page, public IVelmoraTVPlayClick {
 public:
  static constexpr int kSigns = 5;
  static constexpr uint32_t kFirstSign = 0x17fffffd;
  static constexpr int kMaxImmediateReopens = 3;
  static constexpr int kMaxRetries = 3;
  // Commands the page posts to itself / the application.
  static constexpr unsigned kCommandStartPreview = 772;
  static constexpr unsigned kCommandSlowOpening = 773;
  static constexpr unsigned kCommandShowBuffering = 774;
  static constexpr unsigned kCommandReopen = 794;
  static constexpr unsigned kCommandStatisticsOff = 790;
  static constexpr unsigned kCommandToggleFullscreen = 258;  // the application's
  static constexpr int kStatisticsFadeMs = 2000;
  // The preview starts once the strip's cursor rested this long on a logo.
  static constexpr int kPreviewDelayMs = 350;
  // Above this (effective) frequency the preview plays the better stream.
  static constexpr int kFastPreviewMHz = 1999;
  static constexpr int kPreviewIntervalMs = 66;
  // Slider values this close to 50 snap to neutral.
  static constexpr int kSnap = 7;
  // The volume slider follows changes made elsewhere only from this difference on.
  static constexpr int kVolumeFollow = 11;
  static constexpr int kSlowOpeningDelayMs = 1500;
  static constexpr int kShowBufferingDelayMs = 3000;
  static constexpr int kRetryDelayMs = 5000;
  // Below either, the full-size picture option is off.
  static constexpr int kWeakCPUMHz = 1600;
  static constexpr int kWeakCPUCount = 2;
  // The result code that asks for an immediate reopen.
  static constexpr int kResultReopen = -57;
  // The result the page reports for a stream URL it refuses to open.
  static constexpr int kResultNotNetworkURL = -64;
  // Times in 100-ns units.
  static constexpr int64_t kPIPHold = 79999999;          // the preview panel stays up 8 s
  static constexpr int64_t kScreensaverPeriod = 250000000;  // the inhibit is renewed every 25 s
  static constexpr int64_t kCursorVisible = 50000001;    // the pointer shows 5 s after an action
  static constexpr int64_t kJump = 200000000;            // a click on an arrow button: 20 s
  static constexpr int64_t kSlideLinearFrom = 149999999;  // after 15 s the slide grows linearly
  // The controller's play states the page tells apart.
  static constexpr int kPlayStateBuffering = 4;

  // The reception-quality indicator: position 0.. (100 when all that was sent arrived)
  // and whether the reception counts as good (90 or more).
  struct SCoverage {
    int position;
    bool good;
  };
  // From the sender's growth X (counter 6) and the received growth Y (counter 9):
  // 100 * ln(max(1, Y/X * e^3)) / 3 in 16.16, with Y/X as a rounded whole percentage.
  // X must be above 0.
  static SCoverage CoverageFromCounters(int64_t x, int64_t y);
  // The rounding and the threshold of the indicator, on the 16.16 value before rounding.
  static SCoverage RoundCoverage(int64_t quality16);
  // buffered * 100 / required in 64 bits, 0..100; -1 when required is not above 0.
  static int BufferingPercent(int64_t buffered, int64_t required);
  // How far a slide held for elapsed (100-ns units) has moved, in 100-ns units.
  static int64_t SlideOffset(int64_t elapsed);

  CVelmoraTV_Playback();
  ~CVelmoraTV_Playback() override;

  int Activate() override;
  int Deactivate() override;
  int Load(IVelmoraMobileSkin* skin, IVelmoraMobileStyle* root) override;
  int OnID(unsigned int id, PVelmoraObject value, VUString& property, bool down, bool& click, bool& release,
           const char16_t*& button) override;
  int SetProperty(IVelmoraMobilePropertyListener* listener, IUString* name, IVelmoraObject* value) override;
  const char16_t* GetPageName() override;
  int SetPreviewManager(IVelmoraMobilePreviewManager* manager) override;
  int SendEvent(IVelmoraEvent* e) override;
  VUString GetStatistics() override;
  void Destroy() override;
  // "button_left" / "button_right" held: slide back / forward; released: seek there. 1 for
  // other buttons.
  int AutoButton(const char16_t* button, bool down) override;
  // Shows the button's panel when down; true when that panel was already on screen.
  int ShowPanelFirst(const char16_t* button, bool down) override;
  // The page's commands name 153 and 154 up and down (the logo strip, the preview, a
  // video's jumps) and 155 and 156 left and right (the volume): the keyboard's arrows
  // reach them so.
  unsigned int ArrowCommand(unsigned int id) override;
  void AnyUserAction() override;
  // 1 while the last user action is less than 5 s old.
  int IsCursor() override;
  IVelmoraMediaInteractivity* GetInteractivity() override;
  // The skin's "main-focus-playback" control, which takes focus keys after the OSD.
  IVelmoraMediaInteractivity* GetInteractivity2() override;
  SRect GetVideoWindowPosition() override;
  int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) override;

  // The tables: every command id and property name the page acts on.
  static std::vector<unsigned> CommandIds();
  static std::vector<std::u16string> PropertyNames();
  // The cyclic step over n items from k (-1 up, +1 down); 0 for an empty list.
  static int CyclicStep(int k, int n, int direction);
  // The logo with its halo: (W + 8) x (H + 8), the logo at (4, 4) over a white glow.
  static VVelmoraDIB MakeHalo(IVelmoraImage* logo);
  // The processor frequency counted for the preview: 1.5 times with more than one CPU.
  static int EffectiveMHz(int mhz, int cpus);
  // The picture adjustment a brightness slider value gives: brightness, contrast,
  // saturation, hue.
  struct SBCS {
    int brightness, contrast, saturation, hue;
  };
  static SBCS BrightnessSettings(int slider);
  // The sharpness a slider value gives.
  static int SharpnessLevel(int slider);

  // Plays a location chosen on another page (without a start position).
  int PlayClick(IVelmoraContentLocation* location) override;
  void UpdatePosition() override;
  int UpdateRects() override;
  SRect GetExcludeRect(const SRect& dirty) override;
  // Whether the preview may refresh at full rate (set at activation).
  void SetHardwareAcceleration(bool on) { m_bHardwareAcceleration = on; }
  VVelmoraMobileBrowser GetLogoStrip() const { return m_pLogoStrip; }
  // Takes the strip as the page's logo strip (its callback, the channel model's browser)
  // and fills it. The page finds "osd-browser-logos" itself on the first opening.
  void AttachLogoStrip(IVelmoraMobileBrowser* strip);
  SRect GetPendingRendererRect() const { return m_rPendingRenderer; }
  const SVideoRendererHWNDInit& GetRendererInit() const { return m_tInit; }

  // Request signs (see above); index 0 to 4.
  VVelmoraObject CreateSign(int index);
  bool CheckSign(IVelmoraObject* sign, int index) const;

  // The service URL with the three descriptive parameters, or the URL unchanged when it
  // does not parse as a network URL.
  static VUString DecorateURL(IUString* url);
  // Whether the text is a URL of a network scheme the controller may open.
  static bool IsNetworkURL(std::u16string_view url);

  IVelmoraMobilePlay* GetPlayer() const { return m_pPlayer.get(); }
  IVelmoraMobileOSDFilter* GetOSDFilter() const { return m_pOSDFilter.get(); }
  int64_t GetLastPosition() const { return m_iLastPosition; }
  void SetLastPosition(int64_t position) { m_iLastPosition = position; }
  bool IsOpening() const { return m_bOpening; }
  int64_t GetPIPTime() const { return m_iPIPTime; }
  bool IsNotYetPlayed() const { return m_bNotYetPlayed; }
  void SetItemUpdatePending(bool pending) { m_bItemUpdatePending = pending; }
  void SetListUpdatePending(bool pending) { m_bListUpdatePending = pending; }

  // A video: the controller reports a duration above 0 (live channels report 0).
  bool IsVOD() const;
  bool IsProgressSliding() const;
  // The periodic refresh (the controller's UpdateSeekBar).
  void OnRefreshTick();
  void UpdateProgress();
  // "locationID" becomes the channel that plays, when its list holds it.
  void KeepPlayedChannel();
  void ShowBuffering(int percent);
  // The message panel with the text; a buffering figure is taken down once the stream
  // plays (HideBuffering), any other message stays for the panel's own time. A message
  // that a buffering figure covered while it showed (the no-sound notice, told once, as
  // a slow start buffers) comes back when the figure goes.
  void ShowOSDMessage(IUString* text, bool buffering = false);
  void HideBuffering();
  void ManageLoading();
  void ShowCursor();
  void CheckCursor();
  void StartSliding(int direction);
  void StopSliding();
  // Seeks to ms (the progress bar's deferred position).
  void SeekTo(int64_t ms);
  // 20 s back (direction -1) or forward (+1), not clamped.
  void Jump(int direction);

 protected:
  // Opens the channel of "playbackID". reopen: the immediate retry after -57. The count
  // of immediate reopens starts again for another channel and once a channel opened.
  void OpenFile(bool reopen = false);
  void OnFileOpened();
  // A channel's details arrived: its row in the strip and, when shown, the OSD.
  void OnLocationLoaded(IVelmoraEvent* e);
  void OnOpenFailed(IVelmoraEvent* e);
  // "opening.state": 0 fast, 1 slow, 2 play; any other value counts as fast.
  void UpdateFastOpening(int state);
  // Plays the location through the application, which calls back PlayClick.
  void SwitchToFile(IVelmoraContentLocation* location);
  // The application's previous page.
  void ReturnToPrevious();
  // The channel list shown with the playback, and the index of an id in it (-1: none).
  VSmartTArray<VVelmoraMobileBrowserItem> ChannelList();
  int IndexOf(VSmartTArray<VVelmoraMobileBrowserItem>& list, const char16_t* property);
  VVelmoraContentLocation LocationAt(VSmartTArray<VVelmoraMobileBrowserItem>& list, int index);
  // Whether the OSD describes another channel of the list than the one that plays.
  bool Browsing(VSmartTArray<VVelmoraMobileBrowserItem>& list);
  // Preview of the neighbouring channel in the picture-in-picture panel.
  void PreviewStep(int direction);
  void ToggleStatistics();
  // Whether the OSD panel holding the named glyph is on screen.
  bool IsPanelShown(const char16_t* name) const;
  // Tick step 2: the reception-quality indicator; whether the reception is good.
  bool UpdateCoverage();
  // Tick step 7: the tasks a service may attach to the channel list (inert, see .cpp).
  void StartUserTasks();
  // Channel information, logo strip and preview.
  void UpdateProperties_CurrChannel();
  void UpdateProperties_CurrChannelButtons();
  // The strip's cursor on the channel the OSD describes ("locationID2"): the one that
  // plays from each opening on, another while the viewer browses. Its rows laid out anew
  // report the cursor's row again, which must not describe another channel.
  void CenterBrowser();
  // The OSD describes the channel `id` ("locationID2") and the strip's cursor goes to it.
  void DescribeChannel(IUString* id);
  void StartPreload(bool force);
  bool HasLogoStrip() const { return static_cast<bool>(m_pLogoStrip); }
  void FindLogoStrip();
  void ReleaseLogoStrip();
  void DetachStripCallback();
  void LoadBrowser();
  int StripItemSelected(IVelmoraMobileBrowser* browser, int index, IVelmoraMobileBrowserItem* item,
                        EBrowserSelectedAction action);
  int StartPreview(IVelmoraMobileBrowserItem* item, IVelmoraContentLocation* location);
  // Picture, sound and device status.
  void UpdateProperties_Main();
  void UpdateSliders();
  void UpdateProperties_SysInfo();
  void UpdateProperties_Time();
  VUString GetBatteryStatus();
  void Manage100();
  void UpdateRenderer();
  bool IsMuted();
  void UpdateProperties_Power();
  void GetPowerStatus(int& percent, bool& low, bool& soon, int* remaining);
  void CreateFilters();
  bool DetectHardwareAcceleration();
  void SetFocus(const char16_t* name);
  // The filters set from a slider's position (no filter: nothing).
  void ApplyBrightness(int slider);
  void ApplySharpness(int slider);
  void ChangeBrightness(IVelmoraObject* value);
  void ChangeSharpness(IVelmoraObject* value);

 private:
  struct Handlers;
  friend struct Handlers;
  class CStripCallback;

  // [the application's sign 1, "playbackID", the last position when above 0]: what 794
  // needs to reopen the channel.
  VSmartArray ReopenRequest();
  void SetText(const char16_t* name, const char16_t* value);
  void SetText(const char16_t* name, IUString* value);
  void PostCommand(unsigned id, IVelmoraObject* value, int delay);

  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> m_pSystemInfo;
  VVelmoraEventReceiver m_pDispatcher;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  VVelmoraMobilePreviewItem m_pPreviewItem;
  VVelmoraMobileStyle m_pVideoOSDStyle;
  VVelmoraMobileBrowser m_pLogoStrip;
  VVelmoraMobileBrowserCallback m_pStripCallback;  // a CStripCallback
  VVelmoraMediaBCSFilter m_pBCSFilter;
  Var<IVelmoraMediaSharpnessFilter, CVIDTemplate<GID_IVelmoraMediaSharpnessFilter>> m_pSharpness;
  VVelmoraTransformVideoFilter m_pResizer;
  SVideoRendererHWNDInit m_tInit{};
  SRect m_rVideo{};
  SRect m_rPendingRenderer{};
  SRect m_rVideoWindowPosition{};
  bool m_bHardwareAcceleration = false;
  VVelmoraMobileSkinTranslator m_pMainVideoWindow;
  VVelmoraMobileGlyph m_pFocus2;
  VVelmoraMobileOSDFilter m_pOSDFilter;
  VVelmoraComplexOSDFilter m_pComplexOSD;
  VVelmoraMobilePlay m_pPlayer;
  VVelmoraMobilePlay m_pMobilePlay;
  Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> m_pTimeSeek;
  int64_t m_iLastPosition = INT64_MIN;
  int64_t m_iPIPTime = INT64_MIN;
  int64_t m_iLastUserAction = INT64_MIN;
  int64_t m_iSlideStartTime = INT64_MIN;
  int64_t m_iSlideStartPosition = 0;
  CLiteTimer m_screensaverTimer;
  VSmartArray m_pUserTasks;
  uint32_t m_aSigns[kSigns];
  int m_iReopens = 0;
  int m_iRetries = 0;
  std::u16string m_sReopensChannel;  // the channel m_iReopens and m_iRetries count for
  bool m_bLivePlaying = false;       // the opening that plays is a live stream (no duration)
  bool m_bNotYetPlayed = true;
  bool m_bItemUpdatePending = false;
  bool m_bListUpdatePending = false;
  bool m_bListNotYetUpdated = false;
  bool m_bLogosNotYetFilled = false;
  bool m_bShowBuffering = false;
  bool m_bBufferingShown = false;  // the message panel holds a buffering figure
  VUString m_sMessage;             // the last message that is not a buffering figure
  VUString m_sCoveredMessage;      // that message, when a buffering figure covered it
  bool m_bOpening = false;
};
