// Byte-order marks of text streams: recognising one at the start of the bytes and
// the mark that a code page is written with. Code pages are the engine's numbers:
// 1200 UTF-16LE, 1201 UTF-16BE, 65001 UTF-8, 12000 UTF-32LE, 12001 UTF-32BE, and the
// two unusual 32-bit orders 65500 (00 00 FF FE) and 65501 (FE FF 00 00).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velmora {

inline constexpr int kCodePageUTF16LE = 1200;
inline constexpr int kCodePageUTF16BE = 1201;
inline constexpr int kCodePageUTF8 = 65001;
inline constexpr int kCodePageUTF7 = 65000;
inline constexpr int kCodePageUTF32LE = 12000;
inline constexpr int kCodePageUTF32BE = 12001;
inline constexpr int kCodePageUTF32_2143 = 65500;
inline constexpr int kCodePageUTF32_3412 = 65501;
inline constexpr int kCodePageCyrillic = 1251;
inline constexpr int kCodePageNone = -1;

struct TextBOM {
  int codePage;
  uint8_t length;
  uint8_t bytes[4];
};

// The marks in the order they are tried: longest first, the first match wins, so
// FF FE 00 00 is UTF-32LE and not UTF-16LE followed by a zero unit.
inline constexpr TextBOM kTextBOMs[] = {
    {kCodePageUTF32BE, 4, {0x00, 0x00, 0xFE, 0xFF}},
    {kCodePageUTF32LE, 4, {0xFF, 0xFE, 0x00, 0x00}},
    {kCodePageUTF32_2143, 4, {0x00, 0x00, 0xFF, 0xFE}},
    {kCodePageUTF32_3412, 4, {0xFE, 0xFF, 0x00, 0x00}},
    {kCodePageUTF8, 3, {0xEF, 0xBB, 0xBF, 0}},
    {kCodePageUTF16BE, 2, {0xFE, 0xFF, 0, 0}},
    {kCodePageUTF16LE, 2, {0xFF, 0xFE, 0, 0}},
};

// The mark at the start of n bytes (marks longer than n are skipped), or null.
const TextBOM* DetectTextBOM(const void* bytes, size_t n);

// The mark that the text writer puts before text of this code page (UTF-16LE/BE and
// UTF-8 only), or null.
const TextBOM* TextBOMForWriting(int codePage);

// True for the 32-bit code pages, which the text writer refuses.
inline bool IsUTF32CodePage(int cp) {
  return cp == kCodePageUTF32LE || cp == kCodePageUTF32BE || cp == kCodePageUTF32_2143 || cp == kCodePageUTF32_3412;
}

}  // namespace velmora
