// CRIFFSourceDocument: the RIFF chunk walker (module "RIFFSourceDocument", main
// interface IVelmoraRIFFSourceDocument 254, also answering IVelmoraRIFFSource 255). The
// AVI reader creates it, gives it the file's document and walks the header lists, the
// movie list and the index with it. The contract of every operation is in
// Engine/API/IVelmoraRIFF.h.
//
// It keeps nothing but the document and the first read that failed: each step reads
// the 8 or 12 header bytes it needs with one positioned read. Every read holds the
// object's lock; any thread may call.
#pragma once

#include "Engine/API/IVelmoraRIFF.h"
#include "Engine/Common/VelmoraImplements.h"

class CRIFFSourceDocument
    : public CImplements2<IVelmoraRIFFSourceDocument, CVIDTemplate<GID_IVelmoraRIFFSourceDocument>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CRIFFSourceDocument() = default;
  ~CRIFFSourceDocument() override = default;

  SRiffChunk GetFileChunk(int64_t position) override;
  SRiffChunk GetSubChunk(SRiffChunk parent) override;
  SRiffChunk GetNextChunk(SRiffChunk chunk) override;
  SRiffChunk FindChunk(SRiffChunk first, uint32_t id, uint32_t type) override;
  SRiffChunk FindSubChunk(SRiffChunk parent, uint32_t id, uint32_t type) override;
  SRiffChunk GetSubChunkStream(SRiffChunk chunk) override;
  SRiffChunk FindChunkStream(SRiffChunk chunk, uint32_t id) override;
  SRiffChunk FindChunkStreamN(SRiffChunk chunk, uint32_t id, int count) override;
  SRiffChunk GetNextChunkStream(SRiffChunk chunk) override;
  int ReadChunk(void* buffer, int offset, int size, SRiffChunk chunk) override;
  int ReadBlock(void* buffer, int size, int64_t position) override;
  int SetSourceDocument(IVelmoraSourceDocument* document) override;
  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> GetSourceDocument() override;
  int TakeReadFailure() override;

  const char* GetModuleName() override { return "RIFFSourceDocument"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraRIFFSourceDocument; }

 private:
  // The chunk at position whose data and padding lie within end (none otherwise).
  SRiffChunk ChunkWithin(int64_t position, int64_t end);
  SRiffChunk StreamSearch(SRiffChunk chunk, uint32_t id, int count, bool limited);
  // The document's ReadBlock; the first failure is kept for TakeReadFailure.
  int ReadDocument(void* buffer, int size, int64_t position);

  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> m_document;
  int m_readFailure = 0;
};
