/*
 * Checks the converter that turns a byte stream into UTF-16 text: which code page it finds from a
 * mark, which default it falls back on, and what it hands out by characters, by ranges or as a
 * whole. The fixture wraps test bytes in a source, attaches it to a new converter through a second
 * facet, and the tests then pull text until a zero character or a null string says the end. Much
 * the same text is read through memory, trickling and buffer sources, because the result must not
 * depend on how the bytes arrive. Every call moves one shared read position, so the order of the
 * calls within a test matters.
 */
#include "Engine/Streams/VelmoraStreamToString.h"

#include <stdio.h>

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Core/VelmoraDataBuffer.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> VStreamToString;
typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;

// The UTF-16 and 1251 fixtures come from iconv, so the expected bytes do not depend on the
// converter under test.
std::string RunIconv(const std::string& utf8, const std::string& to) { return IconvBytes(utf8, "UTF-8", to); }

class StreamToStringTest : public ServicesTest {
 protected:
  // The stream is attached through the converter's IVelmoraSourceStreamUser facet, since the text
  // interface is a separate one. Several tests pass a temporary source that ends with the calling
  // statement, so later reads rely on the converter's own hold on it.
  VStreamToString Make(IVelmoraSourceStream* source) {
    VStreamToString t(VelmoraNew<CStreamToString>());
    auto user = Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(t.Object());
    EXPECT_EQ(user->SetSourceStream(source), 0);
    return t;
  }
  // A forward-only source that delivers the bytes a few at a time with -16 bursts.
  VSource Drip(const std::string& bytes, int chunk = 3, int burst = 2, int every = 64) {
    return VSource(MakeKitObject<DripSource>(bytes, chunk, burst, every));
  }
  VSource Memory(const std::string& bytes) { return VSource(MakeKitObject<MemorySource>(bytes)); }
  // A data buffer: a source that can step back, read directly.
  VSource Buffer(const std::string& bytes) {
    // The length is passed explicitly, so zero bytes inside the data count. The cast goes by way
    // of IVelmoraDataBuffer to take the source stream base that belongs to that interface.
    auto* b = VelmoraNew<CVelmoraDataBuffer>();
    b->InitFromBuffer(bytes.data(), int(bytes.size()));
    return VSource(static_cast<IVelmoraSourceStream*>(static_cast<IVelmoraDataBuffer*>(b)));
  }
  // Takes the length from the string itself, so a stray zero unit would show up in a comparison
  // instead of cutting it short.
  static std::u16string Text(const VUString& s) { return std::u16string(s.Text(), size_t(s.Length())); }
};

// Mixed text: ASCII, Cyrillic, accents, a symbol outside the Basic Multilingual Plane.
const std::string kMixedUtf8 = "Привет, мир! Ünïcødé € — \xF0\x9F\x98\x80 end\nвторая строка";

}  // namespace

TEST_F(StreamToStringTest, RecognisesEveryMark) {
  // Literals with zero bytes at the end carry an explicit length, as a plain literal would stop at
  // the first zero. A literal is split where the next letter is a hex digit: "\xBF" followed
  // directly by AB would be read as one long escape. A code page of -1 means that no mark was
  // found.
  struct Case {
    std::string bytes;
    int codePage;
  } cases[] = {
      {std::string("\x00\x00\xFE\xFF", 4), 12001}, {std::string("\xFF\xFE\x00\x00", 4), 12000},
      {std::string("\x00\x00\xFF\xFE", 4), 65500}, {std::string("\xFE\xFF\x00\x00", 4), 65501},
      {"\xEF\xBB\xBF" "AB", 65001},                 {"\xFE\xFF\x00" "A", 1201},
      {std::string("\xFF\xFE" "A\x00", 4), 1200},  {"AB", -1},
      {"", -1},
  };
  for (const auto& c : cases) {
    for (bool drip : {false, true}) {
      // The trickling source hands over one byte at a time, so a mark has to be put together from
      // several reads before it can be judged.
      VSource src = drip ? Drip(c.bytes, 1, 1) : Memory(c.bytes);
      VStreamToString t = Make(src);
      EXPECT_EQ(t->GetCodePage(), c.codePage) << c.codePage << (drip ? " drip" : "");
      EXPECT_EQ(t->GetCodePage(), c.codePage);  // detection runs once
    }
  }
}

