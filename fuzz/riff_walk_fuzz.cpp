// The RIFF chunk walker over any bytes: a depth-first walk of the whole tree, the stream
// searches from the first chunk of every list, and chunk reads. Every step moves forward
// in the document, so the walk ends; every chunk below the file chunk lies inside its
// limit (the file chunk itself may claim more than the document holds).
#include <cstdint>
#include <vector>

#include "Engine/Media/Core/RIFFSourceDocument.h"
#include "fuzz/support/FuzzServices.h"

namespace {
typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

void Walk(IVelmoraRIFFSourceDocument* r, SRiffChunk c, int depth, int* budget) {
  for (; c.IsChunk() && --*budget > 0; c = r->GetNextChunk(c)) {
    if ((depth && c.dataPos + c.PaddedSize() > c.endPos) || int32_t(c.size) < 0) __builtin_trap();
    uint8_t buf[64];
    r->ReadChunk(buf, 0, int(c.size < sizeof buf ? c.size : sizeof buf), c);
    if (c.IsContainer() && depth < 64) {
      SRiffChunk first = r->GetSubChunk(c);
      r->FindChunkStreamN(first, VelmoraFourCC("00dc"), 50);
      r->FindChunkStream(first, VelmoraFourCC("01wb"));
      r->GetNextChunkStream(first);
      Walk(r, first, depth + 1, budget);
    }
  }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  EnsureFuzzServices();
  VDataBuffer doc(VelmoraCreate);
  if (!doc) return 0;
  doc->InitFromBuffer(data, int(size));
  Var<IVelmoraRIFFSourceDocument, CVIDTemplate<GID_IVelmoraRIFFSourceDocument>> r(
      VelmoraNew<CRIFFSourceDocument>());
  r->SetSourceDocument(Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>>::Query(doc.Object()));
  int budget = 100000;
  Walk(r, r->GetFileChunk(0), 0, &budget);
  return 0;
}
