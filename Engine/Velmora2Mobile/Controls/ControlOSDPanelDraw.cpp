// How an on-screen panel puts its picture into the video: a canvas of the panel's size
// (and a scaled copy when the scale is not 256) becomes one image of the OSD filter,
// placed by a control at the transition's position.
#include "Engine/Velmora2Mobile/Controls/ControlOSDPanel.h"

using namespace glyph_rect;

namespace {

constexpr SRGBColor kClear{0, 0, 0, 0};

}  // namespace

int CControlOSDPanel::InvalidateNoBuffer(const SRect& rect, IVelmoraMobileGlyph*, bool paint) {
  SRect copy = rect;
  return UpdateCanvasRect(&copy, paint);
}

int CControlOSDPanel::ManageControl() {
  // Done before the check, so the glyph walk left by a new filter is over when the panel is
  // painted for it.
  ApplyRender();
  bool missing;
  {
    CAutoLock lock(m_lock);
    // Only the answer is taken under the lock. m_lock is recursive, so calling UpdateCanvasRect
    // inside this block would keep it held while the suspension event is sent.
    missing = !m_control;
  }
  return missing ? UpdateCanvasRect(nullptr, true) : 0;
}

int CControlOSDPanel::UpdateCanvasRect(const SRect* area, bool paint) {
  {
    CAutoLock lock(m_lock);
    if (!m_filter || !m_hostEnable) return 0;
    if (m_hollow) {
      // A hollow panel has no picture to place, but the call still sets the view port's alpha and
      // notes a change of the wanted suspension.
      GetDynamicPosition(m_image.get());
    } else {
      const SPoint origin = m_position.TopLeft();
      const SSize size{m_position.Width(), m_position.Height()};
      bool fresh = false;
      if (!m_canvas) {
        m_canvas = MakeOSDCanvas(size);
        if (!m_canvas) return -1;
        if (m_scale.raw != 256) m_scaledCanvas = MakeOSDCanvas(BaseMulSize(size, m_scale));
        m_image = nullptr;
        fresh = true;
      }
      SRect r = m_canvas->GetCropRect();
      // A new canvas has no earlier content to keep, and a scaled copy is redrawn whole, so both
      // repaint everything. Otherwise the area moves from window to canvas coordinates: with the
      // panel at (100, 50), 110..130 by 60..80 becomes 10..30 by 10..30.
      if (area && !fresh && !m_scaledCanvas) {
        SRect local = Offset(*area, -origin.x, -origin.y);
        r = m_filter->CorrectInvalidRect(m_canvas.get(), &local) * m_canvas->GetCropRect();
      }
      if (IsEmpty(r)) return 0;
      // The canvas keeps its last picture, so the area is emptied before children draw over it.
      // With `paint` false the emptied area still goes to the image.
      m_canvas->FillColor(r, kClear);
      if (paint) {
        const SRect dirty = Offset(r, origin.x, origin.y);
        CControlTranslator::OnPaint(m_canvas.get(), origin, &dirty);
      }
      IVelmoraDIB* source = m_canvas.get();
      SRect part = r;
      if (m_scaledCanvas) {
        ScaleOSDPicture(m_scaledCanvas.get(), m_canvas.get(), m_scale);
        source = m_scaledCanvas.get();
        part = m_scaledCanvas->GetCropRect();
      }
      if (m_image) {
        m_image->UpdateImage(source, part);
      } else {
        m_image = m_filter->CreateImage(source, nullptr, true);
        if (!m_image) return -1;
        VSmartArray videos = GetVideoControls();
        for (int i = 0; videos && i < videos->Count(); ++i)
          if (auto v = VVelmoraMobileControlVideo::Query(videos->GetIndexed(i).get())) v->SetOSDImage(m_image.get());
      }
      const SPoint at = GetDynamicPosition(m_image.get());
      if (m_control) {
        m_control->SetImage(m_image.get());
        m_control->SetPosition(at);
      } else {
        m_control = m_filter->CreateControl(m_image.get(), at);
        if (m_control) m_filter->AddControl(m_control.get());
      }
    }
  }
  // Comes after the block that holds the lock; GetDynamicPosition only notes the change.
  SendSuspensionEvent();
  return 0;
}
