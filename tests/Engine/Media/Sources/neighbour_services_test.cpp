// What the source side relies on of the engine's other subsystems, one row per
// operation, each on the real registered class: a missing or changed operation shows
// here, before a source, manager or plug-in meets it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IHttp.h"
#include "Engine/API/IInetConnector.h"
#include "Engine/API/IInetSocket.h"
#include "Engine/API/IHttpClient.h"
#include "Engine/API/ISocketStream.h"
#include "Engine/API/IStringModules.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraRIFF.h"
#include "Engine/API/IVelmoraSplitter.h"
#include "Engine/API/IVelmoraStreamBuffers.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/IZLibServer.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/LitePool.h"
#include "Engine/Common/MPEGOps/MPEGOps.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Common/VelmoraPixels.h"
#include "Engine/Common/XBitBuffer.h"
#include "tests/support/OperationRows.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SourceKit.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {
namespace {

// Brings engine strings into std::string so that the rows can compare them with plain literals,
// non-ASCII text included, as UTF-8 bytes.
std::string Text(IUString* s) { return Utf8(s); }

// Adds nothing to ServicesTest; the separate fixture name only groups these tests in the output
// and for test filters.
class NeighbourServicesTest : public ServicesTest {};

// ---- Object model and service kernel ----
TEST_F(NeighbourServicesTest, ObjectModelAndKernel) {
  // A row is a description and a lambda. The lambdas here capture nothing and create their own
  // objects, so a row can be moved, removed or run alone without upsetting its neighbours.
  RunOperationRows({
      {"GetModule by index follows the registry, none past the last",
       [] {
         using V = VVelmoraSplitter;
         // Valid indexes run from 0 to n - 1, so asking for index n is the first step past the
         // end. Registering another splitter module changes the expected 2.
         const int n = g_pGlobal->GetNModules(GID_IVelmoraSplitter);
         EXPECT_EQ(n, 2);
         EXPECT_FALSE(g_pGlobal->GetModule<V>(n));
       }},
      {"CreateInstanceID: none for an id nobody implements",
       [] {
         VarBaseShort none;
         none.Attach(g_pGlobal->CreateInstanceID(GID_IVelmoraPictureSplitter));
         EXPECT_FALSE(none);
       }},
      {"GetModuleByName: none for an unknown name",
       [] { EXPECT_FALSE(g_pGlobal->GetModuleByName<VVelmoraSplitter>("NoSuchManager")); }},
      {"IVelmoraCriticalSection (14): recursive Enter/Leave",
       [] {
         Var<IVelmoraCriticalSection, CVIDTemplate<GID_IVelmoraCriticalSection>> cs(VelmoraCreate);
         ASSERT_TRUE(cs);
         cs->Enter();
         // The second Enter comes from the thread that already holds the section. With a
         // non-recursive lock this row would hang here instead of reporting a failed expectation.
         // Each Enter needs its own Leave.
         cs->Enter();
         cs->Leave();
         cs->Leave();
       }},
      {"GetGlobalTime moves on",
       [] {
         const int64_t a = g_pGlobal->GetGlobalTime();
         // The comparison below is strict, so the clock has to step at least once during this
         // sleep.
         g_pGlobal->Sleep(2);
         EXPECT_GT(g_pGlobal->GetGlobalTime(), a);
       }},
      {"IVelmoraTimer (23): SetTime then runs from there",
       [] {
         Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> t(VelmoraCreate);
         ASSERT_TRUE(t);
         t->SetTime(50000000);
         // The lower bound allows equality because the clock may not have moved since SetTime. The
         // upper bound leaves 10000000 units of slack for a slow machine, while still catching a
         // timer that ignored the value it was given.
         EXPECT_GE(t->GetTime(), 50000000);
         EXPECT_LT(t->GetTime(), 50000000 + 10000000);
       }},
      {"IVelmoraSleep (29): Wait ends on Wake or time",
       [] {
         Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> s(VelmoraCreate);
         ASSERT_TRUE(s);
         s->Wake();
         s->Wait(1000);  // a wake before the wait is not lost, or the time runs out
         s->Wait(1);
       }},
      {"IVelmoraSimpleThread (31): start, ticks, stop; IsFinished after 3",
       [] {
         // The callback runs on the worker thread while the test thread reads the counts, hence
         // the atomics. The object is declared before the thread object t and is therefore
         // destroyed after it, so it outlives the callbacks.
         struct Counter : IVelmoraSimpleThreadCallback {
           std::atomic<int> ticks{0}, starts{0}, stops{0};
           int CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg m) override {
             if (m == eSimpleThreadStart) ++starts;
             if (m == eSimpleThreadStop) ++stops;
             // The && keeps ticks from being raised by start and stop messages. Ticks 1 and 2 fall
             // through to the result 2, which lets the thread go on; tick 3 returns 3, which ends
             // it.
             if (m == eSimpleThreadTick && ++ticks >= 3) return 3;
             return 2;
           }
         } counter;
         Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> t(VelmoraCreate);
         ASSERT_TRUE(t);
         // Setting the callback is also what sets the thread going: the row makes no separate
         // start call.
         t->SetCallback(&counter, "NeighbourTest");
         // The counts are read only after the thread reports its end. For the stop count to be
         // reliable, the stop message must have been delivered before IsFinished turns true.
         EXPECT_TRUE(WaitFor([&] { return t->IsFinished(); }));
         EXPECT_EQ(counter.starts.load(), 1);
         EXPECT_EQ(counter.ticks.load(), 3);
         EXPECT_EQ(counter.stops.load(), 1);
       }},
      {"IVelmoraEvent::ChangeSign copies, leaves the original",
       [] {
         VVelmoraInt sign(VelmoraCreate);
         VVelmoraEvent e = MakeEvent(432);
         // The signed event is a second object with the same id, so a sender can mark an event
         // without changing the one that other holders still see.
         VVelmoraEvent c = e->ChangeSign(sign.Object());
         EXPECT_EQ(c->GetEventID(), 432u);
         // Compares pointers, not values: the event must carry this very sign object, since a
         // receiver recognises its own sign by identity.
         EXPECT_EQ(c->GetSign().get(), sign.Object());
         EXPECT_FALSE(e->GetSign());
       }},
      {"IVelmoraEventManager (260) delivers on its thread; Flush waits",
       [] {
         Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> m(VelmoraCreate);
         ASSERT_TRUE(m);
         Var<RecordingReceiver> r(VelmoraNew<RecordingReceiver>());
         m->Init(r.get(), false, nullptr);
         m->SendEvent(MakeEvent(433));
         // Delivery happens on the manager's own thread, so without this wait the count below
         // could still be 0.
         m->Flush();
         EXPECT_EQ(r->Events().size(), 1u);
         // r is declared after m and is released first when the row ends. Clearing the receiver
         // here means the manager no longer refers to it by then.
         m->Init(nullptr, false, nullptr);
       }},
      {"CXBitBufferR/W: least significant bit first, float groups, nibble check sum",
       [] {
         // The reads below must follow the writes in the same order and with the same widths: one
         // bit, 3 fixed bits, groups of 4, groups of 3. A wrong width in one read shifts all that
         // come after it. The value 300 needs 9 bits and so spans several groups of 4.
         CXBitBufferW w;
         w.WriteBool(true);
         w.WriteFixedUInt(5, 3);
         w.WriteFloatUInt(300, 4);
         w.WriteFloatInt(-7, 3);
         w.WriteCheckSumm();
         CXBitBufferR r(w.GetData(), w.GetSize());
         bool b = false;
         unsigned u = 0, f = 0, sum = 0;
         int i = 0;
         EXPECT_TRUE(r.ReadBool(b));
         EXPECT_TRUE(b);
         EXPECT_TRUE(r.ReadFixedUInt(u, 3));
         EXPECT_EQ(u, 5u);
         EXPECT_TRUE(r.ReadFloatUInt(f, 4));
         EXPECT_EQ(f, 300u);
         EXPECT_TRUE(r.ReadFloatInt(i, 3));
         EXPECT_EQ(i, -7);
         // The check sum of what was read so far equals the one the writer appended.
         EXPECT_TRUE(r.ReadCheckSumm(sum));
         // A 4-bit value is at most 15, so 99 cannot be mistaken for a check sum if the read
         // leaves the variable untouched.
         unsigned stored = 99;
         // Working out the sum does not move past the stored one: the next 4 bits are still the
         // nibble the writer appended. The sum must be taken before this read, or the stored
         // nibble would be counted in as well.
         EXPECT_TRUE(r.ReadFixedUInt(stored, 4));
         EXPECT_EQ(sum, stored);
         EXPECT_EQ(uint8_t(w.GetData()[0]) & 1, 1);  // the first bit is the lowest of byte 0
       }},
      {"BaseTimeToMS clamps, BaseSampleToTime / BaseTimeToSample truncate",
       [] {
         // There are 10000 time units to the millisecond: 123456789 / 10000 = 12345.6789, and the
         // fraction is dropped.
         EXPECT_EQ(BaseTimeToMS(123456789), 12345);
         // The quotient is about 9.2e14, far beyond 32 bits. Clamping keeps a huge time huge,
         // where a plain cast could make it small or negative.
         EXPECT_EQ(BaseTimeToMS(INT64_MAX), INT32_MAX);
         EXPECT_EQ(BaseSampleToTime(44100, 44100, 1), 10000000);
         // One sample at 3 per second lasts 3333333.33 units, so converting to time and back may
         // lose a fraction of a sample.
         EXPECT_EQ(BaseSampleToTime(1, 3, 1), 3333333);
         EXPECT_EQ(BaseTimeToSample(10000000, 48000, 1), 48000);
         // The exact result is -0.0048 samples. Only the sign is pinned down, so both 0 and -1 are
         // accepted.
         EXPECT_LE(BaseTimeToSample(-1, 48000, 1), 0);
       }},
      {"BaseMulFraction, BaseMulFractionDLong without overflow",
       [] {
         // The product 6000000000 does not fit in 32 bits although the result does, so the
         // multiplication has to be done in a wider type.
         EXPECT_EQ(BaseMulFraction(2000000000, 3, 4), 1500000000);
         // -3.5 becomes -3: the cut is towards zero, not down to -4.
         EXPECT_EQ(BaseMulFraction(-7, 1, 2), -3);
         // Here even the product, 1.2e19, exceeds the largest signed 64-bit value of about
         // 9.22e18, so a plain 64-bit multiplication would give a wrong result.
         EXPECT_EQ(BaseMulFractionDLong(INT64_C(4000000000000000000), 3, 4), INT64_C(3000000000000000000));
         // 2.5 becomes 3, where BaseMulFraction would cut it to 2. The two are not
         // interchangeable.
         EXPECT_EQ(BaseMulFraction2(5, 1, 2), 3);
       }},
      {"BaseFastCopyData, BaseFastFillData (value 0)",
       [] {
         char a[9] = "abcdefgh", b[9] = {};
         // Only the 8 letters are copied. The terminator that the string comparison needs is b[8],
         // zero from the initialisation.
         BaseFastCopyData(b, a, 8);
         EXPECT_STREQ(b, "abcdefgh");
         // The arguments are address, count, value. Bytes 1 to 5 are cleared, and the letters on
         // both sides must survive, which shows that the fill neither starts early nor runs over.
         BaseFastFillData(b + 1, 5, 0);
         // The cleared bytes would end a string comparison after the "a", so the 8 bytes are
         // compared as memory.
         EXPECT_EQ(std::memcmp(b, "a\0\0\0\0\0gh", 8), 0);
       }},
      {"AllocMemN / ReallocMemN keeps the bytes / FreeMemN",
       [] {
         char* p = static_cast<char*>(g_pGlobal->AllocMemN(16));
         ASSERT_NE(p, nullptr);
         std::memcpy(p, "0123456789abcdef", 16);
         // Growing from 16 to 4096 may move the block, so the returned pointer replaces the old
         // one, and it is the one that must be freed.
         p = static_cast<char*>(g_pGlobal->ReallocMemN(p, 4096, true));
         ASSERT_NE(p, nullptr);
         EXPECT_EQ(std::memcmp(p, "0123456789abcdef", 16), 0);
         g_pGlobal->FreeMemN(p);
       }},
  });
}

