// The X splitter on any bytes: the first byte chooses how the bytes arrive (low nibble: 0
// all at once, else that many at a time) and what happens meanwhile (bit 4: a new segment
// in skip mode first; bit 5: a seek by the index every 16 units; bit 6: destinations
// refuse every third sample), the rest is the content. The splitter must never read
// outside what it locked (the source hands out exact copies), never consume on -28 or a
// refusal, and the run must end.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitter.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/ArrivingSource.h"

namespace {

// Reads the last byte of every sample; refuses some when asked.
class RefusingDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  bool refuse = false;
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int size, int64_t, uint32_t) override {
    if (refuse && ++m_calls % 3 == 0) return velmora::kMediaFull;
    if (data && size > 0) m_sum += static_cast<const uint8_t*>(data)[size - 1];
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }

 private:
  unsigned m_calls = 0;
  unsigned m_sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  EnsureFuzzServices();
  const int step = data[0] & 15;
  const bool skipFirst = data[0] & 0x10, seeks = data[0] & 0x20, refuse = data[0] & 0x40;
  const std::string content(reinterpret_cast<const char*>(data + 1), size - 1);
  Var<velmora::test::ArrivingSource> source(VelmoraNew<velmora::test::ArrivingSource>(content, step ? 0 : -1));
  Var<CVelmoraXSplitter> splitter(VelmoraNew<CVelmoraXSplitter>());
  int r = splitter->SetSourceStream(source);
  while (r == velmora::kSourceNotYet && source->Arrived() < int64_t(content.size())) {
    source->Arrive(step);
    r = splitter->SetSourceStream(source);
  }
  if (r == velmora::kSourceNotYet) {
    source->Finish();
    r = splitter->SetSourceStream(source);
  }
  if (r < 0) {
    if (source->IsLocked() || splitter->GetStreams()->Count() != 0) abort();
    return 0;
  }
  std::vector<Var<RefusingDest>> dests;
  VSmartTArray<VVelmoraSimpleSplitterStream> streams = splitter->GetStreams();
  for (int i = 0; i < streams->Count(); ++i) {
    Var<RefusingDest> d(VelmoraNew<RefusingDest>());
    d->refuse = refuse;
    streams->TGetIndexed(i)->SetDestMedia(d.get());
    dests.push_back(d);
  }
  if (skipFirst) splitter->NewSegment(true);
  int seekRounds = 0;
  for (size_t rounds = 0; rounds < 8 * content.size() + 16; ++rounds) {
    const int64_t at = source->Position();
    r = splitter->ProcessSample(nullptr);
    if (source->IsLocked()) abort();
    if (r < 0 && source->Position() != at) abort();  // nothing consumed
    if (r == velmora::kSourceNotYet) {
      if (source->Arrived() >= int64_t(content.size()))
        source->Finish();
      else
        source->Arrive(step);
      continue;
    }
    if (r == velmora::kMediaFull) continue;
    if (r < 0 || r == velmora::kSourceSegmentEnd) break;
    if (seeks && rounds % 16 == 15 && seekRounds++ < 8) {
      splitter->SetTimePosition(int64_t(rounds) * 10000000, int(rounds & 1));
      if (source->IsLocked()) abort();
    }
  }
  (void)splitter->GetComments();
  SMediaStreamingQuality q;
  splitter->GetStreamingQuality(&q);
  splitter->SetSourceStream(nullptr);
  return 0;
}
