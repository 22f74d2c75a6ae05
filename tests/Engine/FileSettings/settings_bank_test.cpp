// Per-file settings: the record's content and ageing rules, its clone and flush, and
// the settings bank's file format (golden files, reading rules, damaged icons, Python).
#include <gtest/gtest.h>

#include "Engine/FileSettings/FileID.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "tests/Engine/FileSettings/BankFixture.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

using namespace velmora::filesettings;

// Follows a settings record from memory to disk and back. First a CFileSettings is tested alone:
// what counts as content, when it grows too old, what a clone shares. Then a saver comes in: a
// flushed record goes to its bank in memory, and flushing the saver writes that bank as UTF-16 XML
// plus a .bin of picture blocks. The rest compares those files byte for byte, or loads files
// written by hand or by Python. The bank number comes from the ID, so a test must use the same
// name and size for the file and the lookup. Times are in milliseconds, timeouts in seconds.
constexpr int64_t kDay = 86400000;

// The size is part of the ID. Most tests leave it at 0, matching elements that give no
// fileid_size.
VVelmoraFileID ID(const char* name, int64_t size = 0) { return CFileID::Make(UText(name).get(), size); }

// The text of a UTF-16 file with its mark, as UTF-8 (ASCII content).
std::string Text16(const std::vector<uint8_t>& bytes) {
  std::string s;
  // Starts after the two-byte mark and keeps the low byte of each little-endian unit: FF FE 3C 00
  // becomes "<". The high byte is dropped, which is why only ASCII survives, and the bound ignores
  // an odd last byte.
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) s += char(bytes[i]);
  return s;
}

VVelmoraUserStreamInfo Stream(const char* file, int number) {
  VVelmoraUserStreamInfo s(VelmoraCreate);
  // The temporary UText lives until the end of this whole statement, so its pointer stays valid
  // during Init. Taking the pointer in a statement of its own would leave it dangling.
  s->Init(nullptr, file ? UText(file).get() : nullptr, number);
  return s;
}

TEST_F(BankTest, RecordContentAndAgeing) {
  const int64_t T = m_now;
  struct Row {
    const char* what;
    std::function<void(CFileSettings&)> set;
    // The moment passed to IsSpecialized. With a 30-day timeout a record counts until 30 days less
    // 1 ms and no longer at 30 days sharp. A time equal to now does not count either, although its
    // age is 0. A timeout of 0 never runs out, and a negative now skips the ageing check.
    int64_t now;
    bool specialized;
  } rows[] = {
      {"fresh", [](CFileSettings&) {}, T, false},
      {"zoom, never stored", [](CFileSettings& r) { r.SetZoom(1); }, T, true},
      {"subtitle file only", [](CFileSettings& r) { r.SetAttachedTextFile(UText("/s.srt").get()); }, T, true},
      {"null bookmarks", [](CFileSettings& r) { r.SetBookmarks(nullptr); }, T, false},
      {"empty audio streams", [](CFileSettings& r) { r.SetActiveAudioStreams(VSmartArray(VelmoraCreate).get()); }, T,
       false},
      {"one text stream",
       [](CFileSettings& r) {
         // One stream is enough to be content, while the empty array in the row before is not.
         VSmartArray a(VelmoraCreate);
         a->Add(Stream("/f", 1).Object());
         r.SetActiveTextStreams(a.get());
       },
       T, true},
      {"30 days less 1 ms", [T](CFileSettings& r) { r.SetZoom(1), r.SetTime(T), r.SetTimeout(kSettingsTimeout); },
       T + 30 * kDay - 1, true},
      {"30 days", [T](CFileSettings& r) { r.SetZoom(1), r.SetTime(T), r.SetTimeout(kSettingsTimeout); },
       T + 30 * kDay, false},
      {"time equal to now", [T](CFileSettings& r) { r.SetZoom(1), r.SetTime(T), r.SetTimeout(60); }, T, false},
      {"timeout 0", [T](CFileSettings& r) { r.SetZoom(1), r.SetTime(T), r.SetTimeout(0); }, T + 3650 * kDay, true},
      {"negative now", [T](CFileSettings& r) { r.SetZoom(1), r.SetTime(T), r.SetTimeout(60); }, -1, true},
  };
  for (const Row& row : rows) {
    // Each row starts from a new record, so no content or time carries over from the row before.
    Var<CFileSettings> r = CFileSettings::Make(nullptr, ID("/a").get());
    row.set(*r.get());
    EXPECT_EQ(r->IsSpecialized(row.now), row.specialized) << row.what;
  }
}

