// Small helpers the analysers share.
#pragma once

#include "Engine/Plugins/MediaTypeAnalizers/MediaTypeAnalizers.h"

namespace velmora::analizers {

// The major type and subtype of a type's record form; false for null or a type without
// one.
bool TypeGUIDs(IVelmoraMediaType* type, SGUID* major, SGUID* sub);

// A new data buffer of size zero bytes, or null when none can be made.
VAnalizerDataBuffer ZeroBuffer(int size);

// Fills the given out-pointers of ExtractRTPInfo for a 90 kHz video stream with the
// dynamic payload type; returns kAnalizerRTPAnswered.
int VideoRTPInfo(const char16_t* name, VUString* encodingName, int* payloadType, int* clockRate, int* channels,
                 EMediaStreamType* kind);

}  // namespace velmora::analizers
