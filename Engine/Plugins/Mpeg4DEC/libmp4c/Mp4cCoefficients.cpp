#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"

#include <cstring>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"

namespace {

// A two's-complement field of n bits.
inline int SignExtend(uint32_t v, int n) { return int(v ^ (1u << (n - 1))) - (1 << (n - 1)); }

void ClearBlock(int16_t* block, int first) {
  if (first > 0)
    std::memset(block + 1, 0, 63 * sizeof(int16_t));
  else
    std::memset(block, 0, 64 * sizeof(int16_t));
}

struct SRunLevel {
  int run;
  int level;  // signed
  int last;
};

// A regular code's event (no sign yet).
void SetEvent(int v, SRunLevel& e) {
  e.last = mp4c_RunLevelTable::Last(v);
  e.run = mp4c_RunLevelTable::Run(v);
  e.level = mp4c_RunLevelTable::Level(v);
}

// The escapes that continue with another code, shared by the MPEG-4 and MS-MPEG4
// syntaxes: its level raised by the table's largest level for its run, or its run
// raised by the largest run for its level plus runExtra.
bool ReadLevelEscape(mp4c_BitStream& bs, const mp4c_RunLevelTable& t, SRunLevel& e) {
  int v = t.vlc.Decode(bs);
  if (v < 0 || v == kMp4cVlcEscape) return false;
  SetEvent(v, e);
  e.level += t.MaxLevel(e.last, e.run);
  return true;
}

bool ReadRunEscape(mp4c_BitStream& bs, const mp4c_RunLevelTable& t, int runExtra, SRunLevel& e) {
  int v = t.vlc.Decode(bs);
  if (v < 0 || v == kMp4cVlcEscape) return false;
  SetEvent(v, e);
  e.run += t.MaxRun(e.last, e.level) + runExtra;
  return true;
}

// One MPEG-4 TCOEF event with its escapes; false for a code outside the table.
bool ReadMpeg4Event(mp4c_BitStream& bs, const mp4c_RunLevelTable& t, SRunLevel& e) {
  int v = t.vlc.Decode(bs);
  if (v < 0) return false;
  if (v == kMp4cVlcEscape) {
    if (!bs.GetBit()) {  // type 1: level offset
      if (!ReadLevelEscape(bs, t, e)) return false;
    } else if (!bs.GetBit()) {  // type 2: run offset
      if (!ReadRunEscape(bs, t, 1, e)) return false;
    } else {  // type 3: last (1), run (6), marker, level (12), marker
      uint32_t w = bs.GetBits(21);
      e.last = int(w >> 20);
      e.run = int((w >> 14) & 63);
      e.level = SignExtend((w >> 1) & 0xFFF, 12);
      return true;  // no sign bit
    }
  } else {
    SetEvent(v, e);
  }
  if (bs.GetBit()) e.level = -e.level;
  return true;
}

// Shared loop: Read fills the event, Dequant maps (level, raster position) to F.
template <class Read, class Dequant>
int DecodeBlock(_mp4c_Info* ctx, const uint8_t* scan, int first, int16_t* block, Read read, Dequant dequant) {
  ClearBlock(block, first);
  int p = first;
  SRunLevel e;
  while (p < 64) {
    if (!read(e)) return kMp4cBadPicture;
    if (e.run + 64 * e.last >= 128) break;  // a run past any block: ends it, nothing stored
    int at = (p + e.run) & 63;
    if (p + e.run == 0) ctx->dcLevel = e.level;
    block[scan[at]] = int16_t(dequant(e.level, scan[at]));
    p += e.run + 1;
    if (e.last) break;
  }
  return p < 64 ? p : 64;
}

// One MS-MPEG4 event with its escapes; the run escape adds one more for inter blocks.
bool ReadMsmpeg4Event(mp4c_BitStream& bs, const mp4c_RunLevelTable& t, bool inter, SRunLevel& e) {
  int v = t.vlc.Decode(bs);
  if (v < 0) return false;
  if (v == kMp4cVlcEscape) {
    if (bs.GetBit()) {  // level escape
      if (!ReadLevelEscape(bs, t, e)) return false;
    } else if (bs.GetBit()) {  // run escape
      if (!ReadRunEscape(bs, t, inter ? 1 : 0, e)) return false;
    } else {  // fixed length: last (1), run (6), level (8)
      e.last = int(bs.GetBit());
      e.run = int(bs.GetBits(6));
      e.level = SignExtend(bs.GetBits(8), 8);
      return true;
    }
  } else {
    SetEvent(v, e);
  }
  if (bs.GetBit()) e.level = -e.level;
  return true;
}

int LevelOf(int level, int) { return level < -2048 ? -2048 : level > 2047 ? 2047 : level; }

// The block decoders read through a copy of the context's bit reader, kept in registers
// while the block decodes, and put back when it ends.
struct SLocalBits {
  explicit SLocalBits(_mp4c_Info* c) : ctx(c), bs(c->bs) {}
  ~SLocalBits() { ctx->bs = bs; }
  _mp4c_Info* ctx;
  mp4c_BitStream bs;
};

}  // namespace

