// The raw video converters as the conversion and rendering stages reach them by id: a
// single frame converter or resizer (IVelmoraSimpleVideoConverter, 573; sixteen are
// registered, tried by index) and the raw converter manager (IVelmoraMediaRAWConverterManager,
// 581) that picks a raw converter (IVelmoraMediaRAWConverter, 333,
// Engine/API/IVelmoraAudioConverters.h) for a stream and forwards to it.
//
// A frame converter is told its input type (SetMediaType), offers the output types it
// can make (GetDestSupportedMediaTypes) and is told the one to make (SetDestMediaType);
// ConvertFrame then converts one whole picture from source into destination, which holds
// GetDestBufferSize bytes. Results: 0 or more success, negative refusal or failure.
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"

class IVelmoraSimpleVideoConverter
    : public CInherits1<IVelmoraMediaSimpleConverter, CVIDTemplate<GID_IVelmoraMediaSimpleConverter>> {
 public:
  virtual int ConvertFrame(const void* source, void* destination) = 0;
  virtual int GetDestBufferSize() = 0;
};
typedef Var<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>>
    VVelmoraSimpleVideoConverter;

// GetCurrentConverter: the raw converter in use, or null.
class IVelmoraMediaRAWConverterManager
    : public CInherits1<IVelmoraMediaRAWConverter, CVIDTemplate<GID_IVelmoraMediaRAWConverter>> {
 public:
  virtual VVelmoraMediaRAWConverter GetCurrentConverter() = 0;
};
typedef Var<IVelmoraMediaRAWConverterManager, CVIDTemplate<GID_IVelmoraMediaRAWConverterManager>>
    VVelmoraMediaRAWConverterManager;
