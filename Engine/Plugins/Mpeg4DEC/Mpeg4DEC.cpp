#include "Engine/Plugins/Mpeg4DEC/Mpeg4DEC.h"

#include <new>
#include <utility>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDefs.h"

using namespace velmora;

CMpeg4DEC::CMpeg4DEC() = default;

CMpeg4DEC::~CMpeg4DEC() { VideoDecoderCloseCodec(); }

bool CMpeg4DEC::ReordersFor(uint32_t fourcc) {
  switch (fourcc) {
    case Mp4cFourCC("DX50"):
    case Mp4cFourCC("DIVX"):
    case Mp4cFourCC("XVID"):
    case Mp4cFourCC("3IVX"):
    case Mp4cFourCC("MP43"):
      return true;
    default:
      return false;  // MP4V, DIV3, H263, FLV1
  }
}

int CMpeg4DEC::CodecSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (!data || size <= 0) return CodecSendSimpleSample(data, size, time, flags);
  uint8_t* position = static_cast<uint8_t*>(data);
  int remaining = size;
  for (;;) {
    m_consumed = remaining;
    const int r = CodecSendSimpleSample(position, remaining, time, flags);
    // Whatever the core reported, at least one byte and never past the end.
    const int used = m_consumed < 1 ? 1 : m_consumed > remaining ? remaining : m_consumed;
    remaining -= used;
    if (r < 0 || remaining <= kMaxNonPictureBytes) return r;
    position += used;
  }
}

int CMpeg4DEC::CodecSetMediaType(IVelmoraMediaType* type) {
  const bool refusedSize = m_core && m_core->SizeChanged();
  const int r = CVelmoraVideoDecoder::CodecSetMediaType(type);
  if (refusedSize && m_core) m_needsInit = true;
  return r;
}

int CMpeg4DEC::VideoDecoderInitCodec(int width, int height, unsigned int fourcc) {
  if (Mp4cCodecKindFor(fourcc) == kMp4cKindNone) return kMediaFailed;
  m_delayedOutput = ReordersFor(fourcc);
  VideoDecoderCloseCodec();
  m_core.reset(new (std::nothrow) VelmoraMpeg4DEC(width, height));
  if (!m_core) return kMediaFailed;
  m_needsInit = true;
  m_fourcc = fourcc;
  m_width = width;
  m_height = height;
  return kMediaOK;
}

int CMpeg4DEC::VideoDecoderCloseCodec() {
  m_core.reset();
  m_fourcc = 0;
  return kMediaOK;
}

int CMpeg4DEC::VideoDecoderGetNextFrameType(const void* data, unsigned int size) {
  if (!m_core || !data || size <= unsigned(kMaxNonPictureBytes) || size > unsigned(INT32_MAX)) return kMediaFailed;
  const int type = m_core->GetNextFrameType(m_fourcc, static_cast<const uint8_t*>(data), int(size));
  if (type < kMp4cPictureI || type > kMp4cPictureB) return kMediaFailed;
  if (m_needsInit) {
    // Before the first picture: the size the stream's headers announce is the one the
    // core will take; the output must be laid out for it.
    const int width = m_core->ParsedWidth(), height = m_core->ParsedHeight();
    if (width != m_width || height != m_height) {
      const int r = ChangeOutputSize(width, height);
      if (r < 0) return r;
      m_width = width;
      m_height = height;
    }
  }
  return kFrameI + type;
}

bool CMpeg4DEC::BuffersFitCore() const {
  const SVelmoraYUVVideo& o = OutputFormat();
  const int mbWidth = m_core->MbWidth(), mbHeight = m_core->MbHeight();
  return (o.width + 15) / 16 == mbWidth && (o.height + 15) / 16 == mbHeight && o.pitchY == 16 * mbWidth + 2 * kEdgeSize &&
         o.bufferSize >= 0 && size_t(o.bufferSize) >= m_core->FrameBufferSize() &&
         LumaOrigin() == kEdgeSize * (o.pitchY + 1);
}

int CMpeg4DEC::VideoDecoderDecodeFrame(const void* data, unsigned int size, void* output, void* reference1,
                                       void* reference2) {
  if (!m_core || !data || size > unsigned(INT32_MAX)) return kMediaFailed;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (m_needsInit) {
    m_core->ClearContext();
    if (m_core->Init(bytes, int(size), m_fourcc) < 0) return kMediaFailed;  // tried again at the next picture
    m_needsInit = false;
  }
  if (!BuffersFitCore()) return kMediaFailed;
  m_core->SetupBuffers(output, reference1, reference2);
  int used = int(size);
  if (m_core->GetFrame(bytes, &used, true) != kMp4cOk) return kMediaFailed;
  m_consumed = used;
  return kMediaOK;
}

int CMpeg4DEC::VideoDecoderFillType(SVelmoraYUVVideo* description, int width, int height) {
  const int r = CVelmoraVideoDecoder::VideoDecoderFillType(description, width, height);
  // The core writes Cb right after the luma plane and Cr after it.
  if (r >= 0) std::swap(description->offsetU, description->offsetV);
  return r;
}
