// CControlTexture (skin tag "texture", module "ControlTexture", control kind 3): a bitmap
// glyph that fills its whole position rectangle with its bitmap: tiled, scaled to cover
// ("stretch"), scaled to fit ("fit"), distorted ("distort"), at natural size ("normal"),
// or as a nine-part frame ("center": corners at natural size, edges and centre scaled,
// repeated in tiles of the preferred size).
//
// Skin attributes: those of "bitmap", mode, valign and halign (-1 top/left, 1
// bottom/right, other values centred; default -1 when tiled, else 0), async, center
// ("x,y,w,h" in bitmap pixels, scaled by the skin; makes the mode "center"), flags
// ("!center" leaves the frame's centre undrawn), prefSize (the frame's tile size).
// Properties: <property>.image (as "bitmap"), <property>.mode (a mode word) and
// <property>.flags (the frame parts, ETextureFramePart bits).
//
// Asynchronous scaling ("stretch" and "fit" with async): the first paint after a new
// bitmap scales the bitmap directly and queues a job; the worker thread "ControlTexture"
// scales a private copy into exactly the visible size; later paints draw that result. A
// result is drawn only when its generation equals the request generation, and every new
// job and every paint without a bitmap advances the request generation, so a replaced or
// removed picture is never drawn again. A finished job repaints the glyph on the next
// animation tick of the window's service hub. Buffers are recycled between the two
// threads: the steady state allocates nothing. Service 4 (release caches) drops the
// worker; it is made again on the next asynchronous paint.
//
// Threads: the glyph lives on the user-interface thread; the worker touches only the
// shared worker record, under its lock, and scales outside the lock on buffers it has
// taken out of the record.
#pragma once

#include <memory>

#include "Engine/API/IVelmoraMobileSkinControls.h"
#include "Engine/Velmora2Mobile/Skin/ControlBitmap.h"
#include "Engine/Velmora2Mobile/Skin/ControlTextureThread.h"
#include "Engine/Velmora2Mobile/Skin/TextureGeometry.h"


class CControlTexture
    : public CExtends1<CControlBitmap, IVelmoraMobileSkinTexture, CVIDTemplate<GID_IVelmoraMobileSkinTexture>> {
 public:
  typedef CExtends1<CControlBitmap, IVelmoraMobileSkinTexture, CVIDTemplate<GID_IVelmoraMobileSkinTexture>> TBase;

  CControlTexture() = default;
  explicit CControlTexture(CControlTexture* prototype);
  ~CControlTexture() override;

  int SetCallback(IVelmoraMobileGlyphCallback* callback) override;
  int OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) override;
  int CheckPaint(const SRect* dirty) override;
  int LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) override;
  VVelmoraMobileStyle CloneStyle() override;
  const char16_t* GetTagName() override { return u"texture"; }
  const char* GetModuleName() override { return "ControlTexture"; }
  VSmartTArray<VUString> GetPropertiesList() override;
  SRect CalcBoundRectInt() override;
  int UpdateProperty(IUString* name, IVelmoraObject* value) override;
  // The modes place the picture; "normal" keeps its natural size.
  bool FitsPictures() const override { return false; }
  void OnService(EVelmoraMobileGlyphService id) override;

  // IVelmoraMobileSkinTexture
  int SetCallback(IVelmoraMobileSkinTextureCallback* callback) override;
  VVelmoraDIB GetImage() override { return m_bitmap; }
  ETextureMode GetMode() override { return m_mode; }
  int SetBody(unsigned int parts) override {
    m_frameParts = parts;
    return 0;
  }
  SSize Stretch(const SSize& dest, const SSize& source, ETextureMode mode, SSize* part) override {
    return TextureStretch(dest, source, mode, part);
  }

  // The mode of a skin word; 0 (tiled) for anything else.
  static ETextureMode ModeOfWord(IUString* word);

  int VAlign() const { return m_valign; }
  int HAlign() const { return m_halign; }
  bool IsAsync() const { return m_async; }
  const SRect& FrameCentre() const { return m_centre; }
  uint32_t FrameParts() const { return m_frameParts; }
  // The worker's request and result generations (-1 without a worker); tests.
  int RequestGeneration();
  int ResultGeneration();
  // Waits (at most ms) until the worker has no job left; false on time-out.
  bool WaitForWorker(int ms);

 protected:
  // The image scaled by the aspect-keeping mode into the position rectangle.
  int PaintImage(IVelmoraCanvas* canvas, SPoint origin, IVelmoraImage* image, int width, int height);
  int PaintFrame(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty);
  int PaintAsync(IVelmoraCanvas* canvas, SPoint origin);
  void ReleaseWorker();
  void WatchResult(bool watch);

  ETextureMode m_mode = eTextureTile;
  int32_t m_valign = -1;
  int32_t m_halign = -1;
  SRect m_centre;
  VVelmoraMobileSkinTextureCallback m_textureCallback;
  uint32_t m_frameParts = kTextureFrameAll;
  std::unique_ptr<CControlTextureThread> m_worker;
  bool m_async = false;
  bool m_watching = false;  // registered for the animation tick until a result is ready
};
