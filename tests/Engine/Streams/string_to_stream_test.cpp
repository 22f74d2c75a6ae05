/*
 * Writes text through CStringToStream into recording sinks and compares the exact bytes and result
 * codes. A test gets its writer from Make, which attaches the destination through the writer's
 * user facet; Init then picks the code page and writes the mark, and text, numbers or formatted
 * output follow. Init needs a destination first, while text written without Init comes out as
 * UTF-8 with no mark. The round trip decodes the output twice, with iconv and with
 * CStreamToString, so an error shared by the project's own reader and writer would still show.
 */
#include "Engine/Streams/VelmoraStringToStream.h"

#include <stdio.h>

#include <cstdarg>
#include <string>

#include <gtest/gtest.h>

#include "Engine/Streams/VelmoraStreamToString.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraStringToStream, CVIDTemplate<GID_IVelmoraStringToStream>> VStringToStream;

class StringToStreamTest : public ServicesTest {
 protected:
  // A null dest leaves the writer never attached, the state the -11 and -13 checks need.
  VStringToStream Make(IVelmoraDestStream* dest) {
    VStringToStream w(VelmoraNew<CStringToStream>());
    if (dest) {
      auto user = Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(w.Object());
      EXPECT_EQ(user->SetDestStream(dest), 0);
    }
    return w;
  }
  // The raw pointer is for inspection; m_sink holds the fixture's reference. The next call moves
  // that reference to the new sink, so each loop pass finishes with its sink before asking for
  // another.
  MemorySink* Sink() {
    MemorySink* s = MakeKitObject<MemorySink>();
    m_sink = s;
    return s;
  }
  // The sink is let go before the base fixture's teardown runs.
  void TearDown() override {
    m_sink.Release();
    ServicesTest::TearDown();
  }
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> m_sink;
};

std::string IconvToUtf8(const std::string& bytes, const char* from) { return IconvBytes(bytes, from, "UTF-8"); }

// VFormat takes a va_list, so this wraps the variadic call; va_end must run before the return,
// hence the stored result.
int Format(IVelmoraStringToStream* w, const char16_t* format, ...) {
  va_list args;
  va_start(args, format);
  int r = w->VFormat(format, args);
  va_end(args);
  return r;
}

}  // namespace

TEST_F(StringToStreamTest, FormattedTextAndURL) {
  auto* mem = MakeKitObject<MemorySink>();
  // Holds a reference of the test's own, so mem can be read after the writer has used it.
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> keep(mem);
  VStringToStream w = Make(mem);
  ASSERT_EQ(w->Init(1201), 0);
  EXPECT_EQ(Format(w, u"%d-%ls", 42, u"ж"), 0);
  // Mark FE FF, then four big-endian units, 2 + 4 * 2 = 10 bytes; ж is U+0436, so 04 36. The
  // length is given because the text contains zero bytes, and the literal is split because a digit
  // right after \x00 would be read as part of the escape.
  EXPECT_EQ(mem->Bytes(), std::string("\xFE\xFF\x00" "4\x00" "2\x00-\x04\x36", 10));
  EXPECT_EQ(Format(w, nullptr), -13);
  // The destination has no URL facet: none.
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(w.Object());
  EXPECT_FALSE(info->GetURLInfo());
}

TEST_F(StringToStreamTest, MarksAndEncodings) {
  struct Case {
    int codePage;
    std::string bytes;  // for the text "A€"
  } cases[] = {
      {1200, std::string("\xFF\xFE" "A\x00\xAC\x20", 6)},
      {1201, std::string("\xFE\xFF\x00" "A\x20\xAC", 6)},
      {65001, "\xEF\xBB\xBF" "A\xE2\x82\xAC"},
      {1251, "A\xE2\x82\xAC"},  // the converter writes UTF-8 for 8-bit pages
  };
  // The euro sign is U+20AC, so it exposes the byte order: AC 20 for 1200, 20 AC for 1201, and E2
  // 82 AC in UTF-8.
  for (const auto& c : cases) {
    MemorySink* sink = Sink();
    VStringToStream w = Make(sink);
    EXPECT_EQ(w->Init(c.codePage), 0);
    // A length of -1 takes the text up to its terminator, here two units.
    EXPECT_EQ(w->AddUBuffer(u"A€", -1), 0);
    EXPECT_EQ(sink->Bytes(), c.bytes) << c.codePage;
  }
  // The 32-bit code pages are refused before anything is written: the sink stays empty, without
  // even a mark.
  for (int cp : {12000, 12001, 65500, 65501}) {
    MemorySink* sink = Sink();
    VStringToStream w = Make(sink);
    EXPECT_EQ(w->Init(cp), -2);
    EXPECT_EQ(sink->Bytes(), "");
  }
}

