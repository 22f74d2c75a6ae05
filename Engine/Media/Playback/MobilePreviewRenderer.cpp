/*
 * Turns decoded samples into opaque 32-bit bitmaps and passes them from the decoding thread to the
 * main thread. SetMediaType must succeed before samples have any effect: it sets up the converter,
 * both bitmaps and the least sample size. SendSample then draws into the front bitmap, marks it
 * new and queues the item, and Flip hands that bitmap out and swaps. All of this state is dropped
 * together by EndOfStream.
 */
#include "Engine/Media/Playback/MobilePreviewRenderer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Engine/Media/Playback/MobilePreviewItem.h"

using namespace velmora;

CMobilePreviewRenderer::CMobilePreviewRenderer(CMobilePreviewInvalids* queue, CMobilePreviewItem* item,
                                               IVelmoraMobilePreviewItemInfo* info)
    : m_queue(queue), m_item(item), m_canvas(VelmoraCreate), m_info(info) {}

CMobilePreviewRenderer::~CMobilePreviewRenderer() = default;

// For planar video the size is the furthest end of the three planes, so their order does not
// matter. With sizeY 414720, sizeUV 103680 and offsets 414720 and 518400 it is 622080. Negative
// fields or a total beyond 32 bits give 0, and SendSample then refuses every sample that reaches
// its size check.
int CMobilePreviewRenderer::PictureBytes(IVelmoraMediaType* type) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraVideoType video = types ? types->QueryVideoType(type) : nullptr;
  const SVelmoraYUVVideo* d = video ? video->GetVideoType() : nullptr;
  if (d) {
    if (d->sizeY < 0 || d->sizeUV < 0 || d->offsetU < 0 || d->offsetV < 0) return 0;
    const int64_t need = std::max({int64_t(d->sizeY), int64_t(d->offsetU) + d->sizeUV, int64_t(d->offsetV) + d->sizeUV});
    return need > INT32_MAX ? 0 : int(need);
  }
  VVelmoraMediaOps ops(VelmoraCreate);
  return ops ? std::max(0, ops->GetBufferSize(type)) : 0;
}

SSize CMobilePreviewRenderer::ShownSize(IVelmoraMediaType* type) {
  VVelmoraMediaOps ops(VelmoraCreate);
  SSize size, aspect;
  if (!ops || ops->ExtractVideoSizes(type, &size, &aspect, nullptr) < 0) return SSize{};
  const int64_t w = size.width, h = std::abs(size.height);
  if (w <= 0 || h <= 0 || aspect.width <= 0 || aspect.height <= 0) return SSize{int(w), int(h)};
  // The picture's aspect, reached by widening or heightening it (never by dropping
  // samples), in whole even pixels; within a hundredth of its own it is kept as it is.
  const int64_t ax = aspect.width, ay = aspect.height;
  // Cross-multiplied to stay in integers. For 720 x 576 at 4:3, 4 * 576 = 2304 stands against 3 *
  // 720 = 2160; the difference of 144 is more than a hundredth of 2160, so the picture is widened.
  if (std::abs(ax * h - ay * w) * 100 <= ay * w) return SSize{int(w), int(h)};
  // Rounds n / d to the nearest even number: 2304 / 3 gives (2304 + 3) / 6 = 384, doubled to 768.
  // The clamp keeps extreme aspects from asking for an empty or enormous bitmap.
  const auto even = [](int64_t n, int64_t d) { return std::clamp<int64_t>((n + d) / (2 * d) * 2, 2, 16384); };
  return ax * h > ay * w ? SSize{int(even(h * ax, ay)), int(h)} : SSize{int(w), int(even(w * ay, ax))};
}

int CMobilePreviewRenderer::MakeConversion(IVelmoraMediaType* type) {
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  if (!types || !types->QueryVideoType(type)) return kMediaFailed;
  // Stored at once, while the bitmaps below are stored only when everything has succeeded; after a
  // failure SetMediaType drops it through EndOfStream.
  m_converter = VVelmoraSimpleVideoConverterManager(VelmoraCreate);
  if (!m_converter) return kMediaFailed;
  int r = m_converter->SetMediaType(type);
  if (r < 0) return r;
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!ops || !records) return kMediaFailed;
  const SSize shown = ShownSize(type);
  const int width = shown.width, height = shown.height;
  if (width <= 0 || height <= 0) return kMediaFailed;
  SBitmapInfoHeader header{};
  // The negative height asks for rows from the top down.
  r = ops->ConvertResolutionToRGBVideo(&header, 0, 32, SSize{width, -height}, 0);
  if (r < 0) return r;
  VVelmoraDShowType output = records->CreateDShowVideoType(0, &header, 0, 0);
  if (!output) return kMediaFailed;
  r = m_converter->SetDestMediaType(output);
  if (r < 0) return r;
  VVelmoraDIB front(VelmoraCreate), back(VelmoraCreate);
  if (!front || !back) return kMediaFailed;
  if (front->Init(width, height, 0, nullptr, 0) < 0 || back->Init(width, height, 0, nullptr, 0) < 0 ||
      !front->GetSurface() || !back->GetSurface())
    return kMediaFailed;
  m_output = output;
  m_front = front;
  m_back = back;
  m_width = width;
  m_height = height;
  m_pictureBytes = PictureBytes(type);
  m_newPicture = false;
  return r;
}