// ---- Containers and strings ----
TEST_F(NeighbourServicesTest, ContainersAndStrings) {
  RunOperationRows({
      {"ISmartArray: add, SetIndexed(null) keeps the slot, clone, head and tail",
       [] {
         VSmartTArray<VVelmoraInt> a;
         VVelmoraInt x(VelmoraCreate), y(VelmoraCreate);
         a->Add(x.Object());
         a->Add(y.Object());
         EXPECT_EQ(a->TGetHead().get(), x.get());
         EXPECT_EQ(a->TGetTail().get(), y.get());
         // The clone is taken while both elements are in place. It has slots of its own but refers
         // to the same elements, so it still gives x after slot 0 of the original is emptied.
         VSmartTArray<VVelmoraInt> copy = a->TClone(false);
         a->SetIndexed(0, nullptr);
         // An emptied slot still counts, so positions of later elements stay put. Code that walks
         // the array must be ready for a null element.
         EXPECT_EQ(a->Count(), 2);
         EXPECT_FALSE(a->TGetIndexed(0));
         EXPECT_EQ(copy->TGetIndexed(0).get(), x.get());
         // Removal by position takes out the empty slot and moves y down to index 0; the next call
         // then removes y by identity, which needs no index.
         a->DeleteIndexed(0);
         a->Delete(y.Object());
         EXPECT_EQ(a->Count(), 0);
       }},
      {"IStringConstructor (120): Tabs, ModuleName with comments",
       [] {
         Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> s(VelmoraCreate);
         ASSERT_TRUE(s);
         EXPECT_EQ(Text(s->Tabs(3)), "      ");
         // The indent is two spaces per level, as the six spaces for level 3 show, and a negative
         // level gives an empty string.
         EXPECT_EQ(Text(s->Tabs(-1)), "");
         VVelmoraMediaTransSourceURLManager stage(VelmoraCreate);
         EXPECT_EQ(Text(s->ModuleName(stage.Object(), true)), "MediaTransSourceURLManager");
         // A null object gives an empty name, so text can be put together without a check
         // beforehand.
         EXPECT_EQ(Text(s->ModuleName(nullptr, true)), "");
       }},
      {"IStringConstructor::GetSeekingInfo: empty without seek facets",
       [] {
         Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> s(VelmoraCreate);
         // A boxed integer has nothing to do with seeking, which makes it a handy object for the
         // case without seek facets.
         VVelmoraInt plain(VelmoraCreate);
         EXPECT_EQ(Text(s->GetSeekingInfo(VVelmoraObject(plain.Object()), 2)), "");
       }},
      {"CStringOperator: compare, substr, find, replace, conversions, ToI32",
       [] {
         EXPECT_EQ(CStringOperator::UCompareBuffer(u"abc", 3, u"abc", 3), 0);
         EXPECT_NE(CStringOperator::UCompareBuffer(u"abc", 3, u"abC", 3), 0);
         // "remote::x" has 9 characters and index 8 is the last one. The length -1 means
         // everything up to the end.
         EXPECT_EQ(Text(CStringOperator::USubstr(u"remote::x", 9, 8, -1)), "x");
         // The slashes are at 1 and 3. Starting at 2 skips the first, and the result is an index
         // into the whole buffer, not an offset from the start position.
         EXPECT_EQ(CStringOperator::UFindChar(u"a/b/c", 5, u'/', 2), 3);
         EXPECT_EQ(CStringOperator::UFindChar(u"a/b/c", 5, u'/', -4), 1);
         EXPECT_EQ(CStringOperator::UFindChar(u"abc", 3, u'/', 0), -1);
         // The lengths of -1 have the strings measured up to their terminator. The last argument
         // decides the extent: 1 replaces each match, 0 only the first, as the next line shows.
         EXPECT_EQ(Text(CStringOperator::UReplaceBuffer(u"a-b-c", -1, u"-", -1, u"+", -1, 1)), "a+b+c");
         EXPECT_EQ(Text(CStringOperator::UReplaceBuffer(u"a-b-c", -1, u"-", -1, u"+", -1, 0)), "a+b-c");
         EXPECT_EQ(CStringOperator::CompareBuffer("xttp", -1, "xttp", 4), 0);
         EXPECT_EQ(Text(CStringOperator::ConvertBuffer("abc", 0, 3)), "abc");
         VString eight = CStringOperator::UConvertBuffer(u"abc", 0, 3);
         // Built from pointer and length, so a wrong length from the conversion fails here even if
         // the characters are right.
         EXPECT_EQ(std::string(eight->GetText(), size_t(eight->GetLength())), "abc");
         // Parsing stops at the first character that is not a digit. Text without a leading number
         // gives 0, so the result alone cannot tell "x" from "0".
         EXPECT_EQ(CStringOperator::ToI32(u"42x", nullptr, nullptr), 42);
         EXPECT_EQ(CStringOperator::ToI32(u"x", nullptr, nullptr), 0);
       }},
      {"CStrBufBase: Format %i %ls, AddFormat, Insert",
       [] {
         CHeapBuf b;
         VUString name = UText("buf");
         // The buffer grows step by step: "-5:buf", then "-5:buf/7", and the insertion at 0 puts
         // ">" in front. Format sets the content, AddFormat adds to its end.
         b.Format(u"%i:%ls", -5, name->GetText());
         b.AddFormat(u"/%i", 7);
         b.Insert(0, u">", -1);
         EXPECT_EQ(Text(b.ToString()), ">-5:buf/7");
       }},
      {"IVelmoraToStringConverter (122), IStringNumber (123)",
       [] {
         Var<IVelmoraToStringConverter, CVIDTemplate<GID_IVelmoraToStringConverter>> c(VelmoraCreate);
         Var<IStringNumber, CVIDTemplate<GID_IStringNumber>> n(VelmoraCreate);
         ASSERT_TRUE(c && n);
         // The constructor takes the raw value in 256ths: 384 / 256 = 1.5.
         EXPECT_EQ(Text(c->ConvertPoint1(fixpoint<8>(384))), "1.5");
         EXPECT_EQ(Text(n->FromI32(-12)), "-12");
         // 12345678901 is larger than 32 bits can hold, so a conversion that narrows on the way
         // would print another number.
         EXPECT_EQ(Text(n->FromI64(12345678901LL)), "12345678901");
       }},
      {"IVelmoraInt (683): SetValue / GetValue",
       [] {
         VVelmoraInt i(VelmoraCreate);
         i->SetValue(-3);
         EXPECT_EQ(i->GetValue(), -3);
       }},
      {"CLiteArray<unsigned char>: ResizeReal keeps the front, Append",
       [] {
         CLiteArray<unsigned char> a;
         a.Append(reinterpret_cast<const unsigned char*>("abc"), 3);
         // The jump from 3 to 100000 elements makes the array get new storage, so the three bytes
         // have to be carried over. Nothing is expected of the elements after them.
         a.ResizeReal(100000);
         EXPECT_EQ(a.Count(), 100000);
         EXPECT_EQ(std::memcmp(a.GetPtr(), "abc", 3), 0);
       }},
      {"CLitePoolBase(16): distinct blocks",
       [] {
         CLitePoolBase pool(16);
         void* a = pool.AllocBase();
         void* b = pool.AllocBase();
         ASSERT_TRUE(a && b);
         EXPECT_NE(a, b);
         // Writing all 16 bytes of both blocks uses their full size, so a memory checker can
         // report a block that is too small.
         std::memset(a, 1, 16);
         std::memset(b, 2, 16);
       }},
  });
}