TEST_F(StreamToStringTest, DecodesIconvFixturesExactly) {
  std::u16string expected;
  {
    // The expected text is itself decoded by the converter, then pinned to a literal, so a fault
    // here stops the test before the other encodings are compared with it.
    VSource src = Memory(kMixedUtf8);
    VStreamToString t = Make(src);
    t->SetDefaultCodePage(65001);
    expected = Text(t->GetUString(-1));
  }
  ASSERT_EQ(expected, u"Привет, мир! Ünïcødé € — 😀 end\nвторая строка");
  struct Case {
    const char* name;
    std::string bytes;
    // A default of 0 means that none is set and the mark alone must decide. A detected value of -1
    // skips the code page check. The case with iconv's own mark expects that mark to be
    // little-endian.
    int defaultCodePage;
    int detected;
  } cases[] = {
      {"UTF-8", kMixedUtf8, 65001, -1},
      {"UTF-8 with mark", "\xEF\xBB\xBF" + kMixedUtf8, 0, 65001},
      {"UTF-16LE", "\xFF\xFE" + RunIconv(kMixedUtf8, "UTF-16LE"), 0, 1200},
      {"UTF-16BE", "\xFE\xFF" + RunIconv(kMixedUtf8, "UTF-16BE"), 0, 1201},
      {"UTF-16 (iconv's own mark)", RunIconv(kMixedUtf8, "UTF-16"), 0, 1200},
  };
  for (const auto& c : cases) {
    for (int mode = 0; mode < 3; ++mode) {
      // Mode 0 reads from memory, mode 1 from a trickling source and mode 2 from a data buffer;
      // later tests number them the same way.
      VSource src = mode == 0 ? Memory(c.bytes) : mode == 1 ? Drip(c.bytes, 5, 3) : Buffer(c.bytes);
      VStreamToString t = Make(src);
      if (c.defaultCodePage) t->SetDefaultCodePage(c.defaultCodePage);
      if (c.detected != -1) {
        EXPECT_EQ(t->GetCodePage(), c.detected) << c.name;
      }
      EXPECT_EQ(Text(t->GetUString(-1)), expected) << c.name << " mode " << mode;
      EXPECT_FALSE(t->GetUString(-1)) << "nothing after the end";
    }
  }
  // Windows Cyrillic (no mark) with the default code page 1251.
  std::string cyrillic = "Съешь же ещё этих мягких французских булок, да выпей чаю. ЁЖИК ёжик";
  std::string cp1251 = RunIconv(cyrillic, "CP1251");
  // An empty conversion would leave nothing to decode, so the test stops here.
  ASSERT_FALSE(cp1251.empty());
  std::u16string want;
  {
    VStreamToString t = Make(Memory(cyrillic));
    t->SetDefaultCodePage(65001);
    want = Text(t->GetUString(-1));
  }
  for (int mode = 0; mode < 3; ++mode) {
    VSource src = mode == 0 ? Memory(cp1251) : mode == 1 ? Drip(cp1251, 4, 2) : Buffer(cp1251);
    VStreamToString t = Make(src);
    EXPECT_EQ(t->SetDefaultCodePage(1251), 0);
    // With no mark in the bytes, the code page reported is the default just set, not -1.
    EXPECT_EQ(t->GetCodePage(), 1251);
    EXPECT_EQ(Text(t->GetUString(-1)), want) << mode;
  }
}

TEST_F(StreamToStringTest, CharacterReadsAcrossWindowsAndShortReads) {
  // A long UTF-8 text read char by char through a forward-only source with short
  // reads gives every unit; the same for UTF-16BE.
  std::string text;
  // The three characters take 2, 1 and 3 bytes, six per round. Pieces of seven bytes shift by one
  // against that round each time, so the cuts fall at every place inside the characters.
  for (int i = 0; i < 3000; ++i) text += (i % 3 == 0) ? "ж" : (i % 3 == 1) ? "a" : "€";
  std::u16string expected;
  for (int i = 0; i < 3000; ++i) expected += (i % 3 == 0) ? u'ж' : (i % 3 == 1) ? u'a' : u'€';
  for (int mode = 0; mode < 3; ++mode) {
    VSource src = mode == 0 ? Memory(text) : mode == 1 ? Drip(text, 7, 1) : Buffer(text);
    VStreamToString t = Make(src);
    t->SetDefaultCodePage(65001);
    std::u16string got;
    for (char16_t c; (c = t->GetUChar()) != 0;) got.push_back(c);
    EXPECT_EQ(got, expected) << mode;
  }
  std::string be = "\xFE\xFF" + RunIconv(text, "UTF-16BE");
  // Two-byte units in pieces of three bytes: units are regularly split between two pieces.
  VStreamToString t = Make(Drip(be, 3, 1));
  std::u16string got;
  for (char16_t c; (c = t->GetUChar()) != 0;) got.push_back(c);
  EXPECT_EQ(got, expected);
}

