/*
 * Decodes stored member names to UTF-8 and compares names the way archive paths need.
 * ZipDecodeName tries its sources in order of reliability, using ZipIsUtf8 to reject bytes that
 * only claim to be UTF-8 and ZipCrc32 to tie an extra field to the stored name. Code page 437 is
 * the last resort, and since it maps each byte to some character, decoding cannot fail. The
 * functions keep no state between calls.
 */
#include "Engine/Plugins/Zip/ZipNames.h"

#include "Engine/Common/ByteReader.h"

namespace velmora {

namespace {

// Code points of bytes 0x80..0xFF in code page 437.
constexpr char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Three bytes are enough because the callers pass ASCII or a 16-bit table value. 0x00E9 takes the
// middle branch and becomes C3 A9.
void AppendUtf8(std::string* out, char32_t c) {
  if (c < 0x80) {
    out->push_back(char(c));
  } else if (c < 0x800) {
    out->push_back(char(0xC0 | (c >> 6)));
    out->push_back(char(0x80 | (c & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (c >> 12)));
    out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(char(0x80 | (c & 0x3F)));
  }
}

// Works on ASCII only and independently of the locale, so the bytes of multi-byte UTF-8
// characters, all 0x80 or above, pass through unchanged.
char Folded(char c) {
  if (c == '\\') return '/';
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool ZipIsUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t b = uint8_t(bytes[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int more = 0;
    char32_t c = 0;
    // The smallest value that needs a sequence of this length; anything below it is an overlong
    // form. C0 AF decodes to 0x2F, under the least of 0x80, and is refused.
    char32_t least = 0;
    if ((b & 0xE0) == 0xC0) {
      more = 1, c = b & 0x1F, least = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2, c = b & 0x0F, least = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      more = 3, c = b & 0x07, least = 0x10000;
    } else {
      return false;
    }
    // The lead byte and its followers must all be present. E2 82 at the end leaves two bytes where
    // three are needed, so it is refused before the loop could read past the end.
    if (bytes.size() - i <= size_t(more)) return false;
    for (int k = 1; k <= more; ++k) {
      const uint8_t t = uint8_t(bytes[i + size_t(k)]);
      if ((t & 0xC0) != 0x80) return false;
      c = (c << 6) | (t & 0x3F);
    }
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    i += size_t(more) + 1;
  }
  return true;
}

std::string ZipCp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char ch : bytes) {
    const uint8_t b = uint8_t(ch);
    AppendUtf8(&out, b < 0x80 ? char32_t(b) : char32_t(kCp437High[b - 0x80]));
  }
  return out;
}

uint32_t ZipCrc32(std::string_view bytes) {
  uint32_t crc = 0xFFFFFFFFu;
  for (char ch : bytes) {
    crc ^= uint8_t(ch);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string ZipDecodeName(std::string_view stored, unsigned versionMadeBy, unsigned flags, const uint8_t* extra,
                          size_t extraLength) {
  // A set flag is not enough: bytes that are not valid UTF-8 fall through to the later rules, so
  // the result is still readable text.
  if ((flags & kZipFlagUtf8) != 0 && ZipIsUtf8(stored)) return std::string(stored);
  if (extra && extraLength > 0) {
    CByteReader r(extra, extraLength);
    while (r.Remaining() >= 4) {
      const uint16_t id = r.LE16();
      const uint16_t size = r.LE16();
      // A field that claims more than the block holds ends the walk, and the name is then decided
      // by the host system.
      if (size > r.Remaining()) break;
      // The version byte and the CRC take five bytes, so a larger size guarantees at least one
      // byte of name.
      if (id == kZipExtraUnicodePath && size > 5) {
        const uint8_t version = r.U8();
        const uint32_t crc = r.LE32();
        std::string name(size_t(size - 5), '\0');
        r.Read(name.data(), name.size());
        if (version == 1 && crc == ZipCrc32(stored) && ZipIsUtf8(name)) return name;
        // The reader already stands behind this field (1 + 4 + size - 5 bytes), so the Skip below
        // must not run as well.
        continue;
      }
      r.Skip(size);
    }
  }
  // The high byte is the host: 0x0314 gives 3, where UTF-8 is tried first, and 0x0014 gives 0,
  // which goes straight to code page 437.
  const unsigned host = (versionMadeBy >> 8) & 0xFF;
  const bool dosFamily = host == 0 || host == 6 || host == 11 || host == 14;
  if (!dosFamily && ZipIsUtf8(stored)) return std::string(stored);
  return ZipCp437ToUtf8(stored);
}

bool ZipSameName(std::string_view a, std::string_view b) {
  // Folding replaces one byte by one byte, so names of different length cannot match.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Folded(a[i]) != Folded(b[i])) return false;
  return true;
}

}  // namespace velmora
