// The store against an independent Python reader and writer of the bank pairs
// (tools/filebank.py): bank numbers of random identities, and pairs that travel from
// us through Python and back unchanged.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "Engine/FileSettings/FileID.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "tests/Engine/FileSettings/BankFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

using namespace velmora::filesettings;

// The start of a shell command; callers append the subcommand and its arguments. Nothing is
// quoted, so the paths used must hold no spaces.
std::string Tool() { return "/usr/bin/python3 " + SourceTreePath("tools/filebank.py"); }

TEST_F(BankTest, BankNumbersEqualThePythonReference) {
  // The seed is fixed and values are taken with %, not with a distribution, so the input is the
  // same with every standard library.
  std::mt19937_64 rng(20261213);
  std::ostringstream input;
  std::vector<int> ours;
  for (int i = 0; i < 10000; ++i) {
    std::u16string name;
    const int n = int(rng() % 40);
    for (int k = 0; k < n; ++k) {
      // Half of the steps take the default branch and add a surrogate pair, so 39 steps can give
      // up to 78 units. Case 1 can add NUL or a lone surrogate.
      switch (rng() % 4) {
        case 0: name += char16_t(0x20 + rng() % 0x5F); break;
        case 1: name += char16_t(rng() % 0x10000); break;
        default: {
          // Covers 0x10000 to 0x10FFFF. For example, 0x1F4FA less 0x10000 is 0xF4FA, which splits
          // into 0xD83D and 0xDCFA.
          const uint32_t cp = 0x10000 + uint32_t(rng() % 0x100000);
          name += char16_t(0xD800 + ((cp - 0x10000) >> 10));
          name += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
        }
      }
    }
    // The cast makes about half of the sizes negative, so the sign has to count the same way on
    // both sides.
    const int64_t size = int64_t(rng());
    // The length is passed because a name may contain NUL.
    ours.push_back(FileBankNumber(name.data(), int(name.size()), size));
    static const char* hex = "0123456789abcdef";
    std::string h;
    // Names travel as hex of their UTF-16LE bytes, since raw ones could hold spaces, line breaks
    // or lone surrogates. The unit 0x0416 becomes "1604".
    for (char16_t c : name)
      for (int byte : {c & 0xFF, c >> 8}) {
        h += hex[byte >> 4];
        h += hex[byte & 15];
      }
    input << (h.empty() ? "-" : h) << " " << size << "\n";
  }
  // An empty name is written as "-".
  const std::string text = input.str();
  const std::string path = m_root + "/pairs.txt";
  std::vector<uint8_t> bytes(text.begin(), text.end());
  WriteBytes(path, bytes);
  std::istringstream theirs(RunCommand(Tool() + " hash < " + path));
  int mismatches = 0, count = 0;
  // Reading stops at the first word that is not a number or at the end of the output. A tool that
  // fails would thus show no mismatches, which is why the count is checked as well.
  for (int expected; theirs >> expected; ++count) mismatches += ours[size_t(count)] != expected;
  EXPECT_EQ(count, 10000);
  EXPECT_EQ(mismatches, 0);
}

// The size is part of the identity: a lookup must repeat the size used for saving, or it asks for
// another file.
VVelmoraFileID ID(const char* name, int64_t size = 0) { return CFileID::Make(UText(name).get(), size); }

// One bank of each kind with every field, written by us.
void FillBanks(CFileSettingsSaver& saver, BankTest& t, IVelmoraPicture* red, IVelmoraPicture* blue,
               const char* settingsName, const char* infoName) {
  Var<CFileSettings> s = saver.GetFileSettings(ID(settingsName, 123).get());
  // Needs more than 32 bits, as does the size 1LL << 33 below, so a narrowed value would show up
  // in the comparison.
  s->SetAudioSkew(-12345678901LL);
  s->SetTextSkew(42);
  s->SetZoom(-3);
  s->SetDelta(SPoint{3, -4});
  s->SetAspectRate(SSize{16, 9});
  s->SetAttachedAudioFile(UText("/music/dub.ac3").get());
  // Quotes, angle brackets and an ampersand make the comment depend on escaping in our writer and
  // on unescaping in Python.
  s->SetComments(UText("a \"quoted\" <comment> & more").get());
  Var<IVelmoraUserStreamInfo, CVIDTemplate<GID_IVelmoraUserStreamInfo>> video(VelmoraCreate);
  video->Init(nullptr, UText("/films/x.mkv").get(), 2);
  s->SetActiveVideoStream(video.get());
  VSmartArray audio(VelmoraCreate), text(VelmoraCreate), marks(VelmoraCreate);
  for (int i = 1; i <= 2; ++i) {
    VVelmoraUserStreamInfo a(VelmoraCreate);
    a->Init(nullptr, UText("/films/x.mkv").get(), i);
    audio->Add(a.Object());
  }
  VVelmoraUserStreamInfo t2(VelmoraCreate);
  t2->Init(nullptr, UText("/films/x.srt").get(), 1);
  text->Add(t2.Object());
  s->SetActiveAudioStreams(audio.get());
  s->SetActiveTextStreams(text.get());
  // The two bookmarks differ on purpose: b1 has a comment and a data tag but no icon, b2 has a
  // negative start and an icon.
  VVelmoraFileBookmark b1(VelmoraCreate), b2(VelmoraCreate);
  b1->SetComments(UText("start").get());
  b1->SetStart(100);
  b1->SetTotal(9000);
  VVelmoraXMLTag data(VelmoraCreate);
  data->SetName(UText("position").get());
  data->SetParameter(u"chapter", UText("4").get());
  b1->SetData(data.get());
  b2->SetStart(-1);
  b2->SetTotal(9000);
  b2->SetIcon(VelmoraToObject(blue));
  marks->Add(b1.Object());
  marks->Add(b2.Object());
  s->SetBookmarks(marks.get());
  s->SetPicture(red);
  s.Release();

  Var<CFileThumbInfo> i = saver.GetFileInfo(ID(infoName).get());
  i->SetNumFrames(250);
  i->SetResolution(SSize{640, 480});
  i->SetDuration(100000000);
  i->SetSize(1LL << 33);
  i->SetPreloaded(1);
  i->SetThumb(blue);
  Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> program(VelmoraCreate);
  // The explicit length keeps the literal's closing NUL out; the size is checked as 3 after the
  // round trip.
  program->InitFromBuffer("\x01\x02\x03", 3);
  i->SetProgram(program.get(), 777);
  i.Release();
  (void)t;
}

