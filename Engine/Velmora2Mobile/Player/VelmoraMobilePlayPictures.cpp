// Pictures of what plays: screenshots of the current frame at a requested size, and
// bookmarks of the current position with a small picture (filling a file's thumbnail
// record on request). The frame is the playback stage's video manager's current one.
#include "Engine/API/IVelmoraThumbnails.h"
#include "Engine/Velmora2Mobile/Player/VelmoraMobilePlay.h"

namespace {
typedef Var<IVelmoraMediaPlayState, CVIDTemplate<GID_IVelmoraMediaPlayState>> VMediaPlayState;
}  // namespace

bool CVelmoraMobilePlay::CurrentPicture(VVelmoraDIB* image, SSize* aspect) {
  if (GetPlayState() == ePlayStateStopped || IsOpening()) return false;
  VVelmoraMediaVideoManager video = m_playback->FindVideoManager();
  if (!video) return false;
  *image = video->GetThumb();
  if (!*image) return false;
  *aspect = video->GetNativeAspect();
  return true;
}

VVelmoraPicture CVelmoraMobilePlay::GetScreenshot(SSize size, int flags) {
  if (m_missing) return VVelmoraPicture();
  CAutoLock lock(m_mutex);
  VVelmoraDIB image;
  SSize aspect{};
  if (!CurrentPicture(&image, &aspect)) return VVelmoraPicture();
  // One side below 1 means the frame's own size (both sides).
  if (size.width < 1 || size.height < 1) size = SSize{image->GetWidth(), image->GetHeight()};
  if (!m_screenshotEncoder) m_screenshotEncoder = VVelmoraThumbEncoder(VelmoraCreate);
  if (!m_screenshotEncoder) return VVelmoraPicture();
  m_screenshotEncoder->SetResolution(size, flags);
  return m_screenshotEncoder->EncodeThumb(image.get(), aspect);
}

VVelmoraFileBookmark CVelmoraMobilePlay::CreateBookmark(IVelmoraFileThumbInfo* info, bool force) {
  if (m_missing) return VVelmoraFileBookmark();
  CAutoLock lock(m_mutex);
  VVelmoraDIB image;
  SSize aspect{};
  if (!CurrentPicture(&image, &aspect)) return VVelmoraFileBookmark();
  VMediaPlayState marks = VMediaPlayState::Query(m_source.Object());
  VVelmoraFileBookmark bookmark = marks ? marks->CreateBookmark(force) : VVelmoraFileBookmark();
  // Without the caller's thumb encoder the bookmark has no icon and the record keeps
  // what it has.
  VVelmoraThumbEncoder encoder = m_thumbEncoder;
  if (bookmark && encoder)
    if (VVelmoraPicture icon = encoder->EncodeThumb(image.get(), aspect)) bookmark->SetIcon(icon.Object());
  if (info) {
    if (!info->GetThumb() && encoder)
      if (VVelmoraPicture thumb = encoder->EncodeThumb(image.get(), aspect)) info->SetThumb(thumb.get());
    m_fileSettings->LoadFileInfo(info, m_source.get());
  }
  return bookmark;
}

int CVelmoraMobilePlay::LoadBookmark(IVelmoraFileBookmark*) {
  // A bookmark is applied by opening a list with it (OpenURLs).
  CAutoLock lock(m_mutex);
  return 0;
}
