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

// Optional facets of a frame converter.
//   IsHollow: non-zero when the converter would only copy the frame unchanged.
class IVelmoraSimpleVideoConverterEx : public CInherits0 {
 public:
  virtual int IsHollow() = 0;
};
typedef Var<IVelmoraSimpleVideoConverterEx, CVIDTemplate<GID_IVelmoraSimpleVideoConverterEx>>
    VVelmoraSimpleVideoConverterEx;

// A frame that only updates `previous`, a whole earlier output frame the caller keeps;
// IsUpdateSupported answers 0 when the converter can do that.
class IVelmoraSimpleVideoConverterUpdate : public CInherits0 {
 public:
  virtual int ConvertFrameUpdate(const void* source, void* destination, void* previous) = 0;
  virtual int IsUpdateSupported() = 0;
};
typedef Var<IVelmoraSimpleVideoConverterUpdate, CVIDTemplate<GID_IVelmoraSimpleVideoConverterUpdate>>
    VVelmoraSimpleVideoConverterUpdate;

// Converts only a rectangle of the frame; IsRegionsSupported answers 0 or more when it
// can.
class IVelmoraSimpleVideoConverterRegion : public CInherits0 {
 public:
  virtual int ConvertFrameRegion(const void* source, void* destination, SRect region) = 0;
  virtual int IsRegionsSupported() = 0;
};
typedef Var<IVelmoraSimpleVideoConverterRegion, CVIDTemplate<GID_IVelmoraSimpleVideoConverterRegion>>
    VVelmoraSimpleVideoConverterRegion;

// The crop rectangle in the source frame and the rectangle (size) of the output frame; a
// null pointer removes it. Negative when the converter cannot honour it.
class IVelmoraSimpleVideoCropper : public CInherits0 {
 public:
  virtual int SetSourceRect(SRect* rect) = 0;
  virtual int SetDestRect(SRect* rect) = 0;
};
typedef Var<IVelmoraSimpleVideoCropper, CVIDTemplate<GID_IVelmoraSimpleVideoCropper>> VVelmoraSimpleVideoCropper;

// A planar 4:2:0 resizer (578): a frame converter that also takes a quality and a forced
// output size. SetQuality(true) asks for the high-quality resampling, false for point
// sampling; ForceResolution sets the size of the output type offered at the next
// SetMediaType (a width of 0 or less: the source size). Both answer 0.
class IVelmoraSimpleVideoResizerYUV
    : public CInherits1<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>> {
 public:
  virtual int SetQuality(bool high) = 0;
  virtual int ForceResolution(SSize size) = 0;
};
typedef Var<IVelmoraSimpleVideoResizerYUV, CVIDTemplate<GID_IVelmoraSimpleVideoResizerYUV>>
    VVelmoraSimpleVideoResizerYUV;

// Picks a frame converter for its input type (SetMediaType), rectangles and output type
// (SetDestMediaType) and converts through it (ConvertFrame, negative on failure).
// GetCurrentConverter: the converter in use, or null.
class IVelmoraSimpleVideoConverterManager
    : public CInherits1<IVelmoraSimpleVideoConverter, CVIDTemplate<GID_IVelmoraSimpleVideoConverter>> {
 public:
  virtual VVelmoraSimpleVideoConverter GetCurrentConverter() = 0;
};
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

// The on-screen display host (1155): a video stage that hosts the software or the
// accelerated on-screen display filter, chosen from the renderer's capabilities.
//   OnHolded: the play state's hold flag, passed to the hosted filter.
//   IsHWMode: 1 when the display is composed by the platform accelerator rather than
//     into the pictures.
//   NotifyCaps: the renderer's capabilities (the filter is chosen anew when bit 0x4 or
//     0x20 changed); 0.
//   NotifyDistortion: the video's pixel distortion (16.16).
//   UpdateRects: lays the display out for its visible rectangle and flushes it; pictures
//     are held back after the rectangle changed until this (or an action) ran; 0.
//   IsOSD: 1 when nothing is visible.
//   SetEventCallback: told (an update-renderer event) when the visible rectangle changes.
//   FileOpened: pointer actions are taken from now until Init(null).
//   GetActivitySilenceState: non-zero while pictures are to be withheld.
//   OnActionHW: a pointer action at a window point in accelerated mode; 1 when not taken.
// Its IVelmoraDestMedia facet takes the pictures.
class IVelmoraEventReceiver;
class IVelmoraComplexOSDFilter
    : public CInherits1<IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> {
 public:
  virtual int OnHolded(bool held) = 0;
  virtual int IsHWMode() = 0;
  virtual int NotifyCaps(const SVideoRendererCAPS& caps) = 0;
  virtual int NotifyDistortion(fixpoint<16> distortion) = 0;
  virtual int UpdateRects() = 0;
  virtual int IsOSD() = 0;
  virtual int SetEventCallback(IVelmoraEventReceiver* receiver) = 0;
  virtual int FileOpened() = 0;
  virtual int GetActivitySilenceState() = 0;
  virtual int OnActionHW(SPoint point, SInterAction action) = 0;
};
typedef Var<IVelmoraComplexOSDFilter, CVIDTemplate<GID_IVelmoraComplexOSDFilter>> VVelmoraComplexOSDFilter;