// ---- Core utilities and platform services ----
TEST_F(NeighbourServicesTest, CoreUtilitiesAndPlatform) {
  using VDataBuffer = Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>>;
  using VDest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
  using VSocket = Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>;
  // A listening loopback socket of the test's own; its port.
  auto listener = [](int type, int* port) {
    // Port 0, left by the zeroed address, lets the system pick a free port, so parallel runs do
    // not collide. getsockname then reads the port back, which is possible only after bind.
    const int fd = socket(AF_INET, type, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The conditions run left to right and stop at the first failure. Only a stream socket goes on
    // to listen, as a datagram socket has no connections to accept.
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0 || (type == SOCK_STREAM && listen(fd, 4) != 0)) {
      close(fd);
      return -1;
    }
    *port = ntohs(a.sin_port);
    // The caller owns the descriptor and closes it. On failure the result is -1 and the port is
    // left as it was.
    return fd;
  };
  RunOperationRows({
      {"IVelmoraPlayerSettings (582): the document cache and strict-open values by name",
       [] {
         Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> settings(VelmoraCreate);
         ASSERT_TRUE(settings);
         const SPlayerTuning* t = settings->GetSettings();
         ASSERT_TRUE(t);
         EXPECT_EQ(t->docCacheSize, 8388608);
         // Read as a power of two, 17 gives blocks of 131072, of which 64 fill the docCacheSize of
         // 8388608. Changing one value alone changes that number of blocks.
         EXPECT_EQ(t->cacheBlockExponent, 17);
         EXPECT_EQ(t->cacheReadAlignExponent, 0);
         EXPECT_EQ(t->cacheReadAhead, 1);
         EXPECT_EQ(t->strictOpen, 0);
       }},
      {"IVelmoraXMLTag (182): name, attribute, child; Save into a data buffer as UTF-8",
       [] {
         VVelmoraXMLTag page(VelmoraCreate), child(VelmoraCreate);
         VDataBuffer out(VelmoraCreate);
         ASSERT_TRUE(page && child && out);
         page->SetName(UStr(u"page"));
         page->SetParameter(u"who", UStr(u"M\u00fcller"));
         child->SetName(UStr(u"item"));
         page->Add(child.Object());
         // 65001 is the code page number of UTF-8. The query gives the buffer's writing side, so
         // the saved bytes can be read through out afterwards.
         ASSERT_EQ(page->Save(VDest::Query(out.Object()), 65001, kXMLFormatEscaped), 0);
         const std::string text(static_cast<const char*>(out->GetPointer()), size_t(out->GetSize()));
         // Looks for fragments instead of comparing the whole text, which leaves the header, the
         // indentation and the way an empty element is closed free to change. The u-umlaut must
         // come out as the two bytes C3 BC.
         EXPECT_NE(text.find("<page who=\"M\xC3\xBCller\">"), std::string::npos) << text;
         EXPECT_NE(text.find("<item"), std::string::npos) << text;
       }},
      {"IVelmoraDataBuffer (32): Init keeps the position inside; a destination, then a seekable source",
       [] {
         VDataBuffer b(VelmoraCreate);
         ASSERT_TRUE(b);
         EXPECT_EQ(b->GetSize(), 0);
         ASSERT_EQ(b->Init(10), 0);
         EXPECT_EQ(b->GetSize(), 10);
         std::memcpy(b->GetPointer(), "0123456789", 10);
         ASSERT_EQ(b->SetBinPosition(8), 0);
         // Shrinking to 4 while the position is at 8 would leave it outside the data; Init has to
         // bring it back to 4 or less.
         ASSERT_EQ(b->Init(4), 0);
         EXPECT_LE(b->GetBinPosition(), 4);
         ASSERT_EQ(b->SetBinPosition(0), 0);
         // Six bytes written from position 0 go past the present size of 4, so the buffer has to
         // grow with the write.
         VDest::Query(b.Object())->WriteData("abcdef", 6);
         EXPECT_EQ(b->GetBinDuration(), 6);
         ASSERT_EQ(b->SetBinPosition(2), 0);
         char got[8] = {};
         int n = 0;
         // Eight bytes are asked for with four left after position 2. A short read is no error:
         // the result is 0, and the count tells how much arrived.
         EXPECT_EQ(b->ReadData(got, 8, &n), 0);
         EXPECT_EQ(std::string(got, size_t(n)), "cdef");
         EXPECT_EQ(b->GetBinPosition(), 6);
       }},
      {"IAXLogger (935): on with a destination; AddLogString appends a time-stamped line",
       [] {
         VAXLogger log(VelmoraCreate);
         VDataBuffer captured(VelmoraCreate);
         ASSERT_TRUE(log && captured);
         captured->Init(0);
         ASSERT_EQ(log->SetOutputStream(VDest::Query(captured.Object())), 0);
         EXPECT_FALSE(log->IsDisabled());
         log->AddLogString(UStr(u"splitter line"));
         // Must come before the buffer is read, as the line need not have reached the destination
         // until then.
         log->Flush();
         // The log is written as 16-bit characters, so the size in bytes is halved to get the
         // number of characters.
         const std::u16string text(static_cast<const char16_t*>(captured->GetPointer()),
                                   size_t(captured->GetSize()) / 2);
         // The logger lets go of the buffer before the row ends, because captured is declared
         // later than log and is released first.
         log->SetOutputStream(nullptr);
         // The time in front differs from run to run, so only the text from its unit onwards is
         // matched.
         EXPECT_NE(text.find(u" ms splitter line"), std::u16string::npos);
       }},
      {"IInetSocket (148): TCP connect, time-out, writes, peer close, socket facts, buffer sizes",
       [&] {
         int port = 0;
         const int fd = listener(SOCK_STREAM, &port);
         ASSERT_GE(fd, 0);
         VSocket s(VelmoraCreate);
         ASSERT_TRUE(s);
         // The address is passed in network byte order but the port in host order, as the listener
         // helper returns it.
         ASSERT_EQ(s->ConnectU32(htonl(INADDR_LOOPBACK), port, kSocketTCP, 0), 0);
         // The system completes the connection from the listen queue, so connecting first and
         // accepting afterwards works on a single thread.
         const int peer = accept(fd, nullptr, nullptr);
         ASSERT_GE(peer, 0);
         EXPECT_EQ(s->SetTimeout(500), 0);
         int sent = 0;
         EXPECT_EQ(s->WriteData("ping", 4, &sent), 0);
         char got[4] = {};
         // TCP keeps no message boundaries, so the four bytes may arrive in pieces; MSG_WAITALL
         // collects them.
         EXPECT_EQ(recv(peer, got, 4, MSG_WAITALL), 4);
         EXPECT_EQ(std::string(got, 4), "ping");
         // An empty write and a null pointer are both reported as failures, so callers must not
         // send zero bytes as a harmless no-op.
         EXPECT_NE(s->WriteData("x", 0, &sent), 0);
         EXPECT_NE(s->WriteData(nullptr, 4, &sent), 0);
         // Starts as the other socket type, so the expectation holds only if the call really fills
         // it in. Success is 1 here, unlike the 0 of most calls in this row, and results that are
         // not wanted may be null.
         ESocketType type = kSocketUDP;
         int local = 0;
         EXPECT_EQ(s->GetSocketInfo(nullptr, &local, &type), 1);
         EXPECT_EQ(type, kSocketTCP);
         EXPECT_GT(local, 0);
         const int before = s->BufferSizeControl(kGetReceiveBuffer, 0);
         EXPECT_GT(before, 0);
         EXPECT_GT(s->BufferSizeControl(kSetSendBuffer, 65536), 0);
         EXPECT_GT(s->BufferSizeControl(kGetSendBuffer, 0), 0);
         EXPECT_EQ(s->BufferSizeControl(kGrowReceiveBuffer, 1024), -1);  // already larger
         EXPECT_EQ(s->JoinMulticastGroup(0xE0000001u, 0), 0);
         EXPECT_EQ(s->LeaveMulticastGroup(0xE0000001u, 0), 0);
         EXPECT_TRUE(s->IsConnected());
         close(peer);
         // The close takes a moment to be noticed, so the state is polled for up to 2000 ms
         // instead of being read once.
         EXPECT_TRUE(WaitFor([&] { return !s->IsConnected(); }, 2000));
         EXPECT_EQ(s->Close(), 0);
         // The listener has to be closed before the next connection attempt, which uses the same
         // port number and counts on nobody listening there.
         close(fd);
         // No listener: the connection fails.
         VSocket refused(VelmoraCreate);
         EXPECT_LT(refused->ConnectU32(htonl(INADDR_LOOPBACK), port, kSocketTCP, 0), 0);
       }},
      {"IInetSocket (148): UDP to a kept destination; name look-up and machine name",
       [&] {
         int port = 0;
         const int fd = listener(SOCK_DGRAM, &port);
         ASSERT_GE(fd, 0);
         VSocket s(VelmoraCreate);
         ASSERT_EQ(s->ConnectU32(htonl(INADDR_LOOPBACK), port, kSocketUDP, 0), 0);
         int sent = 0;
         // The destination was kept by ConnectU32, so the write carries no address.
         EXPECT_EQ(s->WriteData("datagram", 8, &sent), 0);
         char got[16] = {};
         timeval tv{2, 0};
         // Datagrams may be lost. The limit of 2 seconds turns a lost one into a failed
         // expectation instead of a test that hangs.
         setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
         EXPECT_EQ(recv(fd, got, sizeof got, 0), 8);
         ESocketType type = kSocketTCP;
         EXPECT_EQ(s->GetSocketInfo(nullptr, nullptr, &type), 1);
         EXPECT_EQ(type, kSocketUDP);
         EXPECT_EQ(s->Close(), 0);
         close(fd);
         // A dotted address needs no name server, so the look-up works offline. The result is in
         // network byte order, ready for ConnectU32.
         EXPECT_EQ(s->GetIPByHost("127.0.0.1"), htonl(INADDR_LOOPBACK));
         VString name = s->GetMachineName();
         ASSERT_TRUE(name);
         EXPECT_GT(name->m_iLength, 0);
         EXPECT_LE(name->m_iLength, 255);
       }},
  });
}

