// CAutoCrop: a scope guard around a control's painting. It saves the canvas's crop
// rectangle, narrows it (to a dirty rectangle given in window coordinates, moved by minus
// the origin, within the saved crop), and puts the saved crop back on every way out.
#pragma once

#include "Engine/API/IVelmoraCanvas.h"

class CAutoCrop {
 public:
  // Without a dirty rectangle the crop stays as it is (until Narrow).
  CAutoCrop(IVelmoraCanvas* canvas, SPoint origin, const SRect* dirty) : m_canvas(canvas), m_origin(origin) {
    if (!m_canvas) return;
    m_saved = m_canvas->GetCropRect();
    if (dirty) Narrow(*dirty);
  }
  ~CAutoCrop() {
    if (m_canvas) m_canvas->SetCropRect(m_saved);
  }
  CAutoCrop(const CAutoCrop&) = delete;
  CAutoCrop& operator=(const CAutoCrop&) = delete;

  // Narrows the crop in force to a window rectangle (moved by minus the origin).
  void Narrow(const SRect& window) {
    if (!m_canvas) return;
    const SRect local{window.left - m_origin.x, window.top - m_origin.y, window.right - m_origin.x,
                      window.bottom - m_origin.y};
    m_canvas->SetCropRect(local * m_canvas->GetCropRect());
  }
  const SRect& Saved() const { return m_saved; }

 private:
  IVelmoraCanvas* m_canvas;
  SPoint m_origin;
  SRect m_saved;
};
