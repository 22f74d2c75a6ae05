// A small driver of the decoder core for tests and fuzzing: reads the stream headers
// of the first sample, then decodes sample after sample the way the video decoder base
// drives the core (a new buffer per picture, the newest reference forward, B-pictures
// with both references, every VOP of a sample in turn) and hands out the pictures in
// display order as tightly packed planes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDecodeVop.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

namespace mp4ctest {

struct Picture {
  int width = 0;
  int height = 0;
  int type = 0;    // EMp4cPictureType
  int result = 0;  // what the core answered for it
  std::vector<uint8_t> y, u, v;
};

class TestDecoder {
 public:
  TestDecoder() = default;
  TestDecoder(const TestDecoder&) = delete;
  TestDecoder& operator=(const TestDecoder&) = delete;
  ~TestDecoder() { mp4c_FreeStores(&m_ctx); }

  // The stream's kind and code; width and height as a container would give them (the
  // MS-MPEG4 size); first is the first sample (MPEG-4 stream headers, the first short
  // picture header). Answers the core's result.
  int Open(int kind, uint32_t fourcc, int width, int height, const uint8_t* first, size_t size) {
    m_ctx.fourcc = fourcc;
    m_ctx.codecKind = kind;
    m_ctx.visualObjectVerid = 1;
    m_ctx.flvVersionPlus1 = 1;
    m_ctx.width = width;
    m_ctx.height = height;
    m_ctx.bs.Init(first, int(size));
    if (kind == kMp4cKindMpeg4) {
      int r = mp4c_ParseStreamHeaders(&m_ctx);
      if (r < 0) return r;
    } else if (kind == kMp4cKindH263 || kind == kMp4cKindFlv1) {
      _mp4c_Info copy = m_ctx;
      int r = kind == kMp4cKindH263 ? mp4c_Header_H263(&copy, false) : mp4c_Header_FLV1(&copy, false);
      if (r < 0) return kMp4cBadHeader;
      m_ctx.width = copy.width;
      m_ctx.height = copy.height;
    }
    int r = mp4c_AllocateStores(&m_ctx);
    if (r < 0) return r;
    const size_t bytes = mp4c_FrameBufferSize(m_ctx.storeMbWidth, m_ctx.storeMbHeight);
    for (std::vector<uint8_t>& b : m_buffers) b.assign(bytes, 0);
    return kMp4cOk;
  }

  // Decodes every picture of one sample; appends what becomes displayable. Answers the
  // last picture's result (or the header's refusal).
  int Decode(const uint8_t* data, size_t size, std::vector<Picture>* out) {
    size_t at = 0;
    int last = kMp4cOk;
    while (size - at >= 4) {
      m_ctx.bs.Init(data + at, int(size - at));
      last = mp4c_ReadPictureHeader(&m_ctx);
      if (last < 0) return last;
      const int type = m_ctx.vopCodingType;
      const int slot = FreeSlot();
      uint8_t* cur = m_buffers[slot].data();
      if (type == kMp4cPictureI) {
        mp4c_SetupBuffers(&m_ctx, cur, cur, cur);
      } else if (type == kMp4cPictureP && m_newest >= 0) {
        mp4c_SetupBuffers(&m_ctx, cur, m_buffers[m_newest].data(), nullptr);
      } else if (type == kMp4cPictureB && m_older >= 0) {
        mp4c_SetupBuffers(&m_ctx, cur, m_buffers[m_newest].data(), m_buffers[m_older].data());
      } else {
        return kMp4cBadPicture;  // no reference yet: the base skips such a picture
      }
      last = mp4c_DecodeVideoObjectPlane(&m_ctx);
      ++decoded;
      if (type == kMp4cPictureB) {
        out->push_back(Take(slot, type, last));
      } else {
        if (m_newest >= 0 && m_held) out->push_back(Take(m_newest, m_heldType, m_heldResult));
        m_older = m_newest;
        m_newest = slot;
        m_held = true;
        m_heldType = type;
        m_heldResult = last;
      }
      // Another VOP may follow in the sample, unless this one failed (as the module does).
      if (m_ctx.codecKind != kMp4cKindMpeg4 || last < 0) break;
      const size_t used = m_ctx.bs.BytePosition();
      if (used == 0 || used >= size - at || size - at - used <= 8) break;
      at += used;
    }
    return last;
  }

  // The reference still held back.
  void Flush(std::vector<Picture>* out) {
    if (m_held && m_newest >= 0) out->push_back(Take(m_newest, m_heldType, m_heldResult));
    m_held = false;
  }

  _mp4c_Info& Context() { return m_ctx; }
  int decoded = 0;

 private:
  int FreeSlot() const {
    for (int i = 0; i < 3; ++i)
      if (i != m_newest && i != m_older) return i;
    return 0;
  }

  Picture Take(int slot, int type, int result) {
    _mp4c_Frame f;
    mp4c_SetupFrame(&f, m_buffers[slot].data(), m_ctx.storeMbWidth, m_ctx.storeMbHeight);
    Picture p;
    // The size the headers announce, within the grid of the buffers (a header with
    // another size is refused by the core and leaves the buffers as they were).
    p.width = std::min(m_ctx.width, 16 * m_ctx.storeMbWidth);
    p.height = std::min(m_ctx.height, 16 * m_ctx.storeMbHeight);
    p.type = type;
    p.result = result;
    const int cw = (p.width + 1) / 2, ch = (p.height + 1) / 2;
    Copy(p.y, f.lumaOrigin, f.lumaStride, p.width, p.height);
    Copy(p.u, f.cbOrigin, f.cbStride, cw, ch);
    Copy(p.v, f.crOrigin, f.crStride, cw, ch);
    return p;
  }

  static void Copy(std::vector<uint8_t>& out, const uint8_t* src, int stride, int w, int h) {
    out.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) std::memcpy(out.data() + size_t(y) * w, src + ptrdiff_t(y) * stride, size_t(w));
  }

  _mp4c_Info m_ctx{};
  std::vector<uint8_t> m_buffers[3];
  int m_newest = -1;
  int m_older = -1;
  bool m_held = false;
  int m_heldType = 0;
  int m_heldResult = 0;
};

}  // namespace mp4ctest