// ---- Network transport and HTTP client ----
TEST_F(NeighbourServicesTest, NetworkTransport) {
  RunOperationRows({
      {"IHttpHeader (150): Add, Set replaces, GetValue",
       [] {
         VHttpHeader h(VelmoraCreate);
         ASSERT_TRUE(h);
         h->Add(UText("X-Type2"), UText("1"));
         // If Set added a second entry instead of replacing the first, GetValue could still find
         // "1".
         h->Set(UText("X-Type2"), UText("2"));
         EXPECT_EQ(Text(h->GetValue(UText("X-Type2"))), "2");
         // A missing header gives null, not an empty string, so callers can tell absent from empty
         // but must check before use.
         EXPECT_FALSE(h->GetValue(UText("Missing")));
       }},
      {"ISocketStream (147): created by id, look-ahead operations present",
       [] {
         VSocketStream s(VelmoraCreate);
         ASSERT_TRUE(s);
         EXPECT_EQ(s->Poll(nullptr, true), -1);  // no socket
         EXPECT_EQ(s->SetAutoBlockingMode(64), 64);
         EXPECT_EQ(s->FlushPointer(true), 0);
         s->ResetCounter();
         EXPECT_EQ(s->GetCounter(), 0);
       }},
      {"IHttpSeekStream (154) before a connection: no wait, no room to write, only -23 switches UDP",
       [] {
         VHttpSeekStream h(VelmoraCreate);
         ASSERT_TRUE(h);
         EXPECT_EQ(h->SocketEmptyWait(1), -1);
         EXPECT_EQ(h->GetMaxWriteDataSize(), 0);
         // An error other than -23 is turned down with -1, so the caller knows that no switch to
         // another transport took place.
         EXPECT_EQ(h->NotifyError(-5), -1);
         EXPECT_EQ(h->CancelAction(), 0);
         using VParsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>;
         using VSegment = Var<IVelmoraStreamBinSegment, CVIDTemplate<GID_IVelmoraStreamBinSegment>>;
         // Source code reaches these two interfaces by querying the stream, so losing one would
         // show up only at run time, as a null result.
         EXPECT_TRUE(VParsing::Query(h.Object()));
         EXPECT_TRUE(VSegment::Query(h.Object()));
       }},
      {"IInetConnector (159): a session; without a link module ConnectSync answers -1 and sockets go on",
       [] {
         VInetConnector connector(VelmoraCreate);
         ASSERT_TRUE(connector);
         VInetSession session = connector->CreateSession();
         ASSERT_TRUE(session);
         EXPECT_EQ(session->ConnectSync(kInetLinkConnectMs, nullptr), -1);
         // The answer is -1, which is not zero: a plain truth test would take it for a connection.
         // Compare the value instead.
         EXPECT_EQ(session->IsConnected(), -1);
         EXPECT_EQ(session->Disconnect(), 0);
         // The first connector is still held here, so both creations must lead to the same object
         // and share its state.
         VInetConnector again(VelmoraCreate);
         EXPECT_EQ(again.get(), connector.get());  // one shared instance
       }},
      {"HTTP status codes as the source side names them",
       [] {
         // Two sets of constants name the same results. Source code compares what the HTTP client
         // returns with its own names, so a value changed on one side only would make it miss that
         // case.
         EXPECT_EQ(kHttpConnectFailed, kSourceNoConnection);
         EXPECT_EQ(kHttpServerError, kSourceHttpServerError);
         EXPECT_EQ(kHttpClientError, kSourceHttpClientError);
         EXPECT_EQ(kHttpNotFound, kSourceHttpNotFound);
         EXPECT_EQ(kHttpUnauthorized, kSourceHttpUnauthorized);
         EXPECT_EQ(kHttpUnavailable, kSourceHttpUnavailable);
         EXPECT_EQ(kHttpMethodNotAllowed, kSourceHttpMethodNotAllowed);
       }},
  });
}

