/*
 * Reads fixed-width numbers byte by byte from a source stream and moves its position. The number
 * readers are built on Format_Read8, which goes through the retry loop of Format_Read; skips and
 * seeks ask the stream for its positioning interface on each call. The position is kept by the
 * stream alone, so calls must follow the order of the fields.
 */
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Format.h"

#include "Engine/API/VelmoraVar.h"

namespace {

typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VBinSeek;

// Shifts just the bytes in the 26-letter range that starts at from; digits and spaces stay, so
// 'avc1' upper-cases to 'AVC1'.
uint32_t MapBytes(uint32_t code, char from, char to) {
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t b = (code >> (8 * i)) & 0xFF;
    if (b >= uint32_t(from) && b <= uint32_t(from + 25)) b = b - uint32_t(from) + uint32_t(to);
    r |= b << (8 * i);
  }
  return r;
}

}  // namespace

uint32_t UpperFourCC(uint32_t code) { return MapBytes(code, 'a', 'A'); }
uint32_t LowerFourCC(uint32_t code) { return MapBytes(code, 'A', 'a'); }

int Format_Read(IVelmoraSourceStream* stream, void* buffer, int n, int* failure) {
  if (!stream || n <= 0) return -1;
  int total = 0;
  while (total < n) {
    int got = 0;
    const int r = stream->ReadData(buffer ? static_cast<uint8_t*>(buffer) + total : nullptr, n - total, &got);
    if (got > 0) total += got;
    // The end of the data is no failure and leaves the caller's code alone; bytes read before
    // either stop still count in the result.
    if (r < 0 && r != velmora::kStreamEndOfData && failure) *failure = r;
    if (r < 0 || got <= 0) break;
  }
  return total > 0 ? total : -1;
}

int Format_Read8(IVelmoraSourceStream* stream) {
  uint8_t b;
  return Format_Read(stream, &b, 1) == 1 ? b : -1;
}

uint32_t Format_ReadBE16(IVelmoraSourceStream* stream) {
  // Two statements fix which byte is read first; the operands of one expression could be evaluated
  // in either order.
  const uint32_t a = uint32_t(Format_Read8(stream));
  const uint32_t b = uint32_t(Format_Read8(stream));
  return ((a << 8) | b) & 0xFFFF;
}

uint32_t Format_ReadLE16(IVelmoraSourceStream* stream) {
  const uint32_t a = uint32_t(Format_Read8(stream));
  const uint32_t b = uint32_t(Format_Read8(stream));
  return ((b << 8) | a) & 0xFFFF;
}

uint32_t Format_ReadBE32(IVelmoraSourceStream* stream) {
  uint32_t v = 0;
  // A failed byte is masked to 0xFF here, so it does not overwrite its neighbours.
  for (int i = 0; i < 4; ++i) v = (v << 8) | (uint32_t(Format_Read8(stream)) & 0xFF);
  return v;
}

uint32_t Format_ReadLE32(IVelmoraSourceStream* stream) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= (uint32_t(Format_Read8(stream)) & 0xFF) << (8 * i);
  return v;
}

uint64_t Format_ReadBE64(IVelmoraSourceStream* stream) {
  const uint64_t high = Format_ReadBE32(stream);
  return (high << 32) | Format_ReadBE32(stream);
}

uint64_t Format_ReadLE64(IVelmoraSourceStream* stream) {
  const uint64_t low = Format_ReadLE32(stream);
  return (uint64_t(Format_ReadLE32(stream)) << 32) | low;
}

void Format_Skip(IVelmoraSourceStream* stream, int64_t n) {
  if (!stream || n <= 0) return;
  VBinSeek seek = VBinSeek::Query(VelmoraToObject(stream));
  if (seek) {
    seek->SetBinPosition(seek->GetBinPosition() + n);
    return;
  }
  while (n > 0) {
    // Steps of at most 1 GiB keep the count within an int.
    const int step = n > 0x40000000 ? 0x40000000 : int(n);
    if (Format_Read(stream, nullptr, step) <= 0) return;
    n -= step;
  }
}

int64_t Format_Tell(IVelmoraSourceStream* stream) {
  VBinSeek seek = VBinSeek::Query(stream ? VelmoraToObject(stream) : nullptr);
  return seek ? seek->GetBinPosition() : -1;
}

int64_t Format_FileSeek(IVelmoraSourceStream* stream, int64_t position) {
  VBinSeek seek = VBinSeek::Query(stream ? VelmoraToObject(stream) : nullptr);
  if (!seek) return 0;
  seek->SetBinPosition(position);
  return seek->GetBinPosition();
}
