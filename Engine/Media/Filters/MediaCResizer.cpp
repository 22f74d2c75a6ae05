#include "Engine/Media/Filters/MediaCResizer.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/Common/VelmoraNumeric.h"

using namespace velmora;

namespace {

int64_t RoundUp8(int64_t n) { return (n + 7) - ((n + 7) % 8); }

int DeviceDefaultSpeed() {
  VVelmoraMobileTVDeviceClass device(VelmoraCreate);
  if (!device) return -1;
  return device->GetDefaultSpeed(device->GetDeviceClass(nullptr));
}

}  // namespace

SSize CResizerOutputSize(int width, int height, int aspectX, int aspectY, int speed, bool* aspectCleared) {
  int64_t W = width, H = height;
  int64_t aX = aspectX, aY = aspectY;
  if (!aX || !aY) aX = W, aY = H;
  bool cleared = false;
  if (H < 480) {
    const int64_t old = H;
    H = 480;
    W = RoundUp8(speed > 0 ? 480 * aX / aY : W * 480 / old);
    cleared |= speed > 0;
  }
  if (W < 480) {
    const int64_t old = W;
    W = 480;
    H = RoundUp8(speed > 0 ? 480 * aY / aX : H * 480 / old);
    cleared |= speed > 0;
  }
  if (aspectCleared) *aspectCleared = cleared;
  return SSize{BaseClamp32(W), BaseClamp32(H)};
}

SRect CResizerPictureRect(const SVelmoraYUVVideo& in, const SVelmoraYUVVideo& o) {
  const int64_t iX = in.aspectX && in.aspectY ? in.aspectX : in.width;
  const int64_t iY = in.aspectX && in.aspectY ? in.aspectY : std::abs(in.height);
  const int64_t oX = o.aspectX && o.aspectY ? o.aspectX : o.width;
  const int64_t oY = o.aspectX && o.aspectY ? o.aspectY : std::abs(o.height);
  const int64_t Wo = o.width, Ho = std::abs(o.height);
  if (iX <= 0 || iY <= 0 || oX <= 0 || oY <= 0) return SRect{0, 0, BaseClamp32(Wo), BaseClamp32(Ho)};
  const int64_t h1 = oX * (Ho * iY) / (oY * iX);
  const int64_t w2 = oY * (iX * Wo) / (oX * iY);
  int64_t pw = h1 > Ho ? w2 : Wo, ph = h1 > Ho ? Ho : h1;
  // Even sizes and corners: a chroma sample of the 4:2:0 frame then covers picture or
  // band, never both, so the picture's colours stay on its own pixels.
  pw -= pw % 2;
  ph -= ph % 2;
  const int64_t left = (Wo - pw) / 2 / 2 * 2, top = (Ho - ph) / 2 / 2 * 2;
  return SRect{BaseClamp32(left), BaseClamp32(top), BaseClamp32(left + pw), BaseClamp32(top + ph)} *
         SRect{0, 0, BaseClamp32(Wo), BaseClamp32(Ho)};
}

SVelmoraYUVVideo CResizerFrameShowing(const SVelmoraYUVVideo& frame, const SVelmoraYUVVideo& in, SRect* picture) {
  SVelmoraYUVVideo out = frame;
  const int W = frame.width, H = std::abs(frame.height);
  const SRect part = CResizerPictureRect(in, frame);
  if (picture) *picture = part;
  if (part.left > 0 || part.top > 0 || part.right < W || part.bottom < H) {
    out.visible = part;
    // The picture's sizes are rounded to even (640 x 360 becomes 852 x 480, not 853.3):
    // the frame's aspect is set so that the picture shows with the input's display
    // aspect, which a renderer fitting the visible part then keeps exactly.
    const bool pair = in.aspectX > 0 && in.aspectY > 0;
    BaseScalePair(pair ? in.aspectX : in.width, pair ? in.aspectY : std::abs(in.height),
                  int64_t(W) * part.Height(), int64_t(H) * part.Width(), &out.aspectX, &out.aspectY);
  }
  return out;
}

SRect CMediaCResizer::GetPictureRect() {
  CAutoLock lock(m_mutex);
  return m_resize ? m_picture : SRect{};
}