TEST_F(StringToStreamTest, RoundTripThroughIconvAndStreamToString) {
  // The emoji is a surrogate pair, so size() counts it as two units and the writer must join them
  // into one four-byte UTF-8 sequence.
  std::u16string text = u"Привет, мир! Ünïcødé € — 😀 end\r\n";
  struct Case {
    int codePage;
    const char* iconvName;
  } cases[] = {{1200, "UTF-16"}, {1201, "UTF-16"}, {65001, "UTF-8"}};
  std::string utf8 = "Привет, мир! Ünïcødé € — \xF0\x9F\x98\x80 end\r\n";
  for (const auto& c : cases) {
    MemorySink* sink = Sink();
    VStringToStream w = Make(sink);
    ASSERT_EQ(w->Init(c.codePage), 0);
    ASSERT_EQ(w->AddUBuffer(text.data(), int(text.size())), 0);
    // Both 16-bit pages use the neutral name UTF-16, so iconv takes the byte order from the mark
    // and drops it. A mark that disagreed with the data would garble the text.
    std::string decoded = IconvToUtf8(sink->Bytes(), c.iconvName);
    if (c.codePage == 65001) decoded = decoded.substr(3);  // iconv keeps the UTF-8 mark
    EXPECT_EQ(decoded, utf8) << c.codePage;

    // And back through the text reader.
    Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(MakeKitObject<MemorySource>(sink->Bytes()));
    Var<IVelmoraStreamToString, CVIDTemplate<GID_IVelmoraStreamToString>> r(VelmoraNew<CStreamToString>());
    Var<IVelmoraSourceStreamUser, CVIDTemplate<GID_IVelmoraSourceStreamUser>>::Query(r.Object())->SetSourceStream(src);
    // The reader is told no code page; the right answer has to come from the mark, which must then
    // be absent from the text it returns.
    EXPECT_EQ(r->GetCodePage(), c.codePage);
    VUString back = r->GetUString(-1);
    EXPECT_EQ(std::u16string(back.Text(), size_t(back.Length())), text);
  }
}

TEST_F(StringToStreamTest, NumbersAttachmentAndFlush) {
  MemorySink* sink = Sink();
  VStringToStream w = Make(sink);
  // Attached without Init: UTF-8, no mark.
  EXPECT_EQ(w->PutI32(-15), 0);
  EXPECT_EQ(w->PutUChar(u' '), 0);
  // Base 16 gives upper-case digits without a prefix or padding.
  EXPECT_EQ(w->PutU32(255, 16), 0);
  EXPECT_EQ(w->PutUChar(u' '), 0);
  EXPECT_EQ(w->PutU32(0, 10), 0);
  EXPECT_EQ(sink->Bytes(), "-15 FF 0");
  auto flush = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>::Query(w.Object());
  EXPECT_EQ(flush->Flush(), 0);
  EXPECT_EQ(sink->Flushes(), 1);

  // A destination without a flush facet answers -1.
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> plain(MakeKitObject<PlainSink>());
  // Make needs just the plain destination facet; the flush facet matters when Flush is called.
  VStringToStream w2 = Make(plain);
  auto flush2 = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>::Query(w2.Object());
  EXPECT_EQ(flush2->Flush(), -1);

  // Nothing attached: -11; null with nothing attached: -13.
  VStringToStream w3 = Make(nullptr);
  EXPECT_EQ(w3->Init(65001), -11);
  EXPECT_EQ(w3->AddUBuffer(u"x", 1), -11);
  auto user = Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(w3.Object());
  EXPECT_EQ(user->SetDestStream(nullptr), -13);
  // Attached once and then detached: writes go nowhere and succeed.
  EXPECT_EQ(user->SetDestStream(plain), 0);
  // The same null call that gave -13 above succeeds here, because there is now a destination to
  // detach.
  EXPECT_EQ(user->SetDestStream(nullptr), 0);
  EXPECT_EQ(w3->AddUBuffer(u"x", 1), 0);

  // A failing destination's result is passed on; a lone surrogate cannot be encoded.
  Var<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> full(
      MakeKitObject<MemorySink>(2, -6));
  VStringToStream w4 = Make(full);
  // Init already writes the mark, so the sink's own -6 comes back from it before any text is
  // added.
  EXPECT_EQ(w4->Init(65001), -6);
  char16_t lone[] = {0xD800, 0};
  // The answer is -1 and not the sink's -6: the conversion fails by itself.
  EXPECT_EQ(w4->AddUBuffer(lone, 1), -1);
}