TEST_F(BankTest, CloneSharesStreamsAndCopiesBookmarks) {
  Var<CFileSettings> r = CFileSettings::Make(nullptr, ID("/a").get());
  VSmartArray audio(VelmoraCreate), marks(VelmoraCreate);
  VVelmoraFileBookmark b(VelmoraCreate);
  b->SetStart(10);
  marks->Add(b.Object());
  r->SetActiveAudioStreams(audio.get());
  r->SetBookmarks(marks.get());
  r->SetZoom(4);
  Var<CFileSettings> c = r->Clone(nullptr);
  // The clone starts out as changed, so flushing it would not be skipped as it is for an untouched
  // record.
  EXPECT_TRUE(c->IsChanged());
  EXPECT_EQ(c->GetZoom(), 4);
  // Added to the original array after the cloning. The clone sees it only because both records
  // hold the same array, so a later change to one record's streams shows in the other.
  audio->Add(Stream("/x", 2).Object());
  EXPECT_EQ(ArrayCount(c->GetActiveAudioStreams().get()), 1);  // one array
  ASSERT_EQ(ArrayCount(c->GetBookmarks().get()), 1);
  EXPECT_NE(c->GetBookmarks().get(), marks.get());
  VVelmoraFileBookmark copy = VVelmoraFileBookmark::Query(c->GetBookmarks()->GetIndexed(0).get());
  // Not only the array but each bookmark is a new object, so moving a bookmark in the clone leaves
  // the original alone.
  EXPECT_NE(copy.get(), b.get());
  EXPECT_EQ(copy->GetStart(), 10);
  // The play state was never set on the original; the copy reports ePlayStatePlaying.
  EXPECT_EQ(copy->GetPlayState(), ePlayStatePlaying);
  // A null bookmarks array has nothing to copy.
  r->SetBookmarks(nullptr);
  EXPECT_EQ(ArrayCount(r->Clone(nullptr)->GetBookmarks().get()), 0);
}

TEST_F(BankTest, FlushStoresOnlyChangedRecordsWithASaver) {
  auto saver = MakeSaver();
  VVelmoraFileID id = ID("/flush.mkv");
  Var<CFileSettings> unchanged = saver->GetFileSettings(id.get());
  unchanged->Flush();
  // Flushing an untouched record must not mark the bank, or reading settings would cause files to
  // be rewritten.
  EXPECT_FALSE(saver->GetBankSettings(id.get())->IsChanged());
  Var<CFileSettings> loose = CFileSettings::Make(nullptr, id.get());
  loose->SetZoom(2);
  // This record was made without a saver. Flush still clears its changed mark, but the zoom goes
  // nowhere, as the unchanged bank shows.
  loose->Flush();
  EXPECT_FALSE(loose->IsChanged());
  EXPECT_FALSE(saver->GetBankSettings(id.get())->IsChanged());
  unchanged->SetZoom(3);
  unchanged->Flush();
  EXPECT_FALSE(unchanged->IsChanged());
  // Flushing a record only brings it into the bank in memory. The bank's own changed mark is what
  // still calls for a write to disk.
  EXPECT_TRUE(saver->GetBankSettings(id.get())->IsChanged());
  EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), 3);
}

TEST_F(BankTest, GoldenZoomOnlyRecord) {
  const char* name = "/v/zoom.avi";
  {
    auto saver = MakeSaver();
    Var<CFileSettings> r = saver->GetFileSettings(ID(name).get());
    r->SetZoom(2);
    // The record is let go before the saver is flushed, and its change must still reach the file.
    r.Release();
    ASSERT_EQ(saver->Flush(), 0);
  }
  const int bank = FileBankNumber(ID(name).get());
  // The text must match to the last tab and line break. Zeros are written out, while fields
  // without a value, such as Comments or Picture, get no attribute. Time is the fixture's clock,
  // and the default Timeout of 2592000 s is 30 days of 86400 s.
  EXPECT_EQ(Text16(ReadBytes(SettingsFile(bank, ".xml"))),
            "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
            "<files>\r\n"
            "\t<file fileid_name=\"/v/zoom.avi\" fileid_size=\"0\" AudioSkew=\"0\"\r\n"
            "\t\t TextSkew=\"0\" Zoom=\"2\" DeltaX=\"0\" DeltaY=\"0\" AspectRateX=\"0\"\r\n"
            "\t\t AspectRateY=\"0\" Time=\"1700000000000\" Timeout=\"2592000\"/>\r\n"
            "</files>\r\n");
  // No picture and no icon, so there is no block to store.
  EXPECT_TRUE(ReadBytes(SettingsFile(bank, ".bin")).empty());
}

