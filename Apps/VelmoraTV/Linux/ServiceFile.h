// The user's service file, "service.xml" in the settings folder (absent by default;
// written by the user, kept 0600):
//
//   <service base="https://tv.example.net/tv">
//     <catalog url="https://catalog.example.net/list.xml"/>   (up to four, in order)
//     <operator name="Example TV" icon="https://tv.example.net/icon.png"/>
//     <partner user="..." password="..."/>
//   </service>
//
// Only "base" is required. Every address must pass IsServiceURL. A file that cannot be
// parsed, is cut short, has another root, lacks the base, holds an unusable address or
// more than four catalogs gives no service at all; the problem text names what was wrong
// but never repeats a value (a value may be a credential).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Velmora2Mobile/Locations/ServiceSettings.h"

namespace velmora::tv {

inline constexpr char kServiceFileName[] = "service.xml";
// Larger files are refused unread.
inline constexpr size_t kServiceFileMaxBytes = 64 * 1024;

enum EServiceFileResult : int {
  eServiceFileRead = 0,
  eServiceFileAbsent = 1,
  eServiceFileInvalid = -1,
};

// Parses a document (any encoding the engine's XML reader takes). On success *out holds
// the settings; otherwise *out is cleared and *problem says why.
EServiceFileResult ParseServiceDocument(const uint8_t* bytes, size_t size, SServiceSettings* out,
                                        std::string* problem);
// Reads and parses the file at path; eServiceFileAbsent when there is no such file.
EServiceFileResult ReadServiceFile(const std::string& path, SServiceSettings* out, std::string* problem);

// Makes the settings folder 0700 when this user owns it and group or others may enter
// or read it (a folder the user made by hand to write the service file is usually
// 0755). A folder of another owner, a symbolic link or anything but a folder is left as
// it is. 0 when the folder is private now or absent, -1 otherwise.
int TightenSettingsFolder(const std::string& folder);

// The warning for a service file whose settings hold a secret (the partner password)
// while group or others may read it, as a line for stderr and the log (it names the path
// and the mode, never a value); "" when there is nothing to say. The file is still used.
std::string ExposedServiceFileWarning(const std::string& path, const SServiceSettings& read);

}  // namespace velmora::tv
