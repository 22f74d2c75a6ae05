// IVelmoraBase64 (id 733): base 64 (RFC 4648, standard alphabet with "=" padding) as an
// engine service, built by the services object itself (a shared, stateless instance per
// request; any thread may call it).
//
// Encode: bytes to text. EncodeText: a 16-bit text's UTF-8 bytes, encoded, as 16-bit text
// (the form of "user:password" fields). Decode: text to bytes; white space is skipped,
// padding may be left out; it answers the byte count, or -1 for text that is not base 64
// (a character outside the alphabet, padding inside the text, a lone final character)
// and -13 for an output that is too small. With a null output it answers the count needed.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"

class IVelmoraBase64 : public CInherits0 {
 public:
  virtual VString Encode(const void* data, int size) = 0;
  virtual VUString EncodeText(IUString* text) = 0;
  virtual int Decode(const char* text, int length, uint8_t* out, int capacity) = 0;
};
typedef Var<IVelmoraBase64, CVIDTemplate<GID_IVelmoraBase64>> VVelmoraBase64;
