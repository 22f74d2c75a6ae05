/*
 * Finds MPEG-4 start codes and resync markers and turns the headers behind them into fields of the
 * shared context. A VOL has to be accepted first, because the VOP header takes the width of its
 * time increment from it. The VOP header in turn sets the coding type and f_codes, which fix the
 * resync marker's length. Between macroblocks the packet check uses that length to recognise a
 * packet header; after an error the marker search places the reader so that the same check can
 * succeed.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

#include <cstring>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"

namespace {

bool ValidVersionId(uint32_t v) { return v == 1 || v == 2 || v == 4 || v == 5; }

// Counts modulo_time_base's 1 bits; past the end of the sample the bits read as 0.
int ReadModuloTimeBase(mp4c_BitStream& bs) {
  int count = 0;
  while (bs.GetBit()) ++count;
  return count;
}

// The VOL fields after the shape, into v (a copy of the context).
int ParseVolBody(_mp4c_Info& v) {
  // This is the reader inside the copy, so a refusal anywhere below leaves the caller's context
  // and read position alone.
  mp4c_BitStream& bs = v.bs;
  if (!bs.GetBit()) return kMp4cBadHeader;
  uint32_t resolution = bs.GetBits(16);
  // Refusing 0 here also keeps resolution - 1 below from wrapping around.
  if (!resolution || !bs.GetBit()) return kMp4cBadHeader;
  // The smallest width, at least 1, that holds resolution - 1: a resolution of 25 needs 5 bits for
  // 24, 30000 needs 15, and 1 still takes 1 bit.
  int bits = 1;
  while (bits < 16 && (resolution - 1) >> bits) ++bits;
  v.timeIncrementResolution = int(resolution);
  v.timeIncrementBits = bits;
  v.fixedVopRate = int(bs.GetBit());
  v.fixedVopTimeIncrement = v.fixedVopRate ? int(bs.GetBits(bits)) : 0;
  if (!bs.GetBit()) return kMp4cBadHeader;
  int width = int(bs.GetBits(13));
  if (!bs.GetBit()) return kMp4cBadHeader;
  int height = int(bs.GetBits(13));
  if (!bs.GetBit()) return kMp4cBadHeader;
  if (width < 1 || height < 1 || width > kMp4cMaxDimension || height > kMp4cMaxDimension)
    return kMp4cBadHeader;
  v.width = width;
  v.height = height;

  if (bs.GetBit()) return kMp4cBadHeader;   // interlaced
  if (!bs.GetBit()) return kMp4cBadHeader;  // obmc_disable must be 1
  // The sprite field is one bit wide in version 1 and two bits in the others; the wrong width
  // would shift every later field.
  if (bs.GetBits(v.volVerid == 1 ? 1 : 2)) return kMp4cBadHeader;  // sprites, GMC
  if (bs.GetBit()) return kMp4cBadHeader;   // not_8_bit

  v.quantType = int(bs.GetBit());
  // The type also selects the coefficient decoder kept in the context. Matrices that aren't
  // transmitted are reset to the defaults, so none from an earlier VOL survives into this one.
  if (v.quantType) {
    v.coeffDecode = mp4c_DecodeCoeffDeQuant_mpeg;
    if (bs.GetBit())
      mp4c_ReadQuantMatrix(bs, v.intraMatrix);
    else
      std::memcpy(v.intraMatrix, kMp4cDefaultIntraMatrix, 64);
    if (bs.GetBit())
      mp4c_ReadQuantMatrix(bs, v.nonIntraMatrix);
    else
      std::memcpy(v.nonIntraMatrix, kMp4cDefaultNonIntraMatrix, 64);
  } else {
    v.coeffDecode = mp4c_DecodeCoeffDeQuant_h263_mpeg4;
  }
  // The version test comes first because version 1 has no such bit, and reading one would misplace
  // the fields that follow.
  if (v.volVerid != 1 && bs.GetBit()) return kMp4cBadHeader;  // quarter_sample

  v.complexityEstimationDisable = int(bs.GetBit());
  if (!v.complexityEstimationDisable) {
    v.estimationMethod = int(bs.GetBits(2));
    if (v.estimationMethod < 2) {
      // These are disable flags, so a 0 means the group's own flags follow and have to be stepped
      // over. The two plain bits between the groups are markers and must be 1.
      if (!bs.GetBit()) bs.SkipBits(6);  // shape complexity
      if (!bs.GetBit()) bs.SkipBits(4);  // texture set 1
      if (!bs.GetBit()) return kMp4cBadHeader;
      if (!bs.GetBit()) bs.SkipBits(4);  // texture set 2
      if (!bs.GetBit()) bs.SkipBits(6);  // motion compensation
      if (!bs.GetBit()) return kMp4cBadHeader;
      if (v.estimationMethod == 1 && !bs.GetBit()) bs.SkipBits(2);  // version 2
    }
  }
  v.resyncMarkerDisable = int(bs.GetBit());
  if (bs.GetBit()) return kMp4cBadHeader;  // data_partitioned (and so reversible VLC)
  if (v.volVerid != 1) {
    if (bs.GetBit()) return kMp4cBadHeader;  // newpred_enable
    if (bs.GetBit()) return kMp4cBadHeader;  // reduced_resolution_vop_enable
  }
  if (bs.GetBit()) return kMp4cBadHeader;  // scalability
  return kMp4cOk;
}

}  // namespace

void mp4c_ReadQuantMatrix(mp4c_BitStream& bs, uint8_t matrix[64]) {
  // With the bytes 8, 17, 0 the first zigzag position gets 8, the second 17 and the other 62 also
  // 17. After 64 nonzero values no closing 0 is read.
  const uint8_t* zigzag = mp4c_scan_tables[kMp4cScanZigzag];
  uint8_t last = 0;
  int i = 0;
  for (; i < 64; ++i) {
    uint8_t value = uint8_t(bs.GetBits(8));
    if (!value) break;
    matrix[zigzag[i]] = last = value;
  }
  for (; i < 64; ++i) matrix[zigzag[i]] = last;
}

int mp4c_Parse_VisualObject(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  // Version 1 stands when the header carries no identifier; a VOL without its own identifier takes
  // this value over.
  ctx->visualObjectVerid = 1;
  if (bs.GetBit()) {
    uint32_t verid = bs.GetBits(4);
    if (!ValidVersionId(verid)) return kMp4cBadHeader;
    ctx->visualObjectVerid = int(verid);
    bs.SkipBits(3);  // visual_object_priority
  }
  // Both callers in the header searches turn this negative result into kMp4cBadHeader.
  if (bs.GetBits(4) != 1) return kMp4cUnsupported;  // not video
  if (bs.GetBit()) {                                // video_signal_type
    bs.SkipBits(4);                                 // video_format, video_range
    if (bs.GetBit()) bs.SkipBits(24);               // colour description
  }
  return kMp4cOk;
}

int mp4c_Parse_VideoObjectLayer(_mp4c_Info* ctx) {
  // Work on a copy, bit reader included: a refused VOL leaves the old settings and position in
  // force, and the assignment at the end commits the new settings and the advanced position
  // together.
  _mp4c_Info v = *ctx;
  mp4c_BitStream& bs = v.bs;
  // A look ahead only; the start code itself is consumed by the next two reads.
  if (bs.ShowBits(22) == 0x20) return kMp4cBadHeader;  // short video header
  if (bs.GetBits(24) != 1) return kMp4cBadHeader;
  uint32_t code = bs.GetBits(8);
  if (code < kMp4cVolFirst || code > kMp4cVolLast) return kMp4cBadHeader;
  bs.SkipBits(1 + 8);  // random_accessible_vol, video_object_type_indication
  if (bs.GetBit()) {
    uint32_t verid = bs.GetBits(4);
    if (!ValidVersionId(verid)) return kMp4cBadHeader;
    v.volVerid = int(verid);
    bs.SkipBits(3);  // video_object_layer_priority
  } else {
    v.volVerid = v.visualObjectVerid;
  }
  v.aspectRatioInfo = int(bs.GetBits(4));
  if (v.aspectRatioInfo == 15) {
    v.parWidth = int(bs.GetBits(8));
    v.parHeight = int(bs.GetBits(8));
  }
  // Reset first, because a VOL without control parameters would otherwise inherit the announcement
  // of the one before it. The low_delay bit is stored inverted.
  v.bVopsAnnounced = 0;
  if (bs.GetBit()) {                              // vol_control_parameters
    if (bs.GetBits(2) != 1) return kMp4cBadHeader;  // chroma_format 4:2:0
    v.bVopsAnnounced = bs.GetBit() ? 0 : 1;       // low_delay
    if (bs.GetBit()) bs.SkipBits(79);             // vbv_parameters
  }
  if (bs.GetBits(2) != 0) return kMp4cBadHeader;  // shape: rectangular only
  int result = ParseVolBody(v);
  if (result < 0) return result;
  *ctx = v;
  return kMp4cOk;
}

int mp4c_Parse_GroupOfVop(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  int hours = int(bs.GetBits(5));
  int minutes = int(bs.GetBits(6));
  if (!bs.GetBit()) return kMp4cBadHeader;
  int seconds = int(bs.GetBits(6));
  ctx->closedGov = int(bs.GetBit());
  ctx->brokenLink = int(bs.GetBit());
  // Time in ticks of the VOL's resolution, so a VOL must have been parsed before: 1:02:03 is 3723
  // seconds, or 93075 ticks at 25 per second. The seconds are widened before the multiplication,
  // as 86399 * 65535 exceeds 32 bits.
  ctx->govTime = int64_t(hours * 3600 + minutes * 60 + seconds) * ctx->timeIncrementResolution;
  return kMp4cOk;
}

int mp4c_ParseStreamHeaders(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  bool sequenceSeen = false, objectSeen = false;
  while (bs.FSeekStartCodePtr()) {
    int code = int(bs.GetBits(8));
    if (code <= kMp4cVideoObjectLast)  // the VOL start code follows directly
      return mp4c_Parse_VideoObjectLayer(ctx) < 0 ? kMp4cBadHeader : kMp4cOk;
    if (code >= kMp4cVolFirst && code <= kMp4cVolLast) {
      // The VOL parser reads the start code itself, so go back over its 32 bits.
      bs.SeekToBit(bs.BitPosition() - 32);
      return mp4c_Parse_VideoObjectLayer(ctx) < 0 ? kMp4cBadHeader : kMp4cOk;
    }
    if (code == kMp4cVop) return kMp4cBadHeader;  // a VOP before any VOL
    // The flags let only the first header of each kind through; a repeated one is passed over and
    // the search goes on to the next start code.
    if (code == kMp4cVisualObjectSequence && !sequenceSeen) {
      sequenceSeen = true;
      ctx->profileLevel = int(bs.GetBits(8));
    } else if (code == kMp4cVisualObject && !objectSeen) {
      objectSeen = true;
      if (mp4c_Parse_VisualObject(ctx) < 0) return kMp4cBadHeader;
    }
  }
  return kMp4cBadHeader;
}

int mp4c_Seek_VOP(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  while (bs.FSeekStartCodePtr()) {
    int code = int(bs.GetBits(8));
    if (code >= kMp4cVolFirst && code <= kMp4cVolLast) {
      bs.SeekToBit(bs.BitPosition() - 32);
      if (mp4c_Parse_VideoObjectLayer(ctx) < 0) return kMp4cBadHeader;
      // The new VOL is in force from here on, and the search continues for the VOP it applies to.
      continue;
    }
    switch (code) {
      case kMp4cVisualObjectSequence:
        ctx->profileLevel = int(bs.GetBits(8));
        break;
      case kMp4cUserData: {
        size_t at = bs.BytePosition();
        // The length test keeps the comparison inside the sample when user data ends early.
        if (at + 4 <= bs.Length() && std::memcmp(bs.Data() + at, "DivX", 4) == 0)
          ctx->fourcc = kMp4cFourCCDivXUserData;
        break;
      }
      case kMp4cGroupOfVop:
        if (mp4c_Parse_GroupOfVop(ctx) < 0) return kMp4cBadHeader;
        break;
      case kMp4cVisualObject:
        if (mp4c_Parse_VisualObject(ctx) < 0) return kMp4cBadHeader;
        break;
      case kMp4cVop:
        return kMp4cOk;
      default:
        break;  // video object start codes and anything else
    }
  }
  return kMp4cBadHeader;
}

int mp4c_Parse_VideoObjectPlane(_mp4c_Info* ctx, bool peek) {
  mp4c_BitStream& bs = ctx->bs;
  int type = int(bs.GetBits(2));
  if (type == kMp4cPictureS) return kMp4cBadHeader;
  // Peek mode stores the coding type and nothing else, leaving times, quantiser and f_codes alone.
  if (peek) {
    ctx->vopCodingType = type;
    return type;
  }
  int modulo = ReadModuloTimeBase(bs);
  if (!bs.GetBit()) return kMp4cBadHeader;
  int increment = int(bs.GetBits(ctx->timeIncrementBits));
  if (!bs.GetBit()) return kMp4cBadHeader;
  ctx->vopCodingType = type;
  ctx->moduloTimeBase = modulo;
  ctx->vopTimeIncrement = increment;
  ctx->vopCoded = int(bs.GetBit());
  // By now the type and time are stored, so a VOP that isn't coded still has its place in time.
  if (!ctx->vopCoded) return kMp4cOk;  // quantiser and f_codes stay as they were

  int rounding = type == kMp4cPictureP ? int(bs.GetBit()) : 0;
  if (!ctx->complexityEstimationDisable && ctx->estimationMethod == 0)
    bs.SkipBits(type == kMp4cPictureI ? 100 : type == kMp4cPictureP ? 164 : 172);
  int threshold = int(bs.GetBits(3));
  int quant = int(bs.GetBits(5));
  // Start from the present values and store only after both checks, so a zero f_code can't reach
  // the context. An I-VOP keeps both old f_codes, a P-VOP the old backward one.
  int forward = ctx->fcodeForward, backward = ctx->fcodeBackward;
  if (type != kMp4cPictureI && !(forward = int(bs.GetBits(3)))) return kMp4cBadHeader;
  if (type == kMp4cPictureB && !(backward = int(bs.GetBits(3)))) return kMp4cBadHeader;
  // I-VOPs leave the rounding as it was; B-VOPs, which carry no rounding bit, set it to 0.
  if (type != kMp4cPictureI) ctx->roundingType = rounding;
  ctx->intraDcVlcThr = threshold;
  ctx->quant = quant;
  ctx->fcodeForward = forward;
  ctx->fcodeBackward = backward;
  return kMp4cOk;
}

int mp4c_ResyncMarkerLength(const _mp4c_Info* ctx) {
  switch (ctx->vopCodingType) {
    case kMp4cPictureI:
      return 17;
    case kMp4cPictureP:
      return 16 + ctx->fcodeForward;
    default: {
      // With both f_codes 1 the sum is 17 and is raised to 18; with 2 and 4 the length is 20. As
      // f_codes end at 7, no marker is longer than 23 bits, which fits the 24-bit window of
      // FSeekResyncMarker.
      int f = ctx->fcodeForward > ctx->fcodeBackward ? ctx->fcodeForward : ctx->fcodeBackward;
      return 16 + f < 18 ? 18 : 16 + f;
    }
  }
}

int mp4c_CheckDecodeVideoPacket(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  int n = bs.BitsToByteBoundary();
  // With 3 bits left in the byte the pattern is 011, with 8 it is 01111111. The shift needs n to
  // be at least 1.
  if (bs.ShowBits(n) != (1u << (n - 1)) - 1) return 0;  // next_resync_marker stuffing: 0 then 1s
  int length = mp4c_ResyncMarkerLength(ctx);
  mp4c_BitStream saved = bs;
  bs.SkipBits(n);
  if (bs.ShowBits(length) != 1) {
    bs = saved;
    return 0;
  }
  // From here the header counts as found: a refusal below doesn't restore the reader, and the
  // packet loop searches on from where it stopped.
  bs.SkipBits(length);
  int mb = int(bs.GetBits(ctx->mbNumberBits));
  // The number's bit field can hold values past the last macroblock, which the packet loop must
  // not resume at.
  if (mb >= ctx->mbCount) return kMp4cBadHeader;
  int quant = int(bs.GetBits(5));
  int forward = ctx->fcodeForward, backward = ctx->fcodeBackward;
  // Only the f_codes of the repeated header are kept; time, type and threshold are read past. New
  // f_codes also change the length of the markers expected later in this VOP.
  if (bs.GetBit()) {  // header_extension_code: the VOP's time and type again
    ReadModuloTimeBase(bs);
    bs.SkipBits(1);
    bs.SkipBits(ctx->timeIncrementBits);
    bs.SkipBits(1 + 2 + 3);  // marker, vop_coding_type, intra_dc_vlc_thr
    if (ctx->vopCodingType != kMp4cPictureI && !(forward = int(bs.GetBits(3)))) return kMp4cBadHeader;
    if (ctx->vopCodingType == kMp4cPictureB && !(backward = int(bs.GetBits(3)))) return kMp4cBadHeader;
  }
  ctx->packetMbNumber = mb;
  ctx->packetQuant = quant;
  ctx->fcodeForward = forward;
  ctx->fcodeBackward = backward;
  return 1;
}

int FSeekResyncMarker(_mp4c_Info* ctx) {
  mp4c_BitStream& bs = ctx->bs;
  const uint8_t* d = bs.Data();
  const size_t length = bs.Length();
  const int markerLength = mp4c_ResyncMarkerLength(ctx);
  // The bound also keeps the reads of d[i + 1] and d[i + 2] inside the sample.
  for (size_t i = bs.BytePosition(); i + 7 <= length; ++i) {
    if (d[i] != 0) continue;
    if (d[i + 1] == 0 && d[i + 2] == 1) {  // a start code: the packet data has ended
      bs.SeekToBit(int64_t(i) * 8);
      return 0;
    }
    uint32_t word = uint32_t(d[i]) << 16 | uint32_t(d[i + 1]) << 8 | d[i + 2];
    // A marker is zeros closed by a 1, so its bits taken as a number equal 1. At 17 bits the word
    // is shifted by 7, and 00 00 followed by 80 to FF matches; at 19 bits it is 00 00 followed by
    // 20 to 3F. At i = 0 there is no byte before it to hold the stuffing.
    if (i == 0 || (word >> (24 - markerLength)) != 1) continue;
    // Stand on the stuffing (a 0 and then 1s) that ends the byte before the marker.
    uint8_t before = d[i - 1];
    // Count the 1s at the low end: 0xA7 ends in three, so the reader goes to bit 4 of that byte,
    // where the 0111 the packet check expects begins.
    int ones = 0;
    while (ones < 8 && (before >> ones) & 1) ++ones;
    if (ones == 8) {  // 0xFF: read as 0x7F
      bs.SeekToBit(int64_t(i - 1) * 8);
      bs.ClearNextBit();
    } else {
      bs.SeekToBit(int64_t(i - 1) * 8 + (7 - ones));
    }
    return 1;
  }
  bs.SeekToBit(int64_t(length) * 8);
  return 0;
}
