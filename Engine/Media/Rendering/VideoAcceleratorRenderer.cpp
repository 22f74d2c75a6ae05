/*
 * Shows decoded pictures by uploading them into one image item of the platform accelerator.
 * Negotiation runs Init, CorrectMediaType, SetMediaType: the first stores the window record, the
 * second fixes the size in m_corrected, and the third accepts that size alone and keeps it in
 * m_input. SendSample then queues pictures, and Draw, called directly or through the host's
 * CallRenderer, trims the queue and uploads one picture measured by m_input. Draw opens the mutex
 * during the upload, so code after it has to read shared state again.
 */
#include "Engine/Media/Rendering/VideoAcceleratorRenderer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Engine/Common/StrBuf.h"

using namespace velmora;

namespace {
constexpr int64_t kStatisticsWindow = 10000000;  // one second
constexpr int kOpaque = INT32_MAX;                // opaque, alpha bytes ignored
}  // namespace

CVideoAcceleratorRenderer::CVideoAcceleratorRenderer()
    : m_accelerator(VelmoraCreate),
      m_frames(VelmoraCreate),
      m_geometry(VelmoraCreate),
      m_ops(VelmoraCreate),
      m_types(VelmoraCreate) {
  if (m_accelerator && !(m_accelerator->GetCaps() & kAcceleratorImageItems)) m_accelerator = nullptr;
  m_pixelFormat = m_accelerator ? m_accelerator->GetPrefPixelFormat() : 0;
  // Both limits are the largest values of their types, so it is the trimming in Draw that keeps
  // the queue short.
  if (m_frames) m_frames->SetLimits(INT32_MAX, INT64_MAX);
  m_inStatistics.SetTimeInterval(kStatisticsWindow);
  m_outStatistics.SetTimeInterval(kStatisticsWindow);
}

CVideoAcceleratorRenderer::~CVideoAcceleratorRenderer() {
  // Done while m_accelerator is still held: releasing m_item alone would not call DeleteItem on
  // the viewport.
  RemoveItem();
  m_record.object = nullptr;
}

// Only stores the host. Registration with it happens in SetMediaType, so the host has to be set
// before the type is negotiated.
void CVideoAcceleratorRenderer::SetHost(IVelmoraVideoAcceleratorRendererHost* host) {
  CAutoLock lock(m_mutex);
  m_host = host;
}

// ---- Types ----

bool CVideoAcceleratorRenderer::ReadHeader(IVelmoraMediaType* type, SVelmoraBIH* header) {
  if (!type || !m_ops || !m_types) return false;
  VVelmoraDShowType record = m_types->CreateDShowTypeFromMedia(type);
  if (!record || m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), header) < 0) return false;
  const int bits = IsBGR3() ? 24 : 32;
  return header->compression == m_pixelFormat && header->bitCount == bits &&
         header->pitch == m_ops->CalculatePitch(header->width, header->bitCount, header->compression);
}

// The offer must already pass ReadHeader, so only pitch, height sign, image size and rotation can
// change. For 640 x 480 at 32 bits the proposal has pitch 2560, height 480 and image size 1228800;
// for BGR3 it has pitch 1920, height -480 and image size 921600.
VVelmoraMediaType CVideoAcceleratorRenderer::CorrectMediaType(IVelmoraMediaType* offered) {
  CAutoLock lock(m_mutex);
  if (!m_record.window) return nullptr;
  SVelmoraBIH h;
  if (!ReadHeader(offered, &h)) return nullptr;
  const int64_t pitch = int64_t(h.width) * BytesPerPixel();
  // Widened before abs, because the most negative int has no positive counterpart in 32 bits. The
  // limits below keep pitch and image size within an int.
  const int64_t height = std::abs(int64_t(h.height));
  if (h.width <= 0 || pitch > INT32_MAX || pitch * height > INT32_MAX) return nullptr;
  h.pitch = int(pitch);
  h.height = int(height);
  h.imageSize = int(pitch * height);
  if (IsBGR3()) h.height = -h.height;
  h.rotation = 0;
  h.compression = m_pixelFormat;
  // Kept as the yardstick for SetMediaType; until it is filled in, its zero size matches no real
  // picture.
  m_corrected = h;
  VVelmoraDShowType corrected = m_types->CreateDShowVideoTypeEx(0, nullptr, &m_corrected);
  return corrected ? VVelmoraMediaType(corrected.get()) : nullptr;
}

