// What reached the screen and the loudspeaker during one playback, on the wall clock: the
// measuring side of the player benchmarks. Header-only.
//
// Pictures: after every turn of the main loop (Tick) the probe looks whether the video view
// presented a new picture and whether that picture is light (a flash of the flash-and-beep
// clip), from the view's frame buffer (packed 4:2:2, luma at odd bytes).
// Sound: SDL's disk driver writes each device buffer when it starts playing it and then
// sleeps for its length, so the file's growth, logged at every tick, tells when each sample
// frame was heard: frame f of the write at t that began at frame p is heard at
// t + (f - p) / rate. Beeps are found in the file afterwards (onsets after 0.5 s of quiet).
//
//   CPlaybackProbe probe(player.VideoView(), soundPath, 44100, 2);
//   player.Run([&] { probe.Tick(); return probe.Seconds() < 10; });
//   for (const SAVPair& p : probe.Pairs()) ... p.offsetMs ...
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/LinuxDesktop/NativeVideoView.h"

// One flash and the beep heard nearest to it: offsetMs > 0 when the picture came late.
struct SAVPair {
  double flash = 0;  // seconds since the probe began
  double offsetMs = 0;
};

class CPlaybackProbe {
 public:
  CPlaybackProbe(CNativeVideoView* view, std::string soundPath, int rate, int channels)
      : m_view(view), m_sound(std::move(soundPath)), m_rate(rate), m_channels(channels) {}

  double Seconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
  }

  void Tick() {
    const double now = Seconds();
    struct stat st;
    const long frames = stat(m_sound.c_str(), &st) == 0 ? long(st.st_size) / (2 * m_channels) : 0;
    if (!m_writes.empty() && frames < m_writes.back().frames) m_writes.clear();  // the device began again
    if (frames != (m_writes.empty() ? 0 : m_writes.back().frames)) m_writes.push_back({now, frames});
    const int shown = m_view ? m_view->presentations() : 0;
    if (shown == m_presentations) return;
    m_presentations = shown;
    if (m_firstPicture < 0) m_firstPicture = now;
    const bool light = Light();
    if (light && !m_light) m_flashes.push_back(now);
    m_light = light;
  }

  // When the first picture was presented (seconds), -1 before.
  double FirstPicture() const { return m_firstPicture; }
  const std::vector<double>& Flashes() const { return m_flashes; }

  // Every flash with a beep heard within half a second of it.
  std::vector<SAVPair> Pairs() const {
    std::vector<double> beeps;
    for (long onset : BeepOnsets())
      if (double at = HeardAt(onset); at >= 0) beeps.push_back(at);
    std::vector<SAVPair> pairs;
    for (double flash : m_flashes) {
      double best = 1e9;
      for (double beep : beeps)
        if (std::fabs(flash - beep) < std::fabs(best)) best = flash - beep;
      if (std::fabs(best) < 0.5) pairs.push_back({flash, best * 1000});
    }
    return pairs;
  }

 private:
  struct SWrite {
    double at;
    long frames;  // the file's length after it
  };

  bool Light() const {
    m_view->lockFramebuffer();
    const uint8_t* p = m_view->frameBuffer();
    const size_t size = m_view->frameBufferSize(), pitch = size_t(m_view->pitch()) * 2;
    const velmora::SFloatSize picture = m_view->size();
    const size_t w = size_t(picture.width), h = size_t(picture.height);
    int sum = 0, n = 0;
    for (size_t y = h / 4; p && y < h; y += h / 4 + 1)
      for (size_t x = w / 4 & ~size_t(1); x < w; x += (w / 4 + 2) & ~size_t(1))
        if (const size_t at = y * pitch + x * 2 + 1; at < size) {
          sum += p[at];
          ++n;
        }
    m_view->unlockFramebuffer();
    return n > 0 && sum / n > 128;
  }

  // Heard time of a sample frame of the file, -1 when no write holds it.
  double HeardAt(long frame) const {
    long before = 0;
    for (const SWrite& w : m_writes) {
      if (frame < w.frames) return frame >= before ? w.at + double(frame - before) / m_rate : -1;
      before = w.frames;
    }
    return -1;
  }

  std::vector<long> BeepOnsets() const {
    std::ifstream in(m_sound, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<long> onsets;
    const long frames = long(bytes.size()) / (2 * m_channels);
    long quiet = m_rate;  // the start counts as quiet
    for (long f = 0; f < frames; ++f) {
      int loudest = 0;
      for (int c = 0; c < m_channels; ++c) {
        const size_t at = size_t(f * m_channels + c) * 2;
        const int v = int16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
        loudest = std::max(loudest, std::abs(v));
      }
      if (loudest > 3000) {
        if (quiet > m_rate / 2) onsets.push_back(f);
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    return onsets;
  }

  CNativeVideoView* m_view;
  std::string m_sound;
  int m_rate, m_channels;
  std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
  std::vector<SWrite> m_writes;
  std::vector<double> m_flashes;
  int m_presentations = 0;
  bool m_light = false;
  double m_firstPicture = -1;
};