// ---- Streams, URLs and file systems ----
TEST_F(NeighbourServicesTest, StreamsURLsAndFileSystems) {
  RunOperationRows({
      {"IURLManager (106) / IInetURL: xttp schemes, parameters; rtspt refused with -8",
       [] {
         VURLManager m(VelmoraCreate);
         ASSERT_TRUE(m);
         // Zero and above count as success here, so the test is for the sign and not for an exact
         // value.
         EXPECT_GE(m->LoadFromString(UText("xttpo://host:81/ch?dump=x&preview=on")), 0);
         VInetURL u = VInetURL::Query(m->GetURL().Object());
         ASSERT_TRUE(u);
         EXPECT_EQ(Text(u->GetProtocol()), "xttpo");
         EXPECT_EQ(Text(u->GetHost()), "host");
         // "preview" is the second parameter, so finding it shows that the query is split at the
         // "&" and that the first value ends there.
         EXPECT_EQ(Text(u->GetParameter(UText("preview"))), "on");
         // The URL module is reached by its name ("InetURL") and asked for IInetURL.
         VInetURL direct = VInetURL::Query(g_pGlobal->GetModuleByNameID(GID_IVelmoraURL, "InetURL").get());
         ASSERT_TRUE(direct);
         EXPECT_EQ(direct->LoadFromString(UText("rtspt://host/x")), -8);
         // The same object loads a supported address right after refusing one, so a refusal does
         // not spoil it for further use.
         EXPECT_GE(direct->LoadFromString(UText("rtsp://host/x")), 0);
       }},
      {"IVelmoraStreamingBuffer (33): start limit, no-limit room, mirror, sleep wake-ups",
       [] {
         Var<IVelmoraStreamingBuffer, CVIDTemplate<GID_IVelmoraStreamingBuffer>> b(VelmoraCreate);
         ASSERT_TRUE(b);
         EXPECT_EQ(b->InitBuffer(1024), 0);
         using VSpace = Var<IVelmoraDestStreamSpaceInfo, CVIDTemplate<GID_IVelmoraDestStreamSpaceInfo>>;
         using VDest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>;
         VSpace space = VSpace::Query(b.Object());
         VDest dest = VDest::Query(b.Object());
         ASSERT_TRUE(space && dest);
         Var<MemorySink> mirror(MakeKitObject<MemorySink>());
         // Set before the first write, because the mirror is expected to hold every byte written
         // below.
         b->SetMirror(mirror.get());
         // The factor is in 256ths, so 256 stands for 1.0.
         b->SetStartLimit(100, fixpoint<8>(256));
         b->EnableLimit(true);
         EXPECT_EQ(dest->WriteData("0123456789", 10), 0);
         EXPECT_EQ(space->GetMaxWriteDataSize(), 0);  // 100 + 10 > 1.0 x (100 + 0)
         // The start limit does not count here: 1024 - 10 = 1014 bytes are really free. A writer
         // that must get its data in asks this method instead of the limited one.
         EXPECT_EQ(b->GetMaxWriteDataSizeNoLimit(), 1014);
         EXPECT_EQ(mirror->Bytes(), "0123456789");
         int capacity = 0, fill = 0, locked = 0;
         EXPECT_EQ(b->GetBufferStatus(&capacity, &fill, &locked), 0);
         EXPECT_EQ(capacity, 1024);
         EXPECT_EQ(fill, 10);
         Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> sleep(VelmoraCreate);
         // The sleep object has to be attached before the stream is finished, or the wake-up would
         // have nowhere to go.
         EXPECT_EQ(b->SetSleep(sleep), 0);
         EXPECT_EQ(b->FinishStream(), 0);
         // The result 0 means woken. The 5000 is only an upper bound, and running it out would
         // fail the row.
         EXPECT_EQ(sleep->Wait(5000), 0);  // woken by the end of the stream
         b->SetMirror(nullptr);
       }},
      {"IVelmoraSourceStreamBuffer (194): -11 without a source, window over a source",
       [] {
         Var<IVelmoraSourceStreamBuffer, CVIDTemplate<GID_IVelmoraSourceStreamBuffer>> b(VelmoraCreate);
         ASSERT_TRUE(b);
         int available = 0;
         const void* data = nullptr;
         // The seek type depends on the source: 3 while there is none, 1 once the memory source is
         // set. It should be asked again after SetSourceStream.
         EXPECT_EQ(b->GetSeekType(), 3);
         EXPECT_EQ(b->GetBuffer(0, 4, &available, &data), -11);
         Var<MemorySource> src(MakeKitObject<MemorySource>(std::string(5000, 'x') + "tail"));
         EXPECT_EQ(b->SetSourceStream(src.get()), 0);
         EXPECT_EQ(b->GetSeekType(), 1);
         // The source has 5004 bytes, so this asks for exactly the last four. The long run of "x"
         // in front makes a window at the wrong position easy to spot.
         EXPECT_GE(b->GetBuffer(5000, 4, &available, &data), 0);
         EXPECT_EQ(std::string(static_cast<const char*>(data), 4), "tail");
         // A negative position has its own code, -13, apart from the -11 for a missing source.
         EXPECT_EQ(b->GetBuffer(-1, 4, &available, &data), -13);
       }},
      {"IVelmoraSourceDocumentCache (195): SetCacheParams and reads through",
       [] {
         Var<IVelmoraSourceDocumentCache, CVIDTemplate<GID_IVelmoraSourceDocumentCache>> c(VelmoraCreate);
         ASSERT_TRUE(c);
         Var<MemorySource> src(MakeKitObject<MemorySource>("0123456789"));
         c->SetSourceStream(src.get());
         // The 4096 given here is far more than the 10 bytes of the source, so the reads below
         // also cover a source that ends early.
         EXPECT_EQ(c->SetCacheParams(4, 1 << 12, false, 0), 0);
         using VSource = Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>;
         VSource s = VSource::Query(c.Object());
         ASSERT_TRUE(s);
         std::string all;
         ReadAll(s.get(), &all);
         EXPECT_EQ(all, "0123456789");
       }},
      {"IFileSystem (92): CreateReader of a missing local file is none",
       [] {
         VFileSystem fs(VelmoraCreate);
         ASSERT_TRUE(fs);
         // A file that cannot be opened shows up as a null reader and not as an error code, so
         // callers must test the result before reading.
         EXPECT_FALSE(fs->CreateReader(UText("/nonexistent/velmora/neighbour.bin"), 2));
       }},
      {"IZLibServer (742): Uncompress of zlib-wrapped data",
       [] {
         Var<IZLibServer, CVIDTemplate<GID_IZLibServer>> z(VelmoraCreate);
         ASSERT_TRUE(z);
         // zlib stream of "hello"
         const unsigned char packed[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x07, 0x00, 0x06, 0x2c, 0x02, 0x15};
         char out[16] = {};
         // Goes in as the room in out, 16, and comes back as the number of bytes produced, 5. It
         // has to be set again before each call.
         int outLen = int(sizeof out);
         EXPECT_EQ(z->Uncompress(out, &outLen, packed, int(sizeof packed), EZLibWrap(1)), 0);
         EXPECT_EQ(std::string(out, size_t(outLen)), "hello");
       }},
  });
}

