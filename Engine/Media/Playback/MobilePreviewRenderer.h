// CMobilePreviewRenderer: the video renderer a channel preview forces onto its rendering
// stage (MobilePreviewItem.h). It converts each decoded picture into a 32-bit bitmap and
// asks the repaint queue (MobilePreviewInvalids.h) for a repaint; the preview manager then
// takes the picture with Flip on the main thread.
//
// Two bitmaps: frames are drawn into the front one; Flip hands the front one out once
// (after at least one frame since the previous Flip) and swaps, so the next frame goes
// into the other bitmap while the skin shows the one handed out. Frames are skipped while
// the skin animates (item info IsAnimation(-1, -1)), and decode-only, empty and short
// samples change nothing. Time stamps are not used: a preview shows every frame as it
// arrives.
//
// SetMediaType: null -1. The type must be planar 4:2:0 video (else -1); a converter
// manager (576) takes it as input and a top-down 32-bit RGB type of the picture's shown
// size as output, and two bitmaps of that size are made. The shown size is the picture's
// own, widened (or heightened) to the picture aspect the type gives when that differs by
// more than a hundredth (720 x 576 of 4:3 is shown 768 x 576), so that whoever fits the
// bitmap into a box keeps the picture's shape. A later type of the same shown size goes to
// the converter in place, followed by the output type again (the manager chooses its
// converter anew for every input); one of another shown size starts afresh. On any
// failure everything made is dropped again (as EndOfStream does) and the result is
// negative.
// SendSample: 0; -1 (and nothing drawn) for a sample shorter than one picture of the
// input type. NewSegment 0. EndOfStream: drops converter and bitmaps, 0. Clear: drops the
// item and the queue (breaks the cycle item → renderer → item when the item stops).
//
// Pictures are made opaque through a canvas (238) when one can be made, else directly.
//
// Locking: one recursive mutex over every operation; SendSample and Flip both take it,
// so a bitmap is never handed out while it is drawn into. The repaint is requested after
// the mutex is let go (order: renderer, then queue; never the other way).
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMobilePreview.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraVideoConverters.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Media/Playback/MobilePreviewInvalids.h"

class CMobilePreviewRenderer
    : public CImplements1<IVelmoraVideoRenderer, CVIDTemplate<GID_IVelmoraVideoRenderer>, CVelmoraObject> {
 public:
  CMobilePreviewRenderer(CMobilePreviewInvalids* queue, CMobilePreviewItem* item, IVelmoraMobilePreviewItemInfo* info);
  ~CMobilePreviewRenderer() override;

  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;

  // The bitmap drawn since the last Flip, or null.
  VVelmoraDIB Flip();
  void Clear();

 private:
  int MakeConversion(IVelmoraMediaType* type);
  // The size a picture of type is shown at: its own, widened or heightened to the
  // picture aspect the type gives (non-square samples); empty when the type tells none.
  static SSize ShownSize(IVelmoraMediaType* type);
  // Bytes one picture of type takes (0 when the type does not say).
  int PictureBytes(IVelmoraMediaType* type);
  void MakeOpaque();

  VMobilePreviewInvalids m_queue;
  VMobilePreviewItem m_item;
  VVelmoraCanvas m_canvas;
  bool m_newPicture = false;
  VVelmoraDIB m_front;
  VVelmoraDIB m_back;
  VVelmoraSimpleVideoConverterManager m_converter;
  VVelmoraDShowType m_output;  // the bitmaps' type, the converter's destination
  VVelmoraMobilePreviewItemInfo m_info;
  int m_width = 0;
  int m_height = 0;
  int m_pictureBytes = 0;
};
typedef Var<CMobilePreviewRenderer> VMobilePreviewRenderer;
