// The rendering resolver: the 16/18 answers with ignored and collected subtypes, failed
// files, the codec names it gives from a list loaded from a file, and the module's facets.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraMediaCodecList.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraMediaSource.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/API/VelmoraText.h"
#include "tests/support/ServicesFixture.h"

namespace velmora::test {
namespace {

// Returns an owned copy, so the text compares by value and stays valid after a temporary string
// passed in is released.
std::u16string Units(IUString* s) { return std::u16string(UView(s)); }

// A type whose record has this subtype.
VVelmoraMediaType Subtype(const SGUID& sub) {
  VVelmoraDSTypeConstructor records(VelmoraCreate);
  if (!records) return nullptr;
  SAMMediaType t;
  // The major type is video for every record, even one with the kAAC subtype, so the expected
  // answers depend on the subtype alone.
  t.majortype = SGUID_MEDIATYPE_Video;
  t.subtype = sub;
  VVelmoraDShowType d = records->CreateDShowType(&t);
  return d ? VVelmoraMediaType(d.get()) : nullptr;
}

VSmartTArray<VVelmoraMediaType> Types(std::vector<SGUID> subs) {
  VSmartTArray<VVelmoraMediaType> a;
  for (const SGUID& s : subs) a->Add(Subtype(s).Object());
  return a;
}

// An empty vector gives an empty array, which the resolver treats differently from a null one: an
// empty ignore list ignores nothing, a null one ignores everything.
VSmartTArray<VVelmoraGUID> Guids(std::vector<SGUID> values) {
  VSmartTArray<VVelmoraGUID> a;
  for (const SGUID& v : values) {
    VVelmoraGUID g(VelmoraCreate);
    g->SetValue(&v);
    a->Add(g.Object());
  }
  return a;
}

// A null array also comes back as an empty vector. Tests that must tell the two apart check the
// array itself.
std::vector<SGUID> Values(const VSmartTArray<VVelmoraGUID>& a) {
  std::vector<SGUID> v;
  if (a)
    for (int i = 0; i < a->Count(); ++i) v.push_back(a->TGetIndexed(i)->GetValue());
  return v;
}

const SGUID kH264 = VelmoraFourCCGUID("H264");
const SGUID kXVID = VelmoraFourCCGUID("XVID");
const SGUID kAAC = VelmoraFourCCGUID(0xFFu);

// Googletest builds a new fixture for each test, so a loaded codec list or a remembered problem
// never carries over from one test to the next.
class ResolverTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    resolver.Create();
    ASSERT_TRUE(resolver);
  }
  void TearDown() override {
    // Released here because the member's own destructor would run only after the base fixture has
    // torn down.
    resolver.Release();
    ServicesTest::TearDown();
  }
  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before anyone loads it. Binary mode keeps the bytes as written.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  int Load(const std::string& path) { return resolver->LoadCodecBase(UStrFromUtf8(path.c_str()).get()); }
  VVelmoraRenderingResolver resolver;
};

