#include "Engine/Plugins/Mpeg4DEC/Mpeg4DEC.h"

#include <cstring>
#include <new>
#include <utility>

#include "Engine/Common/ByteReader.h"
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

// Whether the bytes before the first VOP hold user data of the DivX encoder that ends in
// "p" (a packed bitstream).
static bool PackedUserData(const uint8_t* p, size_t n) {
  for (size_t i = 0; i + 4 <= n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    if (p[i + 3] == 0xB6) return false;
    if (p[i + 3] != 0xB2) continue;
    size_t end = i + 4;
    while (end < n && p[end] != 0) ++end;  // user data ends at the next start code
    if (end - (i + 4) > 4 && std::memcmp(p + i + 4, "DivX", 4) == 0 && p[end - 1] == 'p') return true;
  }
  return false;
}

int CMpeg4DEC::CodecSendSample(void* data, int size, int64_t time, uint32_t flags) {
  // A seek drops the VOPs still waiting; so does a flush, which leaves them no slot (the
  // stream lacks the placeholder after them): the unpacked stream has no such picture.
  if (flags & (kSampleDiscontinuity | kSampleFlush)) m_waiting.clear();
  if (!data || size <= 0) return CodecSendSimpleSample(data, size, time, flags);
  if (m_headersDue) {
    m_headersDue = false;
    const size_t n = m_typeHeaders.size();
    if (size_t(size) < n || std::memcmp(data, m_typeHeaders.data(), n) != 0) {
      m_joined.assign(m_typeHeaders.begin(), m_typeHeaders.end());
      m_joined.insert(m_joined.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
      if (m_joined.size() <= size_t(INT32_MAX)) {
        data = m_joined.data();
        size = int(m_joined.size());
      }
    }
  }
  auto* bytes = static_cast<uint8_t*>(data);
  if (!m_packed && Mp4cCodecKindFor(m_fourcc) == kMp4cKindMpeg4) m_packed = PackedUserData(bytes, size_t(size));
  if (m_packed) return SendPacked(bytes, size, time, flags);
  return SendVops(bytes, size, time, flags, false);
}

int CMpeg4DEC::SendPacked(uint8_t* data, int size, int64_t time, uint32_t flags) {
  const bool placeholder = size <= kMaxNonPictureBytes;
  if (m_waiting.empty()) {
    if (placeholder) return CodecSendSimpleSample(data, size, time, flags);  // no picture, as ever
    return SendVops(data, size, time, flags, true);
  }
  // The slot goes to the first waiting VOPs; a sample with pictures waits behind them (a
  // placeholder was missing), unless too much waits already.
  if (!placeholder) m_waiting.emplace_back(data, data + size);
  int r = kMediaOK;
  do {
    std::vector<uint8_t> vops = std::move(m_waiting.front());
    m_waiting.pop_front();
    r = SendVops(vops.data(), int(vops.size()), time, flags, true);
  } while (r >= 0 && m_waiting.size() > kMaxWaitingVops);
  return r;
}

int CMpeg4DEC::SendVops(uint8_t* position, int remaining, int64_t time, uint32_t flags, bool waitRest) {
  for (;;) {
    m_consumed = remaining;
    const int r = CodecSendSimpleSample(position, remaining, time, flags);
    // Whatever the core reported, at least one byte and never past the end.
    const int used = m_consumed < 1 ? 1 : m_consumed > remaining ? remaining : m_consumed;
    remaining -= used;
    if (r < 0 || remaining <= kMaxNonPictureBytes) return r;
    position += used;
    if (waitRest) {
      m_waiting.emplace_front(position, position + remaining);
      return r;
    }
  }
}

int CMpeg4DEC::CodecNewSegment() {
  m_waiting.clear();
  return CVelmoraVideoDecoder::CodecNewSegment();
}

// The MPEG-4 stream headers a media type carries beside the samples: the sequence header
// of an MPEG-2 video block, or the bytes after a video-information block's bitmap header;
// only when they start with a start code. Empty otherwise.
static std::vector<uint8_t> TypeStreamHeaders(IVelmoraMediaType* type) {
  VVelmoraDShowType record = VVelmoraDShowType::Query(VelmoraToObject(type));
  const SAMMediaType* m = record ? record->GetDShowType() : nullptr;
  if (!m || !m->pbFormat) return {};
  CByteReader r(m->pbFormat, m->cbFormat);
  size_t at = 0, length = 0;
  if (m->formattype == SGUID_FORMAT_MPEG2Video) {
    r.Seek(offsetof(SMpeg2VideoInfo, cbSequenceHeader));
    length = r.LE32();
    at = kMpeg2SequenceHeaderOffset;
  } else if (m->formattype == SGUID_FORMAT_VideoInfo) {
    r.Seek(offsetof(SVideoInfoHeader, bmiHeader));
    const uint32_t headerSize = r.LE32();
    if (headerSize <= sizeof(SBitmapInfoHeader)) return {};
    at = offsetof(SVideoInfoHeader, bmiHeader) + sizeof(SBitmapInfoHeader);
    length = headerSize - sizeof(SBitmapInfoHeader);
  } else {
    return {};
  }
  if (r.Failed() || length < 4 || length > CMpeg4DEC::kMaxTypeHeaders || !r.Seek(at)) return {};
  const uint8_t* p = r.Take(length);
  if (!p || p[0] != 0 || p[1] != 0 || p[2] != 1) return {};
  return std::vector<uint8_t>(p, p + length);
}

int CMpeg4DEC::CodecSetMediaType(IVelmoraMediaType* type) {
  const bool refusedSize = m_core && m_core->SizeChanged();
  const int r = CVelmoraVideoDecoder::CodecSetMediaType(type);
  if (refusedSize && m_core) m_needsInit = true;
  m_typeHeaders = r >= 0 && type ? TypeStreamHeaders(type) : std::vector<uint8_t>();
  m_headersDue = !m_typeHeaders.empty();
  m_waiting.clear();
  m_packed = false;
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
    // A VOL that says B-VOPs may come switches reordering on before the first picture
    // ("MP4V" starts without it and would lose the first B-picture).
    if (m_core->ParsedBVops()) m_delayedOutput = true;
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
