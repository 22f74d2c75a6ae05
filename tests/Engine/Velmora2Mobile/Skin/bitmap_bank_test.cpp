// The skin bitmap bank: pictures found, read once and scaled from a skin folder and from
// a skin archive; names that would leave the skin refused without any file opened; the
// image and effect elements; the caller's image bank; marks.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraCanvas.h"
#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/API/IVelmoraMobileSkinBanks.h"
#include "Engine/API/IVelmoraURL.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Velmora2Mobile/Skin/MobileSkinBitmapBank.h"
#include "tests/Engine/Velmora2Mobile/Skin/SkinTestKit.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/TestRegistry.h"

namespace {

using velmora::test::FirstElement;
using velmora::test::RGBA16;
using velmora::test::Text;
using velmora::test::US;

// The pictures of tools/skin/make_skin_fixtures.py, made once for the program.
const velmora::test::ScratchDir& Fixtures() {
  static velmora::test::ScratchDir dir;
  // A static's initialiser runs once, at the first call, and so does the script. The directory is
  // declared before it because the command line needs its path, and it stays until the program
  // ends.
  static bool made = [] {
    velmora::test::RunCommand("/usr/bin/python3 " + velmora::test::SourceTreePath("tools/skin/make_skin_fixtures.py") +
                              " " + dir.path());
    return true;
  }();
  (void)made;
  return dir;
}

// A file source that counts and records what it is asked to open.
class CCountingFiles : public CImplements1<IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>,
                                           CSimpleVelmoraObject> {
 public:
  CCountingFiles() {
    VFileSystem fs(VelmoraCreate);
    // Opens are passed on to the real file system. Without one this member stays null and
    // CreateReader answers null.
    if (fs) m_fs = static_cast<IFolderSourceStream*>(fs.get());
  }
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                 unsigned int flags) override {
    // Recorded before the open is tried, so a failed attempt counts too. An empty list therefore
    // proves that nothing was asked for at all.
    paths.push_back(Text(path));
    return m_fs ? m_fs->CreateReader(path, flags) : nullptr;
  }
  std::vector<std::u16string> paths;

 private:
  Var<IFolderSourceStream, CVIDTemplate<GID_IFolderSourceStream>> m_fs;
};

// The folder of a skin document the way the skin settings find it: the document's path
// without its name.
VUString FolderOf(const std::string& documentPath) {
  VURLManager url(VelmoraCreate);
  // Each step needs the one before it, and a failure in any of them gives null, which UseFolder
  // reports with the document's path. A document within an archive ("skin.zip::skin.xml") takes
  // the same way.
  if (!url || url->LoadFromString(US(documentPath).get()) < 0 || url->RemoveName() < 0) return nullptr;
  return url->SaveToString();
}

// The column is not checked, so the caller keeps x inside the picture. SRGBColor lists blue first:
// the skin colour "#102030" reads back as {0x30, 0x20, 0x10, 255}.
SRGBColor Pixel(IVelmoraDIB* dib, int x, int y) { return dib->ScanLine(y)[x]; }

class BitmapBank : public velmora::test::ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    ASSERT_FALSE(Fixtures().path().empty());
    colours = VVelmoraMobileSkinColorBank(VelmoraCreate);
    bank = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
    ASSERT_TRUE(colours && bank);
    files = VelmoraNew<CCountingFiles>();
    // Elements cannot be loaded without a colour bank, so it is set before any test calls Load.
    bank->SetColorBank(colours.get());
    UseFolder(Fixtures().file("skin/skin.xml"));
  }
  void TearDown() override {
    // The bank goes first, then the colour bank and the file source it was given, and all three
    // before the base class takes the services down.
    bank = nullptr;
    colours = nullptr;
    files = nullptr;
    ServicesTest::TearDown();
  }
  void UseFolder(const std::string& document, ISmartBank* images = nullptr) {
    VUString folder = FolderOf(document);
    ASSERT_TRUE(folder) << document;
    bank->SetPath(folder.get(), files.get(), images);
  }
  VVelmoraDIB Get(const char* name, int mode = 0, VUString* error = nullptr) {
    return bank->GetBitmap(US(name).get(), error, mode);
  }
  // Text that does not parse reaches the bank as a null element, which LoadBitmap answers with -1.
  int Load(const std::string& xml, VUString* error, IVelmoraMobileSkinBitmapBank* second = nullptr,
           bool store = false) {
    return bank->LoadBitmap(FirstElement(xml).get(), error, second, store);
  }

  VVelmoraMobileSkinColorBank colours;
  VVelmoraMobileSkinBitmapBank bank;
  Var<CCountingFiles> files;
};

