/*
 * Draws overlay layers as textured quads with fixed-function GL. Draw marks the kept textures
 * unseen, sets scissor and matrices, then has the overlay hand its layers to DrawLayer, which
 * finds the texture by layer id, brings its texels up to date and draws the quad. Entries still
 * unseen afterwards are deleted, so the seen flag decides how long a texture lives. When nothing
 * is visible the layers are still visited, to keep textures and note changes.
 */
#include "Engine/LinuxDesktop/GLLayerDrawer.h"

#include <SDL_opengl.h>

#include <cmath>
#include <vector>

#include "Engine/LinuxDesktop/NativeOverlayView.h"
#include "Engine/LinuxDesktop/OverlayRecorder.h"

namespace {
// Answers one pending error and drains up to 16 more. The bound ends the loop where glGetError
// keeps answering an error, as it can with no context current.
int TakeError() {
  const GLenum first = glGetError();
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
  return static_cast<int>(first);
}

// Expects the layer's texture to be bound. l.pixels stays at the picture's start and the skip
// values select the part: with pitch 1280 the row length is 320 pixels, and a part at left 10, top
// 5 is read from byte 5 * 1280 + 40 = 6440.
void Upload(const SOverlayLayer& l, const SRect& part) {
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, l.pitch / 4);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, part.left);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, part.top);
  glTexSubImage2D(GL_TEXTURE_2D, 0, part.left, part.top, part.Width(), part.Height(), GL_BGRA, GL_UNSIGNED_BYTE,
                  l.pixels);
  // Unpack state belongs to the context, so later uploads would inherit these values.
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}
}  // namespace

int CGLLayerDrawer::Draw(CNativeOverlayView& overlay, int clientWidth, int clientHeight, int drawableWidth,
                         int drawableHeight) {
  m_lastUpload = 0;
  for (auto& t : m_textures) t.second.seen = false;
  const SRect rect = overlay.overlayRect() * SRect{0, 0, clientWidth, clientHeight};
  const bool visible = rect.Width() > 0 && rect.Height() > 0 && drawableWidth > 0 && drawableHeight > 0;
  if (m_recorder) m_recorder->Begin(clientWidth, clientHeight, rect);
  if (visible) {
    // GL's scissor counts from the bottom, hence clientHeight - bottom. A client of 800 x 600 in a
    // drawable of 1600 x 1200 gives scale 2, so rect (10, 20)-(110, 70) becomes x 20, y 1060, 200
    // x 100.
    const double sx = double(drawableWidth) / clientWidth, sy = double(drawableHeight) / clientHeight;
    glViewport(0, 0, drawableWidth, drawableHeight);
    glEnable(GL_SCISSOR_TEST);
    glScissor(int(std::lround(rect.left * sx)), int(std::lround((clientHeight - rect.bottom) * sy)),
              int(std::lround(rect.Width() * sx)), int(std::lround(rect.Height() * sy)));
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, clientWidth, clientHeight, 0, -1, 1);  // client pixels, y down
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    overlay.visitLayers([this, &rect](const SOverlayLayer& l) {
      DrawLayer(l, rect.left, rect.top);
      if (m_recorder) m_recorder->Layer(l);
    });
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glDisable(GL_SCISSOR_TEST);
  } else {
    // Nothing shows, but the layers' changes are taken so that a later frame uploads
    // what it needs.
    overlay.visitLayers([this](const SOverlayLayer& l) {
      auto it = m_textures.find(l.id);
      if (it != m_textures.end()) it->second.seen = true;
      // This change is not uploaded now, so generation 0 makes DrawLayer see a mismatch with a
      // non-zero layer generation and copy the whole picture.
      if (it != m_textures.end() && l.dirty.Width() > 0 && l.dirty.Height() > 0) it->second.generation = 0;
      if (m_recorder) m_recorder->Layer(l);
    });
  }
  if (m_recorder) m_recorder->End();
  std::vector<GLuint> unused;
  for (auto it = m_textures.begin(); it != m_textures.end();) {
    if (it->second.seen) {
      ++it;
      continue;
    }
    unused.push_back(it->second.name);
    it = m_textures.erase(it);
  }
  if (!unused.empty()) glDeleteTextures(GLsizei(unused.size()), unused.data());
  return TakeError();
}

void CGLLayerDrawer::DrawLayer(const SOverlayLayer& l, int originX, int originY) {
  // Returning before seen is set means that the texture of a layer without a usable picture goes
  // at the end of this frame.
  if (!l.pixels || l.width <= 0 || l.height <= 0 || l.pitch < l.width * 4) return;
  STexture& t = m_textures[l.id];
  t.seen = true;
  if (!t.name) {
    GLuint n = 0;
    glGenTextures(1, &n);
    t.name = n;
  }
  glBindTexture(GL_TEXTURE_2D, t.name);
  // A new entry has width 0, which differs from any width that passed the check above, so its
  // first upload is a full one whatever the generation.
  if (t.generation != l.generation || t.width != l.width || t.height != l.height) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, l.width, l.height, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    Upload(l, SRect{0, 0, l.width, l.height});
    m_lastUpload += int64_t(l.width) * l.height;
    t.generation = l.generation;
    t.width = l.width;
    t.height = l.height;
  } else {
    const SRect part = l.dirty * SRect{0, 0, l.width, l.height};
    if (part.Width() > 0 && part.Height() > 0) {
      Upload(l, part);
      m_lastUpload += int64_t(part.Width()) * part.Height();
    }
  }
  // Tested after the upload, so a layer that is transparent for a while still keeps its texture
  // current.
  if (l.drawWidth <= 0 || l.drawHeight <= 0 || l.alpha <= 0.0f) return;
  const GLint filter = l.smooth ? GL_LINEAR : GL_NEAREST;
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  if (l.opaque && l.alpha >= 1.0f) {
    glDisable(GL_BLEND);
  } else {
    glEnable(GL_BLEND);
  }
  // An opaque picture's alpha bytes count as 255: the texture's alpha is replaced by the
  // layer's own.
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, l.opaque ? GL_COMBINE : GL_MODULATE);
  if (l.opaque) {
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_REPLACE);
    glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PRIMARY_COLOR);
  }
  glColor4f(1.0f, 1.0f, 1.0f, l.alpha);

  const double cx = originX + l.frame.left + l.frame.Width() / 2.0;
  const double cy = originY + l.frame.top + l.frame.Height() / 2.0;
  const double hw = l.drawWidth / 2.0, hh = l.drawHeight / 2.0;
  // At 90 degrees c is 0 and s is 1, so the right edge's middle (hw, 0) lands at (cx, cy - hw),
  // the top.
  const double a = l.degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
  // Counter-clockwise on the screen with y growing downwards.
  auto corner = [&](double x, double y, float u, float v) {
    glTexCoord2f(u, v);
    glVertex2d(cx + c * x + s * y, cy - s * x + c * y);
  };
  glBegin(GL_QUADS);
  corner(-hw, -hh, 0.0f, 0.0f);
  corner(hw, -hh, 1.0f, 0.0f);
  corner(hw, hh, 1.0f, 1.0f);
  corner(-hw, hh, 0.0f, 1.0f);
  glEnd();
  if (l.opaque) glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

void CGLLayerDrawer::Release(bool deleteNames) {
  std::vector<GLuint> names;
  for (auto& t : m_textures) names.push_back(t.second.name);
  if (deleteNames && !names.empty()) glDeleteTextures(GLsizei(names.size()), names.data());
  m_textures.clear();
}