TEST_F(StreamToStringTest, RangesAndDefaults) {
  // GetUString(3) on 61 C3 A9 62: two passes give all three characters.
  VStreamToString t = Make(Memory("a\xC3\xA9" "b"));
  // Setting the same default again is accepted; a different one is refused with -1 and changes
  // nothing, as the text below still decodes as UTF-8.
  EXPECT_EQ(t->SetDefaultCodePage(65001), 0);
  EXPECT_EQ(t->SetDefaultCodePage(65001), 0);
  EXPECT_EQ(t->SetDefaultCodePage(1251), -1);
  EXPECT_EQ(Text(t->GetUString(3)), u"aéb");
  EXPECT_FALSE(t->GetUString(3));

  // Without a code page a character is its byte.
  t = Make(Memory("\xE9Z"));
  EXPECT_EQ(t->GetUChar(), char16_t(0xE9));
  EXPECT_EQ(t->GetUChar(), u'Z');
  EXPECT_EQ(t->GetUChar(), 0);

  // FF FE 00 00 is the 32-bit mark, not UTF-16LE and a zero unit.
  t = Make(Memory(std::string("\xFF\xFE\x00\x00", 4)));
  EXPECT_EQ(t->GetCodePage(), 12000);

  // A mark always wins over the default set before detection.
  t = Make(Memory(std::string("\xFF\xFE" "A\x00" "B\x00", 6)));
  t->SetDefaultCodePage(65001);
  EXPECT_EQ(Text(t->GetUString(-1)), u"AB");

  // Ranges: max below min is nothing; max units at most.
  t = Make(Memory("hello world"));
  t->SetDefaultCodePage(65001);
  // The refused range must take nothing from the stream: the next call still starts at "hello".
  // The call with -1 for both limits then returns all that is left.
  EXPECT_FALSE(t->GetUStringRange(5, 2));
  EXPECT_EQ(Text(t->GetUStringRange(1, 5)), u"hello");
  EXPECT_EQ(Text(t->GetUStringRange(-1, -1)), u" world");
  EXPECT_EQ(t->Optimize(), -2);

  // UTF-16LE ranges and an odd trailing byte.
  t = Make(Memory(std::string("\xFF\xFE" "a\0b\0c\0d", 9)));
  // Nine bytes: the mark, three whole units and a lone 'd'. The half unit at the end is dropped,
  // so the last read gives "c" alone.
  EXPECT_EQ(Text(t->GetUString(2)), u"ab");
  EXPECT_EQ(Text(t->GetUString(-1)), u"c");
}

TEST_F(StreamToStringTest, SourcesAndFailures) {
  VStreamToString t(VelmoraNew<CStreamToString>());
  auto user = Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(t.Object());
  EXPECT_EQ(user->SetSourceStream(nullptr), -11);  // nothing attached
  EXPECT_EQ(t->GetUChar(), 0);
  EXPECT_FALSE(t->GetUString(-1));
  EXPECT_EQ(t->GetCodePage(), -1);

  // A failure mid-way ends the text with what came before it.
  VSource failing(MakeKitObject<FailingSource>("abc", -6));
  EXPECT_EQ(user->SetSourceStream(failing), 0);
  t->SetDefaultCodePage(65001);
  EXPECT_EQ(Text(t->GetUString(-1)), u"abc");
  EXPECT_EQ(t->GetUChar(), 0);

  // Re-attaching resets detection and code page.
  EXPECT_EQ(user->SetSourceStream(Memory("\xEF\xBB\xBFx")), 0);
  EXPECT_EQ(t->GetCodePage(), 65001);
  EXPECT_EQ(user->SetSourceStream(Memory("x")), 0);
  EXPECT_EQ(t->GetCodePage(), -1);
  // Null with a source attached is a plain detach and answers 0, unlike the -11 above, where there
  // was nothing to detach.
  EXPECT_EQ(user->SetSourceStream(nullptr), 0);

  // The URL comes from the source.
  auto* mem = MakeKitObject<MemorySource>("x");
  // The URL is set through the concrete type before the object goes into a VSource, which shows
  // just the stream interface. The 8 is the number of units in the path.
  mem->SetURL(CStringOperator::UFromBuffer(u"/a/b.txt", 8));
  VSource keep(mem);
  user->SetSourceStream(keep);
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(t.Object());
  EXPECT_EQ(Text(info->GetURLInfo()), u"/a/b.txt");
  user->SetSourceStream(Drip("x"));
  EXPECT_FALSE(info->GetURLInfo());
}