TEST_F(BitmapBank, PictureIsReadOnceAndKeptUnderItsName) {
  VUString error;
  VVelmoraDIB a = Get("wide.png", 0, &error);
  ASSERT_TRUE(a) << velmora::test::u8(Text(error));
  EXPECT_EQ(Text(error), u"");
  EXPECT_EQ(a->GetWidth(), 100);
  EXPECT_EQ(a->GetHeight(), 50);
  EXPECT_EQ(Pixel(a.get(), 3, 2), (SRGBColor{7, 2, 3, 255}));
  ASSERT_EQ(files->paths.size(), 1u);
  // The source is asked for the full path: the skin folder joined with the name from the skin.
  EXPECT_EQ(files->paths[0], velmora::test::u16(Fixtures().file("skin/wide.png")));
  VVelmoraDIB b = Get("wide.png");
  EXPECT_EQ(a.get(), b.get());
  // The second request returned the same object and opened nothing, so every user of the name
  // shares one bitmap.
  EXPECT_EQ(files->paths.size(), 1u);
  // A picture in a sub-folder of the skin is a plain relative name too.
  VVelmoraDIB inner = Get("sub/inner.png");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->GetWidth(), 8);
}

TEST_F(BitmapBank, ScaleModes) {
  struct Row {
    int scale;
    int mode;
    int width, height;
  } rows[] = {
      {192, 0, 75, 38},   // 37.5 rounds away from zero
      {192, 2, 100, 50},  // the rounded scale is 256
      {192, 1, 100, 50},
      {128, 0, 50, 25},
      {100, 2, 50, 25},   // rounded down to 128
      {384, 0, 150, 75},
      {256, 0, 100, 50},
  };
  for (const Row& row : rows) {
    // A bank keeps a picture it has read, so each row gets a bank of its own and cannot be
    // answered with a size made for another row.
    VVelmoraMobileSkinBitmapBank local(VelmoraCreate);
    local->SetColorBank(colours.get());
    // With no file source given, the bank opens the folder's files by itself.
    local->SetPath(FolderOf(Fixtures().file("skin/skin.xml")).get(), nullptr, nullptr);
    // The scale has 8 fraction bits, so 256 is 1.0. At 192, mode 0 makes 100 x 50 into 75 x 37.5,
    // while mode 2 first rounds the scale to 256 and mode 1 leaves the picture at its own size.
    local->SetScale(fixpoint<8>(row.scale));
    VVelmoraDIB dib = local->GetBitmap(US("wide.png").get(), nullptr, row.mode);
    ASSERT_TRUE(dib) << row.scale << " " << row.mode;
    EXPECT_EQ(dib->GetWidth(), row.width) << row.scale << " " << row.mode;
    EXPECT_EQ(dib->GetHeight(), row.height) << row.scale << " " << row.mode;
  }
}

TEST_F(BitmapBank, PicturesFromASkinArchive) {
  UseFolder(Fixtures().file("skin.zip") + "::skin.xml");
  VUString error;
  VVelmoraDIB grid = Get("grid.png", 0, &error);
  ASSERT_TRUE(grid) << velmora::test::u8(Text(error));
  EXPECT_EQ(grid->GetWidth(), 40);
  // The fixture's colours tell the position: here green is 6 times the row (18) and red 6 times
  // the column (12), so a shifted or flipped picture would be noticed.
  EXPECT_EQ(Pixel(grid.get(), 2, 3), (SRGBColor{0, 18, 12, 255}));
  VVelmoraDIB inner = Get("sub/inner.png");
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->GetHeight(), 8);
  EXPECT_FALSE(Get("missing.png"));
}

