#include "Engine/LinuxDesktop/OpenGLRenderer.h"

#include <algorithm>
#include <climits>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMobileWindow.h"
#include "Engine/LinuxDesktop/UYVYFrame.h"
#include "Engine/LinuxDesktop/VelmoraPlatformConversions.h"

using namespace velmora;

COpenGLRenderer::COpenGLRenderer()
    : m_geometry(VelmoraCreate), m_ops(VelmoraCreate), m_typeConstructor(VelmoraCreate) {}

COpenGLRenderer::~COpenGLRenderer() = default;

int64_t COpenGLRenderer::PlanarBytesNeeded(const SVelmoraYUVVideo& l, int width, int height) {
  return PlanarBytesNeeded(l, SRect{0, 0, width, height});
}

int64_t COpenGLRenderer::PlanarBytesNeeded(const SVelmoraYUVVideo& l, const SRect& part) {
  if (l.pitchY < 0 || l.pitchUV < 0 || l.offsetU < 0 || l.offsetV < 0 || part.left < 0 || part.top < 0) return -1;
  const int64_t pairs = (int64_t(part.right) - part.left) / 2;
  const int64_t height = int64_t(part.bottom) - part.top;
  if (pairs <= 0 || height <= 0) return 0;
  // Picture row r reads luma row r and chroma row r / 2, 2 × pairs luma bytes and pairs
  // bytes of each chroma plane, from the part's left column (and its half in chroma).
  const int64_t last = part.top + height - 1;
  const int64_t luma = int64_t(l.pitchY) * last + part.left + 2 * pairs;
  const int64_t chroma = int64_t(l.pitchUV) * (last / 2) + part.left / 2 + pairs;
  return std::max(luma, std::max(int64_t(l.offsetU) + chroma, int64_t(l.offsetV) + chroma));
}

SRect COpenGLRenderer::ShownPart(const SVelmoraYUVVideo& l, int width, int height) {
  const SRect whole{0, 0, width, height};
  const SRect& v = l.visible;
  if (v.right <= v.left || v.bottom <= v.top) return whole;
  // Even corners: each pixel pair and row pair keeps the chroma sample it was made with.
  const SRect part = SRect{v.left - (v.left & 1), v.top - (v.top & 1), v.right, v.bottom} * whole;
  return part.right - part.left >= 2 && part.bottom - part.top >= 1 ? part : whole;
}

void COpenGLRenderer::Log(const VUString& line) {
  VAXLogger log(VelmoraCreate);
  if (log && !log->IsDisabled()) log->AddLogString(line.get());
}

int COpenGLRenderer::Init(SVideoRendererHWNDInit* init) {
  CAutoLock lock(m_mutex);
  if (!init || !init->window) return kMediaFailed;
  auto* view = dynamic_cast<CNativeVideoView*>(init->window->GetVideoView());
  if (!view) return kMediaNotConnected;
  if (view != m_view.get()) {
    m_view.reset(view);
    view->setHidden(false);
  }
  const bool moved = !(init->video == m_video);
  m_video = init->video;
  m_picture = init->picture;
  m_rotation = init->rotation;
  m_visible = m_video * m_picture;
  UpdateViewPort();
  // The view's frame is kept in the window's bottom-up coordinates from its first picture:
  // a new video rectangle (a resized window, say) has it placed again at the next
  // presentation or draw, whichever comes first.
  if (moved && m_view) m_view->setIsFrameValid(false);
  return kMediaOK;
}

bool COpenGLRenderer::AcceptInputType(IVelmoraMediaType* type, VVelmoraDShowType* accepted, SVelmoraBIH* bitmap,
                                      VVelmoraVideoType* description) {
  if (!m_typeConstructor || !m_ops) return false;
  VVelmoraDShowType record = m_typeConstructor->CreateDShowTypeFromMedia(type);
  if (!record) return false;
  SVelmoraBIH bih;
  if (m_ops->ExtractBitmapInfoHeaderFromAMEx(nullptr, record->GetDShowType(), &bih) < 0) return false;
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  VVelmoraVideoType video = constructor ? constructor->QueryVideoType(type) : VVelmoraVideoType();
  if (!video) return false;
  *accepted = record;
  *bitmap = bih;
  *description = video;
  return true;
}

int COpenGLRenderer::SetMediaType(IVelmoraMediaType* type) {
  if (!type) return kMediaNullArgument;
  CAutoLock lock(m_mutex);
  if (m_type && m_ops && m_ops->CompareMediaTypes(type, m_type) == 0 && SameVisiblePart(type)) return kMediaOK;
  VVelmoraDShowType accepted;
  SVelmoraBIH bitmap;
  VVelmoraVideoType description;
  // The bitmap info is taken only with the type, so a refused type leaves all as it was.
  if (!AcceptInputType(type, &accepted, &bitmap, &description)) return kMediaFailed;
  Log(VUString() + u"OpenGLRenderer media type: " + m_ops->PrintMediaType(type));
  m_type = accepted;
  m_bitmap = bitmap;
  m_description = description;
  UpdateViewPort();
  Log(VUString() + u"OpenGLRenderer: SetMediaTypeResult: " + int(kMediaOK));
  return kMediaOK;
}

