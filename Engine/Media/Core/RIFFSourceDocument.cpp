/*
 * Walks the chunks of a RIFF document by position, passing chunk records by value instead of
 * keeping a cursor. GetFileChunk decodes a header, ChunkWithin limits it to an enclosing range,
 * and the sub-chunk, next-chunk and find calls are built on these two. The stream calls flatten
 * nested lists, so that a caller sees the data chunks in file order. A failed read looks like a
 * missing chunk to the walking calls; TakeReadFailure tells the two apart.
 */
#include "Engine/Media/Core/RIFFSourceDocument.h"

#include <utility>

#include "Engine/Common/ByteReader.h"

using namespace velmora;

namespace {
constexpr int64_t kHeaderSize = 8;
constexpr int64_t kTypeSize = 4;
}  // namespace

SRiffChunk CRIFFSourceDocument::GetFileChunk(int64_t position) {
  CAutoLock lock(m_mutex);
  SRiffChunk c;
  if (!m_document || position < 0) return SRiffChunk();
  uint8_t header[8];
  if (ReadDocument(header, int(kHeaderSize), position) < 0) return SRiffChunk();
  CByteReader r(header, sizeof header);
  c.id = r.LE32();
  c.size = r.LE32();
  c.dataPos = position + kHeaderSize;
  // The end is at first that of the whole document; ChunkWithin and GetNextChunkStream replace it
  // with a narrower or inherited one.
  c.endPos = m_document->GetBinDuration();
  c.type = kRiffTypeDATA;
  if (c.id == kRiffTypeRIFF || c.id == kRiffTypeLIST) {
    c.type = c.id;
    // For a list the form type becomes the id and the data starts after it: a LIST of size 100 at
    // position 0 gives dataPos 12 and size 96.
    c.dataPos += kTypeSize;
    c.size -= uint32_t(kTypeSize);  // a size below 4 wraps and is refused below
    uint8_t form[4];
    if (ReadDocument(form, int(kTypeSize), position + kHeaderSize) < 0) return SRiffChunk();
    c.id = CByteReader(form, 4).LE32();
  }
  // The signed test also refuses sizes of 2 GiB and more.
  if (c.dataPos < 0 || c.endPos < 0 || int32_t(c.size) < 0) return SRiffChunk();
  return c;
}

SRiffChunk CRIFFSourceDocument::ChunkWithin(int64_t position, int64_t end) {
  // The header itself must fit before it is read, which is also how a walk ends at the end of its
  // list.
  if (position + kHeaderSize > end) return SRiffChunk();
  SRiffChunk c = GetFileChunk(position);
  if (!c.IsChunk() || c.dataPos + c.PaddedSize() > end) return SRiffChunk();
  // The chunk carries its parent's end, so GetNextChunk can stop there without knowing the parent.
  c.endPos = end;
  return c;
}

SRiffChunk CRIFFSourceDocument::GetSubChunk(SRiffChunk parent) {
  CAutoLock lock(m_mutex);
  if (!parent.IsContainer()) return SRiffChunk();
  return ChunkWithin(parent.dataPos, parent.dataPos + parent.PaddedSize());
}

SRiffChunk CRIFFSourceDocument::GetNextChunk(SRiffChunk chunk) {
  CAutoLock lock(m_mutex);
  if (!chunk.IsChunk()) return SRiffChunk();
  return ChunkWithin(chunk.dataPos + chunk.PaddedSize(), chunk.endPos);
}

SRiffChunk CRIFFSourceDocument::FindChunk(SRiffChunk first, uint32_t id, uint32_t type) {
  CAutoLock lock(m_mutex);
  // The search includes the first chunk itself. GetNextChunk takes the lock again, so the mutex
  // has to be recursive.
  for (SRiffChunk c = first; c.IsChunk(); c = GetNextChunk(c))
    if (c.id == id && c.type == type) return c;
  return SRiffChunk();
}

SRiffChunk CRIFFSourceDocument::FindSubChunk(SRiffChunk parent, uint32_t id, uint32_t type) {
  CAutoLock lock(m_mutex);
  return FindChunk(GetSubChunk(parent), id, type);
}