TEST_F(StreamToStringTest, RandomChunkingMatchesWholeDecode) {
  // The fixed seed makes the run repeatable.
  std::mt19937 rng(7);
  std::u16string alphabet = u"aZ09 ЖжЁё€→\n";
  for (int round = 0; round < 20; ++round) {
    std::u16string text;
    int len = std::uniform_int_distribution<int>(0, 3000)(rng);
    for (int i = 0; i < len; ++i) text += alphabet[size_t(rng()) % alphabet.size()];
    std::string utf8;
    // A small encoder for 1, 2 and 3 bytes is enough, as the alphabet has no surrogate pairs. For
    // example U+0416 gives 0xC0 | 0x10 = D0 and 0x80 | 0x16 = 96.
    for (char16_t c : text) {
      if (c < 0x80) utf8 += char(c);
      else if (c < 0x800) {
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
      } else {
        utf8 += char(0xE0 | (c >> 12));
        utf8 += char(0x80 | ((c >> 6) & 0x3F));
        utf8 += char(0x80 | (c & 0x3F));
      }
    }
    int chunk = std::uniform_int_distribution<int>(1, 50)(rng);
    VStreamToString t = Make(Drip(utf8, chunk, int(rng() % 3), 256));
    t->SetDefaultCodePage(65001);
    std::u16string got;
    int step = std::uniform_int_distribution<int>(1, 40)(rng);
    for (;;) {
      VUString s = t->GetUString(step);
      // Null is the sole end sign here. A text of length 0 must give it on the first call.
      if (!s) break;
      got += Text(s);
    }
    EXPECT_EQ(got, text) << "round " << round;
  }
}

TEST_F(StreamToStringTest, NoCallReturnsMoreThanAskedAndNoUnitIsLost) {
  // Characters outside the Basic Multilingual Plane at every offset against every range
  // limit, read by ranges, by characters and by both in turn, from each kind of source.
  const std::string pair = "\xF0\x9F\x93\xBA";  // U+1F4FA
  for (int lead = 0; lead < 6; ++lead) {
    const std::string utf8 = std::string(size_t(lead), 'a') + pair + "\xC3\xA9" + pair + pair + "z";
    // Each pair is two units, D83D DCFA, so the whole is lead + 8 units.
    const std::u16string expected =
        std::u16string(size_t(lead), u'a') + u"\U0001F4FA\u00e9\U0001F4FA\U0001F4FAz";
    for (int step = 1; step <= 5; ++step) {
      for (int mode = 0; mode < 3; ++mode) {
        for (int way = 0; way < 3; ++way) {  // ranges, characters, both in turn
          VSource src = mode == 0 ? Memory(utf8) : mode == 1 ? Drip(utf8, 3, 0) : Buffer(utf8);
          VStreamToString t = Make(src);
          t->SetDefaultCodePage(65001);
          std::u16string got;
          for (int call = 0;; ++call) {
            // Taking turns checks that both calls share what is left over. With lead 0 and step 1,
            // the range call returns D83D and the character call after it must return DCFA.
            if (way == 1 || (way == 2 && call % 2)) {
              char16_t c = t->GetUChar();
              if (!c) break;
              got.push_back(c);
            } else {
              VUString s = t->GetUStringRange(1, step);
              if (!s) break;
              // With a step of 1 a pair cannot fit, so its halves have to come from two calls,
              // neither dropped nor returned together.
              ASSERT_LE(s.Length(), step) << "lead " << lead << " mode " << mode;
              got += Text(s);
            }
          }
          EXPECT_EQ(got, expected) << "lead " << lead << " step " << step << " mode " << mode << " way " << way;
        }
      }
    }
  }
}

TEST_F(StreamToStringTest, ABrokenSequenceOrAZeroByteEndsUtf8TextForGood) {
  // The valid text before the fault, then nothing: no byte is skipped to go on after it.
  const struct {
    // The faults are a continuation byte without a lead, a lead followed by '(', a zero byte, a
    // sequence cut off by the end, the overlong form C0 AF, a fault in the very first byte, and
    // one after 30,002 good bytes, far from the start.
    std::string bytes;
    std::u16string before;
  } cases[] = {
      {"ab\x80" "cd", u"ab"},       {"a\xC3(b", u"a"},          {std::string("ab\0cd", 5), u"ab"},
      {"x\xF0\x9F\x93", u"x"},     {"x\xC0\xAF" "y", u"x"},   {"\x80" "abc", u""},
      {"ab" + std::string(30000, 'c') + "\xFF" "d", u"ab" + std::u16string(30000, u'c')},
  };
  for (const auto& c : cases) {
    for (int way = 0; way < 3; ++way) {  // everything, small ranges, characters
      VStreamToString t = Make(Drip(c.bytes, 2, 0));
      t->SetDefaultCodePage(65001);
      std::u16string got;
      if (way == 0) {
        got = Text(t->GetUString(-1));
      } else if (way == 1) {
        while (VUString s = t->GetUStringRange(1, 3)) got += Text(s);
      } else {
        for (char16_t ch; (ch = t->GetUChar()) != 0;) got.push_back(ch);
      }
      EXPECT_EQ(got, c.before) << way;
      // The end must hold for both kinds of call. In "ab", 80, "cd", a converter that went on
      // after the fault would return 'c' here.
      EXPECT_EQ(t->GetUChar(), 0) << way;
      EXPECT_FALSE(t->GetUString(-1)) << way;
    }
  }
}
