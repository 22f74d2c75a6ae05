// The front end's dispatch rules over fake file-system modules in registry order
// (zip-like, HTTP-like, application folders, then the real native file system).
#include "Engine/Folders/VelmoraFileSystem.h"

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Linux/VelmoraNativeFS.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

std::vector<std::string> g_calls;

std::u16string Text(IUString* s) { return s ? std::u16string(s->m_pText, size_t(s->m_iLength)) : u""; }
VUString U(const std::string& utf8) {
  std::u16string u = PathFromUtf8(utf8);
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}

// Claims archive-member paths; its reader never finds the member; no writer, no
// folder operations.
class FakeZipFS : public CImplements3<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IFolderSourceStream,
                                      CVIDTemplate<GID_IFolderSourceStream>, IVelmoraCompressible,
                                      CVIDTemplate<GID_IVelmoraCompressible>, CVelmoraObject> {
 public:
  int CompressMemoryUsage() override {
    g_calls.push_back("zip compress");
    return 5;
  }
  int IsValidURL(IUString* path) override {
    return path && Text(path).find(u"::") != std::u16string::npos ? 0 : -1;
  }
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString*, unsigned) override {
    g_calls.push_back("zip reader");
    return {};
  }
};

// Claims "http://" (case-sensitively); reads a fixed body with short reads and -16,
// writes into a sink; no folder operations; drive answers that say "not mine".
class FakeHttpFS
    : public CImplements4<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IFolderSourceStream,
                          CVIDTemplate<GID_IFolderSourceStream>, IFolderDestStream, CVIDTemplate<GID_IFolderDestStream>,
                          IFolderDriveInfo, CVIDTemplate<GID_IFolderDriveInfo>, CVelmoraObject> {
 public:
  int IsValidURL(IUString* path) override { return Text(path).rfind(u"http://", 0) == 0 ? 0 : -24; }
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString*, unsigned) override {
    g_calls.push_back("http reader");
    return Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>(
        VelmoraNew<DripSource>(std::string(40000, 'h'), 5000, 1, 2));
  }
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString*, unsigned) override {
    g_calls.push_back("http writer");
    return Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>(VelmoraNew<PlainSink>());
  }
  int64_t GetDriveSpace(IUString*, int64_t*) override {
    g_calls.push_back("http space");
    return -1;
  }
  int GetDriveType(IUString*) override {
    g_calls.push_back("http type");
    return 0;
  }
  VarBaseShort GetDrives() override { return VarBaseShort(); }
};

class FakeAppFolders : public CImplements2<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IApplicationFolders,
                                           CVIDTemplate<GID_IApplicationFolders>, CVelmoraObject> {
 public:
  int IsValidURL(IUString*) override { return -24; }
  VUString GetGlobalApplicationSettingsFolder() override { return U("/global/"); }
  VUString GetLocalApplicationSettingsFolder() override { return U("/local/"); }
  VUString GetResourcesPath() override { return U("/app/res"); }
};

class FileSystemDispatchTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    g_calls.clear();
    std::vector<VVelmoraObject> modules;
    modules.emplace_back(static_cast<IVirtualFS*>(VelmoraNew<FakeZipFS>()));
    modules.emplace_back(static_cast<IVirtualFS*>(VelmoraNew<FakeHttpFS>()));
    modules.emplace_back(static_cast<IVirtualFS*>(VelmoraNew<FakeAppFolders>()));
    modules.emplace_back(static_cast<IVirtualFS*>(VelmoraNew<CNativeFS>()));
    m_fs = VelmoraNew<CFileSystem>(std::move(modules));
  }
  void TearDown() override {
    m_fs.Release();
    ServicesTest::TearDown();
  }
  std::string ModuleName(IVirtualFS* fs) {
    auto m = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(VelmoraToObject(fs));
    return m ? m->GetModuleName() : "fake";
  }
  VFileSystem m_fs;
  ScratchDir m_dir;
};

}  // namespace

TEST_F(FileSystemDispatchTest, FirstClaimantInRegistryOrder) {
  EXPECT_EQ(ModuleName(m_fs->GetFileSystemByURL(U("HTTP://upper/case"))), "NativeFS");  // case-sensitive
  EXPECT_EQ(ModuleName(m_fs->GetFileSystemByURL(U("/plain/path"))), "NativeFS");
  EXPECT_EQ(ModuleName(m_fs->GetFileSystemByURL(U("http://host/x"))), "fake");
  EXPECT_FALSE(m_fs->GetFileSystemByURL(U("")));
  EXPECT_FALSE(m_fs->GetFileSystemByURL(nullptr));
  // Delegates come from the first module that has each facet.
  EXPECT_EQ(Text(m_fs->GetResourcesPath()), u"/app/res");
  EXPECT_EQ(Text(m_fs->GetGlobalApplicationSettingsFolder()), u"/global/");
  EXPECT_TRUE(m_fs->GetHomeFolder());  // the native module's
  EXPECT_FALSE(m_fs->GetWindowsFolder());
}

