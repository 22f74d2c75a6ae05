// What the per-file store asks of the file system, checked call by call through a
// front end that records every call and can fail chosen ones: which operations, in what
// order, with which flags, and what a failure of each leaves behind (the table in
// Engine/FileSettings/README.md).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "Engine/FileSettings/FileID.h"
#include "Engine/FileSettings/FileSettingsResults.h"
#include "Engine/Folders/VelmoraFileSystem.h"
#include "tests/Engine/FileSettings/BankFixture.h"

namespace velmora::test {
namespace {

using namespace velmora::filesettings;

// The real front end, with every call recorded as "Operation name" (the last path
// component; a rename as "RenameFile from>to") and chosen calls failed without reaching
// the disk.
class RecordingFS : public CFileSystem {
 public:
  std::vector<std::string> calls;
  std::set<std::string> failing;  // recorded forms of the calls to fail

  static std::string Name(IUString* path) {
    if (!path) return "(null)";
    std::string s(path->GetText(), path->GetText() + path->GetLength());
    const size_t slash = s.find_last_of('/');
    return slash == std::string::npos ? s : s.substr(slash + 1);
  }
  bool Record(const std::string& call) {
    calls.push_back(call);
    return failing.count(call) != 0;
  }

  int CreateFolder(IUString* path) override {
    return Record("CreateFolder " + Name(path)) ? -1 : CFileSystem::CreateFolder(path);
  }
  int GetFileInfo(IUString* path, SFolderFileInfo* info) override {
    return Record("GetFileInfo " + Name(path)) ? -1 : CFileSystem::GetFileInfo(path, info);
  }
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString* path,
                                                                                unsigned int flags) override {
    if (Record("CreateReader " + Name(path))) return {};
    readerFlags.push_back(flags);
    return CFileSystem::CreateReader(path, flags);
  }
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString* path,
                                                                                unsigned int flags) override {
    if (Record("CreateDestStream " + Name(path))) return {};
    writerFlags.push_back(flags);
    return CFileSystem::CreateDestStream(path, flags);
  }
  int RenameFile(IUString* from, IUString* to) override {
    return Record("RenameFile " + Name(from) + ">" + Name(to)) ? -1 : CFileSystem::RenameFile(from, to);
  }
  int DelFile(IUString* path) override { return Record("DelFile " + Name(path)) ? -1 : CFileSystem::DelFile(path); }

  // What the store must never use: recorded so that the test sees any call.
  int DeleteFolder(IUString* p) override { return Record("DeleteFolder"), CFileSystem::DeleteFolder(p); }
  VarBaseShort CreateNotificator(IUString* p, unsigned int f) override {
    return Record("CreateNotificator"), CFileSystem::CreateNotificator(p, f);
  }
  VarBaseShort ScanFolder(IUString* f, IUString* p) override { return Record("ScanFolder"), CFileSystem::ScanFolder(f, p); }
  VarBaseShort GetDrives() override { return Record("GetDrives"), CFileSystem::GetDrives(); }
  int64_t GetDriveSpace(IUString* p, int64_t* t) override { return Record("GetDriveSpace"), CFileSystem::GetDriveSpace(p, t); }
  VUString ResolveSymlink(IUString* p) override { return Record("ResolveSymlink"), CFileSystem::ResolveSymlink(p); }
  VarBaseShort GetURL(IUString* p) override { return Record("GetURL"), CFileSystem::GetURL(p); }
  int MoveObject(IUString* f, IUString* t, IVelmoraObject* o) override {
    return Record("MoveObject"), CFileSystem::MoveObject(f, t, o);
  }
  int CreateFoldersFor(IUString* p) override { return Record("CreateFoldersFor"), CFileSystem::CreateFoldersFor(p); }
  VarBaseShort OpenSectorDevice(IUString* p, unsigned int f) override {
    return Record("OpenSectorDevice"), CFileSystem::OpenSectorDevice(p, f);
  }

  std::vector<unsigned int> readerFlags, writerFlags;
};

