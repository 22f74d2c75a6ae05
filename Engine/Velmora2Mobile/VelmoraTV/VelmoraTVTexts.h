// The fixed texts of the TV application: log lines, thread and job names, file names.
// Tests and code share them; spellings are the application's own.
#pragma once

namespace velmora::tv {

inline constexpr char16_t kLogTitle[] = u"Velmora TV AXLog";
inline constexpr char16_t kLogLoadingSettings[] = u"Loading Settings... ";
inline constexpr char16_t kLogStartingPlayer[] = u"Starting Player...";
inline constexpr char16_t kLogLoadingBlank[] = u"Loading Blank...";
inline constexpr char16_t kLogLoadingLanguage[] = u"Loading language...";
inline constexpr char16_t kLogDDBServer[] = u"DDB Server: ";
inline constexpr char16_t kLogUninitialization[] = u"Uninitialization...";
inline constexpr char16_t kLogSavingSettings[] = u"Saving Settings...";
inline constexpr char16_t kLogCleaningProperties[] = u"Cleaning properties...";
inline constexpr char16_t kLogReleasingSkin[] = u"Releasing Skin...";
inline constexpr char16_t kLogFlushSettings[] = u"Flush Settings";
inline constexpr char16_t kLogCompressingMemory[] = u"Compressing Memory...";
inline constexpr char16_t kLogMemoryCompressed[] = u"Memory Compressed";
inline constexpr char16_t kLogPlayerStopped[] = u"Player Stopped";
inline constexpr char16_t kLogJob[] = u"EVelmoraTVHelperJob_";
inline constexpr char16_t kLogSkinLoaded[] = u"skin loaded ok, stylebank=";
// Logged in place of a system language that cannot name a file.
inline constexpr char16_t kLogLanguageRefused[] = u"Language not used for a file name: ";

inline constexpr char kHelperThreadName[] = "VelmoraTV Helper";

inline constexpr char16_t kBlankJpeg[] = u"blank.jpg";
inline constexpr char16_t kBlankPng[] = u"blank.png";
inline constexpr char16_t kTranslationZipMember[] = u"translation.zip::";
inline constexpr char16_t kTranslationSuffix[] = u".translation.ttb";
inline constexpr char16_t kTranslationInZip[] = u"translation.zip::translation.ttb";
inline constexpr char16_t kTranslationFile[] = u"translation.ttb";
// The last fallback table, under the resources folder.
inline constexpr char16_t kTranslationFallback[] = u"Apps/VelmoraTV/Translations/ru/translation.ttb";

inline constexpr char16_t kPostProperties[] = u"postProperties";

// The skin job's settings: base colour 0xFF0062AA and a scale of 100 %.
inline constexpr unsigned int kSkinBaseColor = 0xFF0062AAu;
inline constexpr int kSkinScale = 256;
inline constexpr char16_t kDefineAccelerator[] = u"BASE_ACCELERATOR";
inline constexpr char16_t kDefineOSDBrowser[] = u"BASE_OSDBROWSER";
// The words of the skin's buttons and captions, from the translation table: a skin text
// "$Key$" shows the table's text for Key.
inline constexpr const char* kSkinWords[] = {
    "SkinChannels", "SkinList", "SkinGrid", "SkinWatch", "SkinBack", "SkinForward", "SkinHome", "SkinPrevious",
    "SkinNext", "SkinLiveTV", "SkinCatalog", "SkinGuide", "SkinPlaying", "SkinPaused", "SkinWaiting", "SkinMute",
    "SkinSoundOn", "SkinFullScreen", "SkinStatistics", "SkinLoginHint", "SkinKeysMain", "SkinKeysList",
    "SkinKeysMatrix", "SkinKeysCatalog", "SkinPreview", "Volume", "SkinKeysPlayer", "SkinVideo",
    "SkinKeysMainNoGuide", "SkinKeysMainEmpty", "SkinKeysNoChannels", "SkinKeysNoChannelsBack",
};

// Commands the application sends itself.
inline constexpr unsigned int kQuitCommand = 526;
inline constexpr unsigned int kToggleFullscreenCommand = 258;
inline constexpr unsigned int kSpeedChangedCommand = 798;
inline constexpr unsigned int kPlaylistsClearedCommand = 797;

// The command the worker posts when the skin job is over (loaded or not).
inline constexpr unsigned int kSkinLoadedCommand = 769;

// Properties the application reads and writes itself.
inline constexpr char16_t kScreenState[] = u"screen.state";
inline constexpr char16_t kCurrentPageSaved[] = u"currentPageSaved";
inline constexpr char16_t kLoginURL[] = u"loginURL";
inline constexpr char16_t kManualSpeed[] = u"manual-speed";
inline constexpr char16_t kOnTopSeal[] = u"button_ontop.seal";
inline constexpr char16_t kUploadHours[] = u"lsmt";
inline constexpr char16_t kBatteryDischargeSpeed[] = u"batteryDischargeSpeed";
inline constexpr char16_t kFullscreenState[] = u"fullscreen2.state";
inline constexpr char16_t kFullscreenOn[] = u"fullscreen_on";
inline constexpr char16_t kFullscreenOff[] = u"fullscreen_off";
inline constexpr char16_t kBorderState[] = u"fullscreen.state";
inline constexpr char16_t kFullscreenWindowed[] = u"fullscreen_mac";
inline constexpr char16_t kLandscapeState[] = u"landscape.state";
inline constexpr char16_t kLandscape[] = u"landscape";
inline constexpr char16_t kLandscapeOn[] = u"landscape_on";
inline constexpr char16_t kLandscapeOff[] = u"landscape_off";
inline constexpr char16_t kWindowTitle[] = u"window-title.text";
// The channel the playback page's on-screen display describes (normally the one that
// plays; another while the user browses the logo strip).
inline constexpr char16_t kShownLocationID[] = u"locationID2";
// The channel the browsing pages point at (their cursor), and what shows it.
inline constexpr char16_t kBrowsedLocationID[] = u"locationID";
inline constexpr char16_t kThumbnailMainImage[] = u"thumbnail-main.image";
inline constexpr char16_t kCurrentChannelText[] = u"current-channel.text";
inline constexpr char16_t kPlaybackID[] = u"playbackID";
inline constexpr char16_t kWindowLeft[] = u"window.left";
inline constexpr char16_t kWindowTop[] = u"window.top";
inline constexpr char16_t kWindowRight[] = u"window.right";
inline constexpr char16_t kWindowBottom[] = u"window.bottom";
inline constexpr char16_t kSettingsBank[] = u"set-bank";

// Skin styles and images the page construction asks for.
inline constexpr char16_t kStyleMain[] = u"main";
inline constexpr char16_t kStyleDialog[] = u"dialog";
inline constexpr char16_t kStyleThumbnail[] = u"thumbnail";
inline constexpr char16_t kStyleLogo[] = u"logo";
inline constexpr char16_t kStyleFreezeTimeout[] = u"frezeTimeout";
inline constexpr char16_t kStyleFullscreenActive[] = u"fullscreenActive";
inline constexpr char16_t kBackgroundImage[] = u"background-image";
inline constexpr char16_t kClientArea[] = u"clientArea";
inline constexpr char kSkinLoadError[] = "SkinLoadError";
inline constexpr char16_t kLogSkinLoadedEvent[] = u"ESkinLoaded";
inline constexpr char16_t kLogDeviceID[] = u"DeviceID: ";
inline constexpr char16_t kLogDeviceInfo[] = u"DeviceInfo:\r\n";

// Page names, stored as the page to start on.
inline constexpr char16_t kPageMain[] = u"main";
inline constexpr char16_t kPageList[] = u"list";
inline constexpr char16_t kPageMatrix[] = u"matrix";
inline constexpr char16_t kPageVOD[] = u"vod";
inline constexpr char16_t kPagePlayback[] = u"playback";
inline constexpr char16_t kPageDialogs[] = u"dialogs";

// Names the routed SetProperty acts on.
inline constexpr char16_t kWebPrefix[] = u"goweb:";
inline constexpr char16_t kClickSuffix[] = u".click";
inline constexpr char16_t kHelpClick[] = u"button_help.click";
inline constexpr char16_t kOnStartClick[] = u"on-start.click";
inline constexpr char16_t kCloseClick[] = u"close.click";
inline constexpr char16_t kExitClick[] = u"button-exit.click";
inline constexpr char16_t kMinimizeClick[] = u"minimize.click";
inline constexpr char16_t kFullscreenClick[] = u"button_fullscreen.click";
inline constexpr char16_t kSpeedSlowSeal[] = u"button_speed_slow.seal";
inline constexpr char16_t kSpeedMediumSeal[] = u"button_speed_med.seal";
inline constexpr char16_t kSpeedFastSeal[] = u"button_speed_fast.seal";
// The answer of the help and on-start names: taken, and gone no further.
inline constexpr int kNotForTheBank = -11;

// Default-button suffixes.
inline constexpr char16_t kPressedSuffix[] = u".pressed";
inline constexpr char16_t kReleasedSuffix[] = u".released";

inline constexpr char16_t kTrue[] = u"true";
inline constexpr char16_t kFalse[] = u"false";

// The update dialog.
inline constexpr char kUpdateRequired[] = "UpdateRequired";
inline constexpr char kUpdateProposal[] = "UpdateProposal";
inline constexpr char kUpdateRequiredText[] = "UpdateRequiredText";
inline constexpr char kUpdateProposalText[] = "UpdateProposalText";
inline constexpr char16_t kApplicationPlaceholder[] = u"%application%";
inline constexpr char16_t kApplicationName[] = u"Velmora TV";

inline constexpr char16_t kLogOnID2[] = u"OnID2:";
// Logged instead of an address that may not be opened or stored (the host only).
inline constexpr char16_t kLogRefusedLogin[] = u"Login address refused, host: ";
inline constexpr char16_t kLogRefusedAddress[] = u"Address not opened: ";
// Logged when a reopen (794) ends without any page having taken it.
inline constexpr char16_t kLogRepeatGivenUp[] = u"Reopen given up: the channel list did not come back";

}  // namespace velmora::tv
