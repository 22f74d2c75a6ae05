// The small stream readers the MP4 reader walks a file with, FourCC helpers and the
// result codes of the MP4 library.
//
// The Format_ readers read big- (or little-) endian numbers from an engine source
// stream. A byte that cannot be read counts as -1 inside the composed readers (which
// then give a wrong value, never an error): callers that must know check the position
// or read a whole block with Format_Read and parse it with CByteReader. Positions go
// through the stream's IVelmoraStreamBinSeek facet.
//
// FourCCs in this library are 32-bit values whose bytes are the four characters in file
// order, the first character in the top byte ('moov' = 0x6D6F6F76), as CByteReader's
// FourCC() reads them. Mp4FourCCToEngine turns one into the engine's form (first
// character in the lowest byte, VelmoraFourCC) for media types.
//
// Plain functions: no state, no lock.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"

namespace velmora {
inline constexpr int kMp4OK = 0;
inline constexpr int kMp4Failed = -1;     // not recognised, no qualifying key sample, read failure
inline constexpr int kMp4EndOfData = -4;  // no sample left, or the track ended on a short read
}  // namespace velmora

// 'abcd' as a file-order FourCC.
constexpr uint32_t Mp4FourCC(const char (&c)[5]) {
  return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
         uint32_t(uint8_t(c[3]));
}
// The engine's FourCC (first character in the lowest byte) of a file-order FourCC.
constexpr uint32_t Mp4FourCCToEngine(uint32_t fourcc) {
  return (fourcc >> 24) | ((fourcc >> 8) & 0xFF00u) | ((fourcc << 8) & 0xFF0000u) | (fourcc << 24);
}

uint32_t UpperFourCC(uint32_t code);
uint32_t LowerFourCC(uint32_t code);

// One ReadData of n bytes (repeated while a short read left some); the count read, or
// -1 when it is 0 or less. With failure, a read the source failed (not its end) leaves
// the source's code there.
int Format_Read(IVelmoraSourceStream* stream, void* buffer, int n, int* failure = nullptr);
int Format_Read8(IVelmoraSourceStream* stream);
uint32_t Format_ReadBE16(IVelmoraSourceStream* stream);
uint32_t Format_ReadLE16(IVelmoraSourceStream* stream);
uint32_t Format_ReadBE32(IVelmoraSourceStream* stream);
uint32_t Format_ReadLE32(IVelmoraSourceStream* stream);
uint64_t Format_ReadBE64(IVelmoraSourceStream* stream);
uint64_t Format_ReadLE64(IVelmoraSourceStream* stream);
// Skips n bytes (a read without buffer, or a position move where the stream seeks).
void Format_Skip(IVelmoraSourceStream* stream, int64_t n);
// The position, -1 without byte positioning.
int64_t Format_Tell(IVelmoraSourceStream* stream);
// Moves to position and answers the position reached; 0 without byte positioning.
int64_t Format_FileSeek(IVelmoraSourceStream* stream, int64_t position);
