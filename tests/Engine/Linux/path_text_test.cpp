// Path text: names on disk are bytes; every byte string comes back exactly from text,
// and text that no name can give is refused.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Engine/Linux/VelmoraURLLinux.h"

namespace velmora {
namespace {

std::string Bytes(const std::u16string& text) {
  std::string out;
  EXPECT_TRUE(PathToUtf8(text, &out));
  return out;
}

TEST(PathText, UndecodableBytesBecomeEscapesThatEncodeBackExactly) {
  const struct {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"bad\xFFx", u"bad\xDCFFx"},
      {"dir\xC3(", u"dir\xDCC3("},
      {"\xED\xA0\x80", u"\xDCED\xDCA0\xDC80"},     // an encoded surrogate
      {"\xC0\xAF", u"\xDCC0\xDCAF"},               // an overlong "/"
      {"x\xF0\x9F\x93", u"x\xDCF0\xDC9F\xDC93"},   // a cut sequence
      {"\xD0\x96\xF0\x9F\x93\xBA\x80", u"\u0416\U0001F4FA\xDC80"},
      {"plain/\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0", u"plain/\u041f\u0430\u043f\u043a\u0430"},
      {"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathFromUtf8(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(Bytes(c.text), c.bytes) << c.bytes;
  }
  // Any byte string survives the way there and back.
  std::mt19937 rng(71);
  for (int round = 0; round < 3000; ++round) {
    std::string bytes(size_t(rng() % 24), '\0');
    for (char& b : bytes) b = char(rng() % 4 ? rng() % 256 : 0x80 + rng() % 64);
    ASSERT_EQ(Bytes(PathFromUtf8(bytes)), bytes);
  }
}

TEST(PathText, SurrogatesNoNameCanGiveAreRefused) {
  std::string out;
  for (const std::u16string& text : {std::u16string(u"a\xD800"), std::u16string(u"\xDC7F"), std::u16string(u"\xDBFFx"),
                                     std::u16string(u"\xDC00")})
    EXPECT_FALSE(PathToUtf8(text, &out));
}

}  // namespace
}  // namespace velmora
