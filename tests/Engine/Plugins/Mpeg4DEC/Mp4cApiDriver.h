// Drives the decoder core's API (VelmoraMpeg4DEC) the way the video decoder base does,
// for tests, the fuzz target and the benchmark: three picture buffers of exactly
// FrameBufferSize() bytes (so ASan sees any write outside them), a fresh one per
// picture, an I-picture given its own buffer as reference, a P-picture the newest
// reference, a B-picture the newest and the older one; P- and B-pictures without their
// references are not decoded.
#pragma once

#include <cstdint>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/VelmoraMpeg4DEC.h"

namespace mp4ctest {

// A compression code from its four characters ("XVID").
inline uint32_t CodeOf(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

class ApiDriver {
 public:
  ApiDriver(VelmoraMpeg4DEC& core, uint32_t code) : m_core(core), m_code(code) {}

  // Buffers for the core's initialised size; no references.
  void Reset() {
    for (std::vector<uint8_t>& b : m_buffers) b.assign(m_core.FrameBufferSize(), 0);
    m_newest = m_older = -1;
  }

  // Decodes the picture at the start of data. Answers the type query's result (the
  // picture type, or its refusal: then nothing was decoded); *result is GetFrame's
  // (kMp4cFail when not called) and *used the bytes it reported used.
  int Decode(const uint8_t* data, int size, int* result, int* used) {
    *result = kMp4cFail;
    *used = size;
    const int type = m_core.GetNextFrameType(m_code, data, size);
    if (type < 0) return type;
    if (m_buffers[0].size() != m_core.FrameBufferSize()) Reset();
    if ((type == kMp4cPictureP && m_newest < 0) || (type == kMp4cPictureB && m_older < 0)) return type;
    int slot = 0;
    while (slot == m_newest || slot == m_older) ++slot;
    uint8_t* cur = m_buffers[slot].data();
    if (type == kMp4cPictureI)
      m_core.SetupBuffers(cur, cur, cur);
    else
      m_core.SetupBuffers(cur, m_buffers[m_newest].data(),
                          type == kMp4cPictureB ? m_buffers[m_older].data() : nullptr);
    *result = m_core.GetFrame(data, used, true);
    lastSlot = slot;
    if (*result == kMp4cOk && type != kMp4cPictureB) {
      m_older = m_newest;
      m_newest = slot;
    }
    return type;
  }

  const std::vector<uint8_t>& Buffer(int slot) const { return m_buffers[slot]; }
  int lastSlot = -1;  // the buffer of the last picture GetFrame was called for

 private:
  VelmoraMpeg4DEC& m_core;
  uint32_t m_code;
  std::vector<uint8_t> m_buffers[3];
  int m_newest = -1, m_older = -1;
};

}  // namespace mp4ctest
