// CVideoAcceleratorRenderer (module "VideoAcceleratorRenderer", index 1 of the window
// video renderers, 324): shows each decoded RGB picture as one image item of the
// platform accelerator (1125) over the target rectangle of the window, instead of
// drawing. The window video renderer manager reaches it when the OpenGL renderer cannot
// take a stream; without a usable accelerator (none, or GetCaps bit 0 clear) Init and
// SetMediaType answer -1 and the manager goes on.
//
// Types: only the accelerator's pixel format (GetPrefPixelFormat: "BGR3", 24 bits, else
// 32 bits), unrotated, with the plain pitch. CorrectMediaType proposes the type it shows
// (tightly packed rows; height positive for 32 bits, negative for "BGR3"); SetMediaType
// then takes only a type of exactly that size: -11 before Init gave a window, -8 for any
// other type (equal to the accepted one: 0 at once; null: 0, nothing changes).
//
// Pictures go into a pull buffer (a producer may also fill its frames in place through
// GetBuffer). Drawing takes the second-newest queued picture (the only one when one is
// queued) and leaves at most the newest queued: the first drawing after a type or Init
// change places the item at the target's top-left corner with the target's size. The
// picture being drawn is held by a counted reference until the accelerator has taken
// it, so a producer refilling the queue meanwhile cannot recycle it. A picture shorter
// than the accepted type's is consumed without drawing. EndOfStream empties the queue and
// takes the item off; a later picture makes a new item.
//
// Without a host (as everywhere in this system) SendSample draws on the caller's thread;
// SetHost gives it one, and it then queues and asks the host for a call instead
// (CallRenderer draws, or takes the item off after the end; 1 once ended). Renderer and
// host then hold each other until the end of the stream has been through a call (or the
// host's RemoveRenderer).
//
// Statistics: received and drawn bytes over 1-second windows; GetFPS is the drawn rate,
// GetComments "in: <received>, out: <drawn>".
//
// Locking: one recursive mutex over every operation; drawing lets it go (one level)
// while the item takes the picture and the accelerator flushes.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMobileAccelerator.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraVideoAcceleratorRenderer.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/VelmoraImplements.h"

class CVideoAcceleratorRenderer
    : public CImplements9<IVelmoraFPSInfo, CVIDTemplate<GID_IVelmoraFPSInfo>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, IVelmoraDestMediaDirect,
                          CVIDTemplate<GID_IVelmoraDestMediaDirect>, IVelmoraVideoRendererHWND,
                          CVIDTemplate<GID_IVelmoraVideoRendererHWND>, IVelmoraVideoRendererHWNDInit,
                          CVIDTemplate<GID_IVelmoraVideoRendererHWNDInit>, IVelmoraMediaTypeCorrector,
                          CVIDTemplate<GID_IVelmoraMediaTypeCorrector>, IVelmoraMediaInterSimplePipe,
                          CVIDTemplate<GID_IVelmoraMediaInterSimplePipe>, IVelmoraComments,
                          CVIDTemplate<GID_IVelmoraComments>, IVelmoraVideoAcceleratorRenderer,
                          CVIDTemplate<GID_IVelmoraVideoAcceleratorRenderer>, CVelmoraObject> {
 public:
  CVideoAcceleratorRenderer();
  ~CVideoAcceleratorRenderer() override;

  fixpoint<8> GetFPS() override;
  int GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) override;
  int GetBufferInfo(int* freeSamples, int* freeBytes) override;
  VUString GetComments() override;
  int DisplayChanged() override;
  int Init(SVideoRendererHWNDInit* init) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetMediaType(IVelmoraMediaType* type) override;
  VVelmoraMediaType CorrectMediaType(IVelmoraMediaType* offered) override;
  int GetGeometry(SInterSimplePipeGeometry* geometry) override;
  int CallRenderer() override;
  const char* GetModuleName() override { return "VideoAcceleratorRenderer"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraVideoRendererHWND; }

  // Draw through host from now on (null: on the caller's thread).
  void SetHost(IVelmoraVideoAcceleratorRendererHost* host);

 private:
  bool IsBGR3() const { return m_pixelFormat == velmora::kAcceleratorFormatBGR3; }
  int BytesPerPixel() const { return IsBGR3() ? 3 : 4; }
  // The type's bitmap header when the accelerator can show it as it is (format, bit
  // count, pitch); false otherwise.
  bool ReadHeader(IVelmoraMediaType* type, SVelmoraBIH* header);
  int Draw();
  int CreateItem(int width, int height, const SRect& target);
  void RemoveItem();

  VVelmoraMobileAccelerator m_accelerator;
  uint32_t m_pixelFormat = 0;
  VVelmoraVideoAcceleratorRendererHost m_host;
  VVelmoraMobileAcceleratorItem m_item;
  VVelmoraMediaBufferPull m_frames;
  VVelmoraDIB m_bitmap;
  SVideoRendererHWNDInit m_record{};
  Var<IVelmoraMediaInterSimpleGeometry, CVIDTemplate<GID_IVelmoraMediaInterSimpleGeometry>> m_geometry;
  VVelmoraMediaType m_accepted;
  SVelmoraBIH m_input{};
  SVelmoraBIH m_corrected{};
  VVelmoraMediaOps m_ops;
  VVelmoraDSTypeConstructor m_types;
  bool m_geometryDirty = false;
  bool m_ended = false;
  CRealtimeStatistics m_inStatistics;
  CRealtimeStatistics m_outStatistics;
};
