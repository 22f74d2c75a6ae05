// The value-to-text converter module: the texts through the interface, the date
// service's clock form, data buffers and translated unit words.
#include <gtest/gtest.h>

#include "Engine/API/IVelmoraInternationalizer.h"
#include "Engine/Core/VelmoraToStringConverter.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Takes the pointer together with the length, so the whole text is compared, even past a zero unit
// inside it.
std::u16string S(const VUString& s) { return std::u16string(s.Text(), size_t(s.Length())); }

class ValueConverter : public ServicesTest {};

TEST_F(ValueConverter, TextsThroughTheInterface) {
  VVelmoraToStringConverter c(VelmoraCreate);
  ASSERT_TRUE(c);
  EXPECT_EQ(S(c->ConvertFileSize(0)), u"-");
  EXPECT_EQ(S(c->ConvertFileSize(1536)), u"1.5 KB");
  EXPECT_EQ(S(c->ConvertSizeToString(3LL << 20)), u"3.0 MB");
  EXPECT_EQ(S(c->ConvertBitrateToString(5LL << 20)), u"5.0 MBPS");
  EXPECT_EQ(S(c->ConvertSpeed(10, 15)), u"1.5");
  EXPECT_EQ(S(c->ConvertTime(-1, false)), u"-");
  // Times count 10000000 to the second, so this is 90 s. The expected text comes from the engine's
  // own formatter, which ties the two together without fixing the layout here.
  EXPECT_EQ(S(c->ConvertTime(90LL * 10000000, false)), S(CStringOperator::FromTime(90LL * 10000000)));
  EXPECT_EQ(S(c->ConvertRectangle(SRect{0, 0, 320, 240})), u"{0, 0, 320, 240}");
  // Eight fraction bits: 384 / 256 = 1.5.
  EXPECT_EQ(S(c->ConvertPoint1(fixpoint<8>(384))), u"1.5");
  EXPECT_EQ(S(c->TimeIntervalToString(-10LL * 10000000, UStr(u"d "))), u"-00:00:10");
  // 1267920000000 ms after the start of 1970 is midnight UTC on 7 March 2010. The extra 3600000 ms
  // moves the moment to 01:00, inside the day.
  EXPECT_EQ(S(c->DateToStr(1267920000000LL + 3600000)), u"2010.03.07");
  EXPECT_EQ(S(c->NormalizeMistakes(UStr(u"MiXeD Case").get())), u"mixed case");
  CHeapBuf b;
  b.Add(u"at ", 3, 0, 0);
  // The text is appended: "at " must survive in front of it. 3725 s is 1 h, 2 min and 5 s.
  c->TimeToString(b, 3725LL * 10000000, true, true);
  EXPECT_EQ(S(b.ToString()), u"at 1:02:05 hours");
}

TEST_F(ValueConverter, ClockFormOfTheDateServiceWithTwelveHours) {
  VVelmoraToStringConverter c(VelmoraCreate);
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> dates(VelmoraCreate);
  SSystemDateTime t;
  t.hour = 12;
  t.minute = 30;
  EXPECT_EQ(S(c->ConvertDateTime(&t, 0, true)), S(dates->GetTimeFormat(&t, UStr(u"24").get())) + u" AM");
  t.hour = 13;
  SSystemDateTime one;
  one.hour = 1;
  one.minute = 30;
  // With the last argument true, 13:30 is shown as hour 13 - 12 = 1 plus a " PM" suffix. The
  // digits are whatever the date service prints for 1:30.
  EXPECT_EQ(S(c->ConvertDateTime(&t, 0, true)), S(dates->GetTimeFormat(&one, UStr(u"24").get())) + u" PM");
  t.hour = 23;
  SSystemDateTime later;
  later.hour = 0;
  later.minute = 45;
  // The second argument is an offset added to the clock time, here 75 minutes of 600000000 units
  // each. 23:30 plus 75 minutes is 24:45, which has to wrap to 0:45.
  EXPECT_EQ(S(c->ConvertDateTime(&t, 75LL * 600000000, false)), S(dates->GetTimeFormat(&later, UStr(u"24").get())));
  // A missing time and a negative offset both give the dash instead of a clock text.
  EXPECT_EQ(S(c->ConvertDateTime(nullptr, 0, false)), u"-");
  EXPECT_EQ(S(c->ConvertDateTime(&t, -1, false)), u"-");
}

TEST_F(ValueConverter, DataAndTranslatedUnits) {
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> data(VelmoraCreate);
  data->InitFromBuffer("a\tb\ncdefgh", 10);
  VVelmoraToStringConverter c(VelmoraCreate);
  // The first four bytes are a, tab, b and line feed. Both control characters turn into spaces,
  // and the mark shows that six of the ten bytes were left out.
  EXPECT_EQ(S(c->DataToUStringTrunc(data.get(), 4)), u"a b [...]");
  EXPECT_EQ(S(c->DataToUStringTrunc(nullptr, 4)), u"");

  VVelmoraInternationalizer translator(VelmoraCreate);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> table(VelmoraCreate);
  std::string text = "KB \"Ko\"\r\nBytes \"octets\"\r\n";
  table->InitFromBuffer(text.data(), int(text.size()));
  // The same buffer object is asked for its stream interface, so the table is read straight from
  // the bytes put in above. Zero means it loaded.
  ASSERT_EQ(translator->LoadTableFromStream(
                nullptr, nullptr, VelmoraFromObject<IVelmoraSourceStream>(table.Object()->QueryInterfaceID(GID_IVelmoraSourceStream))),
            0);
  // Created after the table is loaded, so that its unit words can be the translated ones. The
  // table holds only KB and Bytes, which is why MB below keeps its built-in word.
  VVelmoraToStringConverter translated(VelmoraNew<CVelmoraToStringConverter>());
  EXPECT_EQ(S(translated->ConvertSizeToString(1536)), u"1.5 Ko");
  EXPECT_EQ(S(translated->ConvertSizeToString(12)), u"12 octets");
  EXPECT_EQ(S(translated->ConvertSizeToString(3LL << 20)), u"3.0 MB");
}

}  // namespace
}  // namespace velmora::test
