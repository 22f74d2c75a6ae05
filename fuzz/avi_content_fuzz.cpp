// The AVI reader over mutated files: opening, every frame of every stream read (up to a
// bound), seeks forward, backward and far ahead, byte positions and media types. Frame
// reads never give more bytes than the frame's announced size, and nothing is read
// outside the document.
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Plugins/AVIParser/AVIContent.h"
#include "fuzz/support/FuzzServices.h"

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
  return 0;
}
