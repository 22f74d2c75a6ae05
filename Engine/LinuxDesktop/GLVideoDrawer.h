// CGLVideoDrawer: draws a packed 4:2:2 picture (bytes U, Y0, V, Y1 per pixel pair) into a
// rectangle of the current GL context, converting it to RGB on the way.
//
// The picture is uploaded as an RGBA8 texture of pitch / 2 texels per row (one texel per
// pixel pair: r = U, g = Y0, b = V, a = Y1), so no YCbCr texture format is needed. A
// fragment shader takes each pixel's luma and its pair's chroma, stretches the picture
// over the viewport (bilinear between pixels; exact at 1:1) and converts with the BT.601
// matrix for limited-range video (luma 16..235, chroma 16..240). Row 0 of the picture is
// the top of the viewport; the padding beyond the picture width is never sampled.
//
// Needs a compatibility-profile context of GL 3.0 or later (GLSL 1.30). One drawer
// belongs to one context: Init and Release and Draw run on the thread that has that
// context current (the main thread). The destructor makes no GL call; call Release with
// the context current before the context goes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

// A rectangle in GL window coordinates (origin bottom left, pixels).
struct SGLRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// A packed 4:2:2 picture and where to draw it: width × height pixels, rows texelsPerRow
// × 4 bytes apart, stretched over place and clipped to clip.
struct SVideoPicture {
  const uint8_t* data = nullptr;
  int texelsPerRow = 0;
  int width = 0;
  int height = 0;
  SGLRect place;
  SGLRect clip;
};

class CGLVideoDrawer {
 public:
  CGLVideoDrawer();
  ~CGLVideoDrawer();
  CGLVideoDrawer(const CGLVideoDrawer&) = delete;
  CGLVideoDrawer& operator=(const CGLVideoDrawer&) = delete;

  // Compiles the shaders and makes the texture; false (with Error() telling why) when the
  // context cannot run them.
  bool Init();
  // Deletes the GL objects (the context current); with deleteNames false only forgets
  // them, for a context that is deleted next and takes them along.
  void Release(bool deleteNames = true);
  bool IsReady() const { return m_program != 0; }
  const std::string& Error() const { return m_error; }

  // Uploads and draws the picture; leaves the scissor test off, program 0 and texture 0.
  // Answers the first GL error raised, or 0.
  int Draw(const SVideoPicture& picture);

 private:
  struct SEntryPoints;
  std::unique_ptr<SEntryPoints> m_gl;
  unsigned m_program = 0;
  unsigned m_texture = 0;
  int m_textureWidth = 0;
  int m_textureHeight = 0;
  int m_locPicture = -1;
  int m_locTexture = -1;
  int m_locPlace = -1;
  std::string m_error;
};
