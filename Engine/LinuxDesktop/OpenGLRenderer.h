// COpenGLRenderer: the video renderer at the end of the media chain (module
// "OpenGLRenderer", interface id 324, index 0). The window video renderer manager creates
// it, calls Init with the host window and the video rectangles, offers it a type with
// SetMediaType (putting a converter in front when it refuses) and pushes decoded
// pictures with SendSample.
//
// It takes planar 4:2:0 pictures only (YV12, IYUV, I420 and the engine's own planar
// subtype) and does no scaling, cropping, colour conversion or timing: every picture is
// repacked into the packed 4:2:2 frame buffer of the window's video view
// (CNativeVideoView, UYVYFrame.h) and presented at once; the view stretches it over the
// visible part of the picture rectangle. A sample shorter than its planes (by the plane
// layout of the accepted type) presents black, as does a sample without data. Samples
// flagged decode-only or flush change nothing; before an accepted type nothing is shown.
//
// Facets: IVelmoraVideoRendererHWND (also 1, 579, 269, 274, 332), Init (591), the type
// corrector (338, never proposes a type), the geometry pipe (375), the module (19) and
// the capabilities (662: kCaps, no accelerator). Any other id answers none.
//
// Results: Init kMediaOK, kMediaFailed (no record or window), kMediaNotConnected (the
// window has no video view); SetMediaType kMediaOK, kMediaFailed (a type it cannot
// show: the current one stays), kMediaNullArgument; SendSample always kMediaOK.
//
// Locks and threads: every operation but DisplayChanged holds the object's recursive
// mutex; SendSample takes the view's locks inside it (CNativeVideoView's order). Any
// engine thread may call; SendSample runs on the thread that feeds the renderer.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/LinuxDesktop/NativeVideoView.h"

class COpenGLRenderer
    : public CImplements6<IVelmoraVideoRendererHWND, CVIDTemplate<GID_IVelmoraVideoRendererHWND>,
                          IVelmoraVideoRendererHWNDInit, CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>,
                          IVelmoraMediaTypeCorrector, CVIDTemplate<GID_IVelmoraMediaTypeCorrector>,
                          IVelmoraMediaInterSimplePipe, CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>,
                          IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          IVelmoraVideoRendererCAPS, CVIDTemplate<GID_IVelmoraVideoRendererCAPS>, CVelmoraObject> {
 public:
  static constexpr uint32_t kCaps = velmora::kVideoCapsFlag8 | velmora::kVideoCapsSmoothOnOneCPU;

  COpenGLRenderer();
  ~COpenGLRenderer() override;

  // Bytes of a planar 4:2:0 sample that the repack of a width × height picture reads
  // with this layout (pairs of columns only); -1 for a layout that is negative.
  static int64_t PlanarBytesNeeded(const SVelmoraYUVVideo& layout, int width, int height);
  // The same for the part of the picture inside part (left and top even).
  static int64_t PlanarBytesNeeded(const SVelmoraYUVVideo& layout, const SRect& part);
  // The part of a width × height picture shown: the record's visible rectangle with its
  // left and top made even, inside the picture; the whole picture when it is empty.
  static SRect ShownPart(const SVelmoraYUVVideo& layout, int width, int height);

  // IVelmoraDestMedia
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override { return velmora::kMediaOK; }
  int EndOfStream() override;

  // IVelmoraVideoRendererHWNDInit
  int DisplayChanged() override { return velmora::kMediaOK; }
  int Init(SVideoRendererHWNDInit* init) override;

  // IVelmoraMediaTypeCorrector
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType*) override { return VVelmoraMediaType(); }

  // IVelmoraMediaInterSimplePipe: the geometry object's answer; -2 without one.
  int GetGeometry(SInterSimplePipeGeometry* geometry) override;

  // IVelmoraModule
  const char* GetModuleName() override { return "OpenGLRenderer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoRendererHWND; }

  // IVelmoraVideoRendererCAPS
  SVideoRendererCAPS GetVideoRendererCAPS() override;

  // For tests: the view in use, and the picture format taken from the accepted type.
  CNativeVideoView* View();
  SVelmoraBIH BitmapInfo();

 private:
  bool AcceptInputType(IVelmoraMediaType* type, VVelmoraDShowType* accepted, SVelmoraBIH* bitmap,
                       VVelmoraVideoType* description);
  void UpdateViewPort();
  bool SameVisiblePart(IVelmoraMediaType* type);
  void Log(const VUString& line);

  // Object mutex.
  TNativeRef<CNativeVideoView> m_view;
  int32_t m_rotation = 0;
  SRect m_video;
  SRect m_visible;
  SRect m_picture;
  VVelmoraDShowType m_type;
  VVelmoraVideoType m_description;
  SVelmoraBIH m_bitmap;
  Var<IVelmoraMediaInterSimpleGeometry, CVIDTemplate<GID_IVelmoraMediaInterSimpleGeometry>> m_geometry;
  VVelmoraMediaOps m_ops;
  VVelmoraDSTypeConstructor m_typeConstructor;
};
