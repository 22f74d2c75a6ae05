// The Matroska splitter over any bytes (seeds: small real and hand-made files whose
// headers and clusters the fuzzer mutates): open, the media types of every track, every
// frame to a destination that reads each sample's last byte, a seek, and the rest. A
// sample never reaches past its bytes, the end comes, nothing leaks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/NullDest.h"
#include "tests/support/StreamKit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  EnsureFuzzServices();
  Var<CMatroskaSplitter> splitter(VelmoraNew<CMatroskaSplitter>());
  Var<velmora::test::MemorySource> source(
      velmora::test::MakeKitObject<velmora::test::MemorySource>(std::string(reinterpret_cast<const char*>(data), size)));
  Var<velmora::test::NullDest> dest(VelmoraNew<velmora::test::NullDest>());
  if (!splitter || !source || !dest || splitter->SetSourceStream(source) < 0) return 0;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  for (int i = 0; streams && i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(dest);
  splitter->GetTimeDuration();
  for (int pass = 0; pass < 2; ++pass) {
    for (int n = 0; n < 3000 && splitter->ProcessSample(nullptr) == 0; ++n) {
    }
    splitter->SetTimePosition(pass == 0 ? 10000000 : 0, pass == 0 ? -1 : 0);
    splitter->GetTimePosition();
  }
  return 0;
}