int CVideoAcceleratorRenderer::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  // Leaves before the queue is cleared, so offering the accepted type again loses no waiting
  // picture.
  if (type && m_accepted && m_ops && m_ops->CompareMediaTypes(type, m_accepted) == 0) return kMediaOK;
  // Tested ahead of the null type, so null is answered with kMediaOK only when there is an
  // accelerator.
  if (!m_accelerator) return kMediaFailed;
  if (!type) return kMediaOK;
  if (!m_record.window) return kMediaNotConnected;
  SVelmoraBIH h;
  // Heights are compared with their sign, so the right size with the opposite row order is refused
  // too. A refusal forgets m_accepted, which sends even the former type through the full checks
  // next time.
  if (!ReadHeader(type, &h) || h.rotation != 0 || h.width != m_corrected.width || h.height != m_corrected.height) {
    m_accepted = nullptr;
    return kMediaWrongType;
  }
  m_input = h;
  m_accepted = m_types->CreateDShowTypeFromMedia(type).get();
  // Takes the host's mutex while this one is held. The host must therefore not call renderers
  // under its own mutex, or the two could deadlock.
  if (m_host) m_host->AddRenderer(this);
  // Pictures queued under the previous type would otherwise be measured with the new m_input.
  if (m_frames) m_frames->Clear();
  m_geometryDirty = true;
  return kMediaOK;
}

// ---- Window ----

int CVideoAcceleratorRenderer::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  if (!m_accelerator || !init) return kMediaFailed;
  m_record = *init;
  // The item is not moved here; Draw applies the new rectangle together with the next picture it
  // uploads.
  m_geometryDirty = true;
  return kMediaOK;
}

int CVideoAcceleratorRenderer::DisplayChanged() { return kMediaOK; }

int CVideoAcceleratorRenderer::GetGeometry(SInterSimplePipeGeometry* geometry) {
  CAutoLock lock(m_mutex);
  // Reports what Draw stored last, so a new window record shows up here only once a picture has
  // been drawn with it.
  return m_geometry ? m_geometry->GetGeometry(geometry) : kMediaFailed;
}

// ---- Samples ----

int CVideoAcceleratorRenderer::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  VVelmoraVideoAcceleratorRendererHost host;
  {
    CAutoLock lock(m_mutex);
    // Decode-only samples are neither queued nor counted as received.
    if (flags & kSampleDecodeOnly) return kMediaOK;
    if (m_frames) m_frames->SendSample(data, size, time, flags);
    m_inStatistics.PutBlock(size, false);
    host = m_host;
    if (!host) Draw();
  }
  // Asked after the lock is let go, since the host may send an event to its dispatcher within this
  // call.
  if (host) host->RequestCallRenderer();
  return kMediaOK;
}

int CVideoAcceleratorRenderer::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  return m_frames ? m_frames->GetBuffer(buffer, size, time, flags) : kMediaFailed;
}

int CVideoAcceleratorRenderer::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  return m_frames ? m_frames->GetBufferInfo(freeSamples, freeBytes) : kMediaFailed;
}

int CVideoAcceleratorRenderer::NewSegment() {
  CAutoLock lock(m_mutex);
  // Drops waiting pictures only; the item stays and goes on showing the last upload.
  if (m_frames) m_frames->Clear();
  return kMediaOK;
}

int CVideoAcceleratorRenderer::EndOfStream() {
  VVelmoraVideoAcceleratorRendererHost host;
  {
    CAutoLock lock(m_mutex);
    if (m_frames) m_frames->Clear();
    m_ended = true;
    host = m_host;
    // With a host, the item is taken off in CallRenderer instead, on the thread where the host
    // calls its renderers.
    if (!host) RemoveItem();
  }
  if (host) host->RequestCallRenderer();
  return kMediaOK;
}

int CVideoAcceleratorRenderer::CallRenderer() {
  CAutoLock lock(m_mutex);
  if (m_ended)
    RemoveItem();
  else
    Draw();
  return m_ended ? 1 : 0;
}

// ---- Drawing ----

int CVideoAcceleratorRenderer::CreateItem(int width, int height, const SRect& target) {
  // Before any type is accepted m_input is 0 x 0. This answers success without an item, and Draw
  // then skips the upload.
  if (width == 0 && height == 0) return kMediaOK;
  RemoveItem();
  VVelmoraMobileAcceleratorViewPort viewport = m_accelerator ? m_accelerator->GetMainViewPort() : nullptr;
  if (!viewport) return kMediaFailed;
  // The placement has the picture's size and the display size is the target's. A 640 x 480 picture
  // for the target (100, 50)-(420, 290) gets the placement (100, 50)-(740, 530) and the display
  // size 320 x 240.
  const SRect placement{target.left, target.top, target.left + width, target.top + height};
  const SSize display{target.Width(), target.Height()};
  m_item = viewport->CreateItem(placement, &display);
  if (!m_item) return kMediaFailed;
  m_item->SetZOrder(0);
  m_item->SetAlpha(kOpaque);
  m_item->SetPixelFormat(m_pixelFormat);
  return kMediaOK;
}