int CMobilePreviewRenderer::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  if (!type) return kMediaFailed;
  int r;
  // On this path the bitmaps and m_newPicture are kept, so a picture drawn but not yet taken
  // survives the change of type.
  if (m_converter && ShownSize(type) == SSize{m_width, m_height}) {
    // The converter manager chooses its converter anew for a new input: it is told the
    // bitmaps' type again, or it would keep the first one that takes the input, whatever
    // that one writes.
    r = m_converter->SetMediaType(type);
    if (r >= 0) r = m_converter->SetDestMediaType(m_output);
    if (r >= 0) m_pictureBytes = PictureBytes(type);
  } else {
    // A picture of another shown size needs bitmaps of that size.
    EndOfStream();
    r = MakeConversion(type);
  }
  // Leaves no half-configured converter for SendSample to use. The mutex is recursive, so
  // EndOfStream can take it again here.
  if (r < 0) EndOfStream();
  return r;
}

void CMobilePreviewRenderer::MakeOpaque() {
  if (m_canvas) {
    m_canvas->InitDIB(m_front);
    m_canvas->AlphaSolid(m_canvas->GetCropRect(), 255);
    return;
  }
  SRGBColor* p = m_front->GetSurface();
  // The surface is treated as one run of pixels without gaps between rows, 442368 of them at 768 x
  // 576.
  const size_t n = size_t(m_width) * size_t(m_height);
  for (size_t i = 0; i < n; ++i) p[i].a = 255;
}

int CMobilePreviewRenderer::SendSample(void* data, int size, int64_t, uint32_t flags) {
  VMobilePreviewInvalids queue;
  VMobilePreviewItem item;
  {
    CAutoLock lock(m_mutex);
    if (m_info && m_info->IsAnimation(-1, -1)) return kMediaOK;
    if (!m_converter || !m_front || size <= 0 || (flags & kSampleDecodeOnly)) return kMediaOK;
    // The converter reads a whole picture of the input type from data.
    if (!data || m_pictureBytes <= 0 || size < m_pictureBytes) return kMediaFailed;
    // After a second Flip the bitmap handed out by the first is the front one again, and its
    // receiver may still hold it. The renderer's mutex does not bind that receiver, so the
    // bitmap's own lock is taken as well where it has one.
    VVelmoraDIBLock bitmapLock = VVelmoraDIBLock::Query(m_front.Object());
    if (bitmapLock) bitmapLock->LockDIB();
    m_converter->ConvertFrame(data, m_front->GetSurface());
    MakeOpaque();
    m_newPicture = true;
    if (bitmapLock) bitmapLock->UnlockDIB();
    queue = m_queue;
    item = m_item;
  }
  if (queue) queue->AddInvalid(item);
  return kMediaOK;
}

int CMobilePreviewRenderer::NewSegment() {
  CAutoLock lock(m_mutex);
  return kMediaOK;
}

int CMobilePreviewRenderer::EndOfStream() {
  CAutoLock lock(m_mutex);
  m_converter = nullptr;
  m_output = nullptr;
  m_front = nullptr;
  m_back = nullptr;
  m_width = m_height = m_pictureBytes = 0;
  m_newPicture = false;
  return kMediaOK;
}

// Frames that arrive between two calls overwrite the same front bitmap, so the caller gets the
// newest and the earlier ones are lost.
VVelmoraDIB CMobilePreviewRenderer::Flip() {
  CAutoLock lock(m_mutex);
  if (!m_newPicture) return nullptr;
  VVelmoraDIB picture = m_front;
  std::swap(m_front, m_back);
  m_newPicture = false;
  return picture;
}

void CMobilePreviewRenderer::Clear() {
  // Both locals are declared before the lock and so released after it. The item reference may be
  // the last one, and its destructor, which runs Stop, should not run under this mutex.
  VMobilePreviewItem item;
  VMobilePreviewInvalids queue;
  CAutoLock lock(m_mutex);
  item = std::move(m_item);
  queue = std::move(m_queue);
}
