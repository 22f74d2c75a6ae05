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

// Whether the visible part of out's frame shows the display aspect of in.
bool ShowsAspectOf(const SVelmoraYUVVideo& out, const SVelmoraYUVVideo& in) {
  const SRect v = out.visible;
  const int64_t W = out.width, H = std::abs(out.height);
  if (v.Width() <= 0 || v.Height() <= 0 || v.right > W || v.bottom > H) return false;
  const bool outPair = out.aspectX > 0 && out.aspectY > 0, inPair = in.aspectX > 0 && in.aspectY > 0;
  int sx = 0, sy = 0, ix = 0, iy = 0;
  return BaseScalePair(outPair ? out.aspectX : W, outPair ? out.aspectY : H, int64_t(v.Width()) * H,
                       int64_t(v.Height()) * W, &sx, &sy) &&
         BaseScalePair(inPair ? in.aspectX : in.width, inPair ? in.aspectY : std::abs(in.height), 1, 1, &ix, &iy) &&
         sx == ix && sy == iy;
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
      // The part of the frame the picture takes, so that the renderer shows the picture
      // and not the black bands around it.
      const SRect picture = CResizerPictureRect(in, work);
      if (picture.left > 0 || picture.top > 0 || picture.right < size.width || picture.bottom < size.height) {
        work.visible = picture;
        // The picture's sizes are rounded to even (640 x 360 becomes 852 x 480, not
        // 853.3): the frame's aspect is set so that the picture shows with the input's
        // display aspect, which a renderer fitting the visible part then keeps exactly.
        const bool pair = in.aspectX > 0 && in.aspectY > 0;
        BaseScalePair(pair ? in.aspectX : in.width, pair ? in.aspectY : h, int64_t(size.width) * picture.Height(),
                      int64_t(size.height) * picture.Width(), &work.aspectX, &work.aspectY);
      }
    }
    m_outputType = m_types->VideoType(&work);
    m_output = m_outputType ? m_outputType->GetVideoType() : nullptr;
    m_resizer = VVelmoraSimpleVideoResizerYUV(VelmoraCreate);
    if (m_resizer) m_resizer->SetQuality(true);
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
    // The frame's visible part, when it shows this input's display aspect (it was made
    // for it); recomputed from the aspect pairs it could come out a rounding off.
    m_picture = ShowsAspectOf(*m_output, in) ? m_output->visible : CResizerPictureRect(in, *m_output);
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
