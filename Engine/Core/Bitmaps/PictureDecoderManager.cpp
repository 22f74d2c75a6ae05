/*
 * Finds a decoder for encoded picture bytes and turns images into bitmaps. The manager answers
 * Decode from the image itself if it is a bitmap, then from its cache, then by asking the picture
 * to decode. The delegate postpones the decoder search until a size or bitmap is wanted, and
 * afterwards forwards to the picture it found. Both guard their state with their own mutex.
 */
#include "Engine/Core/Bitmaps/PictureDecoderManager.h"

#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Core/Bitmaps/VelmoraPicture.h"

namespace {

template <class I>
I* Facet(IVelmoraObject* o, unsigned int id) {
  return o ? VelmoraFromObject<I>(o->QueryInterfaceID(id)) : nullptr;
}

// Offers the buffer to every decoder in index order; the first picture, or null.
VVelmoraPicture FindDecoder(IVelmoraDataBuffer* buffer) {
  for (int i = 0;; ++i) {
    // The stream is requested anew for every decoder, since one that refused the data may already
    // have read from it.
    IVelmoraSourceStream* stream = VelmoraPictureStreamOf(buffer);
    VVelmoraPictureDecoder decoder = g_pGlobal->GetModule<VVelmoraPictureDecoder>(i);
    // The first index without a decoder ends the search.
    if (!decoder || !stream) return VVelmoraPicture();
    if (VVelmoraPicture picture = decoder->LoadData(stream)) return picture;
  }
}

}  // namespace

int CVelmoraPictureDecoderManagerElement::GetWeight() {
  return m_dib ? m_dib->GetPitch() * m_dib->GetHeight() : 0;
}

CPictureDecoderManager::CPictureDecoderManager() : m_cache(VelmoraCreate) {
  Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> settings(VelmoraCreate);
  const SPlayerTuning* tuning = settings ? settings->GetSettings() : nullptr;
  m_limit = tuning ? tuning->value2 : kDefaultCacheLimit;
  if (m_cache) {
    m_cache->SetPolicy(1);
    m_cache->SetLimit(m_limit);
  }
}

VVelmoraDIB CPictureDecoderManager::Cached(IVelmoraImage* image) {
  if (!m_cache) return VVelmoraDIB();
  VVelmoraObject body = m_cache->FindBody(VelmoraToObject(image));
  auto* record = Facet<IVelmoraSmartCacheRecordBody>(body.get(), GID_IVelmoraSmartCacheRecordBody);
  // Records come from outside, so the body may be another class; only this element type carries a
  // bitmap, and anything else counts as a miss.
  auto* element = dynamic_cast<CVelmoraPictureDecoderManagerElement*>(record);
  return element ? element->GetDIB() : VVelmoraDIB();
}

VVelmoraDIB CPictureDecoderManager::GetFromCache(IVelmoraImage* image) {
  CAutoLock lock(m_mutex);
  if (!image) return VVelmoraDIB();
  // An image that already is a bitmap is returned as it is, without a cache lookup.
  if (auto* dib = Facet<IVelmoraDIB>(VelmoraToObject(image), GID_IVelmoraDIB)) return VVelmoraDIB(dib);
  return Cached(image);
}

VVelmoraDIB CPictureDecoderManager::Decode(IVelmoraImage* image) {
  CAutoLock lock(m_mutex);
  if (!image) return VVelmoraDIB();
  IVelmoraObject* root = VelmoraToObject(image);
  if (auto* dib = Facet<IVelmoraDIB>(root, GID_IVelmoraDIB)) return VVelmoraDIB(dib);
  if (VVelmoraDIB cached = Cached(image)) return cached;
  // The fresh bitmap goes straight to the caller and is not recorded in the cache here.
  if (auto* picture = Facet<IVelmoraPicture>(root, GID_IVelmoraPicture)) return picture->Decode();
  return VVelmoraDIB();
}

VVelmoraImage CPictureDecoderManager::LoadVelmoraImage(IVelmoraSourceStream* stream) {
  VVelmoraPictureBuffer buffer;
  if (!stream || VelmoraReadPictureStream(stream, buffer) < 0) return VVelmoraImage();
  VVelmoraPicture picture = FindDecoder(buffer.get());
  return picture ? VVelmoraImage(picture.get()) : VVelmoraImage();
}

int CPictureDecoderManager::ClearCache(IVelmoraImage*) { return ClearAllCache(); }

int CPictureDecoderManager::ClearAllCache() {
  CAutoLock lock(m_mutex);
  if (m_cache) m_cache->Clean();
  return 0;
}

// Takes no lock although it replaces both members; the size and decode methods call it with the
// mutex held.
int CPictureDecoderDelegate::LoadPicture() {
  if (m_picture) return 0;
  if (!m_buffer) return -1;
  const int n = g_pGlobal->GetNModules(GID_IVelmoraPictureDecoder);
  for (int i = 0; i < n; ++i) {
    IVelmoraSourceStream* stream = VelmoraPictureStreamOf(m_buffer.get());
    VVelmoraPictureDecoder decoder = g_pGlobal->GetModule<VVelmoraPictureDecoder>(i);
    if (!decoder || !stream) break;
    if (VVelmoraPicture picture = decoder->LoadData(stream)) {
      m_picture = picture;
      // The picture now answers for the bytes, so the delegate drops its own reference; GetBuffer
      // switches to the picture at the same moment.
      m_buffer = nullptr;
      return 0;
    }
  }
  return -1;
}

int CPictureDecoderDelegate::GetWidth() {
  CAutoLock lock(m_mutex);
  LoadPicture();
  return m_picture ? m_picture->GetWidth() : 0;
}

int CPictureDecoderDelegate::GetHeight() {
  CAutoLock lock(m_mutex);
  LoadPicture();
  return m_picture ? m_picture->GetHeight() : 0;
}

VVelmoraDIB CPictureDecoderDelegate::Decode() {
  CAutoLock lock(m_mutex);
  LoadPicture();
  return m_picture ? m_picture->Decode() : VVelmoraDIB();
}

VVelmoraPictureBuffer CPictureDecoderDelegate::GetBuffer() {
  CAutoLock lock(m_mutex);
  // Asking for the bytes does not start a decoder search.
  return m_picture ? m_picture->GetBuffer() : m_buffer;
}
