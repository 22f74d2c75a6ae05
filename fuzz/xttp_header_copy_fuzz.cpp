// The xttp client's header phase on a server reply it cannot trust: the first byte is how
// many bytes arrive at a time (0: all at once), the second the destination's room in
// units of 64 bytes (0: unbounded), the rest the body. Header steps copy whole chunks with
// their padding, in order, and nothing else: what reaches the destination is always a
// prefix of the body ending on a chunk boundary, a chunk that does not fit is left where it
// is (the room then grows, as the streaming manager grows its buffer), and the walk ends.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Engine/Media/Sources/XStreaming.h"
#include "fuzz/support/FuzzServices.h"
#include "tests/support/ArrivingSource.h"

namespace {

class Recorder : public CImplements1<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>, CVelmoraObject> {
 public:
  int WriteData(const void* data, int size) override {
    if (size < 0 || (size > 0 && !data)) abort();
    bytes.append(static_cast<const char*>(data), size_t(size));
    ++writes;
    return 0;
  }
  std::string bytes;
  int writes = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 18)) return 0;
  EnsureFuzzServices();
  const int step = data[0];
  int64_t room = data[1] ? int64_t(data[1]) * 64 : -1;
  const std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
  Var<velmora::test::ArrivingSource> source(VelmoraNew<velmora::test::ArrivingSource>(body, step ? 0 : -1));
  Var<Recorder> dest(VelmoraNew<Recorder>());
  CXChunkReader chunks;
  chunks.SetSource(source);
  bool done = false;
  for (size_t rounds = 0; rounds < 8 * body.size() + 16 && !done; ++rounds) {
    const int64_t at = source->Position();
    const size_t before = dest->bytes.size();
    const int r = velmora::XttpHeaderStep(chunks, dest, room < 0 ? -1 : room - int64_t(before));
    if (source->IsLocked()) abort();  // every step lets go of the source
    switch (r) {
      case velmora::kStreamingData:
      case velmora::kStreamingHeaderDone: {
        const int64_t copied = int64_t(dest->bytes.size() - before);
        if (copied < 32 || copied % 16 != 0 || source->Position() != at + copied) abort();
        if (room >= 0 && int64_t(dest->bytes.size()) > room) abort();
        done = r == velmora::kStreamingHeaderDone;
        break;
      }
      case velmora::kStreamingFull:
        if (room < 0 || dest->bytes.size() != before || source->Position() != at) abort();
        room += 4096;
        break;
      case velmora::kStreamingIdle:
        if (dest->bytes.size() != before || source->Position() != at) abort();
        if (source->Arrived() >= int64_t(body.size()))
          source->Finish();
        else
          source->Arrive(step);
        break;
      case velmora::kStreamingEnd:
      case velmora::kStreamingBrokenEnd:
        if (dest->bytes.size() != before) abort();
        done = true;
        break;
      default:
        abort();
    }
  }
  if (!done) abort();  // the header phase always ends
  if (body.compare(0, dest->bytes.size(), dest->bytes) != 0) abort();
  chunks.SetSource(nullptr);
  return 0;
}