int mp4c_DecodeCoeffDeQuant_h263_mpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table,
                                       const uint8_t* scan, int first, int16_t* block, int quant) {
  SLocalBits local(ctx);
  mp4c_BitStream& bs = local.bs;
  return DecodeBlock(
      ctx, scan, first, block, [&](SRunLevel& e) { return ReadMpeg4Event(bs, *table, e); },
      [&](int level, int) { return mp4c_DequantH263(level, quant); });
}

int mp4c_DecodeCoeffDeQuant_mpeg(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block, int quant) {
  SLocalBits local(ctx);
  mp4c_BitStream& bs = local.bs;
  const bool inter = table == &Mp4cTables().tcoefInter;
  const uint8_t* matrix = inter ? ctx->nonIntraMatrix : ctx->intraMatrix;
  return DecodeBlock(
      ctx, scan, first, block, [&](SRunLevel& e) { return ReadMpeg4Event(bs, *table, e); },
      [&](int level, int raster) { return mp4c_DequantMpeg(level, quant, matrix[raster], inter); });
}

int mp4c_DecodeCoeffDeQuant_h263(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block, int quant) {
  SLocalBits local(ctx);
  mp4c_BitStream& bs = local.bs;
  const bool flvVersion1 = ctx->codecKind == kMp4cKindFlv1 && ctx->flvVersionPlus1 == 2;
  auto read = [&](SRunLevel& e) {
    int v = table->vlc.Decode(bs);
    if (v < 0) return false;
    if (v != kMp4cVlcEscape) {
      SetEvent(v, e);
      if (bs.GetBit()) e.level = -e.level;
      return true;
    }
    if (flvVersion1) {
      int bits = bs.GetBit() ? 11 : 7;
      e.last = int(bs.GetBit());
      e.run = int(bs.GetBits(6));
      e.level = SignExtend(bs.GetBits(bits), bits);
      return true;
    }
    e.last = int(bs.GetBit());
    e.run = int(bs.GetBits(6));
    e.level = SignExtend(bs.GetBits(8), 8);
    if (e.level == -128) e.level = SignExtend(bs.GetBits(11), 11);
    return true;
  };
  return DecodeBlock(ctx, scan, first, block, read,
                     [&](int level, int) { return mp4c_DequantH263(level, quant); });
}

int mp4c_DecodeCoeffDeQuant_msmpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                    int first, int16_t* block, int quant, bool inter) {
  SLocalBits local(ctx);
  mp4c_BitStream& bs = local.bs;
  return DecodeBlock(
      ctx, scan, first, block, [&](SRunLevel& e) { return ReadMsmpeg4Event(bs, *table, inter, e); },
      [&](int level, int) { return mp4c_DequantMsmpeg4(level, quant); });
}

int mp4c_DecodeCoeffLevels_mpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                 int first, int16_t* block) {
  SLocalBits local(ctx);
  mp4c_BitStream& bs = local.bs;
  return DecodeBlock(
      ctx, scan, first, block, [&](SRunLevel& e) { return ReadMpeg4Event(bs, *table, e); }, LevelOf);
}

int mp4c_DecodeCoeffLevels_msmpeg4(_mp4c_Info* ctx, const mp4c_RunLevelTable* table, const uint8_t* scan,
                                   int first, int16_t* block, bool inter) {
  SLocalBits local(ctx);
  mp4c_BitStream& bs = local.bs;
  return DecodeBlock(
      ctx, scan, first, block, [&](SRunLevel& e) { return ReadMsmpeg4Event(bs, *table, inter, e); }, LevelOf);
}
