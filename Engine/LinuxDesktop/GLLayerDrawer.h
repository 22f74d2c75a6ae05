// CGLLayerDrawer: draws a window's overlay layers (NativeOverlayView.h) over what the
// window composed so far, in the same GL pass.
//
// Each layer has a texture of its picture's size, kept from frame to frame: a new layer
// or a new picture memory (generation) uploads the whole picture, otherwise only the
// layer's dirty area is uploaded. Textures of layers that were not drawn in a frame are
// deleted at its end. A layer is a quad of drawWidth x drawHeight about its frame's
// centre, turned counter-clockwise by its angle, sampled nearest (or bilinear when the
// layer says smooth), blended with straight alpha: colour = picture colour, coverage =
// picture alpha x layer alpha (the picture's alpha taken as 255 for opaque layers), and
// clipped to the overlay rectangle.
//
// One drawer belongs to one context: every call runs with that context current (the main
// thread). The destructor makes no GL call; call Release with the context current.
#pragma once

#include <cstdint>
#include <unordered_map>

class CNativeOverlayView;
class COverlayRecorder;
struct SOverlayLayer;

class CGLLayerDrawer {
 public:
  CGLLayerDrawer() = default;
  CGLLayerDrawer(const CGLLayerDrawer&) = delete;
  CGLLayerDrawer& operator=(const CGLLayerDrawer&) = delete;

  // Draws every layer of overlay over a client area of clientWidth x clientHeight shown
  // in a drawable of drawableWidth x drawableHeight. Answers the first GL error, or 0.
  int Draw(CNativeOverlayView& overlay, int clientWidth, int clientHeight, int drawableWidth, int drawableHeight);
  // Deletes the GL objects (the context current); with deleteNames false only forgets
  // them, for a context that is deleted next and takes them along.
  void Release(bool deleteNames = true);
  // Textures kept for layers.
  int TextureCount() const { return int(m_textures.size()); }
  // Texels uploaded by the last Draw (what partial updates save).
  int64_t LastUploadTexels() const { return m_lastUpload; }
  // Each Draw also tells the recorder what it draws (OverlayRecorder.h); null: none. The
  // recorder is the caller's and outlives its use here.
  void SetRecorder(COverlayRecorder* recorder) { m_recorder = recorder; }

 private:
  struct STexture {
    unsigned name = 0;
    uint64_t generation = 0;
    int width = 0;
    int height = 0;
    bool seen = false;
  };
  void DrawLayer(const SOverlayLayer& layer, int originX, int originY);

  std::unordered_map<uint64_t, STexture> m_textures;
  int64_t m_lastUpload = 0;
  COverlayRecorder* m_recorder = nullptr;
};
