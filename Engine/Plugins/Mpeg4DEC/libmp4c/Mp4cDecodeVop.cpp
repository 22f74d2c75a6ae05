/*
 * Takes a picture from its header to a finished buffer: the header is parsed by syntax, then the
 * I, P or B decoder is chosen. Parsers and dispatcher meet only in the context, where the parsers
 * leave type, size and time fields. Buffer layout and size checks both follow the grid recorded
 * with the stores, hence stores come before buffers. Only coded I- and P-pictures move the
 * reference times, against which B-VOPs measure their distances.
 */
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cDecodeVop.h"

#include <climits>
#include <new>

#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCodeTables.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cCoefficients.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cFrames.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cInterPicture.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cIntraPicture.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cPictureHeaders.h"
#include "Engine/Plugins/Mpeg4DEC/libmp4c/Mp4cStreamHeaders.h"

namespace {

// Compares whole macroblocks, so the size may change within one grid: widths 350 and 352 both give
// 22 columns, while 353 gives 23 and is refused.
bool SizeFitsStores(const _mp4c_Info* ctx) {
  return ctx->width >= 1 && ctx->height >= 1 && (ctx->width + 15) / 16 == ctx->storeMbWidth &&
         (ctx->height + 15) / 16 == ctx->storeMbHeight;
}

// The MPEG-4 picture time T of the current VOP, moving the time bases on for I and P.
int64_t PictureTime(_mp4c_Info* ctx) {
  const int64_t modulo = int64_t(ctx->moduloTimeBase) * ctx->timeIncrementResolution;
  if (ctx->vopCodingType == kMp4cPictureB) return ctx->prevTimeBase + modulo + ctx->vopTimeIncrement;
  if (ctx->govTime > ctx->timeBase) ctx->timeBase = ctx->govTime;
  const int64_t t = ctx->timeBase + modulo + ctx->vopTimeIncrement;
  // The old base must be saved before the next step moves it, because following B-VOPs count from
  // it. With resolution 30, base 60, modulo 1 and increment 5, T is 95, prevTimeBase is 60 and
  // timeBase becomes 90; a B-VOP with modulo 0 and increment 20 then lands at 80.
  if (ctx->prevTimeBase < ctx->timeBase) ctx->prevTimeBase = ctx->timeBase;
  if (ctx->moduloTimeBase) ctx->timeBase = t - ctx->vopTimeIncrement;
  return t;
}

}  // namespace

void mp4c_SetBDistances(_mp4c_Info* ctx, int64_t t) {
  int64_t trb = t - ctx->pastTime, trd = ctx->futureTime - ctx->pastTime;
  if (trb <= 0) trb = 1;
  if (trd <= 0) trd = 2;
  // After this 0 < TRB < TRD holds and both fit an int. Past 60, future 90 and t 70 give 10 and
  // 30; t 95 would give 35 and 30, so it falls back to 1 and 2.
  if (trb >= trd || trd > INT_MAX) {
    trb = 1;
    trd = 2;
  }
  ctx->trb = int(trb);
  ctx->trd = int(trd);
}

namespace {

void Exchange(_mp4c_Frame& a, _mp4c_Frame& b) {
  _mp4c_Frame t = a;
  a = b;
  b = t;
}

// The whole current picture, edges included, in mid-grey.
void FillGrey(_mp4c_Info* ctx) {
  _mp4c_Frame none{};
  Exchange(ctx->fwd, none);  // conceal with grey, not from a reference
  mp4c_ConcealMacroblocks(ctx, 0, ctx->mbCount);
  Exchange(ctx->fwd, none);
  mp4c_PadFrame(&ctx->cur, 16 * ctx->mbWidth, 16 * ctx->mbHeight);
}

}  // namespace

int mp4c_AllocateStores(_mp4c_Info* ctx) {
  if (ctx->width < 1 || ctx->height < 1 || ctx->width > kMp4cMaxDimension || ctx->height > kMp4cMaxDimension)
    return kMp4cBadHeader;
  if (!Mp4cTables().ok) return kMp4cFail;
  // Deletes whatever pointers the context holds, so the context must start zero-initialised. The
  // refusals above return earlier and leave existing stores in place.
  mp4c_FreeStores(ctx);
  Mp4cComputeGrid(ctx);
  const size_t mbs = size_t(ctx->mbCount);
  ctx->mbRecords = new (std::nothrow) mp4c_MbRecord[mbs]();
  ctx->intraPred = new (std::nothrow) mp4c_IntraPredMb[2 * size_t(ctx->mbWidth + 1)]();
  ctx->codedBlocks = new (std::nothrow) uint8_t[4 * mbs]();
  if (!ctx->mbRecords || !ctx->intraPred || !ctx->codedBlocks) {
    mp4c_FreeStores(ctx);
    return kMp4cFail;
  }
  ctx->storeMbWidth = ctx->mbWidth;
  ctx->storeMbHeight = ctx->mbHeight;
  if (!ctx->mc) ctx->mc = &Mp4cMcFunctions();
  ctx->copyHalf = ctx->mc->copy8x8;
  if (!ctx->coeffDecode) ctx->coeffDecode = mp4c_DecodeCoeffDeQuant_h263_mpeg4;
  return kMp4cOk;
}

