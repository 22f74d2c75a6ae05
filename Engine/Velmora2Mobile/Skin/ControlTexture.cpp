/*
 * Draws a skin bitmap into a control's rectangle, with the mode choosing the drawing path in
 * OnPaint. Proportional scaling with async set goes through PaintAsync, which leaves a copy of the
 * bitmap in the worker record and keeps drawing the bitmap directly until a matching result
 * exists. The animation tick then reaches OnService, which sees the worker idle, stops watching
 * and invalidates, so that the next paint picks up the result. The worker's job fields are
 * exchanged under its lock, and that lock is released before services are registered or
 * unregistered.
 */
#include "Engine/Velmora2Mobile/Skin/ControlTexture.h"

#include <chrono>
#include <thread>

#include "Engine/Core/BaseStrTools.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Velmora2Mobile/Skin/AutoCrop.h"
#include "Engine/Velmora2Mobile/Skin/ControlTextureThread.h"

using namespace glyph_rect;

// Of this class's state a clone takes only the drawing settings. It starts without a texture
// callback or a worker, so two glyphs never share a worker record. A null prototype leaves the
// member defaults.
CControlTexture::CControlTexture(CControlTexture* prototype) : TBase(static_cast<CControlBitmap*>(prototype)) {
  if (!prototype) return;
  m_mode = prototype->m_mode;
  m_async = prototype->m_async;
  m_valign = prototype->m_valign;
  m_halign = prototype->m_halign;
  m_centre = prototype->m_centre;
  m_frameParts = prototype->m_frameParts;
}

CControlTexture::~CControlTexture() {
  ReleaseWorker();
  m_textureCallback = nullptr;
}

// The comparison is exact, case included: "Stretch" gives the tiled mode just as a missing word
// does.
ETextureMode CControlTexture::ModeOfWord(IUString* word) {
  if (!word) return eTextureTile;
  const std::u16string_view w = UView(word);
  if (w == u"stretch") return eTextureStretch;
  if (w == u"fit") return eTextureFit;
  if (w == u"distort") return eTextureDistort;
  if (w == u"normal") return eTextureNormal;
  if (w == u"center") return eTextureCenter;
  return eTextureTile;
}

int CControlTexture::SetCallback(IVelmoraMobileGlyphCallback* callback) {
  const int r = CControlBitmap::SetCallback(callback);
  if (m_services) {
    auto* facet = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
    if (callback) {
      m_services->RegisterCallback(facet, kGlyphServiceMemoryRelease);
    } else {
      // Detaching ends both registrations, the lasting one for memory release and the animation
      // one that exists only while a result is awaited.
      m_services->UnregisterCallback(facet, kGlyphServiceMemoryRelease);
      WatchResult(false);
    }
  }
  return r;
}

void CControlTexture::OnService(EVelmoraMobileGlyphService id) {
  if (id == kGlyphServiceMemoryRelease) {
    ReleaseWorker();
    WatchResult(false);
    return;
  }
  if (id != kGlyphServiceAnimation || !m_watching) return;
  bool ready = !m_worker;
  // The lock must end with this block, because WatchResult below calls the services. A missing
  // worker counts as ready, so the watch cannot outlive it.
  if (m_worker) {
    std::lock_guard<std::mutex> hold(m_worker->lock);
    ready = !m_worker->pending && !m_worker->busy;
  }
  if (!ready) return;
  // Unwatching before the repaint gives one invalidation per watch; PaintAsync registers again
  // only when it queues another job.
  WatchResult(false);
  InvalidateAll();
}

void CControlTexture::WatchResult(bool watch) {
  if (watch == m_watching) return;
  // Without services the flag stays false, so a later call can still register.
  if (!m_services) return;
  auto* facet = static_cast<IVelmoraMobileGlyphServicesCallback*>(GlyphFacet());
  m_watching = watch;
  if (watch)
    m_services->RegisterCallback(facet, kGlyphServiceAnimation);
  else
    m_services->UnregisterCallback(facet, kGlyphServiceAnimation);
}

// Stop waits for the worker's body, which uses the record, so it has to come before the reset. Do
// not call this with the worker's lock held: the body may be waiting for that lock.
void CControlTexture::ReleaseWorker() {
  if (!m_worker) return;
  m_worker->Stop();
  m_worker.reset();
}