TEST_F(BitmapBank, NamesThatLeaveTheSkinAreRefusedWithoutOpeningAFile) {
  const std::string outside = Fixtures().file("outside.png");
  // Besides parent steps, absolute paths, URLs, archive separators and backslashes, the list holds
  // "./wide.png" and "sub//inner.png". Those two would stay inside the skin, but a name has to be
  // plain already; it is not tidied up first.
  const std::string names[] = {
      "../outside.png", outside, "http://h/x.png", "a.zip::b.png", "a\\..\\b.png", "sub/../../outside.png",
      "./wide.png", "sub//inner.png", "", "file:///etc/passwd",
  };
  for (const std::string& name : names) {
    // A bank keeps its first message, so with a shared one each later name would be reported with
    // the text of the first.
    VVelmoraMobileSkinBitmapBank local(VelmoraCreate);
    Var<CCountingFiles> counting = VelmoraNew<CCountingFiles>();
    local->SetPath(FolderOf(Fixtures().file("skin/skin.xml")).get(), counting.get(), nullptr);
    VUString error;
    EXPECT_FALSE(local->GetBitmap(US(name).get(), &error, 0)) << name;
    EXPECT_EQ(Text(error), u"Bitmap isn't defined< " + velmora::test::u16(name) + u">") << name;
    // A bank that opened the file and then dropped it would pass the checks above and fail here.
    EXPECT_TRUE(counting->paths.empty()) << name;
  }
  // A 0 unit inside the name.
  const char16_t withNul[] = u"wide.png\0x";
  // The length is given because the text does not end at the 0: eight units of "wide.png", the 0
  // and the "x" make 10. Read up to the 0, it would name a picture that exists.
  VUString nul = CStringOperator::UFromBuffer(withNul, 10);
  EXPECT_FALSE(bank->GetBitmap(nul.get(), nullptr, 0));
  EXPECT_TRUE(files->paths.empty());
  EXPECT_TRUE(IsPlainPictureName(US("sub/inner.png").get()));
  // Two dots within a name are no parent step; they matter only as a whole path part.
  EXPECT_TRUE(IsPlainPictureName(US("a..b.png").get()));
}

TEST_F(BitmapBank, CallersImageBankAnswersAlone) {
  VSmartBank images(VelmoraCreate);
  // Get builds a new string for its name, so the records have to be compared by text and not by
  // object.
  images->SetKeyComparator(Var<IVelmoraComparator, CVIDTemplate<GID_IUStringComparator>>(VelmoraCreate).get());
  VVelmoraDIB given(VelmoraCreate);
  given->Init(3, 3, 1, nullptr, 0);
  images->AddRecord(VelmoraToObject(US("given").get()), VelmoraToObject(given.get()));
  UseFolder(Fixtures().file("skin/skin.xml"), images.get());
  VUString error;
  EXPECT_EQ(Get("given", 0, &error).get(), given.get());
  // wide.png exists in the skin folder, but once an image bank is given the folder is not
  // searched. The miss yields null without a message and without opening a file.
  EXPECT_FALSE(Get("wide.png", 0, &error));
  EXPECT_EQ(Text(error), u"");
  EXPECT_TRUE(files->paths.empty());
  // One record was added by hand, yet two are counted after the name that was not found, so
  // lookups do not leave the caller's bank unchanged.
  EXPECT_EQ(images->Count(), 2);
  // An image element over a missing picture then fails the element only.
  EXPECT_EQ(Load(R"X(<image name="w" image="wide.png"/>)X", &error), -1);
}

