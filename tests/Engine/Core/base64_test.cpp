// Base 64 (RFC 4648) as routines and as the service 733, against Python's base64.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraBase64.h"
#include "Engine/Core/VelmoraBase64.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"

namespace {

using velmora::Base64Decode;
using velmora::Base64Encode;

TEST(Base64Test, RfcVectorsAndRandomBytesEqualPythons) {
  const std::vector<std::pair<std::string, std::string>> rfc = {
      {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"}};
  for (const auto& [plain, encoded] : rfc) {
    EXPECT_EQ(Base64Encode(plain.data(), plain.size()), encoded);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Base64Decode(encoded, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), plain);
  }
  // Every byte value and every length remainder, checked once against Python.
  std::mt19937 random(7);
  std::string hexes, expected;
  std::vector<std::string> samples;
  for (int n = 0; n < 40; ++n) {
    std::string bytes;
    // The lengths 0, 8, 16, 21 and so on leave remainders 0, 2 and 1 by three in turn, so each
    // padding form occurs. The fixed seed repeats the same bytes on every run.
    for (int i = 0; i < n * 7 + n % 3; ++i) bytes += char(random() & 0xFF);
    samples.push_back(bytes);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
      hex += kDigits[c >> 4];
      hex += kDigits[c & 15];
    }
    // The dash stands for the empty sample: an empty word would vanish from the shell's argument
    // list and shift every later line by one. Python strips it again.
    hexes += (hexes.empty() ? "" : " ") + (hex.empty() ? std::string("-") : hex);
  }
  // One command takes all the samples, so Python starts once and prints one line per sample in the
  // same order.
  const std::string python = velmora::test::RunCommand(
      "/usr/bin/python3 -c 'import base64,sys\nfor h in sys.argv[1:]: print(base64.b64encode(bytes.fromhex(h.strip(\"-\"))).decode())' " +
      hexes);
  size_t at = 0;
  for (const std::string& bytes : samples) {
    const size_t end = python.find('\n', at);
    // Stops the test when Python printed too few lines, for example because it could not start.
    ASSERT_NE(end, std::string::npos);
    const std::string line = python.substr(at, end - at);
    at = end + 1;
    EXPECT_EQ(Base64Encode(bytes.data(), bytes.size()), line);
    std::vector<uint8_t> back;
    ASSERT_TRUE(Base64Decode(line, back));
    EXPECT_EQ(std::string(back.begin(), back.end()), bytes);
  }
}

TEST(Base64Test, DecodingSkipsWhiteSpaceAcceptsMissingPaddingAndRefusesTheRest) {
  // The 9 is a sentinel: success must replace it, and each refusal below must leave it in place.
  std::vector<uint8_t> out = {9};
  ASSERT_TRUE(Base64Decode("Zm9v\r\nYmE", out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "fooba");
  // In turn: a foreign character, a single digit with too few bits for a byte, a fifth digit with
  // the same lack, one pad where two belong, three pads, data after the padding, and a pad between
  // digits.
  for (const char* bad : {"Zm9v!", "Z", "Zm9vY", "Zg=", "Zg===", "Zg==Zg==", "Z=g="}) {
    out = {9};
    EXPECT_FALSE(Base64Decode(bad, out)) << bad;
    EXPECT_EQ(out, std::vector<uint8_t>{9}) << bad;
  }
}

class Base64ServiceTest : public velmora::test::ServicesTest {};

TEST_F(Base64ServiceTest, TheServiceIsBuiltInAndEncodesTextAsUtf8) {
  VVelmoraBase64 base64(VelmoraCreate);
  ASSERT_TRUE(base64);
  const VString encoded = base64->Encode("user:pass", 9);
  ASSERT_TRUE(encoded);
  EXPECT_STREQ(encoded->GetText(), "dXNlcjpwYXNz");
  // Seven units become nine bytes, as each accented letter takes two, hence twelve digits and no
  // padding.
  const VUString text = base64->EncodeText(UStr(u"\u00e9t\u00e9:mot"));
  ASSERT_TRUE(text);
  EXPECT_EQ(std::u16string(UView(text)), u"w6l0w6k6bW90");  // UTF-8 of "été:mot"
  // An unpaired high surrogate has no UTF-8 form, so the result is null.
  const char16_t lone[] = {0xD800, 0};
  EXPECT_FALSE(base64->EncodeText(UStr(lone)));
  uint8_t bytes[8];
  // A null buffer of size 0 asks only for the decoded length. A buffer too small and a null text
  // both give -13, a bad digit -1.
  EXPECT_EQ(base64->Decode("Zm9vYmE=", 8, nullptr, 0), 5);
  EXPECT_EQ(base64->Decode("Zm9vYmE=", 8, bytes, 8), 5);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "fooba");
  EXPECT_EQ(base64->Decode("Zm9vYmE=", 8, bytes, 4), -13);
  EXPECT_EQ(base64->Decode("Zm9*", 4, bytes, 8), -1);
  EXPECT_EQ(base64->Decode(nullptr, 4, bytes, 8), -13);
}

}  // namespace