int CControlTexture::RequestGeneration() {
  if (!m_worker) return -1;
  std::lock_guard<std::mutex> hold(m_worker->lock);
  return m_worker->requestGeneration;
}

int CControlTexture::ResultGeneration() {
  if (!m_worker) return -1;
  std::lock_guard<std::mutex> hold(m_worker->lock);
  return m_worker->result ? m_worker->resultGeneration : -1;
}

// Polls about once a millisecond and gives up the lock before each sleep, so the worker can finish
// its job. The state is tested before the time, so even ms = 0 gets one look. No worker counts as
// finished.
bool CControlTexture::WaitForWorker(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (m_worker) {
    {
      std::lock_guard<std::mutex> hold(m_worker->lock);
      if (!m_worker->pending && !m_worker->busy) return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Gives 0 only when the unblended picture covers the whole dirty rectangle. With a bound of
// 0,0,100,50 a dirty right edge of 100 still gives 0, while 101 gives 1. The "fit" mode is left
// out because keeping the proportions can leave bare margins.
int CControlTexture::CheckPaint(const SRect* dirty) {
  if (!dirty || m_blend || !m_bitmap || m_mode == eTextureFit) return 1;
  // A frame with a part left out does not cover its rectangle.
  if (m_mode == eTextureCenter && (m_frameParts & 0x1F) != 0x1F) return 1;
  const bool inside = m_bound.left <= dirty->left && m_bound.top <= dirty->top && dirty->right <= m_bound.right &&
                      dirty->bottom <= m_bound.bottom;
  return inside ? 0 : 1;
}

SRect CControlTexture::CalcBoundRectInt() {
  return m_mode == eTextureNormal ? CControlBitmap::CalcBoundRectInt() : m_position;
}

VSmartTArray<VUString> CControlTexture::GetPropertiesList() {
  VSmartTArray<VUString> names = CControlBitmap::GetPropertiesList();
  if (names && m_propertyName) {
    names->Add((m_propertyName + u".mode").Object());
    names->Add((m_propertyName + u".flags").Object());
  }
  return names;
}

int CControlTexture::UpdateProperty(IUString* name, IVelmoraObject* value) {
  // Kept only to compare addresses after the base call, which may replace the bitmap; it must not
  // be dereferenced.
  IVelmoraDIB* before = m_bitmap.get();
  const int r = CControlBitmap::UpdateProperty(name, value);
  // The base class sees the name first; the texture's own properties are tried only when it
  // refuses, and a null value changes neither of them.
  if (r < 0 && value) {
    if (ComparePropertyName(name, u".mode")) {
      if (VUString word = VUString::Query(value)) m_mode = ModeOfWord(word);
    } else if (ComparePropertyName(name, u".flags")) {
      if (VVelmoraInt flags = VVelmoraInt::Query(value)) SetBody(unsigned(flags->GetValue()));
    }
  }
  if (m_textureCallback && before != m_bitmap.get() && !m_hidden) m_textureCallback->OnImageChange(m_bitmap.get());
  return r;
}

int CControlTexture::SetCallback(IVelmoraMobileSkinTextureCallback* callback) {
  m_textureCallback = callback;
  return 0;
}

int CControlTexture::LoadGlyphStyle(IVelmoraXMLTag* element, IVelmoraMobileStyleServer* server) {
  const int base = CControlBitmap::LoadGlyphStyle(element, server);
  if (base < 0) return base;
  XRESULT result(base);
  m_mode = ModeOfWord(server->GetParameter(element, u"mode", nullptr));
  // Chosen from the mode word, before a "center" attribute can change the mode. A frame without a
  // mode word therefore gets -1, which has no effect, as PaintFrame does not use the alignment.
  const int placement = m_mode == eTextureTile ? -1 : 0;
  m_valign = server->GetInt(element, u"valign", placement, nullptr, false);
  m_halign = server->GetInt(element, u"halign", placement, nullptr, false);
  m_async = server->GetBool(element, u"async", false, nullptr);
  if (VUString centre = server->GetParameter(element, u"center", nullptr)) {
    SRect r;
    const int parsed = BaseLoadRect(centre.Text(), &r, true);
    // The first failure is the one reported, and loading goes on with the remaining attributes.
    if (parsed < 0 && result >= 0) result = parsed;
    const int mode = server->GetInt(element, u"scale2", 0, nullptr, false);
    fixpoint<8> scale = server->GetScale();
    // 256 with eight fractional bits is a factor of 1, so the rectangle keeps its bitmap pixels.
    if (mode == eStyleScaleNone)
      scale = fixpoint<8>(256);
    else if (mode == eStyleScaleRounded)
      scale = BaseArrange2Round(scale);
    m_centre = BaseMulRect(r, scale);
    m_mode = eTextureCenter;
  }
  // Only the exact text "!center" has an effect; other text leaves the frame parts unchanged.
  if (VUString flags = server->GetParameter(element, u"flags", nullptr))
    if (UView(flags) == u"!center") m_frameParts = kTextureFrameAll & ~uint32_t(kTextureFrameCentre);
  if (VUString size = server->GetParameter(element, u"prefSize", nullptr)) m_prefSize = server->GetSize(size, &result);
  return result;
}

VVelmoraMobileStyle CControlTexture::CloneStyle() { return VVelmoraMobileStyle(VelmoraNew<CControlTexture>(this)); }

int CControlTexture::OnPaint(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  if (m_mode == eTextureNormal) return PaintBitmap(canvas, origin, dirty);
  if (const int r = CMobileGlyphPosition::OnPaint(canvas, origin, dirty)) return r;
  if (!canvas) return -1;
  // Comes before the bitmap test because PaintFrame checks for a missing bitmap itself.
  if (m_mode == eTextureCenter) return PaintFrame(canvas, origin, dirty);
  if (!m_bitmap) {
    if (m_worker) {
      std::lock_guard<std::mutex> hold(m_worker->lock);
      ++m_worker->requestGeneration;
      // Forgetting the bitmap makes PaintAsync see a new job even if the same one is set again.
      // Clearing pending withdraws a job the worker has not taken yet.
      m_worker->requested = nullptr;
      m_worker->pending = false;
    }
    return 0;
  }
  CAutoCrop crop(canvas, origin, dirty);
  // Positions are moved into canvas coordinates: a left edge of 120 with an origin of 100 is drawn
  // at 20.
  const SRect area = Offset(m_position, -origin.x, -origin.y);
  switch (m_mode) {
    case eTextureTile:
      return canvas->DrawImageTexture(area, m_bitmap.get(), m_blend ? 1 : 0, m_valign, m_halign);
    case eTextureDistort:
      return canvas->ScaleImage(area, m_bitmap.get(), m_blend ? 1 : 0, nullptr);
    case eTextureStretch:
    case eTextureFit:
      if (m_async) return PaintAsync(canvas, origin);
      return PaintImage(canvas, origin, m_bitmap.get(), m_bitmap->GetWidth(), m_bitmap->GetHeight());
    default:
      return 0;
  }
}

int CControlTexture::PaintImage(IVelmoraCanvas* canvas, SPoint origin, IVelmoraImage* image, int width, int height) {
  if (!image || width <= 0 || height <= 0) return 0;
  // A "stretch" picture can be larger than the position rectangle, so the overhang is cut off
  // here.
  CAutoCrop crop(canvas, origin, &m_position);
  const SSize size = TextureStretch(SSize{m_position.Width(), m_position.Height()}, SSize{width, height}, m_mode, nullptr);
  const SRect placed = TextureAlign(m_position, size, m_valign, m_halign);
  return canvas->ScaleImage(Offset(placed, -origin.x, -origin.y), image, m_blend ? 1 : 0, nullptr);
}

int CControlTexture::PaintAsync(IVelmoraCanvas* canvas, SPoint origin) {
  const int bw = m_bitmap->GetWidth(), bh = m_bitmap->GetHeight();
  if (!m_worker) {
    auto worker = std::make_unique<CControlTextureThread>();
    // Without a thread the glyph is still painted, only synchronously. m_worker stays null, so the
    // next paint tries to start one again.
    if (!worker->Start()) return PaintImage(canvas, origin, m_bitmap.get(), bw, bh);
    m_worker = std::move(worker);
  }
  CControlTextureThread& w = *m_worker;
  // The services lock is taken only after the worker's: the services call OnService
  // under theirs, and OnService takes the worker's.
  bool watch = false;
  std::unique_lock<std::mutex> hold(w.lock);
  const SSize area{m_position.Width(), m_position.Height()};
  if (w.requested.get() != m_bitmap.get() || !(w.requestedArea == area)) {
    // A new job: the result of the previous one is never drawn again.
    w.requested = m_bitmap;
    w.requestedArea = area;
    // The generation advances even if no job can be queued below, for example when nothing is
    // visible; the old result then no longer matches and the bitmap is drawn directly.
    ++w.requestGeneration;
    w.pending = false;
    if (bw > 0 && bh > 0) {
      const SSize size = TextureStretch(area, SSize{bw, bh}, m_mode, nullptr);
      const SRect placed = TextureAlign(m_position, size, m_valign, m_halign);
      const SRect visible = placed * m_position;
      if (!IsEmpty(visible) && size.width > 0 && size.height > 0) {
        // The part of the picture behind the visible rectangle.
        auto sx = [&](int x) { return int(int64_t(x - placed.left) * bw / size.width); };
        auto sy = [&](int y) { return int(int64_t(y - placed.top) * bh / size.height); };
        // A bitmap 200 wide, scaled to 100 and placed at -20 over a position from 0 to 60, shows
        // its columns 40 to 160. The products are 64-bit so that large sizes do not overflow.
        w.part = SRect{sx(visible.left), sy(visible.top), sx(visible.right), sy(visible.bottom)};
        w.resultSize = SSize{visible.Width(), visible.Height()};
        // Reuses the copy the worker handed back from an earlier job; it is initialised again only
        // if the bitmap size differs.
        VVelmoraDIB job = w.spareSource ? std::move(w.spareSource) : VVelmoraDIB(VelmoraCreate);
        w.spareSource = nullptr;
        if (job && (job->GetWidth() != bw || job->GetHeight() != bh)) job->Init(bw, bh, 0, nullptr, 0);
        if (!w.paintCanvas) w.paintCanvas = VVelmoraCanvas(VelmoraCreate);
        if (job && w.paintCanvas && w.paintCanvas->InitDIB(job.get()) >= 0) {
          // The worker reads this copy and not m_bitmap, which the painting thread may replace
          // while scaling runs.
          w.paintCanvas->BlitImage(SPoint{}, m_bitmap.get());
          // The canvas lets go of the copy before it passes to the worker.
          w.paintCanvas->InitDIB(nullptr);
          w.jobSource = std::move(job);
          w.pending = true;
          w.Wake();
          watch = true;
        }
      }
    }
  }
  // Drawn under the lock, since the worker replaces the result under it. A result already has its
  // final size: a 200 by 200 bitmap fitted into 100 by 50 gives 50 by 50, which PaintImage fits
  // and aligns to the same place.
  const int painted = w.result && w.resultGeneration == w.requestGeneration
                          ? PaintImage(canvas, origin, w.result.get(), w.result->GetWidth(), w.result->GetHeight())
                          : PaintImage(canvas, origin, m_bitmap.get(), bw, bh);
  hold.unlock();
  if (watch) WatchResult(true);
  return painted;
}

int CControlTexture::PaintFrame(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) {
  CAutoCrop crop(canvas, origin, dirty);
  crop.Narrow(m_position);
  if (!m_bitmap) return 0;
  const int W = m_position.Width(), H = m_position.Height();
  // Without a preferred size one tile spans the whole position, so the frame is drawn once. The
  // test below also keeps zero out of the divisions.
  const int tw = m_prefSize.width > 0 ? m_prefSize.width : W;
  const int th = m_prefSize.height > 0 ? m_prefSize.height : H;
  if (tw <= 0 || th <= 0) return 0;
  const SSize bitmap{m_bitmap->GetWidth(), m_bitmap->GetHeight()};
  // Rounded up so that the tiles reach the far edge: a width of 250 with tiles of 100 needs 3. The
  // last one runs from 200 to 300, and the narrowed crop cuts it at 250.
  const int across = (W + tw - 1) / tw, down = (H + th - 1) / th;
  const int blend = m_blend ? 1 : 0;
  for (int j = 0; j < down; ++j)
    for (int i = 0; i < across; ++i) {
      const int x0 = m_position.left - origin.x + i * tw, y0 = m_position.top - origin.y + j * th;
      for (const STexturePiece& p : TextureFrame(bitmap, m_centre, SRect{x0, y0, x0 + tw, y0 + th}, m_frameParts)) {
        if (p.scaled) {
          SRect part = p.source;
          canvas->ScaleImage(p.dest, m_bitmap.get(), blend, &part);
        } else {
          canvas->BlitImagePart(p.dest.TopLeft(), p.source, m_bitmap.get(), blend);
        }
      }
    }
  return 0;
}