void mp4c_FreeStores(_mp4c_Info* ctx) {
  delete[] ctx->mbRecords;
  delete[] ctx->intraPred;
  delete[] ctx->codedBlocks;
  ctx->mbRecords = nullptr;
  ctx->intraPred = nullptr;
  ctx->codedBlocks = nullptr;
  ctx->storeMbWidth = ctx->storeMbHeight = 0;
}

void mp4c_SetupBuffers(_mp4c_Info* ctx, uint8_t* current, uint8_t* forward, uint8_t* backward) {
  mp4c_SetupFrame(&ctx->cur, current, ctx->storeMbWidth, ctx->storeMbHeight);
  mp4c_SetupFrame(&ctx->fwd, forward, ctx->storeMbWidth, ctx->storeMbHeight);
  mp4c_SetupFrame(&ctx->bwd, backward, ctx->storeMbWidth, ctx->storeMbHeight);
}

int mp4c_ReadPictureHeader(_mp4c_Info* ctx) {
  switch (ctx->codecKind) {
    case kMp4cKindMpeg4:
      if (mp4c_Seek_VOP(ctx) < 0 || mp4c_Parse_VideoObjectPlane(ctx, false) < 0) return kMp4cBadHeader;
      return kMp4cOk;
    case kMp4cKindH263:
    case kMp4cKindFlv1:
    case kMp4cKindMsmpeg4: {
      // Set here because a 0 in the context would make the dispatcher copy the reference instead
      // of decoding.
      ctx->vopCoded = 1;
      ctx->coeffDecode = mp4c_DecodeCoeffDeQuant_h263;
      int r = ctx->codecKind == kMp4cKindH263   ? mp4c_Header_H263(ctx, false)
              : ctx->codecKind == kMp4cKindFlv1 ? mp4c_Header_FLV1(ctx, false)
                                                 : mp4c_Header_MSMPEG4(ctx, false);
      return r < 0 ? kMp4cBadPicture : kMp4cOk;
    }
    default:
      return kMp4cBadPicture;
  }
}

int mp4c_DecodeVideoObjectPlane(_mp4c_Info* ctx) {
  _mp4c_Frame* cur = &ctx->cur;
  if (!ctx->mbRecords || !cur->lumaPlane) return kMp4cBadPicture;
  // The grid is the stores'; a header that announced another size is refused.
  ctx->mbWidth = ctx->storeMbWidth;
  ctx->mbHeight = ctx->storeMbHeight;
  ctx->mbCount = ctx->mbWidth * ctx->mbHeight;
  const int type = ctx->vopCodingType;
  const bool needsForward = type != kMp4cPictureI;
  // A P-picture needs its forward reference even when not coded, a B-picture its backward one only
  // when coded. Refusing before PictureTime leaves the time bases untouched.
  if (!SizeFitsStores(ctx) || (needsForward && !ctx->fwd.lumaPlane) ||
      (type == kMp4cPictureB && ctx->vopCoded && !ctx->bwd.lumaPlane) || type > kMp4cPictureB) {
    FillGrey(ctx);
    return kMp4cBadPicture;
  }

  const bool mpeg4 = ctx->codecKind == kMp4cKindMpeg4;
  const int64_t t = mpeg4 ? PictureTime(ctx) : 0;
  // Comes before the not-coded test, so a B-VOP that is not coded copies the record that came in
  // as backward.
  if (type == kMp4cPictureB) Exchange(ctx->fwd, ctx->bwd);
  int result = kMp4cOk;
  if (!ctx->vopCoded) {
    // Also a VOP that repeats a picture already held: a copy, never an unwritten buffer.
    if (ctx->fwd.lumaPlane && ctx->fwd.lumaPlane != cur->lumaPlane)
      mp4c_CopyFrame(&ctx->fwd, cur);
    else
      FillGrey(ctx);
  } else if (type == kMp4cPictureB) {
    mp4c_SetBDistances(ctx, t);
    ctx->copyHalf = ctx->mc->copy8x8;
    result = mpeg4 ? mp4c_DecodeVOP_B(ctx) : kMp4cBadPicture;
  } else {
    if (type == kMp4cPictureI) {
      switch (ctx->codecKind) {
        case kMp4cKindMpeg4: result = mp4c_DecodeVOP_I(ctx); break;
        case kMp4cKindMsmpeg4: result = mp4c_msmpeg4VOP_I(ctx); break;
        default: result = mp4c_h263VOP_I(ctx); break;
      }
    } else {
      ctx->copyHalf = ctx->mc->copy8x8 + 4 * (ctx->roundingType & 1);
      switch (ctx->codecKind) {
        case kMp4cKindMpeg4: result = mp4c_DecodeVOP_P(ctx); break;
        case kMp4cKindMsmpeg4: result = mp4c_msmpeg4VOP_P(ctx); break;
        default: result = mp4c_h263VOP_P(ctx); break;
      }
    }
    // At width 350, ordinary padding overwrites luma columns 350 and 351 with column 349; the
    // rounded size keeps the decoded pixels there.
    const bool rounded = ctx->fourcc == kMp4cFourCCDivXUserData;
    mp4c_PadFrame(cur, rounded ? 16 * ctx->mbWidth : ctx->width, rounded ? 16 * ctx->mbHeight : ctx->height);
    // Runs whatever result the decoder gave; pictures that are not coded leave both times as they
    // were.
    ctx->pastTime = ctx->futureTime;
    ctx->futureTime = t;
  }
  cur->pictureType = type;
  cur->pictureTime = t;
  return result;
}
