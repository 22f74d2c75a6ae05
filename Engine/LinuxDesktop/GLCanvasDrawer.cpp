/*
 * Shows a canvas in a GL window through one texture that is kept between frames. Upload copies the
 * changed part of the canvas into the texture, Draw puts it unscaled at the top left of the client
 * area, and Release forgets it so that the next Upload starts afresh. All GL work needs the
 * texture's context current. Upload and Draw answer the first GL error, or 0, which also covers
 * calls that had nothing usable to work on.
 */
#include "Engine/LinuxDesktop/GLCanvasDrawer.h"

#include <SDL_opengl.h>

#include <algorithm>

#include "Engine/API/IVelmoraCanvas.h"

namespace {
int TakeError() {
  // Reading an error clears it, so the rest are drained here and not blamed on a later call. The
  // bound ends the loop if errors keep coming.
  const GLenum first = glGetError();
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  return static_cast<int>(first);
}
}  // namespace

int CGLCanvasDrawer::Upload(IVelmoraCanvas* canvas, const SRect& rect) {
  if (!canvas) return 0;
  const int w = canvas->GetWidth(), h = canvas->GetHeight(), pitch = canvas->GetPitch();
  const auto* surface = reinterpret_cast<const uint8_t*>(canvas->GetSurface());
  // GL takes the row length in whole 4-byte pixels, hence the pitch test.
  if (w <= 0 || h <= 0 || !surface || pitch < w * 4 || (pitch & 3) || !canvas->IsInverted()) return 0;
  SRect part = rect;
  if (!m_texture || m_width != w || m_height != h) {
    if (!m_texture) {
      GLuint t = 0;
      glGenTextures(1, &t);
      m_texture = t;
    }
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    m_width = w;
    m_height = h;
    // New storage has undefined contents, so the whole canvas is sent whatever rect says.
    part = SRect{0, 0, w, h};
  } else {
    glBindTexture(GL_TEXTURE_2D, m_texture);
  }
  part = part * SRect{0, 0, w, h};
  if (part.Width() > 0 && part.Height() > 0) {
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // With pitch 2560 the row length is 640; left 10 and top 20 start reading at byte 20 * 2560 +
    // 10 * 4 = 51240.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, pitch / 4);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.left);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, part.top);
    glTexSubImage2D(GL_TEXTURE_2D, 0, part.left, part.top, part.Width(), part.Height(), GL_BGRA, GL_UNSIGNED_BYTE,
                    surface);
    // Unpack state belongs to the context and would skew later uploads.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  }
  glBindTexture(GL_TEXTURE_2D, 0);
  return TakeError();
}

int CGLCanvasDrawer::Draw(int clientWidth, int clientHeight) {
  if (!m_texture || m_width <= 0 || m_height <= 0 || clientWidth <= 0 || clientHeight <= 0) return 0;
  // Client 800, canvas 1000: s = 0.8, right = 1. Client 1000, canvas 800: s = 1, right = 0.6.
  const float s = float(std::min(clientWidth, m_width)) / float(m_width);
  const float t = float(std::min(clientHeight, m_height)) / float(m_height);
  // The client area beyond the canvas (none once the canvas follows the size) stays as
  // cleared.
  const float right = -1.0f + 2.0f * float(std::min(clientWidth, m_width)) / float(clientWidth);
  const float bottom = 1.0f - 2.0f * float(std::min(clientHeight, m_height)) / float(clientHeight);
  glDisable(GL_BLEND);
  glDisable(GL_DEPTH_TEST);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, m_texture);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glBegin(GL_QUADS);
  glTexCoord2f(0.0f, 0.0f);
  glVertex2f(-1.0f, 1.0f);
  glTexCoord2f(s, 0.0f);
  glVertex2f(right, 1.0f);
  glTexCoord2f(s, t);
  glVertex2f(right, bottom);
  glTexCoord2f(0.0f, t);
  glVertex2f(-1.0f, bottom);
  glEnd();
  glBindTexture(GL_TEXTURE_2D, 0);
  glDisable(GL_TEXTURE_2D);
  return TakeError();
}

// With deleteNames false no GL call is made, so no context is needed.
void CGLCanvasDrawer::Release(bool deleteNames) {
  if (m_texture && deleteNames) {
    GLuint t = m_texture;
    glDeleteTextures(1, &t);
  }
  m_texture = 0;
  m_width = m_height = 0;
}
