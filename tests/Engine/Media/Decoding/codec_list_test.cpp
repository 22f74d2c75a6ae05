// The codec list read from XML: which elements and attributes count, the FourCC forms,
// the upper-cased lookup, the placeholder, the crosswise links and the failures.
#include <gtest/gtest.h>

#include <string>

#include "Engine/API/IVelmoraMediaCodecList.h"
#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/API/VelmoraText.h"
#include "Engine/Media/Decoding/VelmoraMediaCodecListXML.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"

namespace velmora::test {
namespace {

std::string Text(IUString* s) { return s ? U16ToUtf8ForPrint(UView(s)) : "(null)"; }

class CodecListTest : public ServicesTest {
 protected:
  void TearDown() override {
    list.Release();
    ServicesTest::TearDown();
  }
  // Loads the document and fills a new list from it; the list's Init result.
  int Load(const std::string& xml) {
    VVelmoraXMLTag root(VelmoraCreate);
    Var<MemorySource> source(MakeKitObject<MemorySource>(xml));
    EXPECT_EQ(root->Load(source.get(), nullptr), 0) << xml;
    list.Create();
    return list->Init(root.get());
  }
  VVelmoraMediaCodecListItem Item(const SGUID& g) {
    VVelmoraGUID boxed(VelmoraCreate);
    boxed->SetValue(&g);
    return list->GetItem(boxed.get());
  }
  VVelmoraMediaCodecListXML list;
};

TEST_F(CodecListTest, ReadsTheAttributesOfBothElementKinds) {
  ASSERT_EQ(Load(R"(<codecs name="base">
      <VIDEOFILTER fourccid="XVID" name="Xvid MPEG-4" version="42" filterlink="site.example" sitelink="dl.example"
                   info="x" comment="y"/>
      <AUDIOFILTER fourccint="0x55" name="MP3" guid="5500000000001000800000AA00389B71"/>
      <OTHER fourccid="H264" name="skipped"/>
      <videofilter fourccid="DIVX" name="case matters"/>
    </codecs>)"),
            0);
  VVelmoraMediaCodecListItem xvid = Item(VelmoraFourCCGUID("XVID"));
  ASSERT_TRUE(xvid);
  EXPECT_EQ(Text(xvid->GetCodecName()), "Xvid MPEG-4");
  EXPECT_EQ(xvid->GetCodecFourCC(), VelmoraFourCC("XVID"));
  EXPECT_EQ(xvid->GetVersion(), 42);
  // The links are kept crosswise: "filterlink" is the site, "sitelink" the download.
  EXPECT_EQ(Text(xvid->GetCodecSiteURL()), "site.example");
  EXPECT_EQ(Text(xvid->GetAutodownloadURL()), "dl.example");
  EXPECT_TRUE(xvid->GetGUID() == VelmoraFourCCGUID("XVID"));

  // The "guid" text gives the 16 bytes in text order; "fourccint" only the code.
  const SGUID mp3 = VelmoraFourCCGUID(0x55u);
  VVelmoraMediaCodecListItem audio = Item(mp3);
  ASSERT_TRUE(audio);
  EXPECT_EQ(Text(audio->GetCodecName()), "MP3");
  EXPECT_EQ(audio->GetCodecFourCC(), 0x55u);
  EXPECT_EQ(audio->GetVersion(), -1);
  EXPECT_FALSE(audio->GetCodecSiteURL());
  EXPECT_FALSE(audio->GetAutodownloadURL());

  // Other element names, lower case included, add nothing.
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("H264"))->GetCodecName()), "Unknown Decoder");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("DIVX"))->GetCodecName()), "Unknown Decoder");
}

TEST_F(CodecListTest, LookupsUpperCaseTheCode) {
  ASSERT_EQ(Load(R"(<c><VIDEOFILTER fourccid="XVID" name="upper"/><VIDEOFILTER fourccid="divx" name="lower"/></c>)"), 0);
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("XVID"))->GetCodecName()), "upper");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("xvid"))->GetCodecName()), "upper");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("xViD"))->GetCodecName()), "upper");
  // An entry stored under a lower-case code is never reached.
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("divx"))->GetCodecName()), "Unknown Decoder");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("DIVX"))->GetCodecName()), "Unknown Decoder");
}

