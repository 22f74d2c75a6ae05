// The shared picture decoder manager (module "PictureDecoderManager", 247; contract in
// Engine/API/IVelmoraPictures.h): reads a stream into memory (at most
// kVelmoraPictureMaxBytes), offers it to the decoders of id 567 in index order, and turns
// images into bitmaps. Its weighted cache (limit: the second player-settings value, else
// 524,288 bytes; oldest access goes first) is filled only from outside through its own
// AddRecord with an image as key and a CVelmoraPictureDecoderManagerElement as body.
//
// GetFromCache, Decode and the clears hold the manager's mutex (all decoding through the
// manager is serialised); LoadVelmoraImage takes none.
//
// CPictureDecoderDelegate: a picture over encoded bytes that finds its decoder on the
// first question asked of it.
#pragma once

#include "Engine/API/IVelmoraPictures.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Common/VelmoraImplements.h"

class CVelmoraPictureDecoderManagerElement
    : public CImplements1<IVelmoraSmartCacheRecordBody, CVIDTemplate<GID_IVelmoraSmartCacheRecordBody>,
                          CSimpleVelmoraObject> {
 public:
  explicit CVelmoraPictureDecoderManagerElement(IVelmoraDIB* dib) : m_dib(dib) {}
  int IsDeletable() override { return 0; }
  // The bitmap's bytes: pitch x height.
  int GetWeight() override;
  int DeleteFromCache() override { return 0; }
  VVelmoraDIB GetDIB() { return m_dib; }

 private:
  VVelmoraDIB m_dib;
};

class CPictureDecoderManager
    : public CImplements2<IVelmoraPictureDecoderManager, CVIDTemplate<GID_IVelmoraPictureDecoderManager>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CPictureDecoderManager();

  VVelmoraDIB GetFromCache(IVelmoraImage* image) override;
  VVelmoraDIB Decode(IVelmoraImage* image) override;
  VVelmoraImage LoadVelmoraImage(IVelmoraSourceStream* stream) override;
  int ClearCache(IVelmoraImage* image) override;
  int ClearAllCache() override;

  const char* GetModuleName() override { return "PictureDecoderManager"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraPictureDecoderManager; }
  int GetModuleHeaping() override { return 2; }

  ISmartCache* GetCache() { return m_cache.get(); }
  int GetCacheLimit() const { return m_limit; }

  static constexpr int kDefaultCacheLimit = 524288;

 private:
  // The cached bitmap of the image, or null; under the mutex.
  VVelmoraDIB Cached(IVelmoraImage* image);

  VSmartCache m_cache;
  int m_limit = kDefaultCacheLimit;
};

class CPictureDecoderDelegate : public CImplements1<IVelmoraPicture, CVIDTemplate<GID_IVelmoraPicture>, CVelmoraObject> {
 public:
  explicit CPictureDecoderDelegate(IVelmoraDataBuffer* buffer) : m_buffer(buffer) {}

  // 0 once a decoder has accepted the bytes, else -1 (tried again next time).
  int LoadPicture();

  int GetWidth() override;
  int GetHeight() override;
  VVelmoraDIB Decode() override;
  VVelmoraPictureBuffer GetBuffer() override;

 private:
  VVelmoraPicture m_picture;
  VVelmoraPictureBuffer m_buffer;
};