TEST_F(BankTest, GoldenPictureAndBookmarkIcon) {
  const char* name = "/v/marks.mkv";
  VVelmoraPicture red = Picture(kRedPNG), blue = Picture(kBluePNG);
  {
    auto saver = MakeSaver();
    Var<CFileSettings> r = saver->GetFileSettings(ID(name).get());
    VSmartArray marks(VelmoraCreate);
    VVelmoraFileBookmark plain(VelmoraCreate), iconic(VelmoraCreate);
    plain->SetStart(1);
    plain->SetTotal(100);
    iconic->SetStart(2);
    iconic->SetTotal(100);
    iconic->SetComments(UText("here").get());
    iconic->SetIcon(VelmoraToObject(blue.get()));
    marks->Add(plain.Object());
    marks->Add(iconic.Object());
    r->SetBookmarks(marks.get());
    // Set after the bookmarks on purpose or not, the picture still comes first in the .bin: block
    // order follows the format and not the order of the calls.
    r->SetPicture(red.get());
    r.Release();
    ASSERT_EQ(saver->Flush(), 0);
  }
  const int bank = FileBankNumber(ID(name).get());
  // Picture and Icon are empty attributes that only say a block exists; the image bytes are in the
  // .bin. The first bookmark has no icon, so it has no Icon attribute and no block.
  EXPECT_EQ(Text16(ReadBytes(SettingsFile(bank, ".xml"))),
            "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
            "<files>\r\n"
            "\t<file fileid_name=\"/v/marks.mkv\" fileid_size=\"0\" AudioSkew=\"0\"\r\n"
            "\t\t TextSkew=\"0\" Zoom=\"0\" DeltaX=\"0\" DeltaY=\"0\" AspectRateX=\"0\"\r\n"
            "\t\t AspectRateY=\"0\" Time=\"1700000000000\" Timeout=\"2592000\" Picture=\"\">\r\n"
            "\t\t<BOOKMARKS>\r\n"
            "\t\t\t<BOOKMARK Start=\"1\" Total=\"100\"/>\r\n"
            "\t\t\t<BOOKMARK Comments=\"here\" Start=\"2\" Total=\"100\" Icon=\"\"/>\r\n"
            "\t\t</BOOKMARKS>\r\n"
            "\t</file>\r\n"
            "</files>\r\n");
  // One block per marker, the record's picture before the bookmark's icon. A reader pairs blocks
  // with markers by this order alone.
  CBankBlockWriter expected;
  expected.Add(kRedPNG.data(), kRedPNG.size());
  expected.Add(kBluePNG.data(), kBluePNG.size());
  EXPECT_EQ(ReadBytes(SettingsFile(bank, ".bin")), expected.Bytes());
}

class SettingsReadTest : public BankTest {
 protected:
  // Writes one settings bank of the given "file" elements (and blocks) for `name`'s bank
  // and loads it: the load result.
  int LoadElements(const char* name, const std::string& elements, const std::vector<uint8_t>& bin = {}) {
    // The folder may be missing, since no saver has written yet or a test has just removed it.
    std::filesystem::create_directories(m_settings);
    // All the elements land in the bank of this one name, whatever fileid_name they carry, so an
    // element is found later only if its own ID leads to the same bank.
    const int bank = FileBankNumber(ID(name).get());
    WriteBytes(SettingsFile(bank, ".xml"),
               Utf16File("<?xml version=\"1.0\" encoding=\"utf-16\"?><files>" + elements + "</files>"));
    WriteBytes(SettingsFile(bank, ".bin"), bin);
    // A new saver for every call, so nothing cached from earlier files can answer for the new
    // ones.
    m_saver = MakeSaver();
    m_bank = m_saver->GetBankSettings(ID(name).get());
    // A second bank object loads the same files just for the result code, which the saver's lookup
    // does not hand out.
    Var<CFileSettingsBankSettings> fresh(VelmoraNew<CFileSettingsBankSettings>(Services()));
    VUString xml, binPath;
    m_saver->GetSettingsBank(bank, xml, binPath);
    return fresh->Load(xml.get(), binPath.get());
  }
  // Goes through the saver made by LoadElements, so that must have been called first.
  Var<CFileSettings> Get(const char* name) { return m_saver->GetFileSettings(ID(name).get()); }
  void TearDown() override {
    // The bank goes before the saver, and both before the base fixture is taken down.
    m_bank.Release();
    m_saver.reset();
    BankTest::TearDown();
  }
  std::unique_ptr<CFileSettingsSaver> m_saver;
  Var<CFileSettingsBankSettings> m_bank;
};