// The media operations compare layouts without the visible part, which this renderer
// shows alone.
bool COpenGLRenderer::SameVisiblePart(IVelmoraMediaType* type) {
  VVelmoraMediaTypeConstructor constructor(VelmoraCreate);
  VVelmoraVideoType video = constructor ? constructor->QueryVideoType(type) : VVelmoraVideoType();
  if (!video || !m_description) return !video && !m_description;
  return video->GetVideoType()->visible == m_description->GetVideoType()->visible;
}

void COpenGLRenderer::UpdateViewPort() {
  if (m_view) {
    m_view->setClippingRect(FloatRectFromSRect(m_video));
    m_view->setDestinationRect(FloatRectFromSRect(m_visible));
    m_view->updateViewport();
  }
  if (m_geometry) {
    SInterSimplePipeGeometry g;
    g.source = m_picture;
    g.sourceRotation = m_rotation;
    g.destination = m_picture;
    g.destinationRotation = m_rotation;
    m_geometry->SetGeometry(&g);
    m_geometry->SetMediaType(m_type);
  }
}

int COpenGLRenderer::SendSample(void* data, int size, int64_t, uint32_t flags) {
  if (flags & (kSampleDecodeOnly | kSampleFlush)) return kMediaOK;
  CAutoLock lock(m_mutex);
  if (!m_view || !m_description) return kMediaOK;
  const int64_t frameHeight = m_bitmap.height < 0 ? -int64_t(m_bitmap.height) : int64_t(m_bitmap.height);
  if (m_bitmap.width < 1 || frameHeight < 1 || frameHeight > INT32_MAX) return kMediaOK;
  // Only the record's visible part is shown (a filter that bands the picture says where
  // the picture is).
  const SVelmoraYUVVideo& layout = *m_description->GetVideoType();
  const SRect part = ShownPart(layout, m_bitmap.width, int(frameHeight));
  const int width = part.right - part.left, height = part.bottom - part.top;
  const int stride = UYVYStride(width);
  const uint64_t bytes = 4 * uint64_t(stride) * uint64_t(height);
  // A buffer the view cannot give (too large, or memory refused) skips the picture.
  if (bytes > CNativeVideoView::kMaxFramebufferBytes || !m_view->reallocFramebuffer(size_t(bytes))) return kMediaOK;

  const int64_t needed = PlanarBytesNeeded(layout, part);
  const bool picture = data && size > 0 && needed >= 0 && needed <= size;
  m_view->lockFramebuffer();
  if (picture) {
    const auto* base = static_cast<const uint8_t*>(data);
    const int64_t chroma = int64_t(layout.pitchUV) * (part.top / 2) + part.left / 2;
    SPlanarPicture p;
    p.y = base + int64_t(layout.pitchY) * part.top + part.left;
    p.u = base + layout.offsetU + chroma;
    p.v = base + layout.offsetV + chroma;
    p.yPitch = layout.pitchY;
    p.uvPitch = layout.pitchUV;
    PackI420ToUYVY(p, width, height, m_view->frameBuffer(), stride);
  } else {
    FillUYVYBlack(m_view->frameBuffer(), stride, width, height);
  }
  m_view->setPitch(stride / 2);
  m_view->setSize({float(width), float(height)});
  m_view->unlockFramebuffer();
  m_view->render();
  m_view->flush();
  return kMediaOK;
}

// The end of the pictures is not the end of the playback (the sound may go on): the view
// keeps showing the last picture until the window closes or another picture replaces it.
int COpenGLRenderer::EndOfStream() { return kMediaOK; }

int COpenGLRenderer::GetGeometry(SInterSimplePipeGeometry* geometry) {
  CAutoLock lock(m_mutex);
  return m_geometry ? m_geometry->GetGeometry(geometry) : kMediaNotSupported;
}

SVideoRendererCAPS COpenGLRenderer::GetVideoRendererCAPS() {
  SVideoRendererCAPS caps;
  caps.caps = kCaps;
  return caps;
}

CNativeVideoView* COpenGLRenderer::View() {
  CAutoLock lock(m_mutex);
  return m_view.get();
}

SVelmoraBIH COpenGLRenderer::BitmapInfo() {
  CAutoLock lock(m_mutex);
  return m_bitmap;
}
