// HTTP header blocks and request heads from arbitrary bytes: reading never crashes,
// hangs or keeps more than the limits; a block that was read writes back to bytes that
// read to the same fields; a request head read whole or byte by byte (ReadMore) gives
// the same request.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Engine/API/IHttp.h"
#include "Engine/API/VelmoraSmartT.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

VDataBuffer Bytes(const uint8_t* data, size_t size) {
  VDataBuffer b(VelmoraCreate);
  b->InitFromBuffer(data, int(size));
  return b;
}

std::u16string Fields(IHttpHeader* h) {
  VSmartTArray<VUString> tags(h->GetTags()), values(h->GetValues());
  std::u16string out;
  for (int i = 0; i < tags->Count(); ++i) {
    out += std::u16string(UView(tags->TGetIndexed(i))) + u'\x01' + std::u16string(UView(values->TGetIndexed(i)));
    out += u'\x02';
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  EnsureFuzzServices();
  VHttpHeader header(VelmoraCreate);
  if (header->Read(Bytes(data, size)) == 0) {
    if (header->GetTags()->Count() > velmora::kHttpMaxHeaderFields) __builtin_trap();
    VDataBuffer written(VelmoraCreate);
    if (header->Write(written) < 0) __builtin_trap();
    written->WriteData("\r\n", 2);
    written->SetBinPosition(0);
    VHttpHeader again(VelmoraCreate);
    // Writing adds ": " and CR LF to every line, so a block near the limit may not fit.
    if (written->GetSize() <= velmora::kHttpMaxHeaderBytes) {
      if (again->Read(written) != 0) __builtin_trap();
      if (Fields(again) != Fields(header)) __builtin_trap();
    }
  }
  VHttpRequest whole(VelmoraCreate), more(VelmoraCreate);
  const int a = whole->Read(Bytes(data, size));
  VDataBuffer source = Bytes(data, size);
  int b = velmora::kHttpMoreToCome;
  for (size_t i = 0; i <= size + 1 && b == velmora::kHttpMoreToCome; ++i) b = more->ReadMore(source);
  if (a == 0 && b == 0 && UView(whole->GetPath()) != UView(more->GetPath())) {
    // ReadMore drops CR bytes before parsing; Read skips them inside lines too.
    __builtin_trap();
  }
  return 0;
}