TEST_F(SettingsReadTest, NumbersAndStreams) {
  // One second in the past, because a record with a time in the future is dropped on loading.
  const std::string t = std::to_string(m_now - 1000);
  EXPECT_EQ(LoadElements("/a",
                         "<file fileid_name=\"/a\" Zoom=\"5\" DeltaX=\"3\" DeltaY=\"-4\" AudioSkew=\"-9000000000\" "
                         "Time=\"" + t + "\" Timeout=\"0\" ActiveVideoStreamFileName=\"/a\" "
                         "ActiveVideoStreamStreamName=\"0\"><ActiveAudioStreams><STREAM FileName=\"/a\" "
                         "StreamName=\"0\"/><STREAM StreamName=\"3\"/><STREAM FileName=\"/b\" StreamName=\"x\"/>"
                         "</ActiveAudioStreams></file>"),
            0);
  Var<CFileSettings> r = Get("/a");
  EXPECT_EQ(r->GetDelta(), (SPoint{3, -4}));
  EXPECT_EQ(r->GetZoom(), 5);
  // Needs more than 32 bits, so a narrower parse would show here.
  EXPECT_EQ(r->GetAudioSkew(), -9000000000LL);
  EXPECT_EQ(r->GetTimeout(), 0);
  EXPECT_TRUE(r->IsSpecialized(m_now + 3650 * kDay));
  // Stream number 0 is never a choice: a caller that numbers streams from 0 loses it.
  EXPECT_FALSE(r->GetActiveVideoStream());
  // All three STREAM elements are refused: number 0, no FileName, and a StreamName that is not a
  // number. The array itself still exists and is empty, unlike the text streams, whose missing
  // element gives null.
  ASSERT_TRUE(r->GetActiveAudioStreams());
  EXPECT_EQ(r->GetActiveAudioStreams()->Count(), 0);
  EXPECT_FALSE(r->GetActiveTextStreams());  // no such child
  // Delta is read whatever the zoom.
  LoadElements("/b", "<file fileid_name=\"/b\" DeltaX=\"3\" DeltaY=\"-4\"/>");
  EXPECT_EQ(Get("/b")->GetDelta(), (SPoint{3, -4}));
}

