// What the decoding, conversion, playback and rendering side relies on of the engine's
// other subsystems, one row per operation, each on the real registered class: a missing
// or changed operation shows here before a stage, manager or codec meets it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Apps/VelmoraTV/Linux/ModuleTable.h"
#include "Engine/API/IAXLogger.h"
#include "Engine/API/IStringModules.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraRenderers.h"
#include "Engine/API/IVelmoraMediaBuffers.h"
#include "Engine/API/IVelmoraMediaFilters.h"
#include "Engine/API/IVelmoraMediaInteractivity.h"
#include "Engine/API/IVelmoraMediaEvents.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraBoxedValues.h"
#include "Engine/Common/DestMediaBuffer.h"
#include "Engine/Common/LiteArray.h"
#include "Engine/Common/RealtimeStatistics.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Common/VelmoraNumeric.h"
#include "Engine/Common/VelmoraPixels.h"
#include "tests/support/FakeSkipManager.h"
#include "tests/support/MediaKit.h"
#include "tests/support/OperationRows.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace velmora::test {
namespace {

VUString U(const char16_t* text) { return CStringOperator::UFromBufferConst(text); }

class NeighbourServices : public ClockedRegistryTest {};

// The application's registry rows the stages walk by index.
TEST_F(NeighbourServices, RegistryRows) {
  // Collects the class names of the rows with this id: first and count of a row mark its slice of
  // kModuleTableImpls. An id without a row gives an empty list, which the check on the simple
  // muxer below relies on.
  auto names = [](uint32_t id) {
    std::vector<std::string> out;
    for (int r = 0; r < kModuleTableRowCount; ++r)
      if (kModuleTableRows[r].id == id)
        for (int i = 0; i < kModuleTableRows[r].count; ++i)
          out.push_back(kModuleTableImpls[kModuleTableRows[r].first + i].className);
    return out;
  };
  using V = std::vector<std::string>;
  // The whole list is compared, order included, because a class's place in its row is the index by
  // which the stages ask for it.
  EXPECT_EQ(names(GID_IVelmoraMediaCodec), (V{"CH264Decoder2", "CVelmoraH264Decoder", "CMadMP3Decoder", "CFAADDecoder",
                                              "CMpeg4DEC", "CVelmoraVorbisDecoderFP"}));
  EXPECT_EQ(names(GID_IVelmoraAudioRenderer), V{"CMediaAudioRendererManager"});
  EXPECT_EQ(names(GID_IVelmoraVideoRenderer), V{"CHWNDRendererManager"});
  EXPECT_EQ(names(GID_IVelmoraSimpleAudioRenderer).size(), 1u);
  EXPECT_EQ(names(GID_IVelmoraVideoRendererHWND).size(), 2u);
  // Which of the two classes stands at index 1 is fixed as well, not just their number.
  EXPECT_EQ(names(GID_IVelmoraVideoRendererHWND)[1], "CVideoAcceleratorRenderer");
  EXPECT_EQ(names(GID_IVelmoraMediaRAWConverter).size(), 1u);
  EXPECT_EQ(names(GID_IVelmoraSimpleVideoConverter).size(), 16u);
  for (uint32_t id : {GID_IVelmoraMediaRAWPCMConverter, GID_IVelmoraSimpleAudioConverterAdapter,
                      GID_IVelmoraSimpleVideoConverterAdapter, GID_IVelmoraSimpleVideoConverterManager,
                      GID_IVelmoraMobileAccelerator})
    EXPECT_EQ(names(id).size(), 1u) << id;
  // The capture muxer is the X muxer, created by 221 and queried for 224; 224 has no row.
  EXPECT_EQ(names(GID_IVelmoraMediaXMuxer), V{"CMediaXMuxer"});
  EXPECT_TRUE(names(GID_IVelmoraMediaSimpleMuxer).empty());
  // The platform renderers are registered: the sound output by name.
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> audio;
  // The object returned by GetModuleID is a temporary that lives to the end of this statement, so
  // the query runs on a live object.
  audio.QueryFrom(Services().GetModuleID(GID_IVelmoraSimpleAudioRenderer, 0).get());
  ASSERT_TRUE(audio);
  // Compares the text and not the pointers. GetModuleByName is asked for the same name further
  // down.
  EXPECT_STREQ(audio->GetModuleName(), "AudioRenderer");
}

// ---- Object model and service kernel ----
TEST_F(NeighbourServices, ObjectModelAndKernel) {
  // Each entry is a title and a function. A failed ASSERT leaves just the function it stands in,
  // so steps that depend on one another belong in one entry.
  RunOperationRows({
      {"CreateInstanceID: none for an id nobody implements",
       [] {
         VarBaseShort none;
         none.Attach(g_pGlobal->CreateInstanceID(GID_IVelmoraMediaSimpleMuxer));
         EXPECT_FALSE(none);
       }},
      {"GetModuleID: a new instance per call, none past the last index",
       [] {
         VarBaseShort a = g_pGlobal->GetModuleID(GID_IVelmoraMediaDecoderManagerSync, 0);
         VarBaseShort b = g_pGlobal->GetModuleID(GID_IVelmoraMediaDecoderManagerSync, 0);
         // The comparison is skipped when the module is absent: two null pointers would be equal
         // and fail it for the wrong reason.
         if (a) {
           EXPECT_NE(a.get(), b.get());
         }
         // With 16 converters the valid indexes are 0 to 15, so 16 is the first one past the end.
         EXPECT_FALSE(g_pGlobal->GetModuleID(GID_IVelmoraSimpleVideoConverter, 16));
       }},
      {"GetModuleID: a shareable module is one cached instance",
       [] {
         VarBaseShort a = g_pGlobal->GetModuleID(GID_IVelmoraPlayerSettings, 0);
         VarBaseShort b = g_pGlobal->GetModuleID(GID_IVelmoraPlayerSettings, 0);
         // Needed before the comparison, as two null pointers would also count as the same
         // instance.
         ASSERT_TRUE(a);
         EXPECT_EQ(a.get(), b.get());
       }},
      {"GetModuleByName: the module of that name, none for another",
       [] {
         using V = Var<IVelmoraSimpleAudioRenderer, CVIDTemplate<GID_IVelmoraSimpleAudioRenderer>>;
         EXPECT_TRUE(g_pGlobal->GetModuleByName<V>("AudioRenderer"));
         EXPECT_FALSE(g_pGlobal->GetModuleByName<V>("NoSuchRenderer"));
       }},
      {"GetGlobalTime follows the clock",
       [] {
         const int64_t a = g_pGlobal->GetGlobalTime();
         // Now() gives access to the test's clock, so time moves by exactly 123 and the result can
         // be compared without a tolerance.
         Now() += 123;
         EXPECT_EQ(g_pGlobal->GetGlobalTime(), a + 123);
       }},
      {"GetCPUInfo never sets 0x10000000", [] { EXPECT_EQ(g_pGlobal->GetCPUInfo() & 0x10000000u, 0u); }},
      {"CopyData, FillData (32-bit pattern), CompareData",
       [] {
         // Nine bytes leave one over after a block of eight, so copying and comparing must also
         // handle the tail.
         uint8_t a[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9}, b[9] = {};
         IVelmoraBlockOps* ops = g_pGlobal;
         EXPECT_EQ(ops->CopyData(b, a, 9), 0);
         EXPECT_EQ(ops->CompareData(a, b, 9), 0);
         // Changes the last byte alone; a comparison that stopped after eight bytes would miss it.
         b[8] = 0;
         EXPECT_NE(ops->CompareData(a, b, 9), 0);
         ops->FillData(b, 8, 0x11223344u);
         // The pattern is laid down in little-endian order, 44 33 22 11, and repeats: byte 0 is
         // 0x44 and byte 7, the end of the second copy, is 0x11.
         EXPECT_EQ(b[0], 0x44);
         EXPECT_EQ(b[7], 0x11);
       }},
      {"BaseMulFraction: 64-bit product, truncated toward zero",
       [] {
         // The product 6,000,000,000 does not fit in 32 bits although the result does, so the
         // multiplication has to be done in 64 bits.
         EXPECT_EQ(BaseMulFraction(2000000000, 3, 4), 1500000000);
         // -21 / 2 is -10.5. Truncation gives -10, where rounding down would give -11.
         EXPECT_EQ(BaseMulFraction(-7, 3, 2), -10);
       }},
      {"BaseTimeToMS clamps; BaseTimeToMSLong does not",
       [] {
         // Times count 100 ns units, 10,000 to the millisecond. -19999 is therefore -1.9999 ms and
         // truncates to -1.
         EXPECT_EQ(BaseTimeToMS(-19999), -1);
         // 2^50 units are about 1.1 * 10^11 ms, more than a 32-bit int holds, so the short form
         // stops at its maximum while the long form returns the full quotient.
         EXPECT_EQ(BaseTimeToMS(int64_t(1) << 50), 0x7FFFFFFF);
         EXPECT_EQ(BaseTimeToMSLong(int64_t(1) << 50), (int64_t(1) << 50) / 10000);
       }},
      {"BaseTimeToSampleShort and BaseSampleToTimeShort",
       [] {
         EXPECT_EQ(BaseTimeToSampleShort(10000000, 44100), 44100);
         // 9999 * 44100 / 10,000,000 is 44.09, and the fraction is dropped. In the other direction
         // 1 sample at 3 Hz is 3333333.3 units and is cut the same way.
         EXPECT_EQ(BaseTimeToSampleShort(9999, 44100), 44);
         EXPECT_EQ(BaseSampleToTimeShort(44100, 44100), 10000000);
         EXPECT_EQ(BaseSampleToTimeShort(1, 3), 3333333);
       }},
      {"BaseScanLine: top-down and bottom-up rows",
       [] {
         EXPECT_EQ(BaseScanLine(100, 2, 10), 200);
         // With a negative pitch or a negative height the rows are counted from the bottom: row 2
         // of 10 is (10 - 1 - 2) * 100 = 700.
         EXPECT_EQ(BaseScanLine(-100, 2, 10), 700);
         EXPECT_EQ(BaseScanLine(100, 2, -10), 700);
       }},
      {"CRealtimeStatistics: 4 s window, rates and the statistics text",
       [] {
         CRealtimeStatistics s;
         EXPECT_EQ(s.GetTimeInterval(), 40000000);
         EXPECT_FALSE(s.IsStatistics());
         // The clock moves before each block but the first, so 51 blocks span 50 steps of 400,000
         // units, which is 2 s and lies within the 4 s window.
         for (int i = 0; i < 51; ++i) {  // 51 blocks of 6,000 bytes over 2 s
           if (i) Now() += 400000;
           s.PutBlock(6000, false);
         }
         fixpoint<8> fps;
         int rate = 0;
         s.GetStatistics(&fps, &rate, nullptr, true, nullptr);
         // fps has 8 fractional bits: 51 blocks in 2000 ms are 25.5 per second, and 25.5 * 256 =
         // 6528.
         EXPECT_EQ(fps.raw, 51 * 256000 / 2000);
         // 51 * 6000 bytes * 8 bits / 2 s = 1,224,000 bits per second. The text below shows 1195
         // because it divides by 1024, not by 1000.
         EXPECT_EQ(rate, 1224000);
         EXPECT_TRUE(s.IsStatistics());
         EXPECT_EQ(Utf8(s.GetStatistics().get()), "fps: 25.5 kbps: 1195");
         CRealtimeStatistics none;
         // Without blocks the text is empty; there is no line of zeros.
         EXPECT_EQ(Utf8(none.GetStatistics().get()), "");
       }},
      {"IVelmoraTimer (23): SetTime, then runs with the global clock",
       [] {
         Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> t(VelmoraCreate);
         ASSERT_TRUE(t);
         // The timer is set to 0 before the clock moves, so it must then read the 400,000 units
         // the global clock went forward.
         t->SetTime(0);
         Now() += 400000;
         EXPECT_EQ(t->GetTime(), 400000);
       }},
      {"IVelmoraSimpleThread (31): start, ticks, WaitForTick, stop on 3",
       [] {
         // The counters are atomic because the callback runs on the worker thread while the test
         // reads them. Answer 1 keeps the thread going, 3 ends it. The callback is passed as a
         // plain pointer, so counter is declared before t and is destroyed after it.
         struct Counter : IVelmoraSimpleThreadCallback {
           std::atomic<int> ticks{0}, starts{0}, stops{0};
           std::atomic<bool> stop{false};
           int CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg m) override {
             if (m == eSimpleThreadStart) ++starts;
             if (m == eSimpleThreadStop) ++stops;
             if (m == eSimpleThreadTick) ++ticks;
             return stop ? 3 : 1;
           }
         } counter;
         Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> t(VelmoraCreate);
         ASSERT_TRUE(t);
         t->SetCallback(&counter, "DecodingNeighbour");
         EXPECT_EQ(t->WaitForTick(), 0);
         EXPECT_EQ(t->WaitForTick(), 0);
         EXPECT_GE(counter.ticks.load(), 1);
         // The flag must be set before Wake, so that the tick it causes already answers 3.
         counter.stop = true;
         t->Wake();
         // Waits for one minute at most, so a thread that does not end makes the check below fail
         // instead of hanging the run.
         for (const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
              !t->IsFinished() && std::chrono::steady_clock::now() < end;)
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         EXPECT_TRUE(t->IsFinished());
         EXPECT_EQ(counter.starts.load(), 1);
         EXPECT_EQ(counter.stops.load(), 1);
       }},
      {"IVelmoraEventManager (260): a due event reaches the receiver on its thread",
       [] {
         Var<IVelmoraEventManager, CVIDTemplate<GID_IVelmoraEventManager>> m(VelmoraCreate);
         ASSERT_TRUE(m);
         Var<RecordingReceiver> r(VelmoraNew<RecordingReceiver>());
         m->Init(r.get(), false, nullptr);
         EXPECT_EQ(m->SendDelayedEvent(MakeEvent(437).get(), 0), 0);
         // Delivery happens on another thread, so the queue has to be flushed before the received
         // events are read.
         m->Flush();
         ASSERT_EQ(r->Events().size(), 1u);
         EXPECT_EQ(r->Events()[0].id, 437u);
         // Detaches the receiver while it still exists: r is declared after m and is therefore
         // destroyed first.
         m->Init(nullptr, false, nullptr);
       }},
  });
}