TEST_F(FileSystemDispatchTest, ReadersTryEveryClaimantWritersOnlyTheFirst) {
  // A file whose name looks like an archive member: the zip module is asked first,
  // finds nothing, and the native module opens the plain file.
  std::string member = m_dir.file("songs.zip::track.txt");
  std::ofstream(member) << "plain file";
  auto r = m_fs->CreateReader(U(member), 0);
  ASSERT_TRUE(r);
  ASSERT_EQ(g_calls, std::vector<std::string>{"zip reader"});
  std::string got;
  EXPECT_EQ(ReadAll(r, &got), -4);
  EXPECT_EQ(got, "plain file");

  // Writers go to the first claimant only: the zip module has none, so nothing is made.
  g_calls.clear();
  std::string newMember = m_dir.file("new.zip::m.txt");
  EXPECT_FALSE(m_fs->CreateDestStream(U(newMember), 3));
  std::ifstream probe(newMember);
  EXPECT_FALSE(probe.good());
  EXPECT_EQ(m_fs->RenameFile(U(member), U(m_dir.file("x"))), -2);
  EXPECT_EQ(m_fs->CreateFolder(U(m_dir.file("d.zip::"))), -1);
  EXPECT_EQ(m_fs->DelFile(U(member)), -1);
  EXPECT_FALSE(m_fs->ScanFolder(U(member), nullptr));
  EXPECT_TRUE(m_fs->CreateDestStream(U("http://host/upload"), 3));
  EXPECT_EQ(g_calls, std::vector<std::string>{"http writer"});
  EXPECT_FALSE(m_fs->CreateReader(U(""), 0));
}

TEST_F(FileSystemDispatchTest, DriveQuestionsAskEveryModule) {
  int64_t total = 0;
  int64_t free = m_fs->GetDriveSpace(U("/"), &total);
  EXPECT_GT(free, 0);  // the native module's answer after the HTTP module's -1
  EXPECT_GE(total, free);
  EXPECT_EQ(m_fs->GetDriveType(U("/")), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"http space", "http type"}));
  EXPECT_EQ(m_fs->GetDriveSpace(U(""), &total), -1);
  EXPECT_EQ(m_fs->GetDriveType(U("")), 0);
  EXPECT_TRUE(m_fs->GetDrives());
  EXPECT_TRUE(m_fs->CreateNotificator(U("/"), 0));  // the native module watches folders
  g_calls.clear();
  EXPECT_EQ(m_fs->CompressMemoryUsage(), 0);  // every module asked, the answer is always 0
  EXPECT_EQ(g_calls, std::vector<std::string>{"zip compress"});
}

TEST_F(FileSystemDispatchTest, MoveCopiesWhenTheRenameIsRefused) {
  // The HTTP module claims the source and has no folder operations: the rename is
  // refused, the body is copied (waiting out -16) into a new local file.
  std::string to = m_dir.file("downloaded.bin");
  EXPECT_EQ(m_fs->MoveObject(U("http://host/file"), U(to), nullptr), 0);
  std::ifstream in(to, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, std::string(40000, 'h'));
  // Nothing to read: the rename's failure comes back.
  EXPECT_EQ(m_fs->MoveObject(U(m_dir.file("missing")), U(m_dir.file("y")), nullptr), -1);
}

