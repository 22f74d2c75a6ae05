// The fixed names and texts of the settings bank, shared by the bank, the applications
// that read it and the tests. Spellings are the stored file's ("ativePaths" included):
// users keep their settings.xml across builds.
#pragma once

namespace velmora::settings {

inline constexpr char16_t kWorkingPath[] = u"workingPath";
inline constexpr char16_t kWorkingPlace[] = u"workingPlace";
inline constexpr char16_t kAtivePaths[] = u"ativePaths";
inline constexpr char16_t kWorkingURL[] = u"workingURL";
inline constexpr char16_t kCurrentPageSaved[] = u"currentPageSaved";
inline constexpr char16_t kUser[] = u"user";
inline constexpr char16_t kPassword[] = u"pswd";
inline constexpr char16_t kVolume[] = u"volume.position";

// The version group: reset whenever the running build differs from the file's.
inline constexpr char16_t kVersion[] = u"version";
inline constexpr char16_t kSetBank[] = u"set-bank";
inline constexpr char16_t kSessionId[] = u"sessionid";
inline constexpr char16_t kSessionIdDomain[] = u"sessionidDomain";
inline constexpr char16_t kLocationID[] = u"locationID";

// The window's saved rectangle (screen coordinates of its client area): a file's edges
// are taken all four together, or none of them.
inline constexpr char16_t kWindowLeft[] = u"window.left";
inline constexpr char16_t kWindowTop[] = u"window.top";
inline constexpr char16_t kWindowRight[] = u"window.right";
inline constexpr char16_t kWindowBottom[] = u"window.bottom";
inline constexpr const char16_t* kWindowEdges[] = {kWindowLeft, kWindowTop, kWindowRight, kWindowBottom};
// The largest coordinate and side a taken rectangle may have (X's own 16-bit range).
inline constexpr int kWindowCoordinateLimit = 32767;

// Keys the bank holds in memory only: never written to the file, ignored when a file
// still carries them.
inline constexpr const char16_t* kMemoryOnlyKeys[] = {kPassword, kSessionId, kSessionIdDomain};

// The XML form of the file.
inline constexpr char16_t kRootElement[] = u"properties";
inline constexpr char16_t kModuleSettingsElement[] = u"modulesettings";

// Skin files, in the order they are tried: the first is under the resources folder.
inline constexpr char16_t kSkinInResources[] = u"skin.zip::skin.xml";
inline constexpr char16_t kSkinRelative[] = u"Skin/VelmoraTV/Work/Desktop2/skin.xml";

inline constexpr char16_t kPlatform[] = u"V2M";
inline constexpr int kPlayerVersion = 2200;
// Alpha 0xFF, red 0x86, green 0xE0, blue 0xF0.
inline constexpr unsigned int kDefaultBaseColor = 0xFF86E0F0u;

// The file written by a save before it replaces the settings file.
inline constexpr char16_t kTempSuffix[] = u".tmp";

}  // namespace velmora::settings