// ---- Containers and strings ----
TEST_F(NeighbourServices, ContainersAndStrings) {
  RunOperationRows({
      {"ISmartArray: Add, FindIndex by identity, DeleteIndexed -5 outside, Clone",
       [] {
         VSmartTArray<VUString> a;
         VUString x = U(u"x"), y = U(u"y");
         a->Add(x.Object());
         a->Add(y.Object());
         EXPECT_EQ(a->FindIndex(y.Object(), nullptr, 0, -1), 1);
         // With no comparator given, equal text is not enough: this is a new string object, so it
         // is not found.
         EXPECT_EQ(a->FindIndex(U(u"y").Object(), nullptr, 0, -1), -1);  // identity
         // The array holds indexes 0 and 1, so -1 and 2 are the nearest values outside on either
         // side.
         EXPECT_EQ(a->DeleteIndexed(-1), -5);
         EXPECT_EQ(a->DeleteIndexed(2), -5);
         VSmartTArray<VUString> c = a->TClone(false);
         // Deleting from the clone must leave the original's two entries and its head alone.
         c->DeleteIndexed(0);
         EXPECT_EQ(a->Count(), 2);
         EXPECT_EQ(Utf8(a->TGetHead().get()), "x");
       }},
      {"IUStringComparator (680): code units, case-sensitive, finds in an array",
       [] {
         Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>> cmp(VelmoraCreate);
         ASSERT_TRUE(cmp);
         VSmartTArray<VUString> a;
         a->Add(U(u"MadMP3Decoder").Object());
         // With the comparator, a different object with the same text is found, unlike in the
         // search by identity; a difference in case still means no match.
         EXPECT_EQ(a->FindIndex(U(u"MadMP3Decoder").Object(), cmp, 0, -1), 0);
         EXPECT_EQ(a->FindIndex(U(u"madmp3decoder").Object(), cmp, 0, -1), -1);
       }},
      {"IVelmoraGUID (686): LoadFromUString trims, drops 0x, needs 32 digits",
       [] {
         VVelmoraGUID g(VelmoraCreate);
         ASSERT_TRUE(g);
         // The blanks and the 0x go, and 32 digits in mixed case remain. The last pair, 0F,
         // becomes the final byte, Data4[7].
         EXPECT_EQ(g->LoadFromUString(U(u" 0x000102030405060708090a0B0c0D0e0F ")), 0);
         EXPECT_EQ(g->GetValue().Data4[7], 0x0F);
         // Four digits are too few. The failed load must also leave the old value in place, so the
         // last byte is read again.
         EXPECT_EQ(g->LoadFromUString(U(u"0102")), -1);
         EXPECT_EQ(g->GetValue().Data4[7], 0x0F);
       }},
      {"IStringConstructor (120): Tabs and ModuleName with comments",
       [] {
         Var<IStringConstructor, CVIDTemplate<GID_IStringConstructor>> sc(VelmoraCreate);
         ASSERT_TRUE(sc);
         // Two levels give four blanks, two for each.
         EXPECT_EQ(Utf8(sc->Tabs(2).get()), "    ");
         VVelmoraMediaOps ops(VelmoraCreate);
         EXPECT_EQ(Utf8(sc->ModuleName(ops.Object(), false).get()), "VelmoraMediaOps");
         // A null object gives an empty name and is not an error.
         EXPECT_EQ(Utf8(sc->ModuleName(nullptr, true).get()), "");
       }},
      {"CStringOperator::ConvertBuffer (UTF-8) and UFormat",
       [] {
         // 65001 is the code page number of UTF-8, and -1 takes the text up to its terminating
         // zero. The two bytes C3 A9 are one character and must survive the way there and back.
         EXPECT_EQ(Utf8(CStringOperator::ConvertBuffer("D\xC3\xA9", 65001, -1).get()), "D\xC3\xA9");
         EXPECT_EQ(Utf8(CStringOperator::UFormat(u"%d fps %i", 25, -3).get()), "25 fps -3");
       }},
      {"CStringOperator::ToI32: decimal, negative on failure",
       [] {
         XRESULT r;
         EXPECT_EQ(CStringOperator::ToI32(u"-42", &r), -42);
         EXPECT_GE(r.m_iStatus, 0);
         // The digits must make up the whole text. The number returned for "4x" is not looked at;
         // the negative status is what reports the failure.
         CStringOperator::ToI32(u"4x", &r);
         EXPECT_LT(r.m_iStatus, 0);
       }},
      {"CStrBufBase: Add in radix 16 (lower case with flag 8), Insert, ToString",
       [] {
         CHeapBuf b(u"", 0);
         // Width 4 pads with blanks on the left and gives "  AB". The second call has width 0 and
         // flag 8 and gives "ab". Inserting at the current length appends, so the result is "  AB
         // ab!".
         b.Add(0xABu, 16, 4, 0);
         b.AddUChar(u' ');
         b.Add(0xABu, 16, 0, 8);
         b.Insert(b.GetLength(), u"!", -1);
         EXPECT_EQ(Utf8(b.ToString().get()), "  AB ab!");
       }},
      {"CLiteArrayBase::ResizeReal keeps the contents",
       [] {
         velmora::CLiteArray<int> a;
         ASSERT_TRUE(a.ResizeReal(2));
         a[0] = 7;
         // Growing from 2 to 100 elements may move the storage, so the value written before must
         // have been carried over.
         ASSERT_TRUE(a.ResizeReal(100));
         EXPECT_EQ(a[0], 7);
       }},
  });
}