class BankFileSystem : public BankTest {
 protected:
  void SetUp() override {
    BankTest::SetUp();
    fs = VelmoraNew<RecordingFS>();
    id = CFileID::Make(UText("/films/a.mkv").get(), 1234);
    bank = FileBankNumber(id.get());
  }
  void TearDown() override {
    fs.Release();
    id.Release();
    BankTest::TearDown();
  }
  std::unique_ptr<CFileSettingsSaver> Saver() {
    SBankServices s = Services();
    s.fileSystem = VFileSystem(fs.get());
    auto saver = std::make_unique<CFileSettingsSaver>(s);
    EXPECT_EQ(saver->SetFolders(UText(m_info.c_str()), UText(m_settings.c_str())), 0);
    return saver;
  }
  // Saves zoom z for the file through a fresh store; the result of the flush.
  int SaveZoom(int z) {
    auto saver = Saver();
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(z);
    r.Release();
    return saver->Flush();
  }
  std::string File(const char* ext) { return "bank_" + std::to_string(bank) + ext; }
  std::vector<std::string> CallsOf(const char* op) {
    std::vector<std::string> out;
    for (const std::string& c : fs->calls)
      if (c.rfind(op, 0) == 0) out.push_back(c);
    return out;
  }

  Var<RecordingFS> fs;
  VVelmoraFileID id;
  int bank = -1;
};

TEST_F(BankFileSystem, ASaveAndALoadUseTheListedOperationsInOrder) {
  ASSERT_EQ(SaveZoom(4), 0);
  const std::string xml = File(".xml"), bin = File(".bin");
  // The save: both temporaries written (created 0600, no link followed) and renamed
  // .bin first; the load before it found no pair and no leftovers.
  std::vector<std::string> writes = CallsOf("CreateDestStream"), renames = CallsOf("RenameFile");
  EXPECT_EQ(writes, (std::vector<std::string>{"CreateDestStream " + bin + ".tmp", "CreateDestStream " + xml + ".tmp"}));
  EXPECT_EQ(renames, (std::vector<std::string>{"RenameFile " + bin + ".tmp>" + bin, "RenameFile " + xml + ".tmp>" + xml}));
  const unsigned int create = velmora::kFileWriterCreate | velmora::kFileWriterPrivate;
  EXPECT_EQ(fs->writerFlags, (std::vector<unsigned int>{create, create}));
  EXPECT_EQ(CallsOf("CreateFolder").front(), "CreateFolder settings");

  // The load: the folder, the leftover check, then the two readers, opened at once.
  fs->calls.clear();
  fs->readerFlags.clear();
  auto saver = Saver();
  EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), 4);
  EXPECT_EQ(CallsOf("CreateReader"), (std::vector<std::string>{"CreateReader " + xml, "CreateReader " + bin}));
  EXPECT_EQ(fs->readerFlags, (std::vector<unsigned int>{0, 0}));
  const std::vector<std::string> info = CallsOf("GetFileInfo");
  EXPECT_NE(std::find(info.begin(), info.end(), "GetFileInfo " + xml + ".tmp"), info.end());
  EXPECT_TRUE(CallsOf("DelFile").empty());

  // Nothing else of the front end is used.
  const std::set<std::string> allowed = {"CreateFolder", "GetFileInfo", "CreateReader", "CreateDestStream",
                                         "RenameFile", "DelFile"};
  for (const std::string& c : fs->calls) EXPECT_TRUE(allowed.count(c.substr(0, c.find(' ')))) << c;
}