SRiffChunk CRIFFSourceDocument::GetSubChunkStream(SRiffChunk chunk) {
  CAutoLock lock(m_mutex);
  const int64_t end = chunk.endPos;
  SRiffChunk c = chunk;
  while (c.IsContainer()) {
    // A sub-chunk comes back with its list's end as its limit, which is why the outer end was
    // saved before the descent.
    SRiffChunk sub = GetSubChunk(c);
    if (!sub.IsChunk()) {
      // An empty list: the walk goes on with what follows it.
      c.endPos = end;
      c = GetNextChunk(c);
      continue;
    }
    c = sub;
  }
  // With the outer end restored, a later step can leave the inner list. If that list ends at 100
  // and the outer range at 500, the step after its last chunk looks at 100 and may go on to 500.
  if (c.IsChunk()) c.endPos = end;
  return c;
}

SRiffChunk CRIFFSourceDocument::StreamSearch(SRiffChunk chunk, uint32_t id, int count, bool limited) {
  CAutoLock lock(m_mutex);
  const uint32_t wanted = VelmoraRiffStreamId(id);
  SRiffChunk c = GetSubChunkStream(chunk);
  while (c.IsChunk()) {
    if (c.type == kRiffTypeDATA && VelmoraRiffStreamId(c.id) == wanted) return c;
    // The count is the number of mismatches that may be passed: 0 tests just the first data chunk,
    // 2 tests up to three.
    if (limited && count-- < 1) return SRiffChunk();
    c = GetSubChunkStream(GetNextChunk(c));
  }
  return SRiffChunk();
}

SRiffChunk CRIFFSourceDocument::FindChunkStream(SRiffChunk chunk, uint32_t id) {
  return StreamSearch(chunk, id, 0, false);
}

SRiffChunk CRIFFSourceDocument::FindChunkStreamN(SRiffChunk chunk, uint32_t id, int count) {
  return StreamSearch(chunk, id, count, true);
}

SRiffChunk CRIFFSourceDocument::GetNextChunkStream(SRiffChunk chunk) {
  CAutoLock lock(m_mutex);
  if (!chunk.IsChunk() || !m_document) return SRiffChunk();
  // This step goes by position and is bounded by the document instead of chunk.endPos. It does not
  // descend, so the result may be a list.
  SRiffChunk c = GetFileChunk(chunk.dataPos + chunk.PaddedSize());
  if (!c.IsChunk() || c.dataPos + c.PaddedSize() > m_document->GetBinDuration()) return SRiffChunk();
  c.endPos = chunk.endPos;
  return c;
}

int CRIFFSourceDocument::ReadChunk(void* buffer, int offset, int size, SRiffChunk chunk) {
  CAutoLock lock(m_mutex);
  if (!chunk.IsChunk() || !m_document || offset < 0) return kRiffFailed;
  // A size of 0 or less means the rest of the chunk: offset 40 in a chunk of 100 bytes reads 60.
  int64_t n = size > 0 ? int64_t(size) : int64_t(chunk.size) - offset;
  if (n < 0 || int64_t(offset) + n > int64_t(chunk.size)) return kRiffFailed;
  // Reading nothing, as with an offset equal to the chunk size, succeeds even without a buffer.
  if (n == 0) return kStreamOK;
  if (!buffer) return kRiffFailed;
  return ReadDocument(buffer, int(n), chunk.dataPos + offset);
}

int CRIFFSourceDocument::ReadBlock(void* buffer, int size, int64_t position) {
  CAutoLock lock(m_mutex);
  if (!m_document) return kRiffFailed;
  return ReadDocument(buffer, size, position);
}

int CRIFFSourceDocument::ReadDocument(void* buffer, int size, int64_t position) {
  const int r = m_document->ReadBlock(buffer, size, position);
  // Later failures do not replace the first, so the original cause survives until it is taken or a
  // new document is set.
  if (r < 0 && m_readFailure == 0) m_readFailure = r;
  return r;
}

int CRIFFSourceDocument::SetSourceDocument(IVelmoraSourceDocument* document) {
  CAutoLock lock(m_mutex);
  m_document = document;
  m_readFailure = 0;
  return kStreamOK;
}

int CRIFFSourceDocument::TakeReadFailure() {
  CAutoLock lock(m_mutex);
  return std::exchange(m_readFailure, 0);
}

Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> CRIFFSourceDocument::GetSourceDocument() {
  CAutoLock lock(m_mutex);
  return m_document;
}