// ---- Core utilities and platform services ----
TEST_F(NeighbourServices, CoreUtilities) {
  RunOperationRows({
      {"IAXLogger (935): AddLogString; scope loggers only while on",
       [this] {
         // Starts the count from zero, so that the lines counted below come from the scope logger
         // alone.
         logger->ClearLines();
         { CAXFunctionLogger f("CMediaDecoderManager::RenderStream"); }
         // The braces end the logger's scope at once, so both its lines, one on entry and one on
         // leaving, are already there.
         EXPECT_EQ(logger->Lines().size(), 2u);
         logger->disabled = true;
         { CAXFunctionLogger f("CMediaDecoderManager::RenderStream"); }
         // Logging is switched on again before the count is compared, so the later rows do not run
         // with it off.
         logger->disabled = false;
         EXPECT_EQ(logger->Lines().size(), 2u);
       }},
      {"IVelmoraXMLTag (182): Load, GetName, GetParameter, child tags",
       [] {
         Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>> tag(VelmoraCreate);
         ASSERT_TRUE(tag);
         VVelmoraMediaDataBuffer text(VelmoraCreate);
         const char xml[] = "<CODECS><VIDEOFILTER fourccid=\"xvid\"/><AUDIOFILTER/></CODECS>";
         // One is subtracted so that the literal's terminating zero does not become part of the
         // XML text.
         text->InitFromBuffer(xml, int(sizeof(xml) - 1));
         VUString error;
         ASSERT_GE(tag->Load(text, &error), 0);
         EXPECT_EQ(Utf8(tag->GetName().get()), "CODECS");
         auto children = VVelmoraTypedEnumerator<Var<IVelmoraXMLTag, CVIDTemplate<GID_IVelmoraXMLTag>>>(
             tag->EnumerateTags());
         int n = 0;
         while (children->Next()) ++n;
         // The two filter tags are the direct children of CODECS; the attribute on the first is
         // not counted as a tag.
         EXPECT_EQ(n, 2);
       }},
      {"IVelmoraDataBuffer (32): Init, GetSize, GetPointer",
       [] {
         VVelmoraMediaDataBuffer b(VelmoraCreate);
         ASSERT_TRUE(b);
         EXPECT_GE(b->Init(4096), 0);
         EXPECT_EQ(b->GetSize(), 4096);
         EXPECT_NE(b->GetPointer(), nullptr);
       }},
      {"IVelmoraSystemInfo (43): GetNumLogCPUs",
       [] {
         Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> s(VelmoraCreate);
         ASSERT_TRUE(s);
         EXPECT_EQ(s->GetNumLogCPUs(), int(std::thread::hardware_concurrency()));
       }},
      {"IVelmoraSleep (29): Sleep",
       [] {
         Var<IVelmoraSleep, CVIDTemplate<GID_IVelmoraSleep>> s(VelmoraCreate);
         ASSERT_TRUE(s);
         s->Sleep(1);
       }},
      {"IVelmoraPlayerSettings (582): tolerance, frame period, queue limit",
       [] {
         Var<IVelmoraPlayerSettings, CVIDTemplate<GID_IVelmoraPlayerSettings>> p(VelmoraCreate);
         ASSERT_TRUE(p);
         const SPlayerTuning* t = p->GetSettings();
         // In 100 ns units these are 125 ms of tolerance and 40 ms per frame, which is 25 frames
         // per second.
         EXPECT_EQ(t->avTimeTolerance, 1250000);
         EXPECT_EQ(t->videoFramePeriod, 400000);
         EXPECT_EQ(t->videoQueueLimit, 3);
       }},
  });
}

