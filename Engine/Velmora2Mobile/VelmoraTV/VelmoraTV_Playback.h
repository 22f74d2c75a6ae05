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
// Open errors: the controller's result code picks a message, whether a message box is
// shown (no retry then) and the retry delay (command 794 to the application, with the
// application's sign, the channel id and, for a video, its last position). -57 reopens
// at once, at most kMaxImmediateReopens times per opening; after that it is retried
// like any other failure, so a source that always answers -57 cannot spin.
//
// Stream URLs are opened only with network schemes (http, https, rtsp and the xttp
// family); any other text (a local path, an archive member, another scheme) is an open
// error that never touches the file system.
//
// Main thread only; the controller reaches the page through the event dispatcher.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMobileOSD.h"
#include "Engine/API/IVelmoraMobilePlay.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_Page.h"

class CVelmoraTV_Playback : public CVelmoraTV_Page, public IVelmoraTVPlayClick {
 public:
  static constexpr int kSigns = 5;
  static constexpr uint32_t kFirstSign = 0x17fffffd;
  static constexpr int kMaxImmediateReopens = 3;
  // Commands the page posts to itself / the application.
  static constexpr unsigned kCommandStartPreview = 772;
  static constexpr unsigned kCommandSlowOpening = 773;
  static constexpr unsigned kCommandShowBuffering = 774;
  static constexpr unsigned kCommandReopen = 794;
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
  IVelmoraMediaInteractivity* GetInteractivity() override;
  SRect GetVideoWindowPosition() override;
  int SetEventDispatcher(IVelmoraEventReceiver* dispatcher) override;

  // Plays a location chosen on another page (without a start position).
  int PlayClick(IVelmoraContentLocation* location) override;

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

 protected:
  // Opens the channel of "playbackID". reopen: the immediate retry after -57 (keeps the
  // count of reopens of this opening).
  void OpenFile(bool reopen = false);
  void OnFileOpened();
  void OnOpenFailed(IVelmoraEvent* e);
  // "opening.state": 0 fast, 1 slow, 2 play.
  void UpdateFastOpening(int state);

 private:
  void SetText(const char16_t* name, const char16_t* value);
  void SetText(const char16_t* name, IUString* value);
  void PostCommand(unsigned id, IVelmoraObject* value, int delay);

  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> m_pSystemInfo;
  VVelmoraEventReceiver m_pDispatcher;
  VVelmoraMobilePreviewManager m_pPreviewManager;
  VVelmoraMobilePreviewItem m_pPreviewItem;
  VVelmoraMobileStyle m_pVideoOSDStyle;
  VVelmoraMobileSkinTranslator m_pMainVideoWindow;
  VVelmoraMobileOSDFilter m_pOSDFilter;
  VVelmoraComplexOSDFilter m_pComplexOSD;
  VVelmoraMobilePlay m_pPlayer;
  VVelmoraMobilePlay m_pMobilePlay;
  Var<IVelmoraStreamTimeSeek, CVIDTemplate<GID_IVelmoraStreamTimeSeek>> m_pTimeSeek;
  int64_t m_iLastPosition = INT64_MIN;
  int64_t m_iPIPTime = INT64_MIN;
  uint32_t m_aSigns[kSigns];
  int m_iReopens = 0;
  bool m_bNotYetPlayed = true;
  bool m_bItemUpdatePending = false;
  bool m_bListUpdatePending = false;
  bool m_bListNotYetUpdated = false;
  bool m_bLogosNotYetFilled = false;
  bool m_bShowBuffering = false;
  bool m_bOpening = false;
};
