// Saved media types on arbitrary bytes: the loader refuses short or inconsistent forms;
// whatever it accepts, every reader of format blocks (print, measures, raw forms, sizes,
// aspect fitting, comparing) survives it, and it saves back to bytes that load to an
// equal type.
#include <cstddef>
#include <cstdint>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraStreams.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  EnsureFuzzServices();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  if (!buffer || !ops || !types || buffer->InitFromBuffer(data, int(size)) < 0) return 0;
  VVelmoraMediaType type = ops->LoadMediaType(buffer);
  if (!type) return 0;

  ops->PrintMediaType(type);
  ops->GetBufferSize(type);
  ops->GetBitrate(type);
  ops->GetFramerate(type);
  ops->GetStreamType(type);
  SSize s, a;
  int rotation;
  ops->ExtractVideoSizes(type, &s, &a, &rotation);
  SRect target{0, 0, 1280, 720};
  fixpoint<16> factor;
  ops->CorrectTargetRectAspect(type, &target, 1, fixpoint<16>(98304), fixpoint<16>(65536), fixpoint<16>(), false,
                               &factor);
  SVelmoraBIH bih;
  ops->ExtractBIHFromMediaType(type, &bih);
  if (VVelmoraMediaType raw = types->QueryVelmoraMediaType(type)) {
    ops->PrintMediaType(raw);
    raw->CreateDShowType();
  }
  ops->SetRates(type, 128000, fixpoint<8>(6400));

  auto saved = ops->SaveMediaType(type);
  if (!saved) __builtin_trap();
  VVelmoraMediaType again = ops->LoadMediaType(saved);
  if (!again || ops->CompareMediaTypes(type, again) != 0) __builtin_trap();
  return 0;
}
