/*
 * Drives the string constructor module with fixed edge cases, then with 20000 random operations
 * checked against std::u16string, and ends with the texts it builds from a media object. The
 * fixture supplies the module as c, and S and S8 turn its string objects into standard strings by
 * length, so embedded zeros are compared too. A text length of -1 means the text runs to its
 * terminator. Many cases compare object pointers with EmptyUString, because an empty result is
 * often that one shared object and not merely a string of length 0.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "Engine/API/IStringModules.h"
#include "Engine/API/IVelmoraSeeking.h"
#include "Engine/Common/VelmoraImplements.h"
#include "tests/support/ModuleFixture.h"
#include "tests/support/TestText.h"

namespace {

using velmora::test::u16;

typedef Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> VCtor;

std::u16string S(const VUString& v) { return std::u16string(v.Text(), size_t(v.Length())); }
std::string S8(const VString& v) { return std::string(v.Text(), size_t(v.Length())); }
// Reduces a comparison result to -1, 0 or 1, since two correct compare functions may differ in
// magnitude: -7 gives 0 - 1 = -1.
int Sign(int v) { return (v > 0) - (v < 0); }

class StringConstructorTest : public velmora::test::ModuleTest<VCtor> {
 protected:
  VCtor& c = module;
};

TEST_F(StringConstructorTest, ObjectsAndLayout) {
  // A null text with length -1 still yields a real object with length 0 and a terminator, so
  // callers can read it without a null check.
  VUString a = c->FromUBuffer(nullptr, -1);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->m_iLength, 0);
  EXPECT_EQ(a->m_pText[0], 0);
  const char16_t five[] = {u'a', u'b', 0, u'c', u'd'};
  // The explicit length carries the text past the zero at index 2. The expected string needs its
  // own length of 3 for the same reason.
  VUString z = c->FromUBuffer(five, 3);
  EXPECT_EQ(S(z), std::u16string(u"ab\0", 3));
  EXPECT_EQ(z->m_pText[3], 0);
  // The text lives in the same block, right behind the object.
  EXPECT_GT(reinterpret_cast<uintptr_t>(z->m_pText), reinterpret_cast<uintptr_t>(z.get()));
  EXPECT_LT(reinterpret_cast<uintptr_t>(z->m_pText) - reinterpret_cast<uintptr_t>(z.get()), 256u);
  // Interfaces: 1, 26 and the own id; 8-bit and 16-bit never equal.
  EXPECT_NE(z->QueryInterfaceID(GID_IVelmoraObject), nullptr);
  EXPECT_NE(z->QueryInterfaceID(GID_IVelmoraHashable), nullptr);
  EXPECT_NE(z->QueryInterfaceID(GID_IUString), nullptr);
  EXPECT_EQ(z->QueryInterfaceID(GID_IString), nullptr);
  VString a8 = c->FromBuffer("a", -1);
  VUString a16 = c->FromUBuffer(u"a", -1);
  EXPECT_EQ(a16->IsEqual(a8.Object()), 0);
  EXPECT_EQ(a16->IsEqual(nullptr), 0);
  EXPECT_EQ(a16->IsEqual(c->FromUBuffer(u"a", 1).Object()), 1);
  // The number is an upper limit, not a length: six characters are cut to 3, while "ab" stops at
  // its terminator after 2 of the allowed 5.
  EXPECT_EQ(c->FromUBufferMaxLength(u"abcdef", 3)->m_iLength, 3);
  EXPECT_EQ(c->FromUBufferMaxLength(u"ab", 5)->m_iLength, 2);
  EXPECT_EQ(S(c->FromUBufferConst(u"xyz")), u"xyz");
}

TEST_F(StringConstructorTest, HashMatchesTheReference) {
  auto ref = [](const std::u16string& s) {
    uint32_t h = 0;
    // Runs from the last character to the first in unsigned arithmetic, so overflow wraps. For
    // "ab" it gives 98 * 37 + 97 = 3723, for "ba" 97 * 37 + 98 = 3687, so order matters.
    for (size_t i = s.size(); i-- > 0;) h = h * 37u + s[i];
    return int32_t(h);
  };
  for (const char16_t* t : {u"", u"ab", u"ba", u"\uFFFF\u0416 long text to wrap the 32-bit hash around"}) {
    VUString s = c->FromUBuffer(t, -1);
    EXPECT_EQ(s->GetHashCode(), ref(t));
  }
  EXPECT_NE(c->FromUBuffer(u"ab", -1)->GetHashCode(), c->FromUBuffer(u"ba", -1)->GetHashCode());
  EXPECT_EQ(c->FromUBuffer(u"", -1)->GetHashCode(), 0);
  // A single byte is its own hash, so a sign-extended 0xFF would show up here as -1.
  EXPECT_EQ(c->FromBuffer("\xFF", -1)->GetHashCode(), 255);  // bytes unsigned
}

TEST_F(StringConstructorTest, EditingEdgeCases) {
  VUString e = c->EmptyUString();
  EXPECT_EQ(e.get(), c->EmptyUString().get());
  EXPECT_EQ(c->USubstr(u"abc", 3, 3, -1).get(), e.get());
  // A negative start moves to 0 without shortening the count: -2 with count 3 gives "abc", not
  // "a". A count that runs past the end is cut, so start 4 with count 10 leaves "ef".
  EXPECT_EQ(S(c->USubstr(u"abcdef", 6, -2, 3)), u"abc");
  EXPECT_EQ(S(c->USubstr(u"abcdef", 6, 4, 10)), u"ef");
  EXPECT_EQ(c->USubstr(u"abcdef", 6, 9, 1).get(), e.get());
  // Inserting at the length appends. Unlike USubstr, a position outside 0 to length is not
  // clamped: 4 and -1 on "abc" give the shared empty string and lose both texts.
  EXPECT_EQ(S(c->InsertUBuffer(u"abc", 3, 3, u"de", 2)), u"abcde");
  EXPECT_EQ(c->InsertUBuffer(u"abc", 3, 4, u"de", 2).get(), e.get());
  EXPECT_EQ(c->InsertUBuffer(u"abc", 3, -1, u"de", 2).get(), e.get());
  EXPECT_EQ(c->InsertUBuffer(nullptr, 3, 0, u"de", 2).get(), e.get());
  EXPECT_EQ(S(c->UDelete(u"abcdef", 6, 2, 2)), u"abef");
  // Exactly -1 deletes to the end. Any caller computing a count must keep it away from 0 and -2,
  // which return the empty string instead of the unchanged text.
  EXPECT_EQ(S(c->UDelete(u"abcdef", 6, 2, -1)), u"ab");
  EXPECT_EQ(S(c->UDelete(u"abcdef", 6, 2, 100)), u"ab");
  EXPECT_EQ(c->UDelete(u"abcdef", 6, 2, 0).get(), e.get());  // count 0 gives the empty string
  EXPECT_EQ(c->UDelete(u"abcdef", 6, 0, 6).get(), e.get());
  EXPECT_EQ(c->UDelete(u"abcdef", 6, 2, -2).get(), e.get());
  EXPECT_EQ(S(c->UDelete(u"abcdef", 6, 9, 1)), u"abcdef");  // beyond the end: nothing deleted
  EXPECT_EQ(c->AddUBuffer(u"", -1, nullptr, -1).get(), e.get());
  EXPECT_EQ(S(c->AddUBuffer(u"ab", -1, u"cd", 1)), u"abc");
  EXPECT_EQ(S(c->FillUChars(u'x', 3)), u"xxx");
  EXPECT_EQ(c->FillUChars(u'x', 0)->m_iLength, 0);
  // Each level is two spaces, so 3 gives six spaces and no tab character.
  EXPECT_EQ(S(c->Tabs(3)), u"      ");
  EXPECT_EQ(c->Tabs(0)->m_iLength, 0);
  // Only spaces and tabs are white space.
  EXPECT_EQ(S(c->UTrim(u" \tx \r\n", -1)), u"x \r\n");
  EXPECT_EQ(S(c->UTrimLeft(u" \tx ", -1)), u"x ");
  EXPECT_EQ(S(c->UTrimRight(u" \tx \t", -1)), u" \tx");
  EXPECT_EQ(c->UTrim(u" \t ", -1).get(), e.get());
  EXPECT_EQ(S8(c->Trim("  ab  ", -1)), "ab");
  // Matches are taken left to right without overlap: "aaaa" holds "aa" at 0 and 2, giving "bb".
  // With false only the first is replaced, leaving "b" plus "aa".
  EXPECT_EQ(S(c->ReplaceUBuffer(u"aaaa", 4, u"aa", 2, u"b", 1, true)), u"bb");
  EXPECT_EQ(S(c->ReplaceUBuffer(u"aaaa", 4, u"aa", 2, u"b", 1, false)), u"baa");
  // An empty pattern matches nowhere, so the text comes back whole instead of gaining an "x"
  // between characters.
  VUString copy = c->ReplaceUBuffer(u"abc", 3, u"", 0, u"x", 1, true);
  EXPECT_EQ(S(copy), u"abc");
  EXPECT_EQ(S(c->ReplaceUBuffer(u"a.b.c", -1, u".", 1, u"::", 2, true)), u"a::b::c");
  EXPECT_EQ(S8(c->ReplaceBuffer("xyx", -1, "x", 1, "", 0, true)), "y");
}

TEST_F(StringConstructorTest, SearchAndCompare) {
  EXPECT_LT(c->CompareUBuffer(u"ab", -1, u"abc", -1), 0);
  EXPECT_EQ(c->CompareUBuffer(u"", -1, u"x", -1), -1);
  // 16-bit units compare unsigned, so 0xE9 is above 'z'. The 8-bit form compares signed bytes,
  // where 0xE9 is -23 and sorts below 'A'.
  EXPECT_GT(c->CompareUBuffer(u"\u00E9", -1, u"z", -1), 0);
  EXPECT_LT(c->CompareBuffer("\xE9", -1, "A", -1), 0);
  EXPECT_EQ(c->CompareUBuffer(u"abc", 3, u"abc", -1), 0);
  EXPECT_EQ(CStringOperator::UCompareBuffer(u"ab", -1, u"abc", -1), c->CompareUBuffer(u"ab", -1, u"abc", -1));
  // The arguments after the pattern are the start and then the pattern's length. The attempt at 0
  // fails on its third character, and the match at 1 overlaps it, so a search must not skip what
  // it has already read.
  EXPECT_EQ(c->FindUBuffer(u"aaab", 4, u"aab", 0, 3), 1);
  EXPECT_EQ(c->FindUBuffer(u"abcdef", 3, u"cde", 0, 3), -1);  // would end beyond the length
  // An empty pattern counts as not found, whereas std::u16string::find would return 0.
  EXPECT_EQ(c->FindUBuffer(u"abc", 3, u"", 0, -1), -1);
  EXPECT_EQ(c->FindUBuffer(u"abc", 3, nullptr, 0, -1), -1);
  EXPECT_EQ(c->FindUBuffer(u"abcabc", 6, u"bc", 2, 2), 4);
  // Every start before 1000 matches 150 characters and fails only on the final 'b', so the search
  // has to back up fully each time. The match starts after the first 1000 characters.
  std::u16string hay(1000, u'a'), pat(150, u'a');
  pat += u'b';
  hay += pat;
  EXPECT_EQ(c->FindUBuffer(hay.data(), int(hay.size()), pat.data(), 0, int(pat.size())), 1000);
  // Backward searches begin at the given index and go down, with -1 meaning the last character.
  // From index 2 in "abca" the 'a' at 3 is already behind, so the result is 0.
  EXPECT_EQ(c->FindUCharBack(u"abca", 4, u'a', -1), 3);
  EXPECT_EQ(c->FindUCharBack(u"abca", 4, u'a', 2), 0);
  EXPECT_EQ(c->FindUChar(u"abca", 4, u'a', 1), 3);
  EXPECT_EQ(c->FindUChar(u"abca", 4, u'z', 0), -1);
  EXPECT_EQ(c->FindUChars(u"hello, world", -1, u",;", 0, 2), 5);
  EXPECT_EQ(c->FindUChars(u"hello", -1, u"o", 5, 1), -1);
  EXPECT_EQ(c->FindUCharsBack(u"a,b;c", -1, u",;", -1, 2), 3);
  EXPECT_EQ(c->FindChar("abc", -1, 'c', 0), 2);
  EXPECT_EQ(c->FindBuffer("abcabc", -1, "ca", 0, -1), 2);
  // Here the pattern's length comes before the start, the reverse of FindUBuffer. So "cd" with 2
  // and 5 compares "f" with "cd", and a start of 9 lies past the text: 1 for a non-empty pattern,
  // 0 for an empty one.
  EXPECT_EQ(c->SubstrCompareUBuffer(u"abcdef", 6, u"cd", 2, 2), 0);
  EXPECT_NE(c->SubstrCompareUBuffer(u"abcdef", 6, u"cd", 2, 5), 0);
  EXPECT_EQ(c->SubstrCompareUBuffer(u"abc", 3, u"x", 1, 9), 1);
  EXPECT_EQ(c->SubstrCompareUBuffer(u"abc", 3, u"", 0, 9), 0);
  EXPECT_EQ(c->SubstrCompareUBuffer(u"abc", 3, u"bcd", 3, 1), 1);  // the text ends first
}

// Random operations against a std::u16string model; embedded zeros included, and
// every text handed over is a heap copy of exactly its length, so ASan sees any read
// past it.
TEST_F(StringConstructorTest, RandomDifferentialAgainstU16String) {
  // The fixed seed repeats the same sequence on every run, so a failing iteration can be
  // reproduced.
  std::mt19937 rng(3);
  auto randomText = [&](int maxLen) {
    std::u16string s;
    const int n = int(rng() % uint32_t(maxLen + 1));
    for (int i = 0; i < n; ++i) {
      const uint32_t k = rng() % 10;
      // One character in ten is zero and one in ten lies in 0xE000 to 0xFFFE, which would expose
      // signed comparison. The rest come from just a, b and c, so that short patterns really occur
      // in the text.
      s += k == 0 ? char16_t(0) : k == 1 ? char16_t(0xE000 + rng() % 0x1FFF) : char16_t(u'a' + rng() % 3);
    }
    return s;
  };
  // An empty text becomes a null pointer, so null with length 0 is exercised as well. The buffer
  // has no terminator, and its content is copied in by the caller.
  auto exact = [](const std::u16string& s) { return std::unique_ptr<char16_t[]>(s.empty() ? nullptr : new char16_t[s.size()]); };
  for (int iter = 0; iter < 20000; ++iter) {
    const std::u16string a = randomText(12), b = randomText(4);
    auto pa = exact(a), pb = exact(b);
    if (pa) std::copy(a.begin(), a.end(), pa.get());
    if (pb) std::copy(b.begin(), b.end(), pb.get());
    const int la = int(a.size()), lb = int(b.size());
    // Starts run from -2 to 13 and counts from -1 to 14, reaching past both ends of a text of at
    // most 12 characters.
    const int start = int(rng() % 16) - 2;
    const int count = int(rng() % 16) - 1;
    switch (iter % 8) {
      case 0:
        ASSERT_EQ(S(c->AddUBuffer(pa.get(), la, pb.get(), lb)), a + b);
        break;
      case 1: {
        // The clamp mirrors the module's own and keeps substr from throwing, which it does for a
        // position beyond the size.
        const size_t s0 = size_t(std::clamp(start, 0, la));
        ASSERT_EQ(S(c->USubstr(pa.get(), la, start, count)), a.substr(s0, count < 0 ? std::u16string::npos : size_t(count)));
        break;
      }
      case 2: {
        const int pos = std::clamp(start, 0, la);
        // The position is clamped and a null text replaced by "", since otherwise the module would
        // answer with the empty string and not with an insertion.
        ASSERT_EQ(S(c->InsertUBuffer(pa ? pa.get() : u"", la, pos, pb.get(), lb)), std::u16string(a).insert(size_t(pos), b));
        break;
      }
      case 3: {
        // These are the inputs for which UDelete returns the empty string. In the other branch a
        // start at or past the end leaves the model unchanged.
        if (start < 0 || count == 0 || count < -1 || (start == 0 && count >= la)) {
          ASSERT_EQ(c->UDelete(pa.get(), la, start, count)->m_iLength, 0);
        } else {
          std::u16string m = a;
          if (size_t(start) < m.size()) m.erase(size_t(start), count < 0 ? std::u16string::npos : size_t(count));
          ASSERT_EQ(S(c->UDelete(pa.get(), la, start, count)), m);
        }
        break;
      }
      case 4: {
        const int ours = c->FindUBuffer(pa.get(), la, pb.get(), std::max(start, 0), lb);
        const size_t ref = b.empty() ? std::u16string::npos : a.find(b, size_t(std::max(start, 0)));
        ASSERT_EQ(ours, ref == std::u16string::npos ? -1 : int(ref)) << velmora::test::u8(a) << " / " << velmora::test::u8(b);
        break;
      }
      case 5:
        ASSERT_EQ(Sign(c->CompareUBuffer(pa.get(), la, pb.get(), lb)), Sign(a.compare(b))) << iter;
        break;
      case 6: {
        std::u16string m = a;
        if (!b.empty()) {
          size_t p = 0;
          while ((p = m.find(b, p)) != std::u16string::npos) {
            m.replace(p, b.size(), u"XY");
            // Continues behind the inserted "XY", as the module must: "aaa" with pattern "aa"
            // becomes "XYa".
            p += 2;
          }
        }
        ASSERT_EQ(S(c->ReplaceUBuffer(pa.get(), la, pb.get(), lb, u"XY", 2, true)), m);
        break;
      }
      default: {
        const char16_t ch = b.empty() ? u'a' : b[0];
        const size_t ref = a.find(ch, size_t(std::max(start, 0)));
        // The module gets the raw start while the model gets it clamped, which checks that a
        // negative start searches from 0.
        ASSERT_EQ(c->FindUChar(pa.get(), la, ch, start), ref == std::u16string::npos ? -1 : int(ref));
        const size_t back = a.rfind(ch, count < 0 ? std::u16string::npos : size_t(count));
        ASSERT_EQ(c->FindUCharBack(pa.get(), la, ch, count), back == std::u16string::npos ? -1 : int(back));
        break;
      }
    }
  }
}

// Objects that answer the seek and comment interfaces, for the diagnostic texts.
class CFakeMedia : public CImplements5<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>, IVelmoraComments,
                                       CVIDTemplate<GID_IVelmoraComments>, IVelmoraStreamTimeSeek,
                                       CVIDTemplate<GID_IVelmoraStreamTimeSeek>, IVelmoraStreamSampleSeek,
                                       CVIDTemplate<GID_IVelmoraStreamSampleSeek>, IVelmoraStreamPercentSeek,
                                       CVIDTemplate<GID_IVelmoraStreamPercentSeek>, CSimpleVelmoraObject> {
 public:
  const char* GetModuleName() override { return "FakeMedia"; }
  unsigned int GetMainInterfaceID() override { return 0; }
  VUString GetComments() override { return CStringOperator::UFromBuffer(u"3 kbps", -1); }
  // Times are in units of 100 ns. Every position in this class is a quarter of its duration, so
  // the time and percent lines of the report must both show 25%.
  int64_t GetTimeDuration() override { return 20000000; }  // 2 s
  int SetTimePosition(int64_t, int) override { return 0; }
  int64_t GetTimePosition() override { return 5000000; }  // 0.5 s
  int64_t GetSampleDuration() override { return 100; }
  int SetSamplePosition(int64_t) override { return 0; }
  int64_t GetSamplePosition() override { return 25; }
  int GetPercentSeekCapability() override { return 1; }
  int64_t GetPercentDuration() override { return 8; }
  int SetPercentPosition(int64_t) override { return 0; }
  int64_t GetPercentPosition() override { return 2; }
};

TEST_F(StringConstructorTest, DiagnosticTexts) {
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> m(VelmoraNew<CFakeMedia>());
  EXPECT_EQ(S(c->ModuleName(m.Object(), false)), u"FakeMedia");
  EXPECT_EQ(S(c->ModuleName(m.Object(), true)), u"FakeMedia [3 kbps]");
  // A null module gives an empty string object here, but a null handle from GetComment below, so
  // the two results need different checks.
  EXPECT_EQ(c->ModuleName(nullptr, true)->m_iLength, 0);
  EXPECT_EQ(S(c->GetComment(m.Object())), u"3 kbps");
  EXPECT_FALSE(c->GetComment(nullptr));
  VVelmoraObject o(m.Object());
  // The position of 5000000 is 500 ms. The clock text drops the half second and shows 00:00:00,
  // while the bracket keeps the milliseconds.
  EXPECT_EQ(S(c->GetSeekingInfo(o, 1)),
            u"  time (25.0%): 00:00:00 (500) / 00:00:02 (2000)\r\n"
            u"  sample: 25/100\r\n"
            u"  percent: 25%\r\n");
  EXPECT_EQ(c->GetSeekingInfo(VVelmoraObject(), 1)->m_iLength, 0);
}

}  // namespace
