// CGLCanvasDrawer: shows the window's engine canvas (32-bit B, G, R, X pixels, rows from
// the top, the canvas's own pitch) through one GL texture of the canvas's size.
//
// Upload copies a rectangle of the canvas into the texture (the texture is made again
// when the canvas size changed; then the whole canvas is copied); Draw puts the part of
// the texture that covers the client area over the current viewport, row 0 at the top,
// one texel a pixel, the fourth byte ignored. Composition draws it first, the video views
// over it.
//
// One drawer belongs to one context: every call runs with that context current (the main
// thread). The destructor makes no GL call; call Release with the context current.
#pragma once

#include <cstdint>

#include "Engine/Common/VelmoraGeometry.h"

class IVelmoraCanvas;

class CGLCanvasDrawer {
 public:
  CGLCanvasDrawer() = default;
  CGLCanvasDrawer(const CGLCanvasDrawer&) = delete;
  CGLCanvasDrawer& operator=(const CGLCanvasDrawer&) = delete;

  // Copies rect (canvas pixels, clipped to the canvas) into the texture; answers the
  // first GL error, or 0.
  int Upload(IVelmoraCanvas* canvas, const SRect& rect);
  // Draws the texture's top-left clientWidth x clientHeight texels over the viewport;
  // nothing before the first upload. Answers the first GL error, or 0.
  int Draw(int clientWidth, int clientHeight);
  // Deletes the GL objects (the context current); with deleteNames false only forgets
  // them, for a context that is deleted next and takes them along.
  void Release(bool deleteNames = true);
  int TextureWidth() const { return m_width; }
  int TextureHeight() const { return m_height; }

 private:
  unsigned m_texture = 0;
  int m_width = 0;
  int m_height = 0;
};
