// File information: the record's content and ageing rules and the information bank's
// format (golden files, block order, reading rules).
#include <gtest/gtest.h>

#include "Engine/FileSettings/FileID.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "tests/Engine/FileSettings/BankFixture.h"

namespace velmora::test {
namespace {

using namespace velmora::filesettings;

VVelmoraFileID ID(const char* name, int64_t size = 0) { return CFileID::Make(UText(name).get(), size); }

// Skips the two-byte order mark and keeps the low byte of each UTF-16LE unit, so it suits only
// ASCII text. An odd byte at the end is ignored.
std::string Text16(const std::vector<uint8_t>& bytes) {
  std::string s;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2) s += char(bytes[i]);
  return s;
}

typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

// The length is passed explicitly, so the bytes need no terminator.
VDataBuffer Data(const std::string& bytes) {
  VDataBuffer b(VelmoraCreate);
  b->InitFromBuffer(bytes.data(), int(bytes.size()));
  return b;
}

// Times are in milliseconds and timeouts in seconds. A timeout of 60 set at T therefore lasts up
// to and including T + 60000 and has ended at T + 60001. A time later than now makes the record
// invalid, and a timeout of 0 means no end, shown here 1000 days on.
TEST_F(BankTest, InfoRecordContentAndAgeing) {
  const int64_t T = m_now;
  struct Row {
    const char* what;
    std::function<void(CFileThumbInfo&)> set;
    int64_t now;
    bool specialized;
  } rows[] = {
      {"fresh", [](CFileThumbInfo&) {}, T, false},
      {"preloaded", [](CFileThumbInfo& r) { r.SetPreloaded(1); }, T, true},
      {"programme only", [](CFileThumbInfo& r) { r.SetProgram(Data("x").get(), 0); }, T, true},
      {"time equal to now", [T](CFileThumbInfo& r) { r.SetSize(1), r.SetTime(T), r.SetTimeout(60); }, T, true},
      {"time after now", [T](CFileThumbInfo& r) { r.SetSize(1), r.SetTime(T + 1), r.SetTimeout(60); }, T, false},
      {"end of life", [T](CFileThumbInfo& r) { r.SetSize(1), r.SetTime(T), r.SetTimeout(60); }, T + 60000, true},
      {"after the end", [T](CFileThumbInfo& r) { r.SetSize(1), r.SetTime(T), r.SetTimeout(60); }, T + 60001, false},
      {"no timeout", [T](CFileThumbInfo& r) { r.SetSize(1), r.SetTime(T), r.SetTimeout(0); }, T + 1000 * 86400000LL,
       true},
  };
  for (const Row& row : rows) {
    Var<CFileThumbInfo> r = CFileThumbInfo::Make(nullptr, ID("/a").get());
    row.set(*r.get());
    EXPECT_EQ(r->IsSpecialized(row.now), row.specialized) << row.what;
  }
  Var<CFileThumbInfo> r = CFileThumbInfo::Make(nullptr, ID("/a").get());
  r->SetProgram(Data("abc").get(), -5);
  // Starts at 1 so that the 0 checked below must have been written by GetProgram. The negative
  // programme time of -5 was stored as 0.
  int64_t time = 1;
  EXPECT_EQ(r->GetProgram(&time)->GetSize(), 3);
  EXPECT_EQ(time, 0);
}

// Fixes the text exactly, including attribute order, line breaks and indentation. Numeric fields
// are written even when 0, but Thumb and Program are left out because the record has neither. The
// default timeout of 1296000 seconds is 15 days.
TEST_F(BankTest, GoldenSizeOnlyInformation) {
  {
    auto saver = MakeSaver();
    Var<CFileThumbInfo> r = saver->GetFileInfo(ID("/i/size.mp4").get());
    r->SetSize(1000);
    r.Release();
    ASSERT_EQ(saver->Flush(), 0);
  }
  const int bank = FileBankNumber(ID("/i/size.mp4").get());
  EXPECT_EQ(Text16(ReadBytes(InfoFile(bank, ".xml"))), "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
            "<files>\r\n"
            "\t<file fileid_name=\"/i/size.mp4\" fileid_size=\"0\" NumFrames=\"0\"\r\n"
            "\t\t ResolutionX=\"0\" ResolutionY=\"0\" Duration=\"0\" Size=\"1000\"\r\n"
            "\t\t Preloaded=\"0\" Time=\"1700000000000\" Timeout=\"1296000\"/>\r\n"
            "</files>\r\n");
  // Without a thumbnail or a programme there is no block to write.
  EXPECT_TRUE(ReadBytes(InfoFile(bank, ".bin")).empty());
}

TEST_F(BankTest, GoldenThumbnailThenProgramme) {
  {
    auto saver = MakeSaver();
    Var<CFileThumbInfo> r = saver->GetFileInfo(ID("/i/both.ts").get());
    r->SetThumb(Picture(kBluePNG).get());
    VDataBuffer program = Data("guide");
    program->SetBinPosition(3);  // written whole whatever its position
    r->SetProgram(program.get(), 1234);
    r->SetTimeout(60);
    // Five milliseconds old against a lifetime of 60 seconds, so the record is still valid when it
    // is saved. The text below shows the value as 1699999999995.
    r->SetTime(m_now - 5);
    r.Release();
    ASSERT_EQ(saver->Flush(), 0);
  }
  const int bank = FileBankNumber(ID("/i/both.ts").get());
  EXPECT_EQ(Text16(ReadBytes(InfoFile(bank, ".xml"))), "<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n"
            "<files>\r\n"
            "\t<file fileid_name=\"/i/both.ts\" fileid_size=\"0\" NumFrames=\"0\"\r\n"
            "\t\t ResolutionX=\"0\" ResolutionY=\"0\" Duration=\"0\" Size=\"0\" Preloaded=\"0\"\r\n"
            "\t\t Time=\"1699999999995\" Timeout=\"60\" Thumb=\"\" Program=\"\"\r\n"
            "\t\t ProgramTime=\"1234\"/>\r\n"
            "</files>\r\n");
  // Thumb and Program are empty attributes that only announce a block. The blocks must follow in
  // that same order, thumbnail first, because nothing in the .bin says which is which.
  CBankBlockWriter expected;
  expected.Add(kBluePNG.data(), kBluePNG.size());
  expected.Add("guide", 5);
  EXPECT_EQ(ReadBytes(InfoFile(bank, ".bin")), expected.Bytes());
}

class InfoReadTest : public BankTest {
 protected:
  int LoadElements(const char* name, const std::string& elements, const std::vector<uint8_t>& bin = {}) {
    std::filesystem::create_directories(m_info);
    const int bank = FileBankNumber(ID(name).get());
    WriteBytes(InfoFile(bank, ".xml"), Utf16File("<files>" + elements + "</files>"));
    WriteBytes(InfoFile(bank, ".bin"), bin);
    m_saver = MakeSaver();
    // A separate bank object loads the same pair, because the result code of Load cannot be seen
    // through the store. The store loads the files by itself when Get asks for a record.
    Var<CFileSettingsBankInfo> fresh(VelmoraNew<CFileSettingsBankInfo>(Services()));
    VUString xml, binPath;
    m_saver->GetInfoBank(bank, xml, binPath);
    return fresh->Load(xml.get(), binPath.get());
  }
  Var<CFileThumbInfo> Get(const char* name) { return m_saver->GetFileInfo(ID(name).get()); }
  void TearDown() override {
    // Members of the fixture outlive TearDown, so without this reset the store would still exist
    // while the base class tears down.
    m_saver.reset();
    BankTest::TearDown();
  }
  std::unique_ptr<CFileSettingsSaver> m_saver;
};

// The boundary is inclusive at both ends. With a 60-second timeout, a record stored 60000 ms ago
// still loads and one stored 60001 ms ago is dropped; one stored now loads, and one stored 1 ms in
// the future is dropped.
TEST_F(InfoReadTest, LifetimesAtTheLoadTime) {
  struct Row {
    const char* what;
    int64_t time;
    int result;
  } rows[] = {{"at its end", m_now - 60000, 0}, {"past its end", m_now - 60001, kBankRecordDropped},
              {"stored now", m_now, 0},          {"in the future", m_now + 1, kBankRecordDropped}};
  for (const Row& row : rows) {
    std::filesystem::remove_all(m_info);
    EXPECT_EQ(LoadElements("/l", "<file fileid_name=\"/l\" Size=\"9\" Timeout=\"60\" Time=\"" + std::to_string(row.time) +
                                     "\"/>"),
              row.result)
        << row.what;
    // A dropped record is replaced by a fresh one, whose size is 0.
    EXPECT_EQ(Get("/l")->GetSize(), row.result == 0 ? 9 : 0) << row.what;
  }
  // No Time: the load time, and the default lifetime.
  std::filesystem::remove_all(m_info);
  EXPECT_EQ(LoadElements("/l", "<file fileid_name=\"/l\" NumFrames=\"-3\"/>"), 0);
  Var<CFileThumbInfo> r = Get("/l");
  // A negative frame count is kept as read, neither clamped nor treated as damage.
  EXPECT_EQ(r->GetNumFrames(), -3);
  EXPECT_EQ(r->GetTime(), m_now);
  EXPECT_EQ(r->GetTimeout(), kInfoTimeout);
}

// The presence of Thumb or Program asks for a block, whatever its value: "yes", "x" and an empty
// string all count. A programme without ProgramTime is discarded, but its block must still be
// consumed, or the next element would receive the wrong data.
TEST_F(InfoReadTest, BlockMarkers) {
  CBankBlockWriter bin;
  bin.Add(kRedPNG.data(), kRedPNG.size());  // /m's thumbnail, asked for by a non-empty "Thumb"
  bin.Add("dropped", 7);                    // /m's programme, without a time: read, not kept
  bin.Add("kept", 4);                       // /n's programme
  const std::string t = std::to_string(m_now);
  const char* first = "/m";
  // Both names must share a bank for one file to hold them.
  std::string second;
  for (int i = 0;; ++i) {
    second = "/n" + std::to_string(i);
    // Tries /n0, /n1 and so on until one hashes to the bank of /m.
    if (FileBankNumber(ID(second.c_str()).get()) == FileBankNumber(ID(first).get())) break;
  }
  EXPECT_EQ(LoadElements(first, "<file fileid_name=\"/m\" Size=\"1\" Thumb=\"yes\" Program=\"\" Time=\"" + t +
                                    "\"/><file fileid_name=\"" + second + "\" Program=\"x\" ProgramTime=\"55\" Time=\"" +
                                    t + "\"/>",
                         bin.Bytes()),
            0);
  Var<CFileThumbInfo> m = Get(first);
  EXPECT_EQ(PictureBytes(m->GetThumb().get()), kRedPNG);
  EXPECT_FALSE(m->GetProgram(nullptr));
  Var<CFileThumbInfo> n = Get(second.c_str());
  int64_t time = 0;
  VVelmoraPictureBuffer p = n->GetProgram(&time);
  ASSERT_TRUE(p);
  // Had the block of /m been skipped instead of read, this would be "dropped".
  EXPECT_EQ(std::string(static_cast<const char*>(p->GetPointer()), size_t(p->GetSize())), "kept");
  EXPECT_EQ(time, 55);
}

}  // namespace
}  // namespace velmora::test
