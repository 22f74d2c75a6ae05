// Member names of a zip archive as text, in this order:
//   1. flag bit 11 set: the stored bytes are UTF-8;
//   2. an Info-ZIP Unicode Path extra field (0x7075) whose CRC-32 matches the stored
//      name gives the UTF-8 name (a field left behind by a tool that renamed the entry
//      without updating it is not believed);
//   3. an entry made on a DOS-family system (FAT, HPFS, NTFS, VFAT: the high byte of
//      "version made by" is 0, 6, 11 or 14) has a code page 437 name, the format's rule;
//   4. other systems write names in their own character set without saying so (Info-ZIP
//      zip on Linux writes UTF-8 and leaves bit 11 clear): valid UTF-8 is read as UTF-8,
//      as Info-ZIP unzip does;
//   5. everything else is code page 437.
// So every stored name decodes to some text and no member drops out of a listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace velmora {

inline constexpr unsigned kZipFlagUtf8 = 0x800;
inline constexpr uint16_t kZipExtraUnicodePath = 0x7075;

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above
// U+10FFFF).
bool ZipIsUtf8(std::string_view bytes);
// Code page 437 bytes as UTF-8.
std::string ZipCp437ToUtf8(std::string_view bytes);
// The CRC-32 (the zip and zlib polynomial) of bytes.
uint32_t ZipCrc32(std::string_view bytes);
// The UTF-8 name of an entry: stored name, "version made by", general-purpose flags and
// the entry's extra field block (extraLength bytes, may be null when 0).
std::string ZipDecodeName(std::string_view stored, unsigned versionMadeBy, unsigned flags, const uint8_t* extra,
                          size_t extraLength);

// Names compared as the archive paths are: "\" and "/" alike, ASCII letters without
// case, every other byte as it is.
bool ZipSameName(std::string_view a, std::string_view b);

}  // namespace velmora
