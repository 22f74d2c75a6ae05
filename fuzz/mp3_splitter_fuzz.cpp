// The MPEG audio splitter over mutated files, as a seekable document (first byte even) or
// a finished live stream (odd): opening, every packet to the end (bounded), a seek half
// way, the statistics text, the duration and the ID3v1 record. Every pushed sample lies
// inside the bytes the source lent (NullDest reads its last byte).
#include <cstdint>

#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/Plugins/MP3Splitter/MP3Splitter.h"
#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 1 << 20) return 0;
  EnsureFuzzServices();
  const bool live = data[0] & 1;
  ++data;
  --size;
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> source;
  if (live) {
    Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> fifo(VelmoraCreate);
    if (!fifo) return 0;
    fifo->InitBuffer(int(size) + 1);
    Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> writer =
        Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>::Query(fifo.Object());
    if (size) writer->WriteData(data, int(size));
    fifo->FinishStream();
    source = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(fifo.Object());
  } else {
    Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> doc(VelmoraCreate);
    if (!doc) return 0;
    doc->InitFromBuffer(data, int(size));
    source = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(doc.Object());
  }
  Var<CMP3Splitter, CVIDTemplate<GID_IVelmoraSimpleSplitter>> splitter(VelmoraNew<CMP3Splitter>());
  if (!source || !splitter || splitter->SetSourceStream(source) < 0) return 0;
  Var<velmora::fuzz::NullDest, CVIDTemplate<GID_IVelmoraDestMedia>> dest(VelmoraNew<velmora::fuzz::NullDest>());
  splitter->GetStreams()->TGetIndexed(0)->SetDestMedia(dest);
  for (int i = 0; i < 4000; ++i) {
    if (i == 3) splitter->SetTimePosition(splitter->GetTimeDuration() / 2, 0);
    if (splitter->ProcessSample(nullptr) != 0) break;
  }
  splitter->GetComments();
  splitter->GetTimeDuration();
  splitter->ReadContentInfo();
  splitter->GetComments();
  return 0;
}
