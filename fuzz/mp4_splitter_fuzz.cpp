// The MP4/3GP splitter over mutated files: opening (recognition, parsing, a media type for
// every track), then samples pushed to destinations that read every byte they get, around
// seeks in both modes and the position queries. Each call ends; the splitter reaches the
// end of the data within a bound of calls or the run stops reading.
#include <cstdint>

#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"
#include "fuzz/support/FuzzMedia.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  EnsureFuzzServices();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> doc(VelmoraCreate);
  if (!doc || doc->InitFromBuffer(data, int(size)) != 0) return 0;
  Var<C3GPSplitter> splitter(VelmoraNew<C3GPSplitter>());
  if (splitter->SetSourceStream(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(doc.Object())) <
      0)
    return 0;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  Var<velmora::fuzz::NullDest> dest(VelmoraNew<velmora::fuzz::NullDest>());
  for (int i = 0; i < streams->Count(); ++i) {
    VVelmoraSimpleSplitterStream s = streams->TGetIndexed(i);
    s->GetDestMediaType();
    // Every other stream stays unconnected: it is dropped at the first sample.
    if (i % 2 == 0 || !(size & 1)) s->SetDestMedia(dest.get());
  }
  auto play = [&](int calls) {
    for (int i = 0; i < calls && splitter->ProcessSample(nullptr) != velmora::kSourceEndOfData; ++i) {
    }
  };
  play(300);
  const int64_t duration = splitter->GetTimeDuration();
  splitter->SetTimePosition(duration > 0 ? duration / 2 : 0, 0);
  play(50);
  splitter->SetTimePosition(duration > 0 ? duration / 3 : 0, 1);
  splitter->GetTimePosition();
  play(50);
  return 0;
}