TEST_F(CodecListTest, PlaceholderCarriesTheKeyItWasAskedFor) {
  ASSERT_EQ(Load("<c/>"), 0);
  VVelmoraMediaCodecListItem item = Item(VelmoraFourCCGUID("mp4v"));
  ASSERT_TRUE(item);
  EXPECT_EQ(Text(item->GetCodecName()), "Unknown Decoder");
  EXPECT_EQ(item->GetVersion(), -1);
  EXPECT_EQ(item->GetCodecFourCC(), VelmoraFourCC("MP4V"));
  EXPECT_TRUE(item->GetGUID() == VelmoraFourCCGUID("MP4V"));
  EXPECT_FALSE(item->GetCodecSiteURL());

  // A GUID that is no FourCC GUID is kept as it is.
  const SGUID other{0x12345678, 0x9abc, 0xdef0, {1, 2, 3, 4, 5, 6, 7, 8}};
  item = Item(other);
  EXPECT_TRUE(item->GetGUID() == other);
  EXPECT_EQ(item->GetCodecFourCC(), 0u);
  // A 16-bit format tag is looked up as it is.
  item = Item(VelmoraFourCCGUID(0x00FFu));
  EXPECT_EQ(item->GetCodecFourCC(), 0xFFu);
}

TEST_F(CodecListTest, FourCCTextForms) {
  struct Row {
    const char16_t* text;
    bool hex;
    uint32_t code;
  };
  const Row rows[] = {
      {u"0x55", true, 0x55},
      {u"55", true, 0},                      // no prefix
      {u"0X55", true, 0},                    // the x is lower case only
      {u"0x", true, 0},                      // fewer than three units
      {u"0xAbC", true, 0xABC},               // both cases of hex digits
      {u"0x7fffffff", true, 0x7FFFFFFF},
      {u"0x123456789", true, 0x23456789},    // the ninth digit from the end lands in the low bits
      {u"0xG1", true, 0x101},               // 'G' counts as its code minus 55 (16)
      {u"XVID", false, VelmoraFourCC("XVID")},
      {u"AB", false, 0x4241},                // missing characters count as 0
      {u"XVIDX", false, VelmoraFourCC("XVID")},
      {u"\u0158", false, 0x58},             // the low byte of each unit
      {u"", false, 0},
  };
  for (const Row& r : rows) {
    VUString text = UStr(r.text);
    const uint32_t got = r.hex ? CVelmoraMediaCodecListXML::FourCCFromHex(text.get())
                               : CVelmoraMediaCodecListXML::FourCCFromText(text.get());
    EXPECT_EQ(got, r.code) << Text(text.get());
  }
}

TEST_F(CodecListTest, VersionAndGuidEdges) {
  ASSERT_EQ(Load(R"(<c>
      <VIDEOFILTER fourccid="AAAA" version=""/>
      <VIDEOFILTER fourccid="BBBB" version="-7"/>
      <VIDEOFILTER fourccid="CCCC" guid="not a guid" name="unreadable"/>
      <VIDEOFILTER fourccint="0x0" guid="0x00000000000000000000000000000000"/>
      <VIDEOFILTER fourccint="0x44" name="after"/>
    </c>)"),
            0);
  EXPECT_EQ(Item(VelmoraFourCCGUID("AAAA"))->GetVersion(), -1);
  EXPECT_EQ(Item(VelmoraFourCCGUID("BBBB"))->GetVersion(), -7);
  // An unreadable or null GUID adds nothing and reading goes on.
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("CCCC"))->GetCodecName()), "Unknown Decoder");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID(0x44u))->GetCodecName()), "after");
}

TEST_F(CodecListTest, AnEntryWithoutGuidOrCodeEndsTheReading) {
  EXPECT_EQ(Load(R"(<c>
      <VIDEOFILTER fourccid="AAAA" name="before"/>
      <AUDIOFILTER name="nothing to key it by"/>
      <VIDEOFILTER fourccid="BBBB" name="never read"/>
    </c>)"),
            -1);
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("AAAA"))->GetCodecName()), "before");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("BBBB"))->GetCodecName()), "Unknown Decoder");
  // "fourccint" without its prefix gives no code either.
  EXPECT_EQ(Load(R"(<c><VIDEOFILTER fourccint="55"/></c>)"), -1);
}

TEST_F(CodecListTest, NothingBeforeInitAndNullRoot) {
  list.Create();
  EXPECT_FALSE(Item(VelmoraFourCCGUID("XVID")));
  EXPECT_EQ(list->Init(nullptr), -1);
  EXPECT_FALSE(Item(VelmoraFourCCGUID("XVID")));
  EXPECT_FALSE(list->GetItem(nullptr));
}

TEST_F(CodecListTest, EveryInitStartsANewList) {
  ASSERT_EQ(Load(R"(<c><VIDEOFILTER fourccid="AAAA" name="first"/></c>)"), 0);
  VVelmoraXMLTag root(VelmoraCreate);
  Var<MemorySource> source(MakeKitObject<MemorySource>(R"(<c><VIDEOFILTER fourccid="BBBB" name="second"/></c>)"));
  ASSERT_EQ(root->Load(source.get(), nullptr), 0);
  ASSERT_EQ(list->Init(root.get()), 0);
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("AAAA"))->GetCodecName()), "Unknown Decoder");
  EXPECT_EQ(Text(Item(VelmoraFourCCGUID("BBBB"))->GetCodecName()), "second");
}

}  // namespace
}  // namespace velmora::test
