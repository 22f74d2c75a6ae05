/*
 * Checks the string helpers for hex conversion, splitting at a separator and reading rectangles.
 * Hex and Tokens wrap the calls and copy the results into standard vectors, so the cases compare
 * plain values. Many cases pin down odd input: stray characters, blanks, missing numbers and null
 * pointers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Core/BaseStrTools.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::test::ServicesTest;

class BaseStrToolsTest : public ServicesTest {};

std::vector<unsigned char> Hex(const char* t, int* result = nullptr) {
  velmora::CLiteArrayBase bytes;
  // Starting with content shows that the conversion replaces the array instead of appending, even
  // for empty or null text.
  bytes.Append(reinterpret_cast<const unsigned char*>("junk"), 4);
  const int r = BaseHexToBytes(t, &bytes);
  if (result) *result = r;
  return std::vector<unsigned char>(bytes.GetPtr(), bytes.GetPtr() + bytes.GetSize());
}

TEST_F(BaseStrToolsTest, Hex) {
  int r = -1;
  // Four characters but one byte: the pair with the lower-case b adds none.
  EXPECT_EQ(Hex("0A1b", &r), std::vector<unsigned char>{0x0A});
  EXPECT_EQ(r, 1);
  EXPECT_EQ(Hex("zz41"), std::vector<unsigned char>{0x41});
  EXPECT_EQ(Hex("41:"), std::vector<unsigned char>{0x41});
  EXPECT_EQ(Hex(":0"), std::vector<unsigned char>{0x30});  // ":" counts 3
  EXPECT_TRUE(Hex("", &r).empty());
  EXPECT_EQ(r, 0);
  EXPECT_TRUE(Hex(nullptr, &r).empty());
  EXPECT_EQ(r, 0);
  const unsigned char data[] = {0x00, 0xAB};
  VString h = BaseBytesToHex(data, 2);
  EXPECT_EQ(std::string(h.Text()), "00AB");
  EXPECT_FALSE(BaseBytesToHex(nullptr, 2));
  EXPECT_FALSE(BaseBytesToHex(data, 0));
}

std::vector<std::string> Tokens(const char* text, bool once) {
  VString s = CStringOperator::FromBuffer(text, -1);
  VSmartArray a = Tokenize(s.get(), ',', once);
  std::vector<std::string> out;
  // A null array reads as no tokens here, so the test checks separately that null text gives a
  // real, empty array.
  if (!a) return out;
  for (int i = 0; i < a->Count(); ++i) {
    VVelmoraObject o = a->GetIndexed(i);
    IString* t = VelmoraFromObject<IString>(o->QueryInterfaceID(GID_IString));
    out.emplace_back(t->m_pText, size_t(t->m_iLength));
  }
  return out;
}

TEST_F(BaseStrToolsTest, Tokenize) {
  EXPECT_EQ(Tokens(" a , b ,, c ", false), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(Tokens(" a , b ,, c ", true), (std::vector<std::string>{"a", "b ,, c"}));
  // Blanks between commas make an empty token, while adjacent commas make none.
  EXPECT_EQ(Tokens("a,  ,b", false), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(Tokens("", false).empty());
  EXPECT_TRUE(Tokens(",,", false).empty());
  VSmartArray a = Tokenize(nullptr, ',', false);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Count(), 0);
}

TEST_F(BaseStrToolsTest, LoadRect) {
  SRect r;
  EXPECT_EQ(BaseLoadRect(u"10,20,300,400", &r, false), 0);
  EXPECT_EQ(r, (SRect{10, 20, 300, 400}));
  EXPECT_EQ(BaseLoadRect(u"10,20,300,400", &r, true), 0);
  // With true the last two numbers are added to the first two: 10 + 300 and 20 + 400.
  EXPECT_EQ(r, (SRect{10, 20, 310, 420}));
  EXPECT_EQ(BaseLoadRect(u"1,2", &r, false), 0);
  EXPECT_EQ(r, (SRect{1, 2, 2, 2}));
  EXPECT_EQ(BaseLoadRect(u"1,x,3,4", &r, false), -1);
  // The rectangle is written even on failure: the number before the bad one stays, the rest are
  // zero.
  EXPECT_EQ(r, (SRect{1, 0, 0, 0}));
  EXPECT_EQ(BaseLoadRect(u"-5, 6,7,8", nullptr, false), 0);
  EXPECT_LT(BaseLoadRect(nullptr, &r, false), 0);
}

}  // namespace
