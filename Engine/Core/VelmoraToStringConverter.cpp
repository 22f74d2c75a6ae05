/*
 * Turns numbers, times, dates and raw bytes into display strings. Many methods hand their values,
 * with the unit words fetched at construction where a unit is printed, to the plain text functions
 * in namespace velmora and wrap the result as an engine string. Time-of-day and date texts also go
 * through the date service, which is created anew in each call.
 */
#include "Engine/Core/VelmoraToStringConverter.h"

#include "Engine/API/IVelmoraInternationalizer.h"

namespace {

VUString U(const std::u16string& s) { return CStringOperator::UFromBuffer(s.data(), int(s.size())); }

typedef Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> VDateTime;

}  // namespace

CVelmoraToStringConverter::CVelmoraToStringConverter() {
  VVelmoraInternationalizer translator(VelmoraCreate);
  if (!translator) return;  // each word stays its key
  auto word = [&](const char* key, std::u16string& out) {
    // A null answer leaves the default word from SValueUnitWords in place, just as a missing
    // translator does.
    VUString s = translator->GetString(nullptr, key);
    if (s) out.assign(s->m_pText, size_t(s->m_iLength));
  };
  word("hours", m_words.hours);
  word("min", m_words.min);
  word("TB", m_words.tb);
  word("GB", m_words.gb);
  word("MB", m_words.mb);
  word("KB", m_words.kb);
  word("Bytes", m_words.bytes);
  word("GBPS", m_words.gbps);
  word("MBPS", m_words.mbps);
  word("KBPS", m_words.kbps);
  word("BPS", m_words.bps);
}

VUString CVelmoraToStringConverter::ConvertSizeToString(long long size) { return U(velmora::ValueSizeText(size, m_words)); }

VUString CVelmoraToStringConverter::ConvertBitrateToString(long long rate) {
  return U(velmora::ValueBitrateText(rate, m_words));
}

VUString CVelmoraToStringConverter::ConvertRectangle(SRect r) {
  return U(velmora::ValueRectangleText(r.left, r.top, r.right, r.bottom));
}

VUString CVelmoraToStringConverter::ConvertPoint1(fixpoint<8> value) { return U(velmora::ValuePointText(value.raw)); }

VUString CVelmoraToStringConverter::ConvertTime(long long t, bool) {
  return t < 0 ? CStringOperator::UFromBufferConst(u"-") : CStringOperator::FromTime(t);
}

VUString CVelmoraToStringConverter::ConvertFileSize(unsigned long long size) {
  if (size == 0) return CStringOperator::UFromBufferConst(u"-");
  IVelmoraToStringConverter* self = this;
  return self->ConvertSizeToString((long long)size);
}

VUString CVelmoraToStringConverter::ConvertSpeed(long long base, long long value) {
  return U(velmora::ValueSpeedText(base, value));
}

// Adds offset, in 100-ns units, to the record's hour and minute and wraps at midnight; the date is
// not carried. For 23:50 and an offset of 9000000000 (15 minutes), 1430 + 15 = 1445 minutes, which
// modulo 1440 is 5, so the time is 00:05. Seconds of the record are ignored.
VUString CVelmoraToStringConverter::ConvertDateTime(const SSystemDateTime* record, long long offset, bool twelveHours) {
  if (!record || offset < 0) return CStringOperator::UFromBufferConst(u"-");
  int64_t minutes = (int64_t(record->hour) * 60 + record->minute + offset / 600000000) % 1440;
  if (minutes < 0) minutes += 1440;
  SSystemDateTime t;
  t.hour = int32_t(minutes / 60);
  t.minute = int32_t(minutes % 60);
  const char16_t* suffix = nullptr;
  if (twelveHours) {
    if (t.hour > 12) {
      t.hour -= 12;
      suffix = u" PM";
    } else {
      suffix = u" AM";
    }
  }
  VDateTime dates(VelmoraCreate);
  VUString text = dates ? dates->GetTimeFormat(&t, UStr(u"24").get()) : VUString();
  // Null is replaced before the suffix is joined, so a missing date service gives an empty time
  // part and not a null result.
  if (!text) text = CStringOperator::UEmpty();
  return suffix ? text + suffix : text;
}

void CVelmoraToStringConverter::TimeToString(CStrBufBase& out, long long t, bool unit, bool seconds) {
  std::u16string s;
  velmora::ValueClockText(s, t, unit, seconds, m_words);
  out.Add(s.data(), int(s.size()), 0, 0);
}

VUString CVelmoraToStringConverter::TimeIntervalToString(long long t, VUString daySuffix) {
  return U(velmora::ValueIntervalText(t, std::u16string(daySuffix.Text(), size_t(daySuffix.Length()))));
}

// Zero and negative ms take the GetTime call instead of a conversion. Without the date service the
// record keeps the values it was constructed with, and those are printed.
VUString CVelmoraToStringConverter::DateToStr(long long ms) {
  SSystemDateTime d;
  VDateTime dates(VelmoraCreate);
  if (dates) {
    if (ms <= 0)
      dates->GetTime(&d, 0);
    else
      dates->SystemTimeMillisecondsToSTime(ms, &d);
  }
  return U(velmora::ValueDateText(d.year, d.month, d.day));
}

// The limit counts bytes before decoding, not characters. Null data and a failed decoding both
// give an empty text, so callers get no null from those cases.
VUString CVelmoraToStringConverter::DataToUStringTrunc(IVelmoraDataBuffer* data, int limit) {
  if (!data) return CStringOperator::UEmpty();
  std::string bytes =
      velmora::ValueDataText(static_cast<const uint8_t*>(data->GetPointer()), data->GetSize(), limit);
  VUString s = CStringOperator::ConvertBuffer(bytes.data(), 0, int(bytes.size()));
  return s ? s : CStringOperator::UEmpty();
}

// Only lowers the case, and stops at the first NUL even when the stored length goes on: seven
// units holding "Abc", NUL, "Def" give "abc".
VUString CVelmoraToStringConverter::NormalizeMistakes(IUString* text) {
  if (!text) return CStringOperator::UEmpty();
  int n = 0;
  while (n < text->m_iLength && text->m_pText[n]) ++n;
  return CStringOperator::UToLowerBuffer(text->m_pText, n);
}