TEST_F(BankTest, PairsTravelThroughPythonUnchanged) {
  const char* settingsName = "/films/every field.mkv";
  const char* infoName = "/films/info.ts";
  VVelmoraPicture red = Picture(kRedPNG), blue = Picture(kBluePNG);
  ASSERT_TRUE(red && blue);
  {
    // The saver is gone at the end of this block, before Python replaces the files.
    auto saver = MakeSaver();
    FillBanks(*saver, *this, red.get(), blue.get(), settingsName, infoName);
    ASSERT_EQ(saver->Flush(), 0);
  }
  // These identities must match the ones in FillBanks, with size 123 for the settings and 0 for
  // the information, or the paths point to other banks.
  const int sb = FileBankNumber(ID(settingsName, 123).get());
  const int ib = FileBankNumber(ID(infoName).get());
  struct Pair {
    const char* kind;
    std::string xml, bin;
  } pairs[] = {{"settings", SettingsFile(sb, ".xml"), SettingsFile(sb, ".bin")},
               {"info", InfoFile(ib, ".xml"), InfoFile(ib, ".bin")}};
  std::vector<std::vector<uint8_t>> ours;
  for (const Pair& p : pairs) {
    // Our bytes are taken before the rewrite below replaces the files. They lie in the order xml,
    // bin for each pair, and the final loop relies on it.
    ours.push_back(ReadBytes(p.xml));
    ours.push_back(ReadBytes(p.bin));
    // xmllint reads our UTF-16 as well-formed XML.
    EXPECT_EQ(RunCommand("xmllint --noout " + p.xml + " 2>&1; echo $?"), "0\n") << p.kind;
    const std::string json = RunCommand(Tool() + " read " + p.kind + " " + p.xml + " " + p.bin);
    EXPECT_NE(json.find("\"complete\": true"), std::string::npos) << json;
    // Input and output paths are the same, so from here on the folder holds Python's version of
    // the pair.
    ASSERT_EQ(std::system((Tool() + " rewrite " + p.kind + " " + p.xml + " " + p.bin + " " + p.xml + " " + p.bin).c_str()), 0);
  }
  const std::string settingsJson = RunCommand(Tool() + " read settings " + pairs[0].xml + " " + pairs[0].bin);
  // "89504e47" is the hex of the first four bytes of kBluePNG, the icon given to the second
  // bookmark.
  for (const char* expected : {"[\"AudioSkew\", \"-12345678901\"]", "[\"DeltaY\", \"-4\"]", "[\"Picture\", \"\"]",
                               "\"Icon1\": \"89504e47"})
    EXPECT_NE(settingsJson.find(expected), std::string::npos) << expected << "\n" << settingsJson;

  // What Python wrote reads back whole, and our next save of it is byte for byte ours.
  {
    // A new store has nothing in memory, so the values checked below come from the files Python
    // wrote.
    auto saver = MakeSaver();
    Var<CFileSettings> s = saver->GetFileSettings(ID(settingsName, 123).get());
    EXPECT_EQ(s->GetAudioSkew(), -12345678901LL);
    EXPECT_EQ(s->GetDelta(), (SPoint{3, -4}));
    EXPECT_EQ(PictureBytes(s->GetPicture().get()), kRedPNG);
    ASSERT_EQ(ArrayCount(s->GetBookmarks().get()), 2);
    EXPECT_EQ(ArrayCount(s->GetActiveTextStreams().get()), 1);
    Var<CFileThumbInfo> i = saver->GetFileInfo(ID(infoName).get());
    int64_t programTime = 0;
    EXPECT_EQ(i->GetProgram(&programTime)->GetSize(), 3);
    EXPECT_EQ(programTime, 777);
    EXPECT_EQ(PictureBytes(i->GetThumb().get()), kBluePNG);
    // Touch both so that the banks are written again.
    s->SetZoom(-3);
    // Both setters repeat the values from FillBanks, and the clock has not moved, so the new save
    // should give the same bytes.
    i->SetNumFrames(250);
    s.Release();
    i.Release();
    ASSERT_EQ(saver->Flush(), 0);
  }
  size_t k = 0;
  for (const Pair& p : pairs) {
    // On a mismatch our first version is put beside the new one for comparison; it outlasts the
    // test only with VELMORA_KEEP_BANKS set. k moves on only in the two checks that follow.
    if (ReadBytes(p.xml) != ours[k]) WriteBytes(p.xml + ".ours", ours[k]);
    EXPECT_EQ(ReadBytes(p.xml), ours[k++]) << p.kind;
    EXPECT_EQ(ReadBytes(p.bin), ours[k++]) << p.kind;
  }
}

}  // namespace
}  // namespace velmora::test
