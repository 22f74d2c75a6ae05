// Base 64 (RFC 4648): the plain routines and the engine service over them (IVelmoraBase64,
// id 733, in Engine/API/IVelmoraBase64.h). Standard alphabet, "=" padding on output;
// decoding skips white space and accepts missing padding. No state, no locks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/API/IVelmoraBase64.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
std::string Base64Encode(const void* data, size_t size);
// False (out unchanged) for text that is not base 64.
bool Base64Decode(std::string_view text, std::vector<uint8_t>& out);
}  // namespace velmora

class CVelmoraBase64 : public CImplements1<IVelmoraBase64, CVIDTemplate<GID_IVelmoraBase64>, CVelmoraObject> {
 public:
  VString Encode(const void* data, int size) override;
  VUString EncodeText(IUString* text) override;
  int Decode(const char* text, int length, uint8_t* out, int capacity) override;
};