TEST_F(BankFileSystem, EachFailureLeavesWhatTheTableSays) {
  ASSERT_EQ(SaveZoom(1), 0);
  const std::string xml = File(".xml"), bin = File(".bin");
  const std::vector<uint8_t> oldXml = ReadBytes(m_settings + "/" + xml), oldBin = ReadBytes(m_settings + "/" + bin);
  struct Row {
    std::string fail;
    bool oldPairKept;
  } rows[] = {
      {"CreateDestStream " + bin + ".tmp", true},
      {"CreateDestStream " + xml + ".tmp", true},
      {"RenameFile " + bin + ".tmp>" + bin, true},
      // After the .bin is in place the complete .xml.tmp stays for the next load.
      {"RenameFile " + xml + ".tmp>" + xml, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.fail);
    fs->calls.clear();
    fs->failing = {row.fail};
    auto saver = Saver();
    Var<CFileSettingsBankSettings> b = saver->GetBankSettings(id.get());
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(2);
    r.Release();
    EXPECT_LT(saver->Flush(), 0);
    EXPECT_TRUE(b->IsChanged()) << "a failed save leaves the bank to save again";
    if (row.oldPairKept) {
      EXPECT_EQ(ReadBytes(m_settings + "/" + xml), oldXml);
      EXPECT_EQ(ReadBytes(m_settings + "/" + bin), oldBin);
      EXPECT_EQ(CallsOf("DelFile"),
                (std::vector<std::string>{"DelFile " + bin + ".tmp", "DelFile " + xml + ".tmp"}));
      EXPECT_FALSE(FileExists(m_settings + "/" + xml + ".tmp"));
      EXPECT_FALSE(FileExists(m_settings + "/" + bin + ".tmp"));
    } else {
      EXPECT_TRUE(CallsOf("DelFile").empty());
      EXPECT_TRUE(FileExists(m_settings + "/" + xml + ".tmp"));
    }
    // Dropped without saving (the store tries once more as it goes, and fails again).
    b.Release();
    saver.reset();
    fs->failing.clear();
    // The next store reads the old pair, or finishes the interrupted save.
    fs->calls.clear();
    auto next = Saver();
    EXPECT_EQ(next->GetFileSettings(id.get())->GetZoom(), row.oldPairKept ? 1 : 2);
    if (!row.oldPairKept) {
      EXPECT_EQ(CallsOf("RenameFile"), (std::vector<std::string>{"RenameFile " + xml + ".tmp>" + xml}));
      ASSERT_EQ(SaveZoom(1), 0);
    }
  }
}

TEST_F(BankFileSystem, ReadingFailuresTellAbsentFromUnreadable) {
  ASSERT_EQ(SaveZoom(7), 0);
  const std::string xml = File(".xml");
  {
    // A file the information call cannot see counts as absent: an empty bank.
    fs->failing = {"GetFileInfo " + xml, "CreateReader " + xml};
    auto saver = Saver();
    EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), 0);
  }
  {
    // A file that exists but cannot be opened: the bank is unreadable for the run and
    // is never written over.
    fs->failing = {"CreateReader " + xml};
    auto saver = Saver();
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    r->SetZoom(9);
    r.Release();
    fs->calls.clear();
    EXPECT_EQ(saver->Flush(), kBankUnreadable);
    EXPECT_TRUE(CallsOf("CreateDestStream").empty());
  }
  fs->failing.clear();
  auto saver = Saver();
  EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), 7);
}

TEST_F(BankFileSystem, IgnoredResultsChangeNothing) {
  // A folder that cannot be made: loads find no pair, saves fail and the bank stays changed.
  fs->failing = {"CreateFolder settings"};
  std::filesystem::remove_all(m_settings);
  {
    auto saver = Saver();
    Var<CFileSettingsBankSettings> b = saver->GetBankSettings(id.get());
    Var<CFileSettings> r = saver->GetFileSettings(id.get());
    EXPECT_EQ(r->GetZoom(), 0);
    r->SetZoom(3);
    r.Release();
    EXPECT_LT(saver->Flush(), 0);
    EXPECT_TRUE(b->IsChanged());
  }
  // Temporaries that cannot be removed after a failed save: the failure is still the
  // save's own, and the next load clears them.
  fs->failing.clear();
  std::filesystem::create_directories(m_settings);
  const std::string bin = File(".bin"), xml = File(".xml");
  fs->failing = {"RenameFile " + bin + ".tmp>" + bin, "DelFile " + bin + ".tmp", "DelFile " + xml + ".tmp"};
  EXPECT_LT(SaveZoom(5), 0);
  EXPECT_TRUE(FileExists(m_settings + "/" + bin + ".tmp"));
  fs->failing.clear();
  fs->calls.clear();
  auto saver = Saver();
  EXPECT_EQ(saver->GetFileSettings(id.get())->GetZoom(), 0);
  EXPECT_FALSE(FileExists(m_settings + "/" + bin + ".tmp"));
  EXPECT_FALSE(FileExists(m_settings + "/" + xml + ".tmp"));
  // ClearCache asks to delete every information file, present or not.
  fs->calls.clear();
  saver->ClearCache();
  EXPECT_EQ(CallsOf("DelFile").size(), 2u * kBankCount);
}

}  // namespace
}  // namespace velmora::test
