// The renderers at the end of a media chain, and what their managers read of them.
//
// A renderer is a destination (IVelmoraDestMedia) that shows or plays what it receives.
// The engine's renderer managers create the platform renderers by id and index:
//   IVelmoraVideoRendererHWND (324): a renderer bound to a host window. Init (facet 591)
//     gives it the window and the geometry; SetMediaType takes the types it can show
//     (0 or more) and refuses the rest, so that the manager puts a converter in front;
//     the capability record (facet 662) tells the units in front what it does itself.
//   IVelmoraSimpleAudioRenderer (598): the platform sound output for PCM. The corrector
//     facet (338) names the PCM type it will really play; play state (297), volume
//     (294) and the heard position (328) are facets of its own.
// Facets an output may answer besides: fading (499), audio extension bits (602), free
// buffer space (293, Engine/API/IVelmoraMedia.h) and comments (314); a manager that finds
// none of them answers a fixed default.
//
// Records are plain values, zero (or the stated default) when made; copy them as a whole
// (the object reference of SVideoRendererHWNDInit and the accelerator reference of
// SVideoRendererCAPS are counted). Results: 0 or more success, negative codes as each
// operation says (kMedia... of IVelmoraMedia.h).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/VelmoraFixpoint.h"
#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraMobileWindowMac;

// ---- Video ----

// The window and geometry record handed down the video chain (copied field by field).
// Rectangles are in the host window's client coordinates, origin top left.
struct SVideoRendererHWNDInit {
  IVelmoraMobileWindowMac* window = nullptr;  // the host window; not counted
  SRect video;    // the video area; what lies outside it is never drawn on
  SRect picture;  // where the whole picture lies (after aspect correction; may exceed video)
  Var<IVelmoraObject, CVIDTemplate<GID_IVelmoraObject>> object;  // passed through
  int32_t rotation = 0;                // quarter turns of the picture
  uint32_t background = 0xFF000000u;   // colour around the picture
  int32_t osd = 0;                     // on-screen display setting (the renderer's own rotation for the resizers)
  fixpoint<16> scale1{fixpoint<16>::kOne};  // factors of the rectangle fitting, 1.0 each
  fixpoint<16> scale2{fixpoint<16>::kOne};
  fixpoint<16> scale3{fixpoint<16>::kOne};
  uint8_t flag = 0;
};

// Field by field: the record has padding that a byte comparison would read.
inline bool operator==(const SVideoRendererHWNDInit& a, const SVideoRendererHWNDInit& b) {
  return a.window == b.window && a.video == b.video && a.picture == b.picture && a.object.get() == b.object.get() &&
         a.rotation == b.rotation && a.background == b.background && a.osd == b.osd && a.scale1 == b.scale1 &&
         a.scale2 == b.scale2 && a.scale3 == b.scale3 && a.flag == b.flag;
}

// Capability bits of a video renderer.
namespace velmora {
// 0x8 and 0x20 carry no meaning of their own here: the window renderer answers 0x8, and
// the on-screen display hosts switch their filter on 0x4 and 0x20.
inline constexpr uint32_t kVideoCapsNotRawInput = 0x4;      // set by the video manager: its input is not raw video
inline constexpr uint32_t kVideoCapsFlag8 = 0x8;
inline constexpr uint32_t kVideoCapsSmoothOnOneCPU = 0x10;  // smooth presentation allowed on one processor
inline constexpr uint32_t kVideoCapsFlag20 = 0x20;
}  // namespace velmora

// A video renderer's capabilities: the bits above and its hardware OSD accelerator, when
// it has one.
struct SVideoRendererCAPS {
  uint32_t caps = 0;
  Var<IVelmoraMobileAccelerator, CVIDTemplate<GID_IVelmoraMobileAccelerator>> accelerator;
};

class IVelmoraRenderer : public CInherits1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>> {};
typedef Var<IVelmoraRenderer, CVIDTemplate<GID_IVelmoraRenderer>> VVelmoraRenderer;

class IVelmoraVideoRenderer : public CInherits1<IVelmoraRenderer, CVIDTemplate<GID_IVelmoraRenderer>> {};
typedef Var<IVelmoraVideoRenderer, CVIDTemplate<GID_IVelmoraVideoRenderer>> VVelmoraVideoRenderer;

class IVelmoraVideoRendererHWND : public CInherits1<IVelmoraVideoRenderer, CVIDTemplate<GID_IVelmoraVideoRenderer>> {
};
typedef Var<IVelmoraVideoRendererHWND, CVIDTemplate<GID_IVelmoraVideoRendererHWND>> VVelmoraVideoRendererHWND;

// The window and geometry of a renderer (and of the units in front of it). Init: 0 or
// more, negative when the record cannot be used. DisplayChanged: the screen changed.
class IVelmoraVideoRendererHWNDInit : public CInherits0 {
 public:
  virtual int DisplayChanged() = 0;
  virtual int Init(SVideoRendererHWNDInit* init) = 0;
};

class IVelmoraVideoRendererCAPS : public CInherits0 {
 public:
  virtual SVideoRendererCAPS GetVideoRendererCAPS() = 0;
};

// ---- Audio ----

class IVelmoraAudioRenderer : public CInherits1<IVelmoraRenderer, CVIDTemplate<GID_IVelmoraRenderer>> {
 public:
  // Speaker positions the output takes (channel-mask bits); 0 when it does not say.
  virtual uint32_t GetSpeakersMask() = 0;
};
typedef Var<IVelmoraAudioRenderer, CVIDTemplate<GID_IVelmoraAudioRenderer>> VVelmoraAudioRenderer;

