// EBML primitive readers, fixed-point arithmetic, growing tables and the error mechanism.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"

namespace mtlib {

// Never returns: the text is cut to fit errmsg, failed is set and CMkvError unwinds to whoever
// catches it. Callers therefore use their values without a further check, but memory they hold
// needs an owner that frees it during unwinding.
void errorjmp(MatroskaFile* mf, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(mf->errmsg, sizeof mf->errmsg, fmt, ap);
  va_end(ap);
  mf->failed = true;
  throw CMkvError{};
}

void errorEOF(MatroskaFile* mf) { errorjmp(mf, "Unexpected EOF while reading EBML container"); }

void* AllocOrNull(MatroskaFile* mf, uint64_t size) {
  // Tested before the narrowing below, where a size of 0x100000010 would otherwise become 16.
  if (size > 0x7FFFFFFF) return nullptr;
  return mf->io->Malloc(mf->io, uint32_t(size));
}

void FreeBlock(MatroskaFile* mf, void* p) {
  if (p) mf->io->Free(mf->io, p);
}

// Appends one zeroed element and returns its address. Capacity doubles from 1 (1, 2, 4, 8), and
// growth may move the table, so an element pointer holds only until the next append. Table and
// capacity are stored after the allocation succeeded; an error leaves both as they were.
void* ArrayAlloc(MatroskaFile* mf, void** table, uint32_t* count, uint32_t* capacity, uint32_t elementSize) {
  if (*count >= *capacity) {
    uint64_t grown = *capacity ? uint64_t(*capacity) * 2 : 1;
    uint64_t bytes = grown * elementSize;
    if (bytes > kMaxTableBytes) errorjmp(mf, "Out of memory in ArrayAlloc");
    void* p = *table ? mf->io->Realloc(mf->io, *table, uint32_t(bytes)) : mf->io->Malloc(mf->io, uint32_t(bytes));
    if (!p) errorjmp(mf, "Out of memory in ArrayAlloc");
    *table = p;
    *capacity = uint32_t(grown);
  }
  char* element = static_cast<char*>(*table) + size_t(*count) * elementSize;
  std::memset(element, 0, elementSize);
  ++*count;
  return element;
}

void ArrayReleaseMemory(MatroskaFile* mf, void** table, uint32_t count, uint32_t* capacity, uint32_t elementSize) {
  if (!*table || count >= *capacity) return;
  if (count == 0) {
    FreeBlock(mf, *table);
    *table = nullptr;
    *capacity = 0;
    return;
  }
  void* p = mf->io->Realloc(mf->io, *table, count * elementSize);
  if (p) {  // a failed shrink keeps the larger table
    *table = p;
    *capacity = count;
  }
}

// Multiplies by a 32.32 fixed-point scale on magnitudes, so the result is cut towards zero and
// saturates instead of wrapping. Scale 1.5 (0x180000000) with value -10 gives -15.
int64_t mul3(MKFLOAT scale, int64_t value) {
  bool negative = (scale < 0) != (value < 0);
  // Negating as unsigned is defined for INT64_MIN too, where a signed negation would overflow.
  uint64_t a = scale < 0 ? 0 - uint64_t(scale) : uint64_t(scale);
  uint64_t b = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
  unsigned __int128 product = (static_cast<unsigned __int128>(a) * b) >> 32;
  if (product > static_cast<unsigned __int128>(INT64_MAX)) return negative ? INT64_MIN : INT64_MAX;
  int64_t r = int64_t(product);
  return negative ? -r : r;
}

// The length marker stays in the identifier: a first byte 0x1A has its top set bit at 0x10, so
// three more bytes follow and 1A 45 DF A3 gives 0x1A45DFA3. The end of data before the first byte
// gives kIdEndOfData, but inside an identifier it gives 0.
uint32_t readID(MatroskaFile* mf) {
  int c = mf->io->IoReadCh(mf->io);
  if (c < 0) return kIdEndOfData;
  if (c & 0x80) return uint32_t(c);
  if ((c & 0xF0) == 0) return 0;  // longer than 4 bytes
  int more = (c & 0x40) ? 1 : (c & 0x20) ? 2 : 3;
  uint32_t id = uint32_t(c);
  while (more--) {
    c = mf->io->IoReadCh(mf->io);
    if (c < 0) return 0;
    id = (id << 8) | uint32_t(c);
  }
  return id;
}

uint64_t readVLUIntImp(MatroskaFile* mf, int* extra) {
  *extra = 0;
  int c = mf->io->IoReadCh(mf->io);
  if (c < 0) return ~uint64_t(0);
  if (c == 0) return 0;
  int more = 0;
  int marker = 0x80;
  while (!(c & marker)) {
    marker >>= 1;
    ++more;
  }
  // Unlike in readID the marker is removed: 0x40 0x02 has marker 0x40, one extra byte and the
  // value 2. At most 56 value bits remain, so the all-ones end-of-data result cannot be a real
  // value.
  uint64_t v = uint64_t(c & (marker - 1));
  for (int i = 0; i < more; ++i) {
    c = mf->io->IoReadCh(mf->io);
    if (c < 0) return 0;
    v = (v << 8) | uint64_t(c);
  }
  *extra = more;
  return v;
}

// All value bits of a variable-length integer of 1 + extra bytes.
static uint64_t AllValueBits(int extra) { return (uint64_t(1) << (7 * (extra + 1))) - 1; }

uint64_t readSize(MatroskaFile* mf) {
  int extra;
  uint64_t v = readVLUIntImp(mf, &extra);
  if (v == ~uint64_t(0)) errorEOF(mf);
  if (v == AllValueBits(extra)) errorjmp(mf, "Unspecified element size is not supported here.");
  return v;
}

uint64_t readSegmentSize(MatroskaFile* mf) {
  int extra;
  uint64_t v = readVLUIntImp(mf, &extra);
  if (v == ~uint64_t(0)) errorEOF(mf);
  // Only here is an unknown size accepted; readSize raises an error for it.
  return v == AllValueBits(extra) ? kUnknownTop : v;
}

uint64_t readUInt(MatroskaFile* mf, uint64_t len) {
  if (len == 0) return 0;
  if (len > 8) errorjmp(mf, "Unsupported integer size in readUInt: %u", unsigned(len > 0xFFFFFFFF ? 0xFFFFFFFF : len));
  uint64_t v = 0;
  for (uint64_t i = 0; i < len; ++i) {
    int c = mf->io->IoReadCh(mf->io);
    if (c < 0) errorjmp(mf, "Got EOF while reading EBML unsigned integer");
    v = (v << 8) | uint64_t(c);
  }
  return v;
}

int64_t readSInt(MatroskaFile* mf, uint64_t len) {
  uint64_t v = readUInt(mf, len);
  // Length 0 must leave before the shift below, whose count would be -1; 8 bytes already fill the
  // sign bit.
  if (len == 0 || len >= 8) return int64_t(v);
  uint64_t sign = uint64_t(1) << (8 * len - 1);
  // Sign extension without a branch: for the single byte 0xFE, 0xFE ^ 0x80 is 0x7E, and minus 0x80
  // that is -2.
  return int64_t((v ^ sign) - sign);
}

// Converts IEEE 754 bits to 32.32 fixed point with integer operations only. Zero and subnormal
// numbers give 0, and fraction bits below 2^-32 are dropped.
MKFLOAT readFloat(MatroskaFile* mf, uint64_t len) {
  if (len != 4 && len != 8) errorjmp(mf, "Invalid float size in readFloat: %u", unsigned(len > 0xFFFFFFFF ? 0xFFFFFFFF : len));
  uint64_t v = readUInt(mf, len);
  uint64_t mantissa;
  int shift;
  bool negative;
  if (len == 4) {
    int exponent = int((v >> 23) & 0xFF);
    if (exponent == 0) return 0;
    negative = (v >> 31) & 1;
    mantissa = (v & 0x7FFFFF) | 0x800000;
    // 118 is the bias 127 plus 23 mantissa bits minus 32 fraction bits. For 1.0 the exponent is
    // 127 and the shift 9, so 2^23 becomes 2^32, which is 1 in 32.32.
    shift = exponent - 118;
    // The mantissa's top bit is bit 23, so a shift of 40 would move it into the sign bit;
    // infinities and NaN saturate as well.
    if (exponent == 255 || shift >= 40) return negative ? INT64_MIN : INT64_MAX;
  } else {
    int exponent = int((v >> 52) & 0x7FF);
    if (exponent == 0) return 0;
    negative = (v >> 63) & 1;
    mantissa = (v & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
    // The same sum for doubles, 1023 + 52 - 32: 1.0 has shift -20, and 2^52 >> 20 is again 2^32.
    shift = exponent - 1043;
    if (exponent == 2047 || shift >= 11) return INT64_MAX;
  }
  // Shifting a 64-bit value by 64 or more is undefined, so such tiny numbers are set to 0
  // directly.
  uint64_t r = shift >= 0 ? mantissa << shift : (-shift >= 64 ? 0 : mantissa >> -shift);
  return negative ? -int64_t(r) : int64_t(r);
}

uint64_t filepos(MatroskaFile* mf) {
  int64_t p = mf->io->IoTell(mf->io);
  return p < 0 ? 0 : uint64_t(p);
}

void skipbytes(MatroskaFile* mf, uint64_t len) {
  if (len == 0) return;
  if (len > uint64_t(INT64_MAX) || mf->io->IoSeek(mf->io, int64_t(len), 1) < 0) errorEOF(mf);
}

void seek(MatroskaFile* mf, uint64_t pos) {
  if (pos > uint64_t(INT64_MAX) || mf->io->IoSeek(mf->io, int64_t(pos), 0) < 0) errorEOF(mf);
}

// Leaves the reader at the element's end however small the buffer is: with size 8 and len 20, 7
// bytes are stored, the terminator follows and 13 bytes are skipped.
void readString(MatroskaFile* mf, uint64_t len, char* buffer, int size) {
  if (size < 1) errorjmp(mf, "Invalid buffer size in readString: %d", size);
  uint64_t n = len < uint64_t(size - 1) ? len : uint64_t(size - 1);
  if (n && mf->io->IoRead(mf->io, buffer, int(n)) != int(n)) errorEOF(mf);
  buffer[n] = 0;
  skipbytes(mf, len - n);
}

char* readStringAlloc(MatroskaFile* mf, uint64_t len) {
  uint32_t size = len + 1 < kMaxTextBuffer ? uint32_t(len + 1) : kMaxTextBuffer;
  // readString can throw, so the block holds the memory until release hands it to the caller, who
  // must free it.
  CMkvBlock text(mf, AllocOrNull(mf, size));
  if (!text.get()) errorjmp(mf, "Out of memory");
  readString(mf, len, static_cast<char*>(text.get()), int(size));
  return static_cast<char*>(text.release());
}

// Maps the track number stored in the file to the index in Tracks; the first match wins, and -1
// means no track has it.
int trackIndexByNumber(MatroskaFile* mf, uint64_t number) {
  for (uint32_t i = 0; i < mf->nTracks; ++i)
    if (mf->Tracks[i] && mf->Tracks[i]->Number == number) return int(i);
  return -1;
}

// With cluster 5000, first timecode 1000, relative 40 and a segment scale of 1000000, 4040 units
// give 4040000000 ns, which a track scale of 1.0 leaves unchanged. The result is negative for
// blocks before firstTimecode.
int64_t blockTime(MatroskaFile* mf, const TrackInfo* ti, int64_t clusterTimecode, int64_t relative) {
  __int128 units = static_cast<__int128>(clusterTimecode) - mf->firstTimecode + relative;
  // The product is formed in 128 bits and clamped before it is narrowed, so extreme timecodes
  // saturate instead of wrapping.
  __int128 ns = units * static_cast<__int128>(mf->Seg.TimecodeScale);
  if (ns > INT64_MAX) ns = INT64_MAX;
  if (ns < INT64_MIN) ns = INT64_MIN;
  return mul3(ti->TimecodeScale, int64_t(ns));
}

}  // namespace mtlib

const char* mkv_GetLastError(MatroskaFile* mf) { return mf && mf->errmsg[0] ? mf->errmsg : nullptr; }
SegmentInfo* mkv_GetFileInfo(MatroskaFile* mf) { return mf ? &mf->Seg : nullptr; }
unsigned int mkv_GetNumTracks(MatroskaFile* mf) { return mf ? mf->nTracks : 0; }
// Returns the parser's own record, not a copy: the splitter writes StreamIndex through it.
TrackInfo* mkv_GetTrackInfo(MatroskaFile* mf, unsigned int index) {
  return mf && index < mf->nTracks ? mf->Tracks[index] : nullptr;
}
uint64_t mkv_GetSegmentTop(MatroskaFile* mf) { return mf ? mf->pSegmentTop : 0; }
int32_t mkv_TruncFloat(MKFLOAT value) { return int32_t(value >> 32); }