// ---- Media framework core ----
TEST_F(NeighbourServicesTest, MediaFrameworkCore) {
  RunOperationRows({
      {"IVelmoraMediaOps (295): FourCC GUIDs, upper case, stream types, comparison",
       [] {
         VVelmoraMediaOps ops(VelmoraCreate);
         ASSERT_TRUE(ops);
         const uint32_t avc1 = VelmoraFourCC("avc1");
         SGUID g = ops->SetFourCC(avc1);
         EXPECT_EQ(ops->GetFourCC(g), avc1);
         // The null GUID gives 0, so 0 can serve as "no FourCC".
         EXPECT_EQ(ops->GetFourCC(SGUID_NULL), 0u);
         // Only letters change; the digit stays. Codes that differ in case alone can be compared
         // after this step.
         EXPECT_EQ(ops->UpcaseFourCC(avc1), VelmoraFourCC("AVC1"));
         EXPECT_EQ(ops->GetStreamType(nullptr), 0);
       }},
      {"IVelmoraMediaEventFactory (425): playback finished 432, reconnect 426, cannot open 441 with its code",
       [] {
         VVelmoraMediaEventFactory f(VelmoraCreate);
         ASSERT_TRUE(f);
         auto finished = f->CreateEvent_PlaybackFinished();
         auto reconnect = f->CreateEvent_Reconnect();
         auto cannotOpen = f->CreateEvent_CantOpenFile(kSourceHttpNotFound);
         ASSERT_TRUE(finished && reconnect && cannotOpen);
         EXPECT_EQ(finished->GetEventID(), GID_IVelmoraMediaEvent_PlaybackFinished);
         EXPECT_EQ(reconnect->GetEventID(), GID_IVelmoraMediaEvent_Reconnect);
         EXPECT_EQ(cannotOpen->GetEventID(), GID_IVelmoraMediaEvent_CantOpenFile);
         // The reason travels as the event's parameter, which lets a receiver tell a missing file
         // from other failures to open.
         EXPECT_EQ(cannotOpen->GetParam(), kSourceHttpNotFound);
       }},
      {"IVelmoraDSTypeConstructor (306): audio (18-byte wave format), video, subtitles",
       [] {
         VVelmoraDSTypeConstructor c(VelmoraCreate);
         VVelmoraMediaOps ops(VelmoraCreate);
         ASSERT_TRUE(c && ops);
         SWaveFormatEx w;
         w.wFormatTag = kWaveFormatTagMP3;
         w.nChannels = 2;
         w.nSamplesPerSec = 44100;
         VVelmoraDShowType a = c->CreateDShowAudioType(0, &w, nullptr);
         ASSERT_TRUE(a);
         EXPECT_EQ(a->GetMajorType(), SGUID_MEDIATYPE_Audio);
         EXPECT_EQ(a->GetSubType(), SGUID_MEDIASUBTYPE_MP3);
         // 18 bytes is the plain wave format with no codec data behind it, in keeping with the
         // null passed for the extra data.
         EXPECT_EQ(a->GetDShowType()->cbFormat, 18u);
         EXPECT_EQ(ops->GetStreamType(a), 2);
         SBitmapInfoHeader h = BitmapHeader(320, 240, VelmoraFourCC("avc1"), 24);
         VVelmoraDShowType v = c->CreateDShowVideoType(0, &h, 0, 0);
         ASSERT_TRUE(v);
         EXPECT_EQ(v->GetMajorType(), SGUID_MEDIATYPE_Video);
         // The subtype is the compression FourCC (upper-cased by the constructor).
         EXPECT_EQ(ops->UpcaseFourCC(ops->GetFourCC(v->GetSubType())), VelmoraFourCC("AVC1"));
         EXPECT_EQ(ops->GetStreamType(v), 1);
         // Zero means equal, as with memcmp, so the result must not be read as a yes or no.
         EXPECT_EQ(ops->CompareMediaTypes(v, v), 0);
         EXPECT_NE(ops->CompareMediaTypes(a, v), 0);
         VVelmoraDShowType t = c->CreateDShowSubtitlesType(ops->SetFourCC(VelmoraFourCC("tx3g")), 1024);
         EXPECT_TRUE(t);
         // Builds a new type from the raw structure of another. The comparison below is by
         // content, so it shows that nothing was lost on the way.
         VVelmoraDShowType again = c->CreateDShowType(v->GetDShowType());
         ASSERT_TRUE(again);
         EXPECT_EQ(ops->CompareMediaTypes(again, v), 0);
       }},
      {"CMPEGOps: audio header, pack header, PES packet, AC-3, LPCM",
       [] {
         SMPEGAudioHeader ah;
         const uint8_t mp3[] = {0xFF, 0xFB, 0x90, 0x64};
         EXPECT_EQ(CMPEGOps::ReadAudioHeader(mp3, 4, &ah), 0);
         // The same bytes with one fewer give -12, the code for too little data. A parser can then
         // wait for more, whereas -1 and -9 below reject the bytes themselves.
         EXPECT_EQ(CMPEGOps::ReadAudioHeader(mp3, 3, &ah), -12);
         const uint8_t notSync[] = {0xFF, 0x0B, 0x90, 0x64};
         EXPECT_EQ(CMPEGOps::ReadAudioHeader(notSync, 4, &ah), -1);
         const uint8_t badRate[] = {0xFF, 0xFB, 0xF0, 0x64};
         EXPECT_EQ(CMPEGOps::ReadAudioHeader(badRate, 4, &ah), -9);
         SMPEGPackHeader ph;
         const uint8_t shortPack[] = {0x00, 0x00, 0x01, 0xBA, 0x44};
         EXPECT_EQ(CMPEGOps::ReadPackHeader(shortPack, 5, &ph), -12);
         SMPEGPESPacket pes;
         const uint8_t padding[] = {0x00, 0x00, 0x01, 0xBE, 0x00, 0x02, 0xFF, 0xFF};
         EXPECT_EQ(CMPEGOps::ReadPESPacket(padding, &pes, 8, false), 0);
         // The packet is 8 bytes long. Told that only 7 are there, the reader must refuse it
         // rather than accept a cut packet.
         EXPECT_EQ(CMPEGOps::ReadPESPacket(padding, &pes, 7, false), -12);
         SMPEGAC3Header ac3;
         const uint8_t ac3Frame[] = {0x0B, 0x77, 0x00, 0x00, 0x10, 0x40, 0x00, 0x00};
         EXPECT_EQ(CMPEGOps::ReadAC3Header(ac3Frame, 8, &ac3), 0);
         // Too little data is -1 here, not the -12 of the other readers, so a caller cannot use
         // one check for all of them.
         EXPECT_EQ(CMPEGOps::ReadAC3Header(ac3Frame, 7, &ac3), -1);
         SMPEGLPCMAudioFrameInfo lpcm;
         const uint8_t lpcmInfo[] = {0x00, 0x00, 0x01};
         EXPECT_EQ(CMPEGOps::ReadLPCMAudioFrameInfo(lpcmInfo, 3, &lpcm), 0);
         EXPECT_EQ(CMPEGOps::ReadLPCMAudioFrameInfo(lpcmInfo, 2, &lpcm), -12);
       }},
      {"IVelmoraRIFFSourceDocument (254): chunks and the normalised stream-chunk search",
       [] {
         // RIFF 'AVI ' { LIST 'movi' { '01wb' (2 bytes), '00dc' (3 bytes + pad) } }
         std::string doc = std::string("RIFF") + std::string("\x28\x00\x00\x00", 4) + "AVI " + "LIST" +
                           std::string("\x1c\x00\x00\x00", 4) + "movi" + "01wb" + std::string("\x02\x00\x00\x00", 4) +
                           "ab" + "00dc" + std::string("\x03\x00\x00\x00", 4) + "xyz" + std::string(1, '\0');
         Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> buffer(VelmoraCreate);
         ASSERT_TRUE(buffer);
         // The document contains zero bytes, so its size is passed explicitly; measuring it as a C
         // string would cut it short.
         buffer->InitFromBuffer(doc.data(), int(doc.size()));
         Var<IVelmoraRIFFSourceDocument, CVIDTemplate<GID_IVelmoraRIFFSourceDocument>> riff(VelmoraCreate);
         ASSERT_TRUE(riff);
         riff->SetSourceDocument(buffer);
         SRiffChunk top = riff->GetFileChunk(0);
         ASSERT_TRUE(top.IsContainer());
         // The search starts inside the LIST. It has to step over '01wb', which has the wanted
         // letters but the wrong stream number, and stop at '00dc'.
         SRiffChunk video = riff->FindChunkStream(riff->GetSubChunk(top), VelmoraFourCC("00wb"));
         ASSERT_TRUE(video.IsChunk());
         EXPECT_EQ(video.id, VelmoraFourCC("00dc"));  // "00wb" matches any chunk of stream 00
         char got[3] = {};
         EXPECT_GE(riff->ReadChunk(got, 0, 3, video), 0);
         EXPECT_EQ(std::string(got, 3), "xyz");
         // Offset 2 plus 3 bytes would end at 5, but the chunk has 3 data bytes, and the pad byte
         // is not one of them. The read is refused as a whole, not shortened.
         EXPECT_EQ(riff->ReadChunk(got, 2, 3, video), -1);  // past its data
       }},
      {"IVelmoraDestMediaAllocator (321): lends buffers, passes samples on",
       [] {
         VVelmoraDestMediaAllocator a(VelmoraCreate);
         ASSERT_TRUE(a);
         Var<FakeDest> dest(VelmoraNew<FakeDest>());
         VVelmoraDestMediaUser user = VVelmoraDestMediaUser::Query(a.Object());
         VVelmoraDestMediaDirect direct = VVelmoraDestMediaDirect::Query(a.Object());
         ASSERT_TRUE(user && direct);
         // The destination is set before a buffer is asked for or a sample is sent, since the
         // allocator hands samples on to it.
         EXPECT_GE(user->SetDestMedia(dest.get()), 0);
         VVelmoraDestMediaBuffer buffer;
         int64_t time = 5;
         uint32_t flags = kSampleKeyFrame;
         ASSERT_GE(direct->GetBuffer(&buffer, 100, &time, &flags), 0);
         std::memcpy(buffer->GetPtr(), "frame", 5);
         // An unusual value, so that a 7 coming back from SendSample can only be the destination's
         // own answer passed through.
         dest->sendResult = 7;
         EXPECT_EQ(direct->SendSample(buffer->GetPtr(), 5, 5, kSampleKeyFrame), 7);
         ASSERT_EQ(dest->Samples().size(), 1u);
         // The hash covers the 5 bytes that arrived, which shows that the content written into the
         // lent buffer reached the destination unchanged.
         EXPECT_EQ(dest->Samples()[0].hash, SampleHash("frame", 5));
       }},
  });
}

}  // namespace
}  // namespace velmora::test
