/*
 * Turns each overlay composition into a line of JSON plus raw pixel files, so that a screen can be
 * checked offline. Begin opens the scene text, Layer appends one entry per layer and dumps pixels
 * that changed, and End closes the text and writes it if it differs from the last. The map of
 * pictures outlives a composition and carries each layer's version number, which ties scene
 * entries to pixel files. The calls must come in that order, since each builds on text the
 * previous one left unfinished.
 */
#include "Engine/LinuxDesktop/OverlayRecorder.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "Engine/LinuxDesktop/NativeOverlayView.h"

namespace {

// Shared by all recorders, so two windows writing into one folder never take the same scene
// number.
std::atomic<int> g_scenes{0};
std::atomic<int> g_recorders{0};

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
      out += escaped;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string RectJson(const SRect& r) {
  return "[" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + "]";
}

}  // namespace

std::unique_ptr<COverlayRecorder> COverlayRecorder::FromEnvironment() {
  const char* folder = std::getenv(kFolderVariable);
  if (!folder || !*folder) return nullptr;
  return std::make_unique<COverlayRecorder>(folder);
}

COverlayRecorder::COverlayRecorder(std::string folder) : m_folder(std::move(folder)), m_window(++g_recorders) {}

int COverlayRecorder::ScenesWritten() { return g_scenes.load(); }

// The inner block closes the stream before the rename, so buffered bytes are on their way to the
// file before its final name appears. The process id keeps two processes from sharing a temporary
// file.
bool COverlayRecorder::WriteFile(const std::string& name, const void* data, size_t size) {
  const std::string path = m_folder + "/" + name;
  const std::string part = m_folder + "/.part-" + std::to_string(getpid()) + "-" + name;
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), std::streamsize(size));
    if (!out) {
      std::remove(part.c_str());
      return false;
    }
  }
  return std::rename(part.c_str(), path.c_str()) == 0;
}

void COverlayRecorder::Begin(int clientWidth, int clientHeight, const SRect& overlay) {
  m_head = "{\"window\": " + std::to_string(m_window) + ", \"width\": " + std::to_string(clientWidth) +
           ", \"height\": " + std::to_string(clientHeight) + ", \"overlay\": " + RectJson(overlay) + ", \"layers\": [";
  m_layers.clear();
  for (auto& p : m_pictures) p.second.seen = false;
}

void COverlayRecorder::Layer(const SOverlayLayer& l) {
  // A new id gets an entry with version 0, which forces its first picture to be written. It is
  // marked seen before the pixel check, so a layer briefly without pixels keeps its version count.
  SPicture& picture = m_pictures[l.id];
  picture.seen = true;
  if (!l.pixels || l.width <= 0 || l.height <= 0 || l.pitch < l.width * 4) return;
  const SRect changed = l.dirty * SRect{0, 0, l.width, l.height};
  if (picture.version == 0 || picture.generation != l.generation || picture.width != l.width ||
      picture.height != l.height || (changed.Width() > 0 && changed.Height() > 0)) {
    std::vector<uint8_t> rows(size_t(l.width) * size_t(l.height) * 4);
    // Drops the row padding: with width 100 and pitch 448, row 2 is read at byte 896 and stored at
    // 800.
    for (int y = 0; y < l.height; ++y)
      std::memcpy(&rows[size_t(y) * size_t(l.width) * 4], l.pixels + ptrdiff_t(y) * l.pitch, size_t(l.width) * 4);
    ++picture.version;
    picture.generation = l.generation;
    picture.width = l.width;
    picture.height = l.height;
    WriteFile("layer-" + std::to_string(l.id) + "-" + std::to_string(picture.version) + ".bgra", rows.data(),
              rows.size());
  }
  char numbers[256];
  std::snprintf(numbers, sizeof numbers,
                ", \"w\": %d, \"h\": %d, \"frame\": %s, \"drawW\": %d, \"drawH\": %d, \"degrees\": %.9f, "
                "\"alpha\": %.9f, \"opaque\": %s, \"smooth\": %s}",
                l.width, l.height, RectJson(l.frame).c_str(), l.drawWidth, l.drawHeight, l.degrees, double(l.alpha),
                l.opaque ? "true" : "false", l.smooth ? "true" : "false");
  if (!m_layers.empty()) m_layers += ", ";
  m_layers += "{\"file\": " +
              JsonString(m_folder + "/layer-" + std::to_string(l.id) + "-" + std::to_string(picture.version) +
                         ".bgra") +
              numbers;
}

void COverlayRecorder::End() {
  for (auto it = m_pictures.begin(); it != m_pictures.end();) it = it->second.seen ? std::next(it) : m_pictures.erase(it);
  const std::string scene = m_head + m_layers + "]";
  // Compared before the time is added; with it, no two scenes would be equal and every composition
  // would be written.
  if (scene == m_last) return;
  m_last = scene;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  const std::string text = scene + ", \"ms\": " + std::to_string(ms) + "}\n";
  WriteFile("scene-" + std::to_string(++g_scenes) + ".json", text.data(), text.size());
}
