/*
 * Builds diagnostic text by asking an object for one interface after another and adding a line for
 * those it answers. The lines collect in one buffer in the fixed order time, sample, bin, percent,
 * so an object that answers none yields an empty text. The interface pointers are used raw, so the
 * caller must keep the object alive during the call.
 */
#include "Engine/Core/VelmoraSeekingInfo.h"

#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraNumeric.h"

namespace {

// Null in gives null out, so callers need only test the result.
template <class I>
I* QueryAs(IVelmoraObject* o, uint32_t id) {
  IVelmoraObject* r = o ? o->QueryInterfaceID(id) : nullptr;
  return r ? VelmoraFromObject<I>(r) : nullptr;
}

void AddI64(CHeapBuf& b, long long v) { b.Add(v, -1, 0); }

}  // namespace

VUString VelmoraCommentsOf(IVelmoraObject* object) {
  IVelmoraComments* c = QueryAs<IVelmoraComments>(object, GID_IVelmoraComments);
  return c ? c->GetComments() : VUString();
}

VUString VelmoraSeekingInfoText(IVelmoraObject* object, const VUString& indent) {
  CHeapBuf b;
  if (IVelmoraStreamTimeSeek* t = QueryAs<IVelmoraStreamTimeSeek>(object, GID_IVelmoraStreamTimeSeek)) {
    const int64_t position = t->GetTimePosition();
    const int64_t duration = t->GetTimeDuration();
    b.Add(indent.get(), 0, -1);
    b.Add(u"time", -1, -1, 0);
    if (duration > 0) {
      // Tenths of a percent of position + 1: position 249 of 1000 gives 250000 / 1000 = 250,
      // printed as 25.0. The product is formed unsigned, so a large position cannot cause signed
      // overflow.
      const int64_t p = int64_t((uint64_t(position) * 1000u + 1000u)) / duration;
      b.Add(u" (", -1, -1, 0);
      AddI64(b, p / 10);
      b.AddUChar(u'.');
      AddI64(b, p % 10);
      b.Add(u"%)", -1, -1, 0);
    }
    // Clock texts come from the value-to-text converter when there is one.
    VVelmoraToStringConverter clock(VelmoraCreate);
    VUString day = CStringOperator::UFromBuffer(u"d ", 2);
    b.Add(u": ", -1, -1, 0);
    // Without a converter the clock text is left out and only the millisecond figures in brackets
    // appear.
    if (clock) b.Add(clock->TimeIntervalToString(position, day).get(), 0, -1);
    b.Add(u" (", -1, -1, 0);
    AddI64(b, BaseTimeToMSLong(position));
    b.Add(u") / ", -1, -1, 0);
    // Durations of 0 and -1 are still printed as times, though they got no percentage above.
    if (duration < -1) {
      b.Add(u"unknown", -1, -1, 0);
    } else {
      if (clock) b.Add(clock->TimeIntervalToString(duration, day).get(), 0, -1);
      b.Add(u" (", -1, -1, 0);
      AddI64(b, BaseTimeToMSLong(duration));
      b.Add(u")", -1, -1, 0);
    }
    b.Add(u"\r\n", -1, -1, 0);
  }
  if (IVelmoraStreamSampleSeek* s = QueryAs<IVelmoraStreamSampleSeek>(object, GID_IVelmoraStreamSampleSeek)) {
    const int64_t position = s->GetSamplePosition();
    // A negative position drops the whole line.
    if (position >= 0) {
      b.Add(indent.get(), 0, -1);
      b.Add(u"sample: ", -1, -1, 0);
      AddI64(b, position);
      b.AddUChar(u'/');
      AddI64(b, s->GetSampleDuration());
      b.Add(u"\r\n", -1, -1, 0);
    }
  }
  if (auto* bin = QueryAs<IVelmoraStreamBinSeek>(object, GID_IVelmoraStreamBinSeek)) {
    b.Add(indent.get(), 0, -1);
    b.Add(u"bin: ", -1, -1, 0);
    // The shift divides by 1024: 4096 prints as 4.
    AddI64(b, bin->GetBinPosition() >> 10);
    b.AddUChar(u'/');
    AddI64(b, bin->GetBinDuration() >> 10);
    b.Add(u"\r\n", -1, -1, 0);
  }
  if (auto* pc = QueryAs<IVelmoraStreamPercentSeek>(object, GID_IVelmoraStreamPercentSeek)) {
    const int64_t position = pc->GetPercentPosition();
    const int64_t total = pc->GetPercentDuration();
    // Requiring a positive total also keeps the division below from dividing by 0. Position 3 of 4
    // prints as 75%.
    if (position >= 0 && total > 0) {
      b.Add(indent.get(), 0, -1);
      b.Add(u"percent: ", -1, -1, 0);
      AddI64(b, BaseMulDiv64(100, position, total));
      b.Add(u"%\r\n", -1, -1, 0);
    }
  }
  return b.ToString();
}