void CVideoAcceleratorRenderer::RemoveItem() {
  if (m_item && m_accelerator) {
    VVelmoraMobileAcceleratorViewPort viewport = m_accelerator->GetMainViewPort();
    if (viewport) viewport->DeleteItem(m_item);
  }
  m_item = nullptr;
}

// The caller must hold the mutex exactly once: the upload leaves one level, and a nested lock
// would keep other threads out for its whole length. Both callers ignore the result.
int CVideoAcceleratorRenderer::Draw() {
  int result = kMediaFailed;
  const int width = m_input.width, height = std::abs(m_input.height);
  if (!m_item) result = CreateItem(width, height, m_record.picture);

  // The second-newest picture; at most the newest stays queued. The picture is held until
  // the item has taken it (the queue may recycle it once popped).
  VVelmoraDestMediaBuffer frame;
  int n = 0;
  if (m_frames) m_frames->GetBufferContentInfo(nullptr, &n, nullptr);
  if (n > 0) {
    // With 3 queued, index 1 is taken and two pops leave one; with 2, index 0 is taken and one pop
    // leaves one; with 1, index 0 is taken and the queue ends up empty.
    m_frames->GetFrame(std::max(n - 2, 0), &frame, nullptr, nullptr, nullptr);
    do {
      m_frames->PopFrame();
    } while (--n > 1);
  }

  const int bpp = BytesPerPixel();
  const int64_t bytes = int64_t(bpp) * width * height;
  // The picture has left the queue by now, so one that is too short is dropped, not retried. The
  // test for bytes above 0 stops a drawing without an accepted type.
  if (m_item && frame && frame->GetLength() >= bytes && bytes > 0) {
    // Handled only when a picture is ready, so the flag stays set through calls that have nothing
    // to draw.
    if (m_geometryDirty) {
      const SRect& target = m_record.picture;
      SInterSimplePipeGeometry g;
      g.source = target;
      g.destination = target;
      if (m_geometry) {
        m_geometry->SetGeometry(&g);
        m_geometry->SetMediaType(m_accepted);
      }
      m_item->SetPosition(SPoint{target.left, target.top}, false);
      m_item->SetDestSize(SSize{target.Width(), target.Height()});
      m_geometryDirty = false;
    }
    if (!m_bitmap) m_bitmap = VVelmoraDIB(VelmoraCreate);
    if (m_bitmap &&
        m_bitmap->Init(width, height, IsBGR3() ? 1 : -1, static_cast<SRGBColor*>(frame->GetRealPtr()), bpp * width) >=
            0) {
      // The cast cannot overflow: SetMediaType accepted only the size for which CorrectMediaType
      // had limited pitch times height to INT32_MAX.
      m_outStatistics.PutBlock(int(bytes), false);
      // Local references keep these objects alive while the mutex is open, when EndOfStream on
      // another thread may remove the item and clear m_item.
      VVelmoraMobileAcceleratorItem item = m_item;
      VVelmoraDIB bitmap = m_bitmap;
      VVelmoraMobileAccelerator accelerator = m_accelerator;
      m_mutex.Leave();
      item->UpdateImage(bitmap, SRect{0, 0, width, height});
      accelerator->Flush();
      m_mutex.Enter();
      result = kMediaOK;
    }
  }

  // Counted afresh, because producers may have queued pictures while the mutex was open.
  n = 0;
  if (m_frames) m_frames->GetBufferContentInfo(nullptr, &n, nullptr);
  // The host clears its request flag before it calls renderers, so this request leads to a further
  // event for the picture left over.
  if (n > 0 && m_host) m_host->RequestCallRenderer();
  return result;
}

// ---- Statistics ----

fixpoint<8> CVideoAcceleratorRenderer::GetFPS() {
  CAutoLock lock(m_mutex);
  fixpoint<8> fps{};
  m_outStatistics.GetStatistics(&fps, nullptr, nullptr, true, nullptr);
  return fps;
}

VUString CVideoAcceleratorRenderer::GetComments() {
  CAutoLock lock(m_mutex);
  CHeapBuf text;
  // The number is the literal's length without its terminator and has to change with the text.
  text.Add("in: ", 4);
  m_inStatistics.GetStatistics(text, true);
  text.Add(", out: ", 7);
  m_outStatistics.GetStatistics(text, true);
  return text.ToString();
}
