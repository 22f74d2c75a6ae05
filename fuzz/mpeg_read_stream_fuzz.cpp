// Program streams from files: the packet reader walks a mutated file forwards and then
// backwards. Every answer is one of the reader's codes, forward packets start past the
// previous one, backward packets come in falling order, both walks end, and nothing reads
// outside the bytes (ASan).
#include <cstddef>
#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Plugins/MPEGReadStream/MPEGReadStream.h"
#include "fuzz/support/FuzzServices.h"

namespace {

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

bool Known(int r) {
  return r == 0 || r == velmora::kMPEGNoSync || r == velmora::kMPEGMalformed || r == velmora::kMPEGNeedMore ||
         r == velmora::kStreamEndOfData;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  EnsureFuzzServices();
  // The first byte picks the buffer's window (2 KiB to 32 KiB, or the default).
  const int window = (data[0] & 15) ? 2048 * (data[0] & 15) : 0;
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer || buffer->InitFromBuffer(data + 1, int(size - 1)) != 0) __builtin_trap();
  Var<CMPEGReadStream> reader(VelmoraNew<CMPEGReadStream>());
  if (!reader) __builtin_trap();
  if (window && reader->SetBufferSize(window) != 0) __builtin_trap();
  auto* source = VelmoraFromObject<IVelmoraSourceStream>(buffer.Object()->QueryInterfaceID(GID_IVelmoraSourceStream));
  if (reader->SetSourceStream(source) != 0) return 0;
  const int64_t length = int64_t(size - 1);

  SMPEGPacketInfo info;
  int64_t last = -1;
  for (int64_t steps = 0;; ++steps) {
    if (steps > length + 2) __builtin_trap();  // every step moves past a start code
    const int r = reader->GetPacketNext(&info, -1, -1);
    if (r == velmora::kStreamEndOfData) break;
    if (!Known(r)) __builtin_trap();
    if (info.position <= last || info.position + 3 > length) __builtin_trap();
    if (info.size < 4 || info.position + info.size > length) __builtin_trap();
    last = info.position;
  }

  int64_t limit = length;
  int64_t previous = length;
  for (int64_t steps = 0; limit >= 4; ++steps) {
    if (steps > length + 2) __builtin_trap();
    const int r = reader->GetPacketPrev(&info, limit);
    if (r == velmora::kStreamEndOfData) break;
    if (!Known(r)) __builtin_trap();
    if (info.position >= previous || info.position + 4 > limit) __builtin_trap();
    previous = info.position;
    limit = info.position + 3;
  }
  return 0;
}