TEST_F(BitmapBank, ImageElementAndCrop) {
  VUString error;
  // The crop is left, top, width and height: 10,10,20,20 gives 20 x 20 pixels, where two corners
  // would give 10 x 10.
  EXPECT_EQ(Load(R"X(<image name="part" image="grid.png" crop="10,10,20,20"/>)X", &error), 0);
  EXPECT_EQ(Text(error), u"");
  VVelmoraDIB part = Get("part");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetWidth(), 20);
  EXPECT_EQ(part->GetHeight(), 20);
  // The part's corner is (10, 10) of the grid, so 6 x 10 = 60; its last pixel is (29, 29), so 6 x
  // 29 = 174.
  EXPECT_EQ(Pixel(part.get(), 0, 0), (SRGBColor{0, 60, 60, 255}));
  EXPECT_EQ(Pixel(part.get(), 19, 19), (SRGBColor{0, 174, 174, 255}));

  // An unparsable crop: the whole picture, and the caller's text says why.
  EXPECT_EQ(Load(R"X(<image name="whole" image="grid.png" crop="ten,10,20,20"/>)X", &error), 0);
  EXPECT_EQ(Text(error), u"Unknown TL: ten,10,20,20");
  VVelmoraDIB whole = Get("whole");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->GetWidth(), 40);

  // The crop follows the bank scale.
  VVelmoraMobileSkinBitmapBank half(VelmoraCreate);
  half->SetColorBank(colours.get());
  half->SetPath(FolderOf(Fixtures().file("skin/skin.xml")).get(), nullptr, nullptr);
  half->SetScale(fixpoint<8>(128));
  EXPECT_EQ(half->LoadBitmap(FirstElement(R"X(<image name="p" image="grid.png" crop="10,10,20,20"/>)X").get(),
                             nullptr, nullptr, false),
            0);
  VVelmoraDIB p = half->GetBitmap(US("p").get(), nullptr, 0);
  ASSERT_TRUE(p);
  // At scale 128 lengths are halved, so the 20 wide crop becomes 10. Applied without the scale it
  // would have asked for 20.
  EXPECT_EQ(p->GetWidth(), 10);
}

TEST_F(BitmapBank, ElementErrors) {
  struct Row {
    const char* xml;
    int result;
    const char16_t* error;
  } rows[] = {
      {R"X(<image image="grid.png"/>)X", -1, u"Undefined parameter:name"},
      {R"X(<image name="x"/>)X", -1, u"Undefined parameter:image"},
      {R"X(<image name="x" image="nothing.png"/>)X", -1, u"Bitmap isn't defined< nothing.png>"},
      {R"X(<image name="x" image="../outside.png"/>)X", -1, u"Bitmap isn't defined< ../outside.png>"},
      {R"X(<alphamask/>)X", 0, u""},
      {R"X(<alphamask name="m" base="nothing.png"/>)X", -1, u"Bitmap isn't defined< nothing.png>"},
      {R"X(<replacecolor name="r" base="grey.png"/>)X", -1, u"Undefined parameter:old"},
      {R"X(<changehue name="h" base="grey.png"/>)X", -1, u"Undefined parameter:color"},
      {R"X(<changehue name="h" base="grey.png" color="nocolour"/>)X", -1, u"Color isn't defined< nocolour>"},
      {R"X(<alphabrightness name="a" base="grey.png" visible="50"/>)X", -1, u"Percent Syntax Error <50>"},
      {R"X(<somethingelse name="s"/>)X", 0, u""},
  };
  // Every row gets new banks because the first message stays in a bank. An alphamask without names
  // and an unknown element count as success with an empty message, and a percentage needs its sign
  // in front: "%50", not "50".
  for (const Row& row : rows) {
    VVelmoraMobileSkinColorBank c(VelmoraCreate);
    VVelmoraMobileSkinBitmapBank local(VelmoraCreate);
    local->SetColorBank(c.get());
    local->SetPath(FolderOf(Fixtures().file("skin/skin.xml")).get(), nullptr, nullptr);
    VUString error;
    EXPECT_EQ(local->LoadBitmap(FirstElement(row.xml).get(), &error, nullptr, false), row.result) << row.xml;
    EXPECT_EQ(Text(error), row.error) << row.xml;
  }
  VUString error;
  EXPECT_EQ(bank->LoadBitmap(nullptr, &error, nullptr, false), -1);
  EXPECT_EQ(Text(error), u"Colors loading failed");
  // Without a colour bank nothing is loaded.
  VVelmoraMobileSkinBitmapBank bare(VelmoraCreate);
  EXPECT_EQ(bare->LoadBitmap(FirstElement(R"X(<image name="x" image="grid.png"/>)X").get(), nullptr, nullptr, false),
            -1);
}

