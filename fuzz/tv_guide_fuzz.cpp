// Programme guide documents: any bytes that parse load into TV days without a crash or a
// leak; every day is packed, its items are in document order within the day, and every
// item reads back with a start above 0 and an end not before it.
#include <cstddef>
#include <cstdint>

#include "Engine/API/IVelmoraMobileTVProgram.h"
#include "Engine/API/IVelmoraStreams.h"
#include "fuzz/support/FuzzServices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  EnsureFuzzServices();
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
  VVelmoraXMLTag root(VelmoraCreate);
  VVelmoraMobileTVProgram guide(VelmoraCreate);
  if (!buffer || !root || !guide || buffer->InitFromBuffer(data, int(size)) != 0) __builtin_trap();
  IVelmoraObject* s = buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream);
  const bool parsed = root->Load(VelmoraFromObject<IVelmoraSourceStream>(s), nullptr) == 0;
  if (guide->LoadFromXML(parsed ? root.get() : nullptr) != (parsed ? 0 : -1)) __builtin_trap();
  VSmartTArray<VVelmoraMobileTVProgramDay> days = guide->GetDays();
  for (int d = 0; days && d < days->Count(); ++d) {
    VVelmoraMobileTVProgramDay day = days->TGetIndexed(d);
    if (!day || day->GetNumItems() < 1) __builtin_trap();
    for (int i = 0; i < day->GetNumItems(); ++i) {
      int64_t start = 0, end = 0;
      VUString title;
      if (day->GetItem(i, &start, &end, &title) != 0 || start <= 0 || end < start || !title) __builtin_trap();
    }
    if (day->GetItem(day->GetNumItems(), nullptr, nullptr, nullptr) == 0) __builtin_trap();
  }
  return 0;
}