TEST_F(ResolverTest, AnswersAndCollectsPerTheIgnoreList) {
  // nullIgnored is a separate flag because an empty ignored vector already stands for an empty
  // list.
  struct Row {
    const char* what;
    std::vector<SGUID> ignored;
    bool nullIgnored;
    std::vector<SGUID> types;
    int answer;
    std::vector<SGUID> collected;
    bool problems;
  };
  // In the third row kH264 is collected, kAAC then matches the ignore list and ends the scan, and
  // kXVID is never reached. The answer is to ignore the stream, yet kH264 stays collected and
  // counts as a problem.
  const Row rows[] = {
      {"null ignore list ignores everything", {}, true, {kH264}, kCantRenderIgnore, {}, false},
      {"only subtype ignored", {kAAC}, false, {kAAC}, kCantRenderIgnore, {}, false},
      {"first collected, second ignored", {kAAC}, false, {kH264, kAAC, kXVID}, kCantRenderIgnore, {kH264}, true},
      {"nothing ignored", {kAAC}, false, {kH264, kXVID}, kCantRenderImpossible, {kH264, kXVID}, true},
      {"empty ignore list", {}, false, {kXVID}, kCantRenderImpossible, {kXVID}, true},
      {"no types at all", {}, false, {}, kCantRenderImpossible, {}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Without this reset, a problem left by one row would turn the next row's answer into
    // kCantRenderImpossible.
    resolver->Init();
    ASSERT_EQ(resolver->SetIgnoredGUIDs(r.nullIgnored ? VSmartTArray<VVelmoraGUID>(nullptr) : Guids(r.ignored)), 0);
    EXPECT_EQ(resolver->CantRenderStream(Types(r.types)), r.answer);
    const std::vector<SGUID> got = Values(resolver->GetCollectedGUIDs());
    // Fatal on a mismatch, since the loop below indexes both vectors by the size of one.
    ASSERT_EQ(got.size(), r.collected.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(got[i] == r.collected[i]) << i;
    // The problem flag follows what was collected, not the answer: with no types the answer is
    // kCantRenderImpossible, but no problem is reported.
    EXPECT_EQ(resolver->HasProblems(nullptr), r.problems);
  }
  // A null type list is a problem answer without collecting anything.
  resolver->Init();
  EXPECT_EQ(resolver->CantRenderStream(VSmartTArray<VVelmoraMediaType>(nullptr)), kCantRenderImpossible);
  EXPECT_FALSE(resolver->GetCollectedGUIDs());
}

TEST_F(ResolverTest, AfterAProblemEveryStreamIsImpossibleUntilInit) {
  EXPECT_EQ(resolver->CantRenderStream(Types({kH264})), kCantRenderImpossible);
  // Even an ignored type no longer helps, and nothing more is collected.
  resolver->SetIgnoredGUIDs(Guids({kXVID}));
  EXPECT_EQ(resolver->CantRenderStream(Types({kXVID})), kCantRenderImpossible);
  // The one entry is kH264 from the first call; kXVID was not added.
  EXPECT_EQ(Values(resolver->GetCollectedGUIDs()).size(), 1u);
  resolver->Init();
  EXPECT_FALSE(resolver->HasProblems(nullptr));
  EXPECT_FALSE(resolver->GetCollectedGUIDs());
  // Init gives an empty ignore list, not the one set before.
  EXPECT_EQ(resolver->CantRenderStream(Types({kXVID})), kCantRenderImpossible);
}

TEST_F(ResolverTest, FailedFileKeepsItsProgressEvent) {
  // This is another interface of the same object, so file failures and stream answers share one
  // state.
  VVelmoraCantRenderFileCallback files = VVelmoraCantRenderFileCallback::Query(resolver.Object());
  ASSERT_TRUE(files);
  Var<IVelmoraMediaEventFactory, CVIDTemplate<GID_IVelmoraMediaEventFactory>> events(VelmoraCreate);
  ASSERT_TRUE(events);
  VVelmoraMediaEvent_Progress progress = events->CreateEvent_Progress(7, UStr(u"cannot open").get());
  ASSERT_TRUE(progress);
  EXPECT_EQ(files->CantRenderFile(UStr(u"file:///missing.avi").get(), progress.get()), kCantRenderImpossible);
  // A later failure without an event keeps the one remembered.
  EXPECT_EQ(files->CantRenderFile(nullptr, nullptr), kCantRenderImpossible);
  VVelmoraMediaEvent_Progress told;
  EXPECT_TRUE(resolver->HasProblems(&told));
  // Compares pointers: the very event passed in must come back.
  EXPECT_EQ(told.get(), progress.get());
  // A failed file blocks later streams just as a failed stream does, and their subtypes are not
  // collected.
  EXPECT_EQ(resolver->CantRenderStream(Types({kH264})), kCantRenderImpossible);
  EXPECT_FALSE(resolver->GetCollectedGUIDs());
  resolver->Init();
  // told held the event until this call, so the check after it shows that a false answer leaves no
  // old event behind.
  EXPECT_FALSE(resolver->HasProblems(&told));
  EXPECT_FALSE(told);
}

TEST_F(ResolverTest, TranslatesCodecsThroughTheLoadedList) {
  const SGUID mp3 = VelmoraFourCCGUID(0x55u);
  const SGUID high = VelmoraFourCCGUID(0x41E9C841u);  // bytes 41 C8 E9 41
  // With no list loaded both lookups give null; the "Unknown Decoder" fallback below appears only
  // once a list is there.
  EXPECT_FALSE(resolver->TranslateCodec(kXVID));
  EXPECT_FALSE(resolver->TranslateGUID(kXVID));
  ASSERT_EQ(Load(WriteFile("codecbase.xml", R"(<?xml version="1.0" encoding="utf-8"?>
      <codecs name="test">
        <VIDEOFILTER fourccid="XVID" name="Xvid" sitelink="http://example.invalid/xvid.exe"/>
        <AUDIOFILTER fourccint="0x55" name="MPEG Layer-3"/>
        <VIDEOFILTER fourccint="0x41E9C841" name="High bytes"/>
        <VIDEOFILTER guid="0x0102030405060708090A0B0C0D0E0F10" name="No code"/>
      </codecs>)")),
            0);
  EXPECT_EQ(Units(resolver->TranslateCodec(kXVID)), u"<XVID> Xvid");
  // Lookup ignores letter case, and the label shows the code in capitals.
  EXPECT_EQ(Units(resolver->TranslateCodec(VelmoraFourCCGUID("xvid"))), u"<XVID> Xvid");
  // The label's form depends on the value, not on the attribute: 0x55 stays a number, while
  // 0x41E9C841, also given as fourccint, is shown as four characters.
  EXPECT_EQ(Units(resolver->TranslateCodec(mp3)), u"<0x55> MPEG Layer-3");
  // Bytes from 0x80 are widened without sign.
  EXPECT_EQ(Units(resolver->TranslateCodec(high)), std::u16string(u"<A\u00C8\u00E9A> High bytes"));
  // The guid attribute lists bytes in memory order, so 01 02 03 04 becomes the little-endian field
  // 0x04030201 and 05 06 becomes 0x0605. Such a subtype gets its name without a code prefix.
  SGUID noCode{0x04030201, 0x0605, 0x0807, {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10}};
  EXPECT_EQ(Units(resolver->TranslateCodec(noCode)), u"No code");
  EXPECT_EQ(Units(resolver->TranslateCodec(kH264)), u"<H264> Unknown Decoder");
  VVelmoraMediaCodecListItem item = resolver->TranslateGUID(kXVID);
  ASSERT_TRUE(item);
  EXPECT_EQ(Units(item->GetAutodownloadURL()), u"http://example.invalid/xvid.exe");
}

TEST_F(ResolverTest, BadOrMissingFilesLeaveTheListAsItWas) {
  // This good list must survive each failed load below.
  ASSERT_EQ(Load(WriteFile("good.xml", R"(<c><VIDEOFILTER fourccid="XVID" name="Xvid"/></c>)")), 0);
  EXPECT_EQ(resolver->LoadCodecBase(nullptr), -1);
  EXPECT_EQ(Load(::testing::TempDir() + "no-such-codecbase.xml"), -1);
  EXPECT_EQ(Load(WriteFile("broken.xml", "<c><VIDEOFILTER fourccid=\"H264\"")), -1);
  // The first entry is valid, but the second has no key, and that rejects the whole file.
  EXPECT_EQ(Load(WriteFile("keyless.xml", R"(<c><VIDEOFILTER fourccid="H264" name="kept?"/><VIDEOFILTER/></c>)")), -1);
  EXPECT_EQ(Units(resolver->TranslateCodec(kXVID)), u"<XVID> Xvid");
  // Shows that kH264 was not taken over from the rejected file's valid entry.
  EXPECT_EQ(Units(resolver->TranslateCodec(kH264)), u"<H264> Unknown Decoder");
}

TEST_F(ResolverTest, AnswersItsFacets) {
  IVelmoraObject* o = resolver.Object();
  EXPECT_TRUE(o->QueryInterfaceID(GID_IVelmoraCantRenderStreamCallback));
  EXPECT_TRUE(o->QueryInterfaceID(GID_IVelmoraCantRenderFileCallback));
  EXPECT_TRUE(o->QueryInterfaceID(GID_IVelmoraModule));
  Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>> module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(o);
  EXPECT_STREQ(module->GetModuleName(), "VelmoraRenderingResolver");
  // The main interface is the resolver's own, not one of the three facets queried above.
  EXPECT_EQ(module->GetMainInterfaceID(), GID_IVelmoraRenderingResolver);
}

}  // namespace
}  // namespace velmora::test
