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
//
// Also here: the frame converter manager (IVelmoraSimpleVideoConverterManager, 576) that
// picks one of the frame converters for an input type, output type and rectangles and
// is itself used as a frame converter; the adapter (IVelmoraSimpleVideoConverterAdapter,
// 513) that runs a frame converter (or the manager) as a pipeline element; and the
// on-screen display host (IVelmoraComplexOSDFilter, 1155) as the video side sees it.
// The raw converter the raw converter manager finds at 333 (module "SVC_RAW") wraps the
// frame converter manager; its GetComments is the wrapped converter's module name
// followed by "[", that converter's statistics and "]".
#pragma once

#include "Engine/API/IVelmoraAudioConverters.h"
#include "Engine/API/IVelmoraRenderers.h"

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

// Picks a frame converter for its input type (SetMediaType) and output type
// (SetDestMediaType) and converts through it (ConvertFrame, negative on failure).
class IVelmoraSimpleVideoConverterManager
    : public CInherits1<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>> {};
typedef Var<IVelmoraSimpleVideoConverterManager, CVIDTemplate<GID_IVelmoraSimpleVideoConverterManager>>
    VVelmoraSimpleVideoConverterManager;

// A frame converter as a pipeline element. SetConverter: one converter or a converter
// manager; SetMediaType is then negative when the converter cannot take the type.
class IVelmoraSimpleVideoConverterAdapter
    : public CInherits1<IVelmoraMediaRAWConverter, CVIDTemplate<GID_IVelmoraMediaRAWConverter>> {
 public:
  virtual int SetConverter(IVelmoraSimpleVideoConverter* converter) = 0;
};
typedef Var<IVelmoraSimpleVideoConverterAdapter, CVIDTemplate<GID_IVelmoraSimpleVideoConverterAdapter>>
    VVelmoraSimpleVideoConverterAdapter;

// The on-screen display host. IsHWMode: 1 when the display is composed by the platform
// accelerator rather than into the pictures. NotifyCaps: the renderer's capabilities;
// 0. GetActivitySilenceState: non-zero while pictures are to be withheld. Its
// IVelmoraDestMedia facet takes the pictures as a second sink.
class IVelmoraComplexOSDFilter
    : public CInherits1<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> {
 public:
  virtual int IsHWMode() = 0;
  virtual int NotifyCaps(const SVideoRendererCAPS& caps) = 0;
  virtual int GetActivitySilenceState() = 0;
};
typedef Var<IVelmoraComplexOSDFilter, CVIDTemplate<GID_IVelmoraComplexOSDFilter>> VVelmoraComplexOSDFilter;
