// Text helpers on top of the string objects: hexadecimal bytes, splitting an 8-bit
// string into tokens, and reading a rectangle. Stateless; any thread.
#pragma once

#include "Engine/API/VelmoraCollections.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/VelmoraGeometry.h"

// Pairs of characters "0".."9" and ":".."F" (values code - 55 above "9") become bytes,
// high nibble first; a pair with an invalid character moves the scan by one. `bytes`
// is emptied first. 1 when at least one byte was produced, else 0.
int BaseHexToBytes(const char* text, velmora::CLiteArrayBase* bytes);
// Two upper-case hex digits per byte; null for null data or count below 1.
VString BaseBytesToHex(const unsigned char* data, int count);
// Tokens between separators, each trimmed of spaces and tabs; empty pieces between two
// separators give no token. With `once` only the first separator splits. Always an
// array (null only when no array module exists).
VSmartArray Tokenize(IString* text, char separator, bool once);
// Four comma-separated 32-bit numbers: left, top, right, bottom (or left, top, width,
// height with `sizes`). Stops at the first field that does not read; the status of the
// last read is returned (0 or negative). The rectangle is stored also after a failure.
int BaseLoadRect(const char16_t* text, SRect* rect, bool sizes);