// ---- Streams, URLs and file systems ----
TEST_F(NeighbourServices, StreamsAndURLs) {
  RunOperationRows({
      {"IFileSystem::CreateReader and SetBinPosition",
       [] {
         VFileSystem fs(VelmoraCreate);
         ASSERT_TRUE(fs);
         ScratchDir dir;
         // A missing file gives an empty reader, which callers can test for.
         EXPECT_FALSE(fs->CreateReader(UText(dir.file("no-such-file")).get(), 0));
         // A file that exists for every Linux process, so the test needs no data of its own.
         auto self = fs->CreateReader(UText("/proc/self/status").get(), 0);
         ASSERT_TRUE(self);
         auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(self.Object());
         // Seeking is a separate interface that the reader may lack, so it is checked just when
         // the query succeeds.
         if (seek) {
           EXPECT_GE(seek->SetBinPosition(0), 0);
         }
       }},
      {"IURLManager (106) and IInetURL (157): a parameter added to the query",
       [] {
         VURLManager urls(VelmoraCreate);
         ASSERT_TRUE(urls);
         ASSERT_GE(urls->LoadFromString(U(u"http://tv.example/live?ch=1")), 0);
         auto inet = Var<IInetURL, CVIDTemplate<GID_IInetURL>>::Query(urls->GetURL().Object());
         ASSERT_TRUE(inet);
         inet->SetParameter(U(u"preview"), U(u"on"));
         const std::string text = Utf8(inet->SaveToString().get());
         // The new parameter must not push out the existing one. Both are searched for separately,
         // so their order in the query is left open.
         EXPECT_NE(text.find("ch=1"), std::string::npos);
         EXPECT_NE(text.find("preview=on"), std::string::npos);
       }},
  });
}

