// The EBML primitive readers, fixed-point arithmetic, growing tables and the error
// mechanism, over byte strings.
#include <cmath>
#include <cstring>
#include <functional>

#include "Engine/Plugins/MatroskaSplitter/mtlib/MatroskaFile.h"
#include "tests/Engine/Plugins/MatroskaSplitter/MkvTestSupport.h"

using namespace mkvtest;
using namespace mtlib;

// Checks the parser's low-level functions one by one, then whole opens that fail. Most tests put a
// byte string into a Primitive, whose parser record is filled by hand instead of by mkv_Open, call
// a reader on it and compare the value and the position left behind. A raised error arrives as a
// CMkvError, which Run turns into its text. The last two tests go through the public open instead,
// with fixture files. The counting adapter's live and failAt tie both kinds together, showing that
// refused or abandoned work frees its blocks.
static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new velmora::test::ServicesEnvironment);

namespace {

// A parser file record over the bytes, for calling the primitives directly.
struct Primitive {
  // The record points at this object's own stream, so a copied Primitive would still read through
  // the original.
  explicit Primitive(std::string bytes) : file(std::move(bytes)) {
    std::memset(&mf, 0, sizeof mf);
    mf.io = &file.io;
    // Zeroing leaves a scale of 0; this sets one tick to 1 ms, in nanoseconds.
    mf.Seg.TimecodeScale = 1000000;
  }
  // Runs fn; the error text when it raised, "" otherwise.
  std::string Run(const std::function<void()>& fn) {
    try {
      fn();
      return "";
    } catch (const CMkvError&) {
      // The error path has to mark the record as failed before it throws, not just fill in the
      // text.
      EXPECT_TRUE(mf.failed);
      return mf.errmsg;
    }
  }
  uint64_t Pos() { return filepos(&mf); }
  MemoryFile file;
  MatroskaFile mf;
};

// Takes ints because a braced 0xA3 would be a narrowing error where char is signed. Zero bytes are
// kept, which a plain literal would end at.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// EBML stores floats with the high byte first, so the bits are taken out by shifts whatever the
// host's byte order: 1.0f is 0x3F800000 and gives 3F 80 00 00.
std::string FloatBytes(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return B({int(v >> 24), int(v >> 16 & 0xFF), int(v >> 8 & 0xFF), int(v & 0xFF)});
}

std::string DoubleBytes(double d) {
  uint64_t v;
  std::memcpy(&v, &d, 8);
  std::string s;
  for (int i = 7; i >= 0; --i) s.push_back(char(v >> (8 * i)));
  return s;
}

TEST(EbmlPrimitives, IdentifiersOfOneToFourBytesAndInvalidOnes) {
  struct Row {
    std::string bytes;
    uint32_t id;
    // An invalid or cut identifier reads as 0 and moves one byte on, even when more bytes follow;
    // only the end of data leaves the position alone.
    uint64_t consumed;
  } rows[] = {
      {B({0x81}), 0x81, 1},
      {B({0xA3, 0x00}), 0xA3, 1},
      {B({0x42, 0x86}), 0x4286, 2},
      {B({0x2A, 0xD7, 0xB1}), 0x2AD7B1, 3},
      {B({0x1A, 0x45, 0xDF, 0xA3}), 0x1A45DFA3, 4},
      {B({0x08, 0x01, 0x02, 0x03, 0x04}), 0, 1},  // longer than 4 bytes
      {B({0x00}), 0, 1},
      {B({0x42}), 0, 1},                          // the data ends inside the id
      {"", kIdEndOfData, 0},
  };
  for (const Row& r : rows) {
    Primitive p(r.bytes);
    EXPECT_EQ(readID(&p.mf), r.id) << testing::PrintToString(r.bytes);
    EXPECT_EQ(p.Pos(), r.consumed);
  }
}

// The zero bits before the first set bit of the first byte count the bytes that follow, and that
// set bit is not part of the value. 40 02 has one such zero, so one more byte is read, and 0x4002
// without 0x4000 is 2.
TEST(EbmlPrimitives, VariableLengthIntegersOfOneToEightBytes) {
  struct Row {
    std::string bytes;
    uint64_t value;
    int extra;
  } rows[] = {
      {B({0x81}), 1, 0},
      {B({0xFE}), 0x7E, 0},
      {B({0x40, 0x02}), 2, 1},
      {B({0x7F, 0xFE}), 0x3FFE, 1},
      {B({0x20, 0x01, 0x03}), 0x103, 2},
      {B({0x10, 0x00, 0x00, 0x04}), 4, 3},
      {B({0x08, 0x01, 0x00, 0x00, 0x00}), 0x1000000ull, 4},
      {B({0x01, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE}), 0x123456789ABCDEull, 7},
      {B({0x00}), 0, 0},                 // invalid first byte
      {B({0x40}), 0, 0},                 // ends inside
      {"", ~uint64_t(0), 0},             // end of data
  };
  for (const Row& r : rows) {
    Primitive p(r.bytes);
    // Starts at -1 so that the rows expecting 0 prove the reader stored it, also for invalid
    // input.
    int extra = -1;
    EXPECT_EQ(readVLUIntImp(&p.mf, &extra), r.value) << testing::PrintToString(r.bytes);
    EXPECT_EQ(extra, r.extra) << testing::PrintToString(r.bytes);
  }
}

TEST(EbmlPrimitives, TheUnknownSizeIsAcceptedOnlyForTheSegment) {
  for (const std::string& unknown : {B({0xFF}), B({0x7F, 0xFF}), B({0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}) {
    Primitive p(unknown);
    EXPECT_EQ(p.Run([&] { readSize(&p.mf); }), "Unspecified element size is not supported here.");
    // A fresh record, because the first one has already consumed its bytes and failed.
    Primitive segment(unknown);
    EXPECT_EQ(readSegmentSize(&segment.mf), kUnknownTop);
  }
  // All value bits set but in a longer coding than needed is still the unknown size;
  // one below it is a size.
  Primitive almost(B({0x7F, 0xFE}));
  // 0x3FFF is the reserved pattern of two bytes, which makes 0x3FFE the largest size they can
  // hold.
  EXPECT_EQ(readSize(&almost.mf), 0x3FFEu);
  Primitive empty("");
  EXPECT_EQ(empty.Run([&] { readSize(&empty.mf); }), "Unexpected EOF while reading EBML container");
}

TEST(EbmlPrimitives, UnsignedAndSignedIntegers) {
  // The four reads below share these bytes, so their order matters. A length of 0 gives 0 and
  // consumes nothing, 01 02 is 0x102, FF EC is sign-extended to -20, and the last eight fill all
  // 64 bits.
  Primitive p(B({0x01, 0x02, 0xFF, 0xEC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
  EXPECT_EQ(readUInt(&p.mf, 0), 0u);
  EXPECT_EQ(readUInt(&p.mf, 2), 0x102u);
  EXPECT_EQ(readSInt(&p.mf, 2), -20);
  EXPECT_EQ(readUInt(&p.mf, 8), 0xFFFFFFFFFFFFFFFEull);

  // All nine bytes are present, so the refusal comes from the size and not from the end of data.
  Primitive wide(std::string(9, '\1'));
  EXPECT_EQ(wide.Run([&] { readUInt(&wide.mf, 9); }), "Unsupported integer size in readUInt: 9");
  Primitive shortData(B({0x01}));
  EXPECT_EQ(shortData.Run([&] { readUInt(&shortData.mf, 4); }), "Got EOF while reading EBML unsigned integer");
}

TEST(EbmlPrimitives, FloatsBecomeFixedPointWithTheSaturationRules) {
  // 1.0 in the parser's fixed point, with 32 bits of fraction: -2.5 becomes -5 times 2^31, and
  // 1e-30 is less than one unit and becomes 0.
  const int64_t one = int64_t(1) << 32;
  struct Row {
    std::string bytes;
    int64_t value;
    const char* what;
  } rows[] = {
      {FloatBytes(1.0f), one, "1.0f"},
      {FloatBytes(-2.5f), -5 * (one / 2), "-2.5f"},
      {FloatBytes(48000.0f), 48000 * one, "48000f"},
      {FloatBytes(0.0f), 0, "0f"},
      {FloatBytes(1e-30f), 0, "tiny f"},
      {FloatBytes(INFINITY), INT64_MAX, "+inf f"},
      {FloatBytes(-INFINITY), INT64_MIN, "-inf f"},
      {FloatBytes(1e20f), INT64_MAX, "huge f"},
      {FloatBytes(-1e20f), INT64_MIN, "-huge f"},
      {DoubleBytes(2500.5), int64_t(2500.5 * 4294967296.0), "2500.5"},
      {DoubleBytes(-0.25), -(one / 4), "-0.25"},
      {DoubleBytes(0.0), 0, "0.0"},
      {DoubleBytes(1e20), INT64_MAX, "huge"},
      {DoubleBytes(-1e20), INT64_MAX, "-huge saturates positive"},
      {DoubleBytes(INFINITY), INT64_MAX, "inf"},
  };
  for (const Row& r : rows) {
    Primitive p(r.bytes);
    EXPECT_EQ(readFloat(&p.mf, r.bytes.size()), r.value) << r.what;
  }
  Primitive three(B({1, 2, 3}));
  EXPECT_EQ(three.Run([&] { readFloat(&three.mf, 3); }), "Invalid float size in readFloat: 3");
}

TEST(EbmlPrimitives, StringsWithAndWithoutTerminators) {
  // The first element is 8 bytes: hello, the terminator and xy. The piece with a zero inside needs
  // its explicit length, or the string would stop at ab.
  Primitive p("hello" + B({0}) + "xy" + "abc" + std::string("ab\0cd", 5) + "next");
  char buf[16];
  readString(&p.mf, 8, buf, sizeof buf);  // a terminator inside the element ends the text
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(p.Pos(), 8u);
  // Room for two characters and the terminator.
  char small[3];
  readString(&p.mf, 3, small, sizeof small);  // the rest of the element is skipped
  EXPECT_STREQ(small, "ab");
  EXPECT_EQ(p.Pos(), 11u);
  readString(&p.mf, 5, buf, sizeof buf);
  EXPECT_STREQ(buf, "ab");
  readString(&p.mf, 4, buf, sizeof buf);
  EXPECT_STREQ(buf, "next");
  // The four reads have used up all 20 bytes, so this message also shows that the buffer size is
  // checked before any reading.
  EXPECT_EQ(p.Run([&] { readString(&p.mf, 1, buf, 0); }), "Invalid buffer size in readString: 0");

  Primitive cut("abc");
  EXPECT_EQ(cut.Run([&] { readString(&cut.mf, 10, buf, sizeof buf); }), "Unexpected EOF while reading EBML container");
}

TEST(EbmlPrimitives, TextsKeepAtMost1023Characters) {
  // The z lies beyond the element: the position must stop at 1500, after the dropped characters
  // but before it.
  Primitive p(std::string(1500, 'x') + "z");
  char* text = readStringAlloc(&p.mf, 1500);
  EXPECT_EQ(std::strlen(text), 1023u);
  EXPECT_EQ(p.Pos(), 1500u);
  FreeBlock(&p.mf, text);
  EXPECT_EQ(p.file.io.live, 0);
}

// The scale has 32 fraction bits and the value is a plain integer, so the product is brought back
// by 32 bits: 1.5 x 1000 is 1500. A half times -3 is -1.5 and gives -1, where an arithmetic shift
// would give -2. Products beyond 64 bits stop at the limit of their sign.
TEST(EbmlPrimitives, FixedPointProductKeepsTheSign) {
  const int64_t one = int64_t(1) << 32;
  struct Row {
    MKFLOAT scale;
    int64_t value, expected;
  } rows[] = {
      {one, 1000, 1000},
      {one + one / 2, 1000, 1500},
      {one, -20000000, -20000000},  // a block before the first one stays negative
      {one / 2, -3, -1},            // the fraction is dropped toward zero
      {-2 * one, 5, -10},
      {-one, -7, 7},
      {2 * one, INT64_MAX, INT64_MAX},
      {2 * one, INT64_MIN, INT64_MIN},
  };
  for (const Row& r : rows) EXPECT_EQ(mul3(r.scale, r.value), r.expected) << r.scale << " x " << r.value;
  EXPECT_EQ(mkv_TruncFloat(2500 * one + one * 3 / 4), 2500);
  EXPECT_EQ(mkv_TruncFloat(48000 * one), 48000);
}

TEST(EbmlPrimitives, TablesGrowByDoublingUpToTheirBound) {
  Primitive p("");
  uint64_t* table = nullptr;
  uint32_t count = 0, capacity = 0;
  // The returned slot is written at once, since a later append may move the table.
  for (uint64_t i = 0; i < 5; ++i) *ArrayAppend(&p.mf, &table, &count, &capacity) = i * 11;
  EXPECT_EQ(count, 5u);
  EXPECT_EQ(capacity, 8u);
  EXPECT_EQ(table[4], 44u);
  // Shrinks the block to the 5 entries in use. The table is passed by address because it may move.
  ArrayReleaseMemory(&p.mf, reinterpret_cast<void**>(&table), count, &capacity, sizeof *table);
  EXPECT_EQ(capacity, 5u);
  EXPECT_EQ(table[3], 33u);

  // The next doubling of a table already at its bound is refused.
  uint32_t bigCount = uint32_t(kMaxTableBytes / 4096), bigCapacity = bigCount;
  // Borrows the real table's pointer, so the bound must be checked before any reallocation;
  // otherwise table would be left dangling for the steps below.
  void* big = table;
  EXPECT_EQ(p.Run([&] { ArrayAlloc(&p.mf, &big, &bigCount, &bigCapacity, 4096); }), "Out of memory in ArrayAlloc");
  // A refused reallocation.
  p.file.io.failAt = p.file.io.calls + 1;
  // Count and capacity are both 5 after the release, so this append has to grow and meets the
  // refused request. The old block stays valid and is still freed below.
  EXPECT_EQ(p.Run([&] { ArrayAppend(&p.mf, &table, &count, &capacity); }), "Out of memory in ArrayAlloc");
  FreeBlock(&p.mf, table);
  EXPECT_EQ(p.file.io.live, 0);
}

TEST(EbmlPrimitives, ErrorTextsAreCutAt127Characters) {
  Primitive p("");
  std::string long_text(300, 'e');
  EXPECT_EQ(p.Run([&] { errorjmp(&p.mf, "%s", long_text.c_str()); }), std::string(127, 'e'));
  // The same record fails a second time, and the new text replaces the first. The first number
  // needs more than 32 bits.
  EXPECT_EQ(p.Run([&] { errorjmp(&p.mf, "at %llu, %X [%u] %d", 1234567890123ull, 0xA3u, 7u, -2); }),
            "at 1234567890123, A3 [7] -2");
}

// An error deep inside nested elements (Tracks > TrackEntry > Video) fails the open with
// its message, and every block allocated on the way is freed.
TEST(EbmlErrors, DeepErrorUnwindsWithoutLeaks) {
  MemoryFile f(Fixture("deeperror.mkv"));
  char msg[256] = "unset";
  // A failed open returns no file to close, so it has to free everything itself.
  EXPECT_EQ(mkv_OpenEx(&f.io, 0, 0, msg, sizeof msg), nullptr);
  EXPECT_STREQ(msg, "Invalid stereo mode");
  EXPECT_EQ(f.io.live, 0);
}

// Every allocation of an open and a full read refused in turn: either the open fails
// with a message or reading ends early; nothing leaks and nothing crashes.
TEST(EbmlErrors, EveryRefusedAllocationIsReportedAndFreed) {
  std::string bytes = Fixture("order.mkv");
  {
    MemoryFile f(bytes);
    MatroskaFile* mf = mkv_Open(&f.io, nullptr, 0);
    ASSERT_NE(mf, nullptr);
    // The undisturbed count, which is the upper limit for the runs with a refusal below.
    EXPECT_EQ(ReadAllFrames(mf).size(), 7u);
    mkv_Close(mf);
  }
  // Fewer frames are accepted because a refusal may strike while reading. Requests made by this
  // callback count towards the total too, and at least 4 are required so that the loop cannot pass
  // by having nothing to refuse.
  ExpectEveryRefusedAllocationFreed(bytes, [](MatroskaFile* mf) { EXPECT_LE(ReadAllFrames(mf).size(), 7u); }, 4);
}

}  // namespace
