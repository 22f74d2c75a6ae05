// COverlayRecorder: what a window's overlay layers are at each composition, written down
// for checking a screen against the composition's numpy reference
// (tools/osd/layer_compositor_reference.py). Off unless VELMORA_OVERLAY_DUMP_DIR names a
// folder (or a test makes one with a folder of its own).
//
// Each composition whose layers differ from the last one written (picture, place, size,
// turn, opacity, or which layers there are) adds to the folder:
//   scene-N.json       N = 1, 2, ... across the process; the reference's scene less its
//                      "background": {"window": K, "width": W, "height": H,
//                      "overlay": [l, t, r, b], "layers": [{"file": PATH, "w", "h",
//                      "frame": [l, t, r, b], "drawW", "drawH", "degrees", "alpha",
//                      "opaque", "smooth"}, ...], "ms": T} (layers back to front; K
//                      tells the process's recorders apart; T the composition's time in
//                      milliseconds of the steady clock, CLOCK_MONOTONIC, which every
//                      process of the machine shares)
//   layer-ID-V.bgra    a layer's picture as B, G, R, A rows without padding, written once
//                      for each content it had (V = 1, 2, ...); the scenes name them by
//                      their full path
// Files are written under a temporary name and renamed, a scene after its pictures, so a
// reader never sees half of one. Layers without a picture yet are left out, as the
// drawer leaves them out.
//
// One recorder belongs to one window's drawer and is called on the main thread only:
// Begin, Layer for each layer while the overlay is visited, End.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "Engine/Common/VelmoraGeometry.h"

struct SOverlayLayer;

class COverlayRecorder {
 public:
  static constexpr const char* kFolderVariable = "VELMORA_OVERLAY_DUMP_DIR";

  // A recorder into the folder the environment names; null when it names none.
  static std::unique_ptr<COverlayRecorder> FromEnvironment();
  explicit COverlayRecorder(std::string folder);

  void Begin(int clientWidth, int clientHeight, const SRect& overlay);
  void Layer(const SOverlayLayer& layer);
  // Writes the scene when it differs from the last one written.
  void End();

  // Scenes written so far by every recorder of the process.
  static int ScenesWritten();

 private:
  struct SPicture {
    uint64_t generation = 0;
    int width = 0;
    int height = 0;
    int version = 0;
    bool seen = false;
  };
  bool WriteFile(const std::string& name, const void* data, size_t size);

  std::string m_folder;
  int m_window = 0;
  std::unordered_map<uint64_t, SPicture> m_pictures;
  std::string m_head;
  std::string m_layers;
  std::string m_last;
};
