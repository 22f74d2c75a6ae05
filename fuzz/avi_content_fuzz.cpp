// The AVI reader over mutated files: opening, every frame of every stream read (up to a
// bound), seeks forward, backward and far ahead, byte positions and media types. Frame
// reads never give more bytes than the frame's announced size, and nothing is read
// outside the document. Then the parser module on the same bytes: its streams' samples
// through the frame allocator into a destination that reads every byte it is given,
// around seeks of the parser and SkipTo.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Plugins/AVIParser/AVIContent.h"
#include "Engine/Plugins/AVIParser/AVIParser.h"
#include "fuzz/support/FuzzServices.h"

namespace {

// Takes every sample and reads all its bytes.
class ReadingDest : public CImplements1<IVelmoraDestMedia, CVIDTemplate<GID_IVelmoraDestMedia>, CVelmoraObject> {
 public:
  int SetMediaType(IVelmoraMediaType*) override { return 0; }
  int SendSample(void* data, int size, int64_t, uint32_t) override {
    if (size < 0 || (size > 0 && !data)) __builtin_trap();
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (int i = 0; i < size; ++i) sum += p[i];
    return 0;
  }
  int NewSegment() override { return 0; }
  int EndOfStream() override { return 0; }
  uint32_t sum = 0;
};

void PlayParser(IVelmoraSourceStream* source) {
  Var<CAVIParser> parser(VelmoraNew<CAVIParser>());
  if (parser->SetSourceStream(source) < 0) return;
  VSmartTArray<VVelmoraSimpleParserStream> streams = parser->GetStreams();
  Var<ReadingDest> dest(VelmoraNew<ReadingDest>());
  for (int i = 0; i < streams->Count(); ++i) streams->TGetIndexed(i)->SetDestMedia(dest.get());
  auto play = [&](int reads) {
    for (int i = 0; i < streams->Count(); ++i) {
      VVelmoraSimpleParserStream s = streams->TGetIndexed(i);
      for (int k = 0; k < reads && s->ProcessSample() >= 0; ++k) {
      }
    }
  };
  play(100);
  const int64_t duration = parser->GetTimeDuration();
  parser->SetTimePosition(duration > 0 ? duration / 2 : 0, 0);
  play(20);
  parser->SetTimePosition(duration > 0 ? duration / 3 : 0, 1);
  for (int i = 0; i < streams->Count(); ++i) {
    Var<IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>> skip =
        Var<IVelmoraSkipTo, CVIDTemplate<GID_IVelmoraSkipTo>>::Query(streams->TGetIndexed(i).Object());
    if (skip) skip->SkipTo(duration);
  }
  play(20);
  parser->GetTimePosition();
  parser->GetComments();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  EnsureFuzzServices();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> doc(VelmoraCreate);
  if (!doc) return 0;
  doc->InitFromBuffer(data, int(size));
  Var<CAVIContent> avi(VelmoraNew<CAVIContent>());
  CAVISplitterOptions options;
  options.loadIndex1OnOpen = size & 1;
  avi->SetOptions(options);
  if (avi->SetSourceStream(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(doc.Object())) <
      0)
    return 0;
  avi->GetComments();
  std::vector<uint8_t> buffer;
  for (int s = 0; s < avi->GetNumStreams(); ++s) {
    avi->GetMediaType(s);
    const int64_t frames = avi->GetSampleDuration(s);
    for (int64_t f = 0; f < frames && f < 200; ++f) {
      int need = 0;
      uint32_t flags = 0;
      if (avi->ReadData(s, f, nullptr, &need, &flags) != velmora::kAVIOK) continue;
      if (need < 0) __builtin_trap();
      buffer.assign(size_t(need) + 1, 0);
      int got = need;
      if (avi->ReadData(s, f, buffer.data(), &got, &flags) == velmora::kAVIOK && got != need) __builtin_trap();
    }
    avi->Seek(s, 0, frames / 2);
    avi->Seek(s, frames, 1);
    avi->Seek(s, 0, frames + 5);
    avi->GetBinPosition(s, 20);
    avi->FindBinSample(s, 1000);
  }
  PlayParser(Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>::Query(doc.Object()));
  return 0;
}