// ---- Media framework core: types, toolbox, buffers ----
TEST_F(NeighbourServices, MediaTypesAndToolbox) {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraMediaTypeConstructor types(VelmoraCreate);
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  ASSERT_TRUE(ops && types && records);
  // The array reference of five characters accepts a four-letter code with its terminating zero
  // and rejects other lengths when compiling. The 12 bits per pixel are used for the compressed
  // codes too.
  auto video = [&](int w, int h, const char (&code)[5]) {
    SBitmapInfoHeader b = BitmapHeader(w, h, VelmoraFourCC(code), 12);
    return VVelmoraMediaType(records->CreateDShowVideoType(0, &b, 0, 0));
  };
  RunOperationRows({
      {"SVelmoraPCMAudio: five 32-bit fields in order",
       [] {
         // Both checks are made when compiling: five fields of 4 bytes make 20, with the third at
         // offset 8 and the fifth at 16. Code that treats the struct as raw memory depends on
         // this.
         static_assert(sizeof(SVelmoraPCMAudio) == 20);
         static_assert(offsetof(SVelmoraPCMAudio, channels) == 8 && offsetof(SVelmoraPCMAudio, channelMask) == 16);
       }},
      {"QueryVideoType: YV12 / I420 with a VideoInfo block; none for compressed",
       [&] {
         EXPECT_TRUE(types->QueryVideoType(video(64, 48, "YV12")));
         EXPECT_TRUE(types->QueryVideoType(video(64, 48, "I420")));
         EXPECT_FALSE(types->QueryVideoType(video(64, 48, "XVID")));
       }},
      {"AudioType fills the mask and the block alignment; its record is a wave format",
       [&] {
         SVelmoraPCMAudio p;
         p.sampleRate = 48000;
         p.bitsPerSample = 24;
         p.channels = 6;
         VVelmoraAudioType a = types->AudioType(&p);
         // Neither field was set by the caller. Six channels give the six lowest mask bits, 0x3F,
         // and 6 channels * 24 bits / 8 = 18 bytes per sample frame.
         EXPECT_EQ(a->GetAudioType()->channelMask, 0x3Fu);
         EXPECT_EQ(a->GetAudioType()->blockAlign, 18);
         const SWaveFormatEx* w = nullptr;
         // The record stays in a variable because w is a pointer filled in by the call below and
         // is read after it.
         VVelmoraDShowType record = a->CreateDShowType();
         ASSERT_GE(ops->ExtractWaveFormatExFromAM(&w, record->GetDShowType()), 0);
         EXPECT_EQ(w->wFormatTag, kWaveFormatTagExtensible);
         EXPECT_EQ(w->nAvgBytesPerSec, 18u * 48000);
         EXPECT_TRUE(types->QueryAudioType(a->CreateDShowType()));
       }},
      {"CompareMediaTypes: 0 for the same format, -1 otherwise or with one null",
       [&] {
         EXPECT_EQ(ops->CompareMediaTypes(video(64, 48, "XVID"), video(64, 48, "XVID")), 0);
         // The heights alone differ, 48 against 50, and that is enough to make the types unequal.
         EXPECT_LT(ops->CompareMediaTypes(video(64, 48, "XVID"), video(64, 50, "XVID")), 0);
         EXPECT_LT(ops->CompareMediaTypes(video(64, 48, "XVID"), nullptr), 0);
       }},
      {"GetStreamType: 1 video, 2 audio, 0 other or null",
       [&] {
         EXPECT_EQ(ops->GetStreamType(video(64, 48, "XVID")), 1);
         SVelmoraPCMAudio p;
         p.sampleRate = 8000;
         p.bitsPerSample = 16;
         p.channels = 1;
         EXPECT_EQ(ops->GetStreamType(types->AudioType(&p)), 2);
         // A null type counts as stream type 0, so callers may ask without checking first.
         EXPECT_EQ(ops->GetStreamType(nullptr), 0);
       }},
      {"SetRates, GetBitrate, GetFramerate",
       [&] {
         VVelmoraMediaType t = ops->SetRates(video(64, 48, "XVID"), 300000, fixpoint<8>(25 * 256));
         ASSERT_TRUE(t);
         EXPECT_EQ(ops->GetBitrate(t), 300000);
         // The rate has 8 fractional bits: 25 frames per second are 25 * 256 = 6400, and the value
         // must come back without loss.
         EXPECT_EQ(ops->GetFramerate(t).raw, 25 * 256);
       }},
      {"PrintMediaType: one line",
       [&] {
         const std::string line = Utf8(ops->PrintMediaType(video(64, 48, "XVID")).get());
         EXPECT_FALSE(line.empty());
         EXPECT_EQ(line.find('\n'), std::string::npos);
       }},
      {"SetFourCC / GetFourCC / UpcaseFourCC / ExtractGUID",
       [&] {
         EXPECT_EQ(ops->SetFourCC(VelmoraFourCC("XVID")), VelmoraFourCCGUID("XVID"));
         // The code comes back in the case it had in the GUID; changing it is left to
         // UpcaseFourCC.
         EXPECT_EQ(ops->GetFourCC(VelmoraFourCCGUID("dx50")), VelmoraFourCC("dx50"));
         // A GUID that was not made from a four-character code gives 0 and not some of its bytes.
         EXPECT_EQ(ops->GetFourCC(SGUID_FORMAT_VideoInfo), 0u);
         EXPECT_EQ(ops->UpcaseFourCC(VelmoraFourCC("dx5a")), VelmoraFourCC("DX5A"));
         EXPECT_EQ(ops->ExtractGUID(video(8, 8, "H264"))->GetValue(), VelmoraFourCCGUID("H264"));
       }},
      {"ExtractBitmapInfoHeaderFromAM: VideoInfo header at 48; -8 for audio",
       [&] {
         const SBitmapInfoHeader* h = nullptr;
         SSize aspect{1, 1};
         int ignored = 0;
         // The record is held in a variable since h is a pointer that is read after the call
         // returns.
         VVelmoraDShowType record = video(64, 48, "XVID")->CreateDShowType();
         ASSERT_GE(ops->ExtractBitmapInfoHeaderFromAM(&h, record->GetDShowType(), &aspect, &ignored), 0);
         EXPECT_EQ(h->biWidth, 64);
         SVelmoraPCMAudio p;
         p.sampleRate = 8000;
         p.bitsPerSample = 16;
         p.channels = 1;
         // An audio record has no bitmap header, and the answer is a code of its own that callers
         // can tell from other failures.
         EXPECT_EQ(ops->ExtractBitmapInfoHeaderFromAM(&h, types->AudioType(&p)->CreateDShowType()->GetDShowType(),
                                                      &aspect, &ignored),
                   kMediaWrongType);
       }},
      {"ConvertResolutionToYUVVideo: even sizes, pitches to 4, Y Cr Cb",
       [&] {
         SVelmoraYUVVideo d;
         ASSERT_GE(ops->ConvertResolutionToYUVVideo(&d, SSize{175, 145}, SSize{0, 0}, 0, false), 0);
         // Odd sizes are rounded down to even, 175 to 174 and 145 to 144, while the pitch is
         // rounded up to a multiple of 4, 174 to 176. The chroma pitch is half of that, 88.
         EXPECT_EQ(d.width, 174);
         EXPECT_EQ(d.height, 144);
         EXPECT_EQ(d.pitchY, 176);
         EXPECT_EQ(d.pitchUV, 88);
         // The V plane follows directly after Y, and U comes after V. Swapping the two offsets
         // would exchange the colour planes.
         EXPECT_EQ(d.offsetV, d.sizeY);
         EXPECT_EQ(d.offsetU, d.sizeY + d.sizeUV);
         EXPECT_EQ(d.bufferSize % 16, 0);
       }},
      {"CorrectTargetRectAspect: centred, keeping the aspect",
       [&] {
         SRect r{0, 0, 640, 640};
         fixpoint<16> distortion;
         ASSERT_GE(ops->CorrectTargetRectAspect(video(64, 48, "XVID"), &r, 0, fixpoint<16>(65536),
                                                fixpoint<16>(65536), fixpoint<16>(65536), false, &distortion),
                   0);
         // A 64 x 48 picture is 4:3, so at a width of 640 it is 480 high. The remaining 160 lines
         // are split evenly, which puts the top at 80 and the bottom at 560. The factors of 65536
         // are 1.0 with 16 fractional bits.
         EXPECT_EQ(r, (SRect{0, 80, 640, 560}));
         EXPECT_EQ(ops->CorrectTargetRectAspect(nullptr, &r, 0, fixpoint<16>(65536), fixpoint<16>(65536),
                                                fixpoint<16>(65536), false, &distortion),
                   kMediaNullArgument);
       }},
      {"FindType and ConnectMedia through an allocator",
       [&] {
         Var<FakeStream> stream = VelmoraNew<FakeStream>();
         // The type the destination refuses is offered first, so FindType has to go on to the
         // second one to succeed.
         stream->supported = {video(64, 48, "XVID"), video(64, 48, "YV12")};
         Var<FakeDest> dest = VelmoraNew<FakeDest>();
         dest->typeFilter = [&](IVelmoraMediaType* t) { return types->QueryVideoType(t) ? 0 : -1; };
         VVelmoraMediaType found;
         EXPECT_GE(ops->FindType(stream.get(), dest.get(), &found), 0);
         EXPECT_TRUE(types->QueryVideoType(found));
         EXPECT_GE(ops->ConnectMedia(stream.get(), dest.get(), true, true, nullptr, true), 0);
         ASSERT_TRUE(stream->dest);
         // The stream must be connected to the allocator in between and not straight to the
         // destination.
         EXPECT_NE(stream->dest.get(), static_cast<IVelmoraDestMedia*>(dest.get()));  // the allocator
         EXPECT_EQ(ops->FindType(nullptr, dest.get(), nullptr), kMediaFailed);
       }},
      {"CDestMediaBuffer: 32-byte aligned, IsNativeBuffer, Resize refused while used",
       [] {
         VDestMediaBuffer b = VelmoraNewDestMediaBuffer(100, 1);
         ASSERT_TRUE(b);
         EXPECT_EQ(reinterpret_cast<uintptr_t>(b->GetPtr()) % 32, 0u);
         EXPECT_TRUE(b->IsNativeBuffer(static_cast<uint8_t*>(b->GetPtr()) + 99));
         // The buffer has 100 bytes, so offset 99 is its last byte and offset 100 already lies
         // outside.
         EXPECT_FALSE(b->IsNativeBuffer(static_cast<uint8_t*>(b->GetPtr()) + 100));
         // A second reference marks the buffer as in use. Resize then answers 0 and works again,
         // answering 1, after that reference is released; both answers are non-negative, so a
         // check of the sign cannot tell them apart.
         VDestMediaBuffer held = b;
         EXPECT_EQ(b->Resize(200), 0);
         held.Release();
         EXPECT_EQ(b->Resize(200), 1);
         EXPECT_EQ(b->GetLength(), 200);
       }},
      {"IVelmoraDestMediaAllocator (321): GetBuffer -1 without destination; lends its own",
       [] {
         VVelmoraDestMediaAllocator a(VelmoraCreate);
         ASSERT_TRUE(a);
         VVelmoraDestMediaBuffer buffer;
         // Without a destination the two calls fail with different codes: -1 here,
         // kMediaNotConnected for SendSample.
         EXPECT_EQ(a->GetBuffer(&buffer, 64, nullptr, nullptr), -1);
         EXPECT_EQ(a->SendSample(nullptr, 0, 0, 0), kMediaNotConnected);
         Var<FakeDest> dest = VelmoraNew<FakeDest>();
         Var<IVelmoraDestMediaUser, CVIDTemplate<GID_IVelmoraDestMediaUser>>::Query(a.Object())->SetDestMedia(dest.get());
         // The flag is set on the way in so that the test can see the call clear it: the buffer
         // lent out must be writable.
         uint32_t flags = kSampleReadOnly;
         EXPECT_EQ(a->GetBuffer(&buffer, 64, nullptr, &flags), 0);
         EXPECT_EQ(flags & kSampleReadOnly, 0u);
         EXPECT_EQ(a->SendSample(buffer->GetPtr(), 64, 5, 0), 0);
         EXPECT_EQ(dest->Samples().size(), 1u);
       }},
      {"IVelmoraMediaBufferPull (485): frames in order, -1 past the queue, PopFrame",
       [] {
         VVelmoraMediaBufferPull pull(VelmoraCreate);
         ASSERT_TRUE(pull);
         uint8_t a[4] = {1, 2, 3, 4};
         // Two frames with different times and sizes, so that a mix-up in their order would show.
         pull->SendSample(a, 4, 10, 0);
         pull->SendSample(a, 2, 20, 0);
         int frames = 0;
         pull->GetBufferContentInfo(nullptr, &frames, nullptr);
         EXPECT_EQ(frames, 2);
         int64_t t = 0;
         EXPECT_GE(pull->GetFrame(0, nullptr, nullptr, &t, nullptr), 0);
         EXPECT_EQ(t, 10);
         // Two frames are queued, so index 2 is the first one past the end.
         EXPECT_EQ(pull->GetFrame(2, nullptr, nullptr, &t, nullptr), -1);
         // PopFrame takes away the oldest frame, and index 0 then means the next one, with time
         // 20.
         EXPECT_GE(pull->PopFrame(), 0);
         pull->GetFrame(0, nullptr, nullptr, &t, nullptr);
         EXPECT_EQ(t, 20);
       }},
      {"IVelmoraMediaEventFactory (425): play state 437 with its state, preview update 440",
       [] {
         VVelmoraMediaEventFactory f(VelmoraCreate);
         ASSERT_TRUE(f);
         auto state = f->CreateEvent_SetPlayState(ePlayStatePaused);
         ASSERT_TRUE(state);
         EXPECT_EQ(state->GetEventID(), 437u);
         // The event carries the state itself, so a receiver need not ask for it separately.
         EXPECT_EQ(state->GetParam(), ePlayStatePaused);
         auto update = f->CreateEvent_UpdatePreviewItems();
         ASSERT_TRUE(update);
         EXPECT_EQ(update->GetEventID(), 440u);
       }},
      {"IVelmoraMediaInterManager (373) with a geometry record (376): TransformBackward through the chain",
       [] {
         Var<IVelmoraMediaInterSimpleGeometry, CVIDTemplate<GID_IVelmoraMediaInterSimpleGeometry>> g(VelmoraCreate);
         ASSERT_TRUE(g);
         SInterSimplePipeGeometry record;
         record.source = SRect{0, 0, 1280, 720};
         record.destination = SRect{0, 0, 640, 360};
         g->SetGeometry(&record);
         VSmartArray chain(VelmoraCreate);
         chain->Add(g.Object());
         VVelmoraMediaInterManager m(VelmoraCreate);
         ASSERT_TRUE(m);
         EXPECT_EQ(m->SetChain(chain->Enumerate(false)), 0);
         SPoint out;
         const SPoint in{320, 180};
         // The record maps 1280 x 720 to 640 x 360, so going backward doubles both coordinates:
         // (320, 180) on the destination is (640, 360) on the source.
         EXPECT_EQ(m->TransformBackward(&out, &in), 0);
         EXPECT_EQ(out, (SPoint{640, 360}));
       }},
      {"IVelmoraQualityResourceManager (623): SetSkipManager and CheckResources answer 0",
       [] {
         VVelmoraQualityResourceManager q(VelmoraCreate);
         ASSERT_TRUE(q);
         Var<FakeSkipManager> skip = VelmoraNew<FakeSkipManager>();
         skip->skipPosition = FakeSkipManager::Pack(64, 0);
         EXPECT_EQ(q->SetSkipManager(skip.get()), 0);
         EXPECT_EQ(q->CheckResources(), 0);
         // Takes the skip manager out again before the fake goes: skip is declared after q and is
         // destroyed first.
         EXPECT_EQ(q->SetSkipManager(nullptr), 0);
       }},
      {"IVelmoraMediaDestUpdateInfo (487): answered by the allocator",
       [] {
         VVelmoraDestMediaAllocator a(VelmoraCreate);
         auto info = Var<IVelmoraMediaDestUpdateInfo, CVIDTemplate<GID_IVelmoraMediaDestUpdateInfo>>::Query(a.Object());
         ASSERT_TRUE(info);
         // Asked of an allocator that has no destination yet; the interface must still be there,
         // with an answer other than 0.
         EXPECT_NE(info->IsUpdateNeeded(), 0);
       }},
  });
}

}  // namespace
}  // namespace velmora::test