TEST_F(SettingsReadTest, WhatIsDroppedAndWhatIsKept) {
  const int64_t now = m_now;
  struct Row {
    const char* what;
    std::string time;  // "" for no attribute
    const char* extra;
    // What Load returns: kBankRecordDropped when the one record was left out, 0 when it was kept.
    // No element here has a Timeout, yet the one of 31 days expires, so a missing Timeout does not
    // mean unlimited. A time equal to now is kept on loading, although IsSpecialized refuses it; 1
    // ms later than now is dropped.
    int result;
    bool kept;
  } rows[] = {
      {"no content", std::to_string(now - 5), "", kBankRecordDropped, false},
      {"expired", std::to_string(now - 31 * kDay), "Zoom=\"1\"", kBankRecordDropped, false},
      {"in the future", std::to_string(now + 1), "Zoom=\"1\"", kBankRecordDropped, false},
      {"stored this millisecond", std::to_string(now), "Zoom=\"1\"", 0, true},
      {"no time", "", "Zoom=\"1\"", 0, true},
      {"time not a number", "soon", "Zoom=\"1\"", 0, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::filesystem::remove_all(m_settings);
    // A row without a time leaves the attribute out altogether, which is a different case from a
    // value that is not a number.
    const std::string time = row.time.empty() ? "" : " Time=\"" + row.time + "\"";
    EXPECT_EQ(LoadElements("/c", "<file fileid_name=\"/c\"" + time + " " + row.extra + "/>"), row.result);
    // A dropped record reads as a new one, with zoom 0.
    EXPECT_EQ(Get("/c")->GetZoom(), row.kept ? 1 : 0);
    // The next save of the bank leaves dropped records out and gives kept ones a time.
    Var<CFileSettings> other = Get("/c-other");
    m_bank->SaveSettings(CFileSettings::Make(nullptr, ID("/c").get()).get());  // marks changed, no content
    if (row.kept) {
      Var<CFileSettings> keep = Get("/c");
      // The empty record was just saved for /c, so a kept row needs its zoom put back before the
      // bank is written.
      keep->SetZoom(1);
      m_bank->SaveSettings(keep.get());
    }
    ASSERT_EQ(m_bank->Save(), 0);
    const std::string xml = Text16(ReadBytes(SettingsFile(FileBankNumber(ID("/c").get()), ".xml")));
    EXPECT_EQ(xml.find("fileid_name=\"/c\"") != std::string::npos, row.kept) << xml;
    if (row.kept) {
      // Saving stamps the current time, also on the rows that had no time or an unreadable one.
      EXPECT_NE(xml.find("Time=\"" + std::to_string(now) + "\""), std::string::npos) << xml;
    }
  }
}

TEST_F(SettingsReadTest, MissingIconBlockStopsTheBankAfterThatRecord) {
  CBankBlockWriter bin;
  bin.Add(kRedPNG.data(), kRedPNG.size());  // the picture of /d; the icon's block is missing
  const std::string t = std::to_string(m_now - 1);
  // The XML announces two blocks, a picture and an icon, and the .bin holds one. The picture takes
  // it, and the icon finds none.
  const int r = LoadElements("/d",
                             "<file fileid_name=\"/d\" Picture=\"\" Time=\"" + t +
                                 "\"><BOOKMARKS><BOOKMARK Start=\"7\" Icon=\"\"/></BOOKMARKS></file>"
                                 "<file fileid_name=\"/e\" Zoom=\"1\" Time=\"" + t + "\"/>",
                             bin.Bytes());
  // The load fails as a whole, yet what was read up to then stays usable: /d keeps its picture and
  // its bookmark, only without the icon.
  EXPECT_EQ(r, kBankFailed);
  Var<CFileSettings> d = Get("/d");
  EXPECT_EQ(PictureBytes(d->GetPicture().get()), kRedPNG);
  ASSERT_EQ(ArrayCount(d->GetBookmarks().get()), 1);
  VVelmoraFileBookmark b = VVelmoraFileBookmark::Query(d->GetBookmarks()->GetIndexed(0).get());
  EXPECT_EQ(b->GetStart(), 7);
  EXPECT_FALSE(b->GetIcon());
  // /e shares the bank only if it hashes there; either way it was not loaded from it.
  if (FileBankNumber(ID("/e").get()) == FileBankNumber(ID("/d").get())) {
    EXPECT_EQ(Get("/e")->GetZoom(), 0);
  }
}

TEST_F(BankTest, PythonWritesEveryFieldAndWeReadIt) {
  const char* name = "/py/every.mkv";
  std::filesystem::create_directories(m_settings);
  const std::string t = std::to_string(m_now - 1000);
  std::string png;
  for (uint8_t c : kBluePNG) {
    static const char* hex = "0123456789abcdef";
    // High half first, so the byte 0x89 that opens a PNG becomes "89".
    png += hex[c >> 4];
    png += hex[c & 15];
  }
  const std::string json =
      "[{\"tag\": \"file\", \"attrs\": [[\"fileid_name\", \"/py/every.mkv\"], [\"fileid_size\", \"77\"], "
      "[\"AudioSkew\", \"-5\"], [\"TextSkew\", \"6\"], [\"Zoom\", \"7\"], [\"DeltaX\", \"-8\"], [\"DeltaY\", \"9\"], "
      "[\"AspectRateX\", \"4\"], [\"AspectRateY\", \"3\"], [\"AttachedAudioFile\", \"/py/dub.mp3\"], "
      "[\"Comments\", \"\\u00e9t\\u00e9 & <hiver>\"], [\"ActiveVideoStreamFileName\", \"/py/every.mkv\"], "
      "[\"ActiveVideoStreamStreamName\", \"1\"], [\"Time\", \"" + t + "\"], [\"Timeout\", \"600\"], "
      "[\"Picture\", \"\"]], \"children\": ["
      "{\"tag\": \"ActiveAudioStreams\", \"attrs\": [], \"children\": [{\"tag\": \"STREAM\", \"attrs\": "
      "[[\"FileName\", \"/py/a.ac3\"], [\"StreamName\", \"2\"]], \"children\": []}]}, "
      "{\"tag\": \"ActiveTextStreams\", \"attrs\": [], \"children\": [{\"tag\": \"STREAM\", \"attrs\": "
      "[[\"FileName\", \"/py/t.srt\"], [\"StreamName\", \"-1\"]], \"children\": []}]}, "
      "{\"tag\": \"BOOKMARKS\", \"attrs\": [], \"children\": [{\"tag\": \"BOOKMARK\", \"attrs\": "
      "[[\"Comments\", \"m\"], [\"Start\", \"11\"], [\"Total\", \"22\"], [\"Icon\", \"\"]], \"children\": "
      "[{\"tag\": \"note\", \"attrs\": [[\"k\", \"v\"]], \"children\": []}]}]}], "
      "\"blocks\": {\"Picture\": \"" + png + "\", \"Icon0\": \"" + png + "\"}}]";
  const std::string jsonPath = m_root + "/records.json";
  WriteBytes(jsonPath, std::vector<uint8_t>(json.begin(), json.end()));
  // Must use 77, the fileid_size in the JSON. The lookup below uses the same ID, so the file is
  // placed in the bank where the saver will search.
  const int bank = FileBankNumber(ID(name, 77).get());
  ASSERT_EQ(std::system(("/usr/bin/python3 " + SourceTreePath("tools/filebank.py") + " write settings " + jsonPath +
                         " " + SettingsFile(bank, ".xml") + " " + SettingsFile(bank, ".bin"))
                            .c_str()),
            0);
  auto saver = MakeSaver();
  Var<CFileSettings> r = saver->GetFileSettings(ID(name, 77).get());
  EXPECT_EQ(r->GetAudioSkew(), -5);
  EXPECT_EQ(r->GetTextSkew(), 6);
  EXPECT_EQ(r->GetZoom(), 7);
  EXPECT_EQ(r->GetDelta(), (SPoint{-8, 9}));
  EXPECT_EQ(r->GetAspectRate(), (SSize{4, 3}));
  EXPECT_EQ(Utf8(r->GetAttachedAudioFile().get()), "/py/dub.mp3");
  // "été & <hiver>" is 13 UTF-16 units. The length would differ if an accent were split into bytes
  // or if &, < and > stayed escaped.
  EXPECT_EQ(r->GetComments().Length(), 13);
  EXPECT_EQ(r->GetComments().Text()[0], u'\u00e9');
  EXPECT_EQ(r->GetActiveVideoStream()->GetStreamName(), 1);
  EXPECT_EQ(r->GetTimeout(), 600);
  // Loading keeps the stored time and does not replace it with the clock's.
  EXPECT_EQ(r->GetTime(), m_now - 1000);
  EXPECT_EQ(PictureBytes(r->GetPicture().get()), kBluePNG);
  ASSERT_EQ(ArrayCount(r->GetActiveAudioStreams().get()), 1);
  ASSERT_EQ(ArrayCount(r->GetActiveTextStreams().get()), 1);
  VVelmoraUserStreamInfo text = VVelmoraUserStreamInfo::Query(r->GetActiveTextStreams()->GetIndexed(0).get());
  // -1 is a valid stream number and survives loading, unlike 0.
  EXPECT_EQ(text->GetStreamName(), -1);
  ASSERT_EQ(ArrayCount(r->GetBookmarks().get()), 1);
  VVelmoraFileBookmark b = VVelmoraFileBookmark::Query(r->GetBookmarks()->GetIndexed(0).get());
  EXPECT_EQ(b->GetStart(), 11);
  EXPECT_EQ(b->GetTotal(), 22);
  EXPECT_EQ(Utf8(b->GetComments().get()), "m");
  EXPECT_EQ(PictureBytes(VVelmoraPicture::Query(b->GetIcon().get()).get()), kBluePNG);
  // An element nested in a BOOKMARK is not lost: it comes back as the bookmark's data, under its
  // own tag name.
  ASSERT_TRUE(b->GetData());
  EXPECT_EQ(Utf8(b->GetData()->GetName().get()), "note");
}

}  // namespace
}  // namespace velmora::test
