/*
 * Searches the table of byte-order marks both ways: from the leading bytes to a mark, and from a
 * code page to its mark.
 */
#include "Engine/Streams/VelmoraTextBOM.h"

namespace velmora {

const TextBOM* DetectTextBOM(const void* bytes, size_t n) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (!p) return nullptr;
  for (const TextBOM& b : kTextBOMs) {
    // With n = 2, FF FE can match only the UTF-16LE entry.
    if (b.length > n) continue;
    bool same = true;
    for (size_t i = 0; i < b.length; ++i)
      if (p[i] != b.bytes[i]) same = false;
    if (same) return &b;
  }
  return nullptr;
}

const TextBOM* TextBOMForWriting(int codePage) {
  if (codePage != kCodePageUTF16LE && codePage != kCodePageUTF16BE && codePage != kCodePageUTF8) return nullptr;
  for (const TextBOM& b : kTextBOMs)
    if (b.codePage == codePage) return &b;
  return nullptr;
}

}  // namespace velmora