namespace {

// A file-system module that records every question put to it, claims the paths that
// start with its prefix, and offers only the facets it is given.
typedef CImplements5<IVirtualFS, CVIDTemplate<GID_IVirtualFS>, IFolderSourceStream,
                     CVIDTemplate<GID_IFolderSourceStream>, IFolderDestStream, CVIDTemplate<GID_IFolderDestStream>,
                     IFolderOperations, CVIDTemplate<GID_IFolderOperations>, IFolderDriveInfo,
                     CVIDTemplate<GID_IFolderDriveInfo>, CVelmoraObject>
    TRecordingFSBase;
class RecordingFS : public TRecordingFSBase {
 public:
  RecordingFS(std::string name, std::u16string prefix, std::vector<uint32_t> facets, bool opens)
      : m_name(std::move(name)), m_prefix(std::move(prefix)), m_facets(std::move(facets)), m_opens(opens) {}
  IVelmoraObject* QueryInterfaceID(unsigned int id) override {
    if (id != GID_IVirtualFS && id != GID_IVelmoraObject &&
        std::find(m_facets.begin(), m_facets.end(), id) == m_facets.end())
      return nullptr;
    return TRecordingFSBase::QueryInterfaceID(id);
  }
  int IsValidURL(IUString* path) override {
    g_calls.push_back(m_name + " claims?");
    return Text(path).rfind(m_prefix, 0) == 0 ? 0 : -24;
  }
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> CreateReader(IUString*, unsigned) override {
    g_calls.push_back(m_name + " reader");
    if (!m_opens) return {};
    return Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>>(
        VelmoraNew<DripSource>(std::string("x"), 1, 0, 0));
  }
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> CreateDestStream(IUString*, unsigned) override {
    g_calls.push_back(m_name + " writer");
    if (!m_opens) return {};
    return Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>(VelmoraNew<PlainSink>());
  }
  int CreateFolder(IUString*) override { return Record("create folder", 5); }
  int DeleteFolder(IUString*) override { return Record("delete folder", 5); }
  VarBaseShort CreateNotificator(IUString*, unsigned) override {
    Record("notificator", 0);
    return VarBaseShort();
  }
  int DelFile(IUString*) override { return Record("delete file", 5); }
  int RenameFile(IUString*, IUString*) override { return Record("rename", 5); }
  int64_t GetDriveSpace(IUString*, int64_t*) override { return Record("space", m_opens ? 7 : -1); }
  int GetDriveType(IUString*) override { return Record("type", m_opens ? 3 : 0); }
  VarBaseShort GetDrives() override {
    Record("drives", 0);
    return VarBaseShort();
  }

 private:
  int Record(const std::string& what, int result) {
    g_calls.push_back(m_name + " " + what);
    return result;
  }
  std::string m_name;
  std::u16string m_prefix;
  std::vector<uint32_t> m_facets;
  bool m_opens;
};

}  // namespace

TEST_F(FileSystemDispatchTest, ThreeWaysOfChoosingAModuleInRegistryOrder) {
  const std::vector<uint32_t> all = {GID_IFolderSourceStream, GID_IFolderDestStream, GID_IFolderOperations,
                                     GID_IFolderDriveInfo};
  const std::vector<uint32_t> readOnly = {GID_IFolderSourceStream, GID_IFolderDriveInfo};
  std::vector<VVelmoraObject> modules;
  auto add = [&](const char* name, const char16_t* prefix, std::vector<uint32_t> facets, bool opens) {
    modules.emplace_back(static_cast<IVirtualFS*>(VelmoraNew<RecordingFS>(name, prefix, facets, opens)));
  };
  add("A", u"a", readOnly, false);   // claims "a...", opens nothing, no writer or folder operations
  add("B", u"", all, false);         // claims everything, opens nothing
  add("C", u"zzz", all, true);       // claims "zzz...", opens
  add("D", u"", all, true);          // claims everything, opens
  VFileSystem fs(VelmoraNew<CFileSystem>(std::move(modules)));
  using V = std::vector<std::string>;

  // Every claimant in turn until one opens.
  g_calls.clear();
  EXPECT_TRUE(fs->CreateReader(U("a/file"), 0));
  EXPECT_EQ(g_calls, (V{"A claims?", "A reader", "B claims?", "B reader", "C claims?", "D claims?", "D reader"}));

  // The first claimant only, even when it has not the facet or fails.
  g_calls.clear();
  EXPECT_FALSE(fs->CreateDestStream(U("a/file"), 3));
  EXPECT_EQ(g_calls, (V{"A claims?"}));
  g_calls.clear();
  EXPECT_FALSE(fs->CreateDestStream(U("b/file"), 3));
  EXPECT_EQ(g_calls, (V{"A claims?", "B claims?", "B writer"}));
  g_calls.clear();
  EXPECT_EQ(fs->RenameFile(U("a/x"), U("a/y")), -2);
  EXPECT_EQ(fs->CreateFolder(U("a/x")), -1);
  EXPECT_EQ(fs->DelFile(U("b/x")), 5);
  EXPECT_EQ(g_calls, (V{"A claims?", "A claims?", "A claims?", "B claims?", "B delete file"}));

  // Every module that has the facet, claimant or not, until one gives an answer.
  g_calls.clear();
  EXPECT_EQ(fs->GetDriveType(U("a/x")), 3);
  EXPECT_EQ(g_calls, (V{"A type", "B type", "C type"}));
  g_calls.clear();
  int64_t total = 0;
  EXPECT_EQ(fs->GetDriveSpace(U("q"), &total), 7);
  EXPECT_EQ(g_calls, (V{"A space", "B space", "C space"}));
  g_calls.clear();
  EXPECT_FALSE(fs->GetDrives());
  EXPECT_EQ(g_calls, (V{"A drives", "B drives", "C drives", "D drives"}));
}
