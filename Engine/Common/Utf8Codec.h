// UTF-8 <-> UTF-16 by hand, following RFC 3629: overlong forms, encoded surrogates
// and values above U+10FFFF are refused; 4-byte sequences become surrogate pairs.
// Stateless and reentrant; callers provide the output storage.
#pragma once

#include <cstdint>

namespace velmora {

// Decodes bytes [0, length) into `out`, which must hold `length` units (a sequence
// never yields more units than bytes). Stops at the first invalid, refused or cut
// sequence; returns the number of units written and, through `complete`, whether
// the whole input was decoded.
int Utf8ToUtf16(const char* text, int length, char16_t* out, bool* complete);

// The units valid UTF-8 bytes [0, length) decode to: one per byte that is not a
// continuation byte, two for a lead byte of four (for any bytes, an upper bound of what
// Utf8ToUtf16 writes). Sixteen bytes at a time where the build has SSE2.
int64_t Utf8ToUtf16Units(const char* text, int64_t length);

// Bytes needed to encode `length` units; -1 when the text holds a lone surrogate.
int64_t Utf16ToUtf8Size(const char16_t* text, int length);

// Encodes units [0, length) into `out` (room for Utf16ToUtf8Size bytes). Returns the
// number of bytes, or -1 at a lone surrogate (nothing usable is in `out` then).
int64_t Utf16ToUtf8(const char16_t* text, int length, char* out);

}  // namespace velmora
