// CControlVideo (skin tag "controlvideo", module "ControlVideo", control kind 24): the
// video area, a rectangle of an on-screen panel where a second, small picture is shown.
// It is a picture-in-picture sink (538, 539, 269, 579): the chain sends it decoded
// frames, and it hands each one to the panel's OSD image (UpdatePIC) at its rectangle
// minus the delta (the panel picture's top-left), which stretches it there. It paints
// nothing itself; painting only tells it the delta (the paint origin).
//
// A frame sent before the delta is known (or after the area moved elsewhere) is not
// drawn, but it still counts for IsPICActive: frames within the last 2 s of the engine
// clock, none since the last NewSegment counting as none.
//
// Threads: the chain calls the media operations on its own thread, the panel the rest on
// the user-interface thread. Every operation holds m_lock for its whole body, also while
// it calls the OSD image (the OSD objects never call back into glyphs).
#pragma once

#include <cstdint>
#include <limits>

#include "Engine/API/IVelmoraMobileControlVideo.h"
#include "Engine/Velmora2Mobile/Skin/MobileGlyphPosition.h"

typedef CExtends1<CMobileGlyphPosition, IVelmoraMobileControlVideo, CVIDTemplate<GID_IVelmoraMobileControlVideo>>
    TControlVideoBase;

class CControlVideo : public TControlVideoBase {
 public:
  static constexpr int64_t kNoSample = std::numeric_limits<int64_t>::min();
  static constexpr int64_t kActiveWindow = 20000000;  // 2 s

  CControlVideo() = default;
  explicit CControlVideo(CControlVideo* prototype);

  const char16_t* GetTagName() override { return u"controlvideo"; }
  const char* GetModuleName() override { return "ControlVideo"; }
  VVelmoraMobileStyle CloneStyle() override;

  // Glyph side.
  int SetPosition(const SRect& rect, bool hidden) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  VSmartArray GetVideoControls() override;

  // The sink.
  int SetMediaType(IVelmoraMediaType* type) override;
  int SendSample(void* data, int size, int64_t time, uint32_t flags) override;
  int NewSegment() override;
  int EndOfStream() override;
  int SetSync(IVelmoraMediaTransPlaybackSync* sync) override;
  bool IsPICActive() override;
  int SetOSDImage(IVelmoraOSDImage* image) override;
  int SetDelta(SPoint delta) override;

  // For tests.
  bool IsDeltaValid();
  SPoint Delta();

 private:
  CCriticalSection m_lock;
  VVelmoraMediaTransPlaybackSync m_sync;
  VVelmoraOSDImage m_image;
  VVelmoraMediaType m_type;
  SPoint m_delta;
  bool m_deltaValid = false;
  int64_t m_lastSample = kNoSample;
};
