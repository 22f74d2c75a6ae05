// The build constants of the application: version numbers, build number, version text,
// application name, release stage and the build date (fixed when this library is
// compiled). The engine's version record (CVelmoraVersion) turns them into numbers and
// strings once; the reports print the same name and version text.
#pragma once

#include <string>
#include <string_view>

#include "Engine/Linux/SystemDateTime.h"

namespace velmora::version {

inline constexpr char kA[] = "3";
inline constexpr char kB[] = "1";
inline constexpr char kC[] = "0";
inline constexpr char kBuild[] = "379";
inline constexpr char kLastBuild[] = "379";
inline constexpr char kVersionText[] = "3.1.379";
inline constexpr char kAppName[] = "VelmoraTVLinux";
inline constexpr char kReleaseStage[] = "prototype";

// "dd.mm.yyyy hh:mm:ss" of the build (19 characters).
std::string BuildDateText();
// The decimal value of an ASCII digit run (no sign); 0 for an empty run.
int DecimalValue(std::string_view digits);
// Day, month, year, hour, minute and second of a build-date text into a record
// (weekday and last field 0); false when the text is not 19 characters.
bool ParseBuildDate(std::string_view text, SSystemDateTime* out);

}  // namespace velmora::version
