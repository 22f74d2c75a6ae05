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

// The command the worker posts when the skin job is over (loaded or not).
inline constexpr unsigned int kSkinLoadedCommand = 769;

}  // namespace velmora::tv