int CMediaCResizer::FilterSetMediaType() {
  if (!m_input || !m_types || !m_ops) return kMediaFailed;
  VVelmoraVideoType kept = m_outputType;
  const SVelmoraYUVVideo& in = *m_input;
  const int h = std::abs(in.height);
  if (in.width <= 0 || h <= 0) {
    // Nothing to scale: the picture passes as it is.
    m_resizer = nullptr;
    m_resize = false;
    m_outputType = m_inputType;
    m_output = m_input;
    return FilterSetMediaTypeCB();
  }
  if (!m_resizer) {
    SVelmoraYUVVideo work = in;
    bool cleared = false;
    const SSize size = CResizerOutputSize(in.width, h, in.aspectX, in.aspectY, DeviceDefaultSpeed(), &cleared);
    if (size.width != in.width || size.height != h) {
      if (cleared) work.aspectX = work.aspectY = 0;
      work.width = size.width;
      work.height = in.height < 0 ? -size.height : size.height;
      work.visible = SRect{};
      m_ops->FillYUVOffsets(&work, SSize{size.width, size.height}, false);
    }
    m_frame = work;
    m_resizer = VVelmoraSimpleVideoResizerYUV(VelmoraCreate);
    if (m_resizer) m_resizer->SetQuality(true);
  }
  // Every type, the first and each later one (whose frame keeps the first one's size),
  // names the part of the frame its picture takes as the visible part, so that the
  // renderer shows the picture and not the black bands around it, and fits that part
  // alone to the picture's display aspect (a picture whose aspect came only with a later
  // type, as an H.264 stream tells it, would otherwise be fitted again inside the frame
  // fitted for the first). An input that is the frame itself passes as it is.
  SRect picture{0, 0, in.width, h};
  const SVelmoraYUVVideo shown = in == m_frame ? in : CResizerFrameShowing(m_frame, in, &picture);
  if (!m_outputType || !m_output || !(*m_output == shown)) {
    m_outputType = m_types->VideoType(&shown);
    m_output = m_outputType ? m_outputType->GetVideoType() : nullptr;
  }
  m_resize = false;
  if (m_outputType && m_ops->CompareMediaTypes(m_inputType, m_outputType) != 0) {
    m_resize = m_resizer && m_resizer->SetMediaType(m_inputType) >= 0 && m_resizer->SetDestMediaType(m_outputType) >= 0;
    if (!m_resize) {
      // Without a resizer for these types the frames cannot be scaled: they pass as they are.
      m_outputType = m_inputType;
      m_output = m_input;
    }
  }
  if (m_resize) {
    m_picture = picture;
    if (auto cropper = VVelmoraSimpleVideoCropper::Query(m_resizer.Object())) cropper->SetDestRect(&m_picture);
  }
  if (m_ops->CompareMediaTypes(kept, m_outputType) != 0) return FilterSetMediaTypeCB();
  return 0;
}

int CMediaCResizer::FilterSendSample(void* data, int size, int64_t time, uint32_t flags) {
  if (size <= 0) return FilterSendSampleCB(data, size, time, flags);
  if (!data || !m_input || !m_output) return kMediaFailed;
  const SVelmoraYUVVideo in = *m_input, out = *m_output;
  const int h = std::abs(in.height);
  const int64_t need = std::max<int64_t>({int64_t(in.pitchY) * h, int64_t(in.offsetU) + int64_t(in.pitchUV) * (h / 2),
                                          int64_t(in.offsetV) + int64_t(in.pitchUV) * (h / 2)});
  if (need > size) return kMediaFailed;
  VVelmoraDestMediaBuffer buffer;
  const int r = FilterGetBufferCB(&buffer, out.bufferSize, &time, &flags);
  if (r < 0 || !buffer || !buffer->GetPtr()) return r < 0 ? r : kMediaFailed;
  auto* d = static_cast<uint8_t*>(buffer->GetPtr());
  const auto* s = static_cast<const uint8_t*>(data);
  if (m_resize) {
    const int c = m_resizer->ConvertFrame(s, d);
    if (c < 0) return c;
  } else {
    // A frame written into a held downstream buffer: the planes copied row by row.
    const int oh = std::abs(out.height);
    auto copy = [&](int inOffset, int outOffset, int width, int rows, int pitchIn, int pitchOut) {
      for (int y = 0; y < rows; ++y)
        std::memcpy(d + outOffset + ptrdiff_t(y) * pitchOut, s + inOffset + ptrdiff_t(y) * pitchIn, size_t(width));
    };
    const int w = std::min(in.width, out.width), rows = std::min(h, oh);
    copy(0, 0, w, rows, in.pitchY, out.pitchY);
    copy(in.offsetU, out.offsetU, w / 2, rows / 2, in.pitchUV, out.pitchUV);
    copy(in.offsetV, out.offsetV, w / 2, rows / 2, in.pitchUV, out.pitchUV);
  }
  const int result = FilterSendSampleCB(d, out.bufferSize, time, flags);
  buffer = nullptr;
  return result;
}

int CMediaCResizer::FilterEndOfStream() {
  m_resizer = nullptr;
  m_resize = false;
  return CVideoTransAllocFilter::FilterEndOfStream();
}