class IVelmoraSimpleAudioRenderer
    : public CInherits1<IVelmoraAudioRenderer, CVIDTemplate<GID_IVelmoraAudioRenderer>> {};
typedef Var<IVelmoraSimpleAudioRenderer, CVIDTemplate<GID_IVelmoraSimpleAudioRenderer>> VVelmoraSimpleAudioRenderer;

// Volume in percent (0 to 100).
class IVelmoraVolume : public CInherits0 {
 public:
  virtual int SetVolume(int percent) = 0;
  virtual int GetVolume() = 0;
};

// The media time of what is heard now, within the current segment (100-ns units);
// kMediaNoTime while nothing plays.
class IVelmoraSegmentTime : public CInherits0 {
 public:
  virtual int64_t GetSegmentTime() = 0;
};

// An output that fades by itself: the longest fade it can make, and a new segment that
// starts with a fade of the given length (100-ns units).
class IVelmoraAudioRendererFading : public CInherits0 {
 public:
  virtual int64_t GetMaxFadePeriod() = 0;
  virtual int NewSegmentFading(int64_t period) = 0;
};

// Bits of GetAudioExt: what the audio output chain can do.
namespace velmora {
inline constexpr int kAudioExtFades = 0x1;            // pause and resume become volume fades
inline constexpr int kAudioExtFadesSegments = 0x2;    // the output fades segment starts itself
inline constexpr int kAudioExtUnderflowA = 0x4;       // with kAudioExtUnderflowB: the underflow
inline constexpr int kAudioExtUnderflowB = 0x8;       // test of the audio manager may run
}  // namespace velmora

class IVelmoraMediaAudioExt : public CInherits0 {
 public:
  virtual int GetAudioExt() = 0;
};

// ---- The rendering stage and its managers ----

// The window record of a second (picture-outside-picture) video renderer; null switches
// the second video off again.
class IVelmoraVideoRendererHWNDInitPOP : public CInherits0 {
 public:
  virtual int InitPOP(SVideoRendererHWNDInit* init) = 0;
};

// The per-stream object of the rendering stage (CRendererManager, 331): the stream's
// destination; it chooses the renderer when the stream sets a type and passes samples,
// play state, geometry and pointer mapping to it. GetCurrentRenderer: the renderer in use
// or null. ForceRenderer: the only renderer to offer types to from the next choice on
// (null: the registered renderers again).
class IVelmoraRendererManager
    : public CInherits4<IVelmoraRenderer, CVIDTemplate<GID_IVelmoraRenderer>, IVelmoraPlayStateControl,
                        CVIDTemplate<GID_IVelmoraPlayStateControl>, IVelmoraVideoRendererHWNDInit,
                        CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>, IVelmoraMediaInterPipe,
                        CVIDTemplate<GID_IVelmoraMediaInterPipe>> {
 public:
  virtual VVelmoraRenderer GetCurrentRenderer() = 0;
  virtual int ForceRenderer(IVelmoraRenderer* renderer) = 0;
};
typedef Var<IVelmoraRendererManager, CVIDTemplate<GID_IVelmoraRendererManager>> VVelmoraRendererManager;

// The last stage of the chain (CRenderingManager, 322). ForceRenderer: the renderer every
// later stream goes to (then one stream only). GetRenderers: a copy of the per-stream
// managers in connection order. IsVideo(allowOne): true while no stream (allowOne false)
// or at most one (allowOne true) is rendered by a window video renderer manager.
class IVelmoraRenderingManager : public CInherits1<IVelmoraMediaGrabber, CVIDTemplate<GID_IVelmoraMediaGrabber>> {
 public:
  virtual int ForceRenderer(IVelmoraRenderer* renderer) = 0;
  virtual VSmartTArray<VVelmoraRendererManager> GetRenderers() = 0;
  virtual bool IsVideo(bool allowOne) = 0;
};
typedef Var<IVelmoraRenderingManager, CVIDTemplate<GID_IVelmoraRenderingManager>> VVelmoraRenderingManager;

// The engine's video renderer (CHWNDRendererManager, 332, answering 510): a window
// renderer with converters in front. GetActualTargetRect: where the picture is shown
// (fitted to its aspect). GetDistortion: how much the fitting stretched it (1.0 = none;
// -1.0 when no stream is shown).
class IVelmoraVideoRendererManagerHWND
    : public CInherits2<IVelmoraVideoRendererHWND, CVIDTemplate<GID_IVelmoraVideoRendererHWND>,
                        IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>> {
 public:
  virtual SRect GetActualTargetRect() = 0;
  virtual fixpoint<16> GetDistortion() = 0;
};
typedef Var<IVelmoraVideoRendererManagerHWND, CVIDTemplate<GID_IVelmoraVideoRendererManagerHWND>>
    VVelmoraVideoRendererManagerHWND;

// Pictures per second shown (24.8 fixed point); 0 when the object does not know.
class IVelmoraFPSInfo : public CInherits0 {
 public:
  virtual fixpoint<8> GetFPS() = 0;
};

// A window renderer that draws into one of several rings (surfaces): how many, and the
// one to use next. No renderer here offers it; the video renderer manager asks.
class IVelmoraVideoRendererHWNDRings : public CInherits0 {
 public:
  virtual int GetRingCount() = 0;
  virtual int SelectRing(int ring) = 0;
};