TEST_F(BitmapBank, EffectsMakeNewBitmapsFromTheirBases) {
  VUString error;
  // The element's own pair and its children's pairs, each under its own name.
  EXPECT_EQ(Load(R"X(<alphamask name="m1" base="mask.png" mask="(black)">
                       <item name="m2" base="mask.png"/><item name="skipped"/></alphamask>)X",
                 &error),
            0)
      << velmora::test::u8(Text(error));
  VVelmoraDIB source = Get("mask.png");
  VVelmoraDIB m1 = Get("m1"), m2 = Get("m2");
  ASSERT_TRUE(source && m1 && m2);
  // The effect works on a copy for each name, so the base and the other results built from it keep
  // their pixels.
  EXPECT_NE(m1.get(), source.get());
  EXPECT_NE(m1.get(), m2.get());
  // The oracle: the same effect applied by the canvas to a copy.
  Var<IVelmoraCanvas, CVIDTemplate<GID_IVelmoraCanvas>> canvas(VelmoraCreate);
  VVelmoraDIB expect(VelmoraCreate);
  expect->Init(4, 2, 1, nullptr, 0);
  canvas->InitDIB(expect.get());
  // The source is copied first and masked in place afterwards, so the expected pixels are made
  // without touching the bank's picture.
  canvas->BlitImage(SPoint{0, 0}, source.get());
  canvas->AlphaMask(SRect{0, 0, 4, 2}, SRGBColor{0, 0, 0, 255});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      EXPECT_EQ(Pixel(m1.get(), x, y), Pixel(expect.get(), x, y)) << x << "," << y;
      EXPECT_EQ(Pixel(source.get(), x, y).a, 255);  // the source is untouched
    }
  // This item has no base and fails alone: the element still returned 0 and the two good names
  // were stored.
  EXPECT_FALSE(Get("skipped"));
  // That failure stays the bank's message until the next element ends.
  EXPECT_EQ(Load(R"X(<alphamask/>)X", &error), -1);
  // An empty alphamask returns 0 on a fresh bank. Here it returns -1 because the message left by
  // the skipped item is still pending and is handed out now.
  EXPECT_EQ(Text(error), u"Bitmap isn't defined< skipped>");

  // replacecolor: grey becomes the new colour.
  EXPECT_EQ(Load(R"X(<replacecolor name="r" base="grey.png" old="#808080" new="#102030"/>)X", &error), 0);
  VVelmoraDIB r = Get("r");
  ASSERT_TRUE(r);
  EXPECT_EQ(Pixel(r.get(), 1, 1), (SRGBColor{0x30, 0x20, 0x10, 255}));
  EXPECT_EQ(Pixel(Get("grey.png").get(), 1, 1), (SRGBColor{128, 128, 128, 255}));
}

TEST_F(BitmapBank, ChangeHueInPlaceOrOnAClone) {
  VUString error;
  ASSERT_EQ(Load(R"X(<changehue name="cloned" base="grey.png" color="#FF0000" clone="true"/>)X", &error), 0);
  VVelmoraDIB grey = Get("grey.png");
  VVelmoraDIB cloned = Get("cloned");
  ASSERT_TRUE(grey && cloned);
  EXPECT_NE(cloned.get(), grey.get());
  EXPECT_EQ(Pixel(grey.get(), 0, 0), (SRGBColor{128, 128, 128, 255}));
  EXPECT_NE(Pixel(cloned.get(), 0, 0), (SRGBColor{128, 128, 128, 255}));
  // Kept for the second half: the base is still unchanged, so the same hue applied in place has to
  // give this very colour.
  const SRGBColor hued = Pixel(cloned.get(), 0, 0);

  ASSERT_EQ(Load(R"X(<changehue name="inplace" base="grey.png" color="#FF0000"/>)X", &error), 0);
  VVelmoraDIB inplace = Get("inplace");
  // Without clone the new name stands for the base's own bitmap, so whoever uses grey.png sees the
  // new hue as well.
  EXPECT_EQ(inplace.get(), grey.get());
  EXPECT_EQ(Pixel(grey.get(), 0, 0), hued);
}

TEST_F(BitmapBank, StoreGoesToTheSecondBank) {
  VVelmoraMobileSkinBitmapBank second(VelmoraCreate);
  // The flag decides whether the second bank gets the bitmap too; the next line loads the same
  // picture without it and stays in the loading bank.
  EXPECT_EQ(Load(R"X(<image name="kept" image="grid.png"/>)X", nullptr, second.get(), true), 0);
  EXPECT_EQ(Load(R"X(<image name="loadonly" image="grid.png"/>)X", nullptr, second.get(), false), 0);
  EXPECT_TRUE(second->GetBitmap(US("kept").get(), nullptr, 0));
  // The second bank has no folder: a name it lacks is not read from anywhere.
  VUString error;
  EXPECT_FALSE(second->GetBitmap(US("loadonly").get(), &error, 0));
  // alphabrightness: the record's own store flag counts too.
  EXPECT_EQ(Load(R"X(<alphabrightness transparent="%10" visible="%90">
                       <item name="ab" base="grey.png" store="true"/></alphabrightness>)X",
                 nullptr, second.get(), false),
            0);
  // The load itself passed false, so only the item's store="true" can have put it here. The item
  // also relies on the two percentages of its parent.
  EXPECT_TRUE(second->GetBitmap(US("ab").get(), nullptr, 0));
}

TEST_F(BitmapBank, NamesMarksAndDuplicates) {
  VVelmoraDIB dib(VelmoraCreate);
  dib->Init(2, 2, 1, nullptr, 0);
  EXPECT_EQ(bank->AddBitmap(US("a").get(), dib.get()), 0);
  // BackToMark drops what was added after this point: "b" goes, "a" stays.
  const int mark = bank->CreateMark();
  EXPECT_EQ(bank->AddBitmap(US("b").get(), dib.get()), 0);
  VUString error;
  // Adding under a name in use is refused and the old bitmap stays, which the later lookup of "a"
  // confirms. Replacing one takes SetBitmap.
  EXPECT_EQ(bank->AddBitmap(US("a").get(), dib.get()), -1);
  EXPECT_FALSE(Get("zzz", 0, &error));
  EXPECT_EQ(Text(error), u"Bitmap is already defined< a>");  // the first message stays
  EXPECT_EQ(bank->BackToMark(mark), 0);
  EXPECT_FALSE(Get("b"));
  EXPECT_EQ(Get("a").get(), dib.get());
  VVelmoraDIB other(VelmoraCreate);
  other->Init(1, 1, 1, nullptr, 0);
  EXPECT_GE(bank->SetBitmap(US("a").get(), other.get()), 0);
  EXPECT_EQ(Get("a").get(), other.get());
  int names = 0;
  VVelmoraEnumerator e = bank->GetBitmaps();
  while (e && e->Next()) ++names;
  // Only "a" is left: "b" went with the mark, and the failed lookups of "zzz" and "b" did not
  // enter their names.
  EXPECT_EQ(names, 1);
  EXPECT_EQ(bank->RemoveBitmap(US("a").get()), 0);
  EXPECT_EQ(bank->Clean(), 0);
}

// The process's resident high-water mark in bytes, and its reset (the kernel's own
// measure of peak memory, whatever allocator is in use).
int64_t ResidentPeak() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  // No such line was found; the caller's check for a value above 0 catches this.
  return -1;
}
// Writing 5 to this file makes the kernel lower the peak to the memory resident now. The temporary
// stream is closed at the end of the statement, so the reset is done on return.
void ResetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A skin of eight pictures whose headers claim 8192 x 8192 behind 74 bytes each: every
// one is refused before a bitmap is made, and the whole skin costs far less than one of
// them would.
TEST_F(BitmapBank, PicturesOutOfProportionToTheirFilesCostNoMemory) {
  const std::string huge = velmora::test::ReadFileBytes(
      velmora::test::SourceTreePath("fuzz/corpus/png_decoder/huge_header_74_bytes.png"));
  // The size is part of the case: a header that claims this many pixels has to stand against a
  // tiny file.
  ASSERT_EQ(huge.size(), 74u);
  velmora::test::ScratchDir skin;
  std::ofstream(skin.file("skin.xml")) << "<skin/>";
  for (int i = 0; i < 8; ++i) std::ofstream(skin.file("p" + std::to_string(i) + ".png"), std::ios::binary) << huge;
  UseFolder(skin.file("skin.xml"));
  // The peak does not fall by itself, so one left by an earlier test could hide the growth
  // measured here.
  ResetResidentPeak();
  const int64_t before = ResidentPeak();
  ASSERT_GT(before, 0);
  for (int i = 0; i < 8; ++i) {
    VUString error;
    EXPECT_FALSE(Get(("p" + std::to_string(i) + ".png").c_str(), 0, &error)) << i;
    EXPECT_NE(Text(error).find(u"p0.png"), std::u16string::npos) << "the first failure is the bank's message";
  }
  // Each file was opened, so the refusal comes from what the header says and not from the name.
  EXPECT_EQ(files->paths.size(), 8u);
  // One 8192 x 8192 bitmap at 4 bytes a pixel takes 256 MiB, so a limit of 100 MiB for all eight
  // fails if even one of them is made and filled.
  EXPECT_LT(ResidentPeak() - before, int64_t(100) << 20);
}

// The bitmaps a bank makes share its budget: a picture past it is refused and named in
// the log, an effect's copy too, and Clean gives the budget back.
class BitmapBankBudget : public velmora::test::ClockedRegistryTest {
 protected:
  void ReleaseAll() override {
    // The bank is let go before the colour bank it was given.
    bank = nullptr;
    colours = nullptr;
  }
  VVelmoraMobileSkinColorBank colours;
  VVelmoraMobileSkinBitmapBank bank;
};

TEST_F(BitmapBankBudget, PicturesPastTheBudgetAreRefusedAndNamed) {
  colours = VVelmoraMobileSkinColorBank(VelmoraCreate);
  bank = VVelmoraMobileSkinBitmapBank(VelmoraCreate);
  ASSERT_TRUE(colours && bank);
  bank->SetColorBank(colours.get());
  bank->SetPath(FolderOf(Fixtures().file("skin/skin.xml")).get(), nullptr, nullptr);
  // wide.png is 100 x 50 (20,000 bytes), grid.png 40 x 40 (6,400 bytes).
  static_cast<CMobileSkinBitmapBank*>(bank.get())->SetPictureBudget(27000);
  EXPECT_TRUE(bank->GetBitmap(US("wide.png").get(), nullptr, 0));
  // 20,000 + 6,400 = 26,400 bytes fit into 27,000 and leave 600, too few for another copy of the
  // grid.
  EXPECT_TRUE(bank->GetBitmap(US("grid.png").get(), nullptr, 0));
  EXPECT_FALSE(logger->Logged("budget"));
  VUString error;
  // A refused copy does not fail the alphamask element, which still returns 0, so the refusal has
  // to be looked for under the name and in the log.
  EXPECT_EQ(bank->LoadBitmap(FirstElement(R"X(<alphamask name="masked" base="grid.png"/>)X").get(), &error, nullptr,
                             false),
            0);
  EXPECT_FALSE(bank->GetBitmap(US("masked").get(), nullptr, 0)) << "the copy is past the budget";
  EXPECT_TRUE(logger->Logged("Skin: picture refused, past the skin's picture budget of 27000 bytes: masked (40x40)"));
  // The pictures are dropped along with their count. Both are then read anew, which would exceed
  // 27,000 bytes if the earlier 26,400 were still counted.
  bank->Clean();
  EXPECT_TRUE(bank->GetBitmap(US("grid.png").get(), nullptr, 0)) << "Clean gives the budget back";
  EXPECT_TRUE(bank->GetBitmap(US("wide.png").get(), nullptr, 0));
  // The crop needs 30 x 30 x 4 = 3,600 bytes and 600 are left. Unlike the alphamask, an image
  // element without its picture fails as a whole.
  EXPECT_EQ(bank->LoadBitmap(FirstElement(R"X(<image name="part" image="grid.png" crop="0,0,30,30"/>)X").get(), &error,
                             nullptr, false),
            -1);
  EXPECT_TRUE(logger->Logged("budget of 27000 bytes: part (30x30)"));
}

}  // namespace

