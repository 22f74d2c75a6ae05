// Bit-packed X packet headers on any bytes: the first byte is the HEADER flags, the rest
// the header. Parsing never reads past the bytes given (at most 128), a header that parses
// is written again, and the written header parses to the same fields.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Media/XContainer/XPacketHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4096) return 0;
  const uint32_t flags = data[0];
  // An exact copy, so that a read past the end is caught.
  std::vector<uint8_t> bytes(data + 1, data + size);
  SXCompactHeader h;
  const int r = ParseXCompactHeader(bytes.data(), int(bytes.size()), flags, &h);
  if (r != velmora::kXCompactOK) return 0;
  if (h.length <= 0 || h.length > velmora::kXMaxCompactHeaderSize || size_t(h.length) > bytes.size()) abort();
  CXBitBufferW w;
  if (!WriteXCompactHeader(w, flags, h)) abort();
  SXCompactHeader back;
  if (ParseXCompactHeader(w.GetData(), w.GetSize(), flags, &back) != velmora::kXCompactOK) abort();
  if (back.stream != h.stream || back.payloadSize != h.payloadSize || back.flags != h.flags ||
      back.coding != h.coding || back.timeMS != h.timeMS)
    abort();
  return 0;
}
