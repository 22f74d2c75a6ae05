/*
 * Reduces a media type to the GUID pair that analysers compare, makes zero-filled buffers for
 * hollow samples and gives the fixed answer to video RTP queries. Failure comes back as false or
 * null.
 */
#include "Engine/Plugins/MediaTypeAnalizers/AnalizerHelpers.h"

#include <cstring>

namespace velmora::analizers {

bool TypeGUIDs(IVelmoraMediaType* type, SGUID* major, SGUID* sub) {
  if (!type) return false;
  VVelmoraDShowType record = type->CreateDShowType();
  // On failure *major and *sub stay unwritten, so callers must test the result before reading
  // them.
  if (!record) return false;
  *major = record->GetMajorType();
  *sub = record->GetSubType();
  return true;
}

VAnalizerDataBuffer ZeroBuffer(int size) {
  VAnalizerDataBuffer buffer(VelmoraCreate);
  if (!buffer || buffer->Init(size) < 0 || buffer->GetSize() != size) return nullptr;
  // An empty buffer is a valid result, so no pointer is fetched or required for size 0.
  if (size > 0) {
    void* p = buffer->GetPointer();
    if (!p) return nullptr;
    std::memset(p, 0, size_t(size));
  }
  return buffer;
}

int VideoRTPInfo(const char16_t* name, VUString* encodingName, int* payloadType, int* clockRate, int* channels,
                 EMediaStreamType* kind) {
  if (encodingName) *encodingName = UStr(name);
  if (payloadType) *payloadType = kAnalizerDynamicPayloadType;
  if (clockRate) *clockRate = kAnalizerVideoClockRate;
  if (channels) *channels = 1;
  if (kind) *kind = eMediaStreamTypeVideo;
  return kAnalizerRTPAnswered;
}

}  // namespace velmora::analizers
