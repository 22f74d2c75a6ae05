// The local-path URL, the file reader and writer objects and the native file system's
// own answers.
#include "Engine/Linux/VelmoraFileReader.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Engine/API/VelmoraCollections.h"
#include "Engine/Linux/VelmoraNativeFS.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestData.h"
#include "tests/support/TestText.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// Passes the length along with the pointer, so an empty string still goes in as a real buffer of
// length 0 and not as the nullptr that the tests try separately.
VUString U(const std::u16string& s) { return CStringOperator::UFromBuffer(s.data(), int(s.size())); }
// Reads the string directly, so a getter that may answer null is checked with EXPECT_FALSE instead
// of going through here.
std::u16string T(const VUString& s) { return std::u16string(s.Text(), size_t(s.Length())); }

class FileReaderTest : public ServicesTest {
 protected:
  ScratchDir m_dir;
  std::u16string Path(const std::string& name) { return PathFromUtf8(m_dir.file(name)); }
};

}  // namespace

TEST(LocalPath, LoadAndSave) {
  std::u16string cwd = CLocalPath::CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  // An elements value of 0 means the count is not checked. The relative cases need that, because
  // their count depends on how deep the current directory lies; "/" is skipped in the same way.
  struct Case {
    std::u16string in;
    std::u16string out;
    bool folder;
    size_t elements;
  } cases[] = {
      {u"/music/a.mp3", u"/music/a.mp3", false, 2},
      {u"/music/", u"/music/", true, 1},
      {u"/", u"/", true, 0},
      {u"/a//b", u"/a/b", false, 2},
      {u"/a / b", u"/a/b", false, 2},
      {u"/a/../b", u"/a/../b", false, 3},  // absolute paths keep ".." as an element
      {u"/media/songs.zip::disc1/track.mp3", u"/media/songs.zip::disc1/track.mp3", false, 4},
      {u"/media/songs.zip::", u"/media/songs.zip::", true, 3},
      {u"x/../y/./z.txt", cwd + u"/y/z.txt", false, 0},
      {u"dir/", cwd + u"/dir/", true, 0},
  };
  for (const auto& c : cases) {
    CLocalPath p;
    ASSERT_EQ(p.Load(c.in), 0);
    EXPECT_EQ(p.Save(), c.out) << test::u8(c.in);
    EXPECT_EQ(p.IsFolder(), c.folder) << test::u8(c.in);
    if (c.elements) {
      EXPECT_EQ(p.Elements().size(), c.elements) << test::u8(c.in);
    }
  }
  CLocalPath p;
  // Empty text is an error of its own, while "/" above loads and counts as a folder.
  EXPECT_EQ(p.Load(u""), -13);
  ASSERT_EQ(p.Load(u"/media/songs.zip::disc1/track.mp3"), 0);
  // The "::" stays attached to the archive's element, so this path splits into media, songs.zip::,
  // disc1 and track.mp3.
  EXPECT_EQ(p.Elements()[1], u"songs.zip::");
  // AddName and RemoveLastPath work only on a path that names a folder, RemoveName only on one
  // that names a file.
  EXPECT_EQ(p.AddName(u"x"), -1);  // names a file
  EXPECT_EQ(p.RemoveLastPath(), -1);
  // Takes off track.mp3 and leaves /media/songs.zip::disc1/, the folder form that AddName needs.
  // The refused second call changes nothing, as the saved text at the end shows.
  EXPECT_EQ(p.RemoveName(), 0);
  EXPECT_EQ(p.RemoveName(), -1);  // a folder now
  EXPECT_EQ(p.AddName(u"other.mp3"), 0);
  EXPECT_EQ(p.Save(), u"/media/songs.zip::disc1/other.mp3");
}

TEST_F(FileReaderTest, URLObject) {
  Var<IVelmoraURL, CVIDTemplate<GID_IVelmoraURL>> url(VelmoraNew<CVelmoraURLLinux>());
  EXPECT_EQ(url->LoadFromString(nullptr), -13);
  EXPECT_EQ(url->LoadFromString(U(u"")), -13);
  // The two failed loads leave the object without a path, and the list is then null rather than
  // empty.
  EXPECT_FALSE(url->GetPathList());
  ASSERT_EQ(url->LoadFromString(U(u"/a/b")), 0);
  EXPECT_EQ(T(url->GetName()), u"b");
  EXPECT_EQ(T(url->SaveToString()), u"/a/b");
  EXPECT_EQ(T(url->GetPath()), u"/a/b");
  EXPECT_FALSE(url->GetProtocol());
  EXPECT_EQ(url->GetPathDelimiter(), u'/');
  // The list comes back as a general object, so it has to be queried for the array interface
  // before it can be counted.
  auto list = VSmartArray::Query(url->GetPathList().get());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 2);
  // The trailing slash makes this a folder, so there is no name, and AddPath and AddName can
  // extend it. AddPath takes two levels at once and leaves a folder again, which is why AddName
  // can follow: /a/b/ plus c/d plus e.txt.
  ASSERT_EQ(url->LoadFromString(U(u"/a/b/")), 0);
  EXPECT_FALSE(url->GetName());
  EXPECT_EQ(url->AddPath(U(u"c/d")), 0);
  EXPECT_EQ(url->AddName(U(u"e.txt")), 0);
  EXPECT_EQ(T(url->SaveToString()), u"/a/b/c/d/e.txt");
  auto merit = Var<IVelmoraModuleMerit, CVIDTemplate<GID_IVelmoraModuleMerit>>::Query(url.Object());
  EXPECT_EQ(merit->GetModuleMerit(), 1000);
  // Fetched by its module name, as the file reader does.
  VarBaseShort byName = g_pGlobal->GetModuleByNameID(GID_IVelmoraURL, "VelmoraURLLinux");
  EXPECT_TRUE(byName);
}

TEST_F(FileReaderTest, ReaderAndWriterRules) {
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
  // file, so the reader finds all 130 bytes.
  std::ofstream(m_dir.file("f.txt")) << std::string(130, 'r');
  Var<IVelmoraFileReader, CVIDTemplate<GID_IVelmoraFileReader>> r(VelmoraCreate);
  ASSERT_TRUE(r);
  char buf[200];
  int got = -7;
  EXPECT_EQ(r->ReadData(buf, 10, &got), -11);  // no file
  // With no file open both figures are -1, which keeps that state apart from position 0 or an
  // empty file.
  EXPECT_EQ(r->GetBinPosition(), -1);
  EXPECT_EQ(r->GetBinDuration(), -1);
  EXPECT_EQ(r->SetFile(Path("missing").c_str(), 0), -1);
  EXPECT_EQ(r->SetFile((Path("") + u"/").c_str(), 0), -1);  // a folder
  std::u16string p = Path("f.txt");
  ASSERT_EQ(r->SetFile(p.c_str(), 0), 0);
  // A request for zero bytes is refused as a bad argument; it is not a successful read of nothing.
  EXPECT_EQ(r->ReadData(buf, 0, &got), -13);
  EXPECT_EQ(r->ReadData(buf, 100, &got), 0);
  EXPECT_EQ(got, 100);
  EXPECT_EQ(r->ReadData(buf, 100, &got), 0);  // 30 left: a short read is success
  EXPECT_EQ(got, 30);
  // The end of the data has its own code: the short read before it succeeds, and only a read that
  // finds nothing left gives -4 with a count of 0.
  EXPECT_EQ(r->ReadData(buf, 100, &got), -4);
  EXPECT_EQ(got, 0);
  // The position is 130, so 200 back would lie before the start. The refusal leaves the position
  // alone: 30 back then gives 100, the mark is set there, and reading 5 bytes gives a mark
  // distance of 5 and a position of 105.
  EXPECT_EQ(r->SetPositionBack(200), -13);
  EXPECT_EQ(r->SetPositionBack(30), 0);
  EXPECT_EQ(r->MarkPosition(), 0);
  EXPECT_EQ(r->ReadData(buf, 5, &got), 0);
  EXPECT_EQ(r->GetMarkDistance(), 5);
  EXPECT_EQ(r->GetBinDuration(), 130);
  EXPECT_EQ(r->GetBinPosition(), 105);
  EXPECT_EQ(r->ReadBlock(nullptr, 5, 0), -13);
  EXPECT_EQ(r->ReadBlock(buf, 5, 0), 0);
  // For the reader a null path closes the file and counts as success; the writer below also closes
  // but answers -1.
  EXPECT_EQ(r->SetFile(nullptr, 0), 0);
  EXPECT_FALSE(r->GetURLInfo());

  Var<IVelmoraFileWriter, CVIDTemplate<GID_IVelmoraFileWriter>> w(VelmoraCreate);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->WriteData("x", 1), -1);  // no file
  EXPECT_EQ(w->SetSize(0), -6);
  EXPECT_EQ(w->SetFile(Path("new.txt").c_str(), 0), -1);  // not created without bit 0
  // With the umask cleared, the mode on disk is exactly the one the writer asked for. Under a
  // umask of 022 a request for 0666 would also show up as 0644 and the check would prove nothing.
  // The umask belongs to the whole process, so it is put back straight after the call.
  mode_t old = umask(0);
  ASSERT_EQ(w->SetFile(Path("new.txt").c_str(), 1), 0);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(m_dir.file("new.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(T(w->GetURLInfo()), Path("new.txt"));
  // One byte at offset 9 of an empty file makes it 10 bytes long. SetSize(4) then cuts the Z off,
  // so the four bytes read back at the end all come from the gap.
  EXPECT_EQ(w->WriteBlock("Z", 1, 9), 0);  // gap reads as zero
  EXPECT_EQ(w->WriteBlock(nullptr, 1, 0), -1);
  EXPECT_EQ(w->GetBinDuration(), 10);
  EXPECT_EQ(w->SetSize(4), 0);
  EXPECT_EQ(w->SetFile(nullptr, 0), -1);  // closes, answers -1
  std::ifstream in(m_dir.file("new.txt"), std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(content, std::string(4, '\0'));
  // A private file: 0600, and a planted link is refused.
  old = umask(0);
  ASSERT_EQ(w->SetFile(Path("private.txt").c_str(), 1 | kFileWriterPrivate), 0);
  umask(old);
  ASSERT_EQ(stat(m_dir.file("private.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The link points to a file that exists, so the refusal below is due to the link itself and not
  // to a missing target.
  ASSERT_EQ(symlink(m_dir.file("f.txt").c_str(), m_dir.file("planted").c_str()), 0);
  EXPECT_EQ(w->SetFile(Path("planted").c_str(), 1 | kFileWriterPrivate), -1);
}

TEST_F(FileReaderTest, NativeFSAnswers) {
  Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> fs(VelmoraNew<CNativeFS>());
  EXPECT_EQ(fs->IsValidURL(nullptr), -13);
  EXPECT_EQ(fs->IsValidURL(U(u"anything")), 0);
  // One object answers for several interfaces; each is reached by a query on the same fs object.
  auto native = Var<INativeFS, CVIDTemplate<GID_INativeFS>>::Query(fs.Object());
  ASSERT_TRUE(native);
  EXPECT_FALSE(native->GetDllPath(U(u"x")));
  EXPECT_FALSE(native->GetVelmora2KernelName());
  EXPECT_EQ(native->MakeTempFileName().Length(), 0);
  EXPECT_EQ(T(native->CreateTempFolder()), T(Var<ICommonFolders, CVIDTemplate<GID_ICommonFolders>>::Query(
                                                   fs.Object())->GetTempFolder()));
  std::u16string cwd = T(native->GetCurrentFolder());
  // The current folder comes without a trailing slash, unlike the settings folder below, so
  // callers must add one before appending a name.
  EXPECT_NE(cwd.back(), u'/');
  EXPECT_EQ(native->SetCurrentFolder(nullptr), -1);
  EXPECT_EQ(native->SetCurrentFolder(U(Path("missing"))), -1);
  auto drives = Var<IFolderDriveInfo, CVIDTemplate<GID_IFolderDriveInfo>>::Query(fs.Object());
  auto list = VSmartArray::Query(drives->GetDrives().get());
  ASSERT_TRUE(list);
  ASSERT_GE(list->Count(), 1);
  // The root is expected first in the list, so the order matters here as well as the content.
  EXPECT_EQ(T(VUString(VelmoraFromObject<IUString>(list->GetIndexed(0)->QueryInterfaceID(GID_IUString)))), u"/");
  EXPECT_EQ(drives->GetDriveSpace(nullptr, nullptr), -1);
  auto ops = Var<IFolderOperations, CVIDTemplate<GID_IFolderOperations>>::Query(fs.Object());
  // Only one level is created per call: p does not exist, so p/q is refused.
  EXPECT_EQ(ops->CreateFolder(U(Path("p/q"))), -1);  // parent missing
  EXPECT_EQ(ops->CreateFolder(nullptr), -1);
  EXPECT_TRUE(ops->CreateNotificator(U(u"/"), 0));  // folders are watched
  EXPECT_FALSE(ops->CreateNotificator(U(Path("missing")), 3));
  auto modules = Var<IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>>::Query(fs.Object());
  EXPECT_STREQ(modules->GetModuleName(), "NativeFS");
  EXPECT_EQ(modules->GetModuleHeaping(), 1);

  Var<IVirtualFS, CVIDTemplate<GID_IVirtualFS>> app(VelmoraNew<CApplicationFolders>());
  // This object shares the IVirtualFS interface but turns down every URL tried here, null
  // included, with -24, where the native file system takes text and answers -13 to null.
  EXPECT_EQ(app->IsValidURL(U(u"/")), -24);
  EXPECT_EQ(app->IsValidURL(nullptr), -24);
  auto folders = Var<IApplicationFolders, CVIDTemplate<GID_IApplicationFolders>>::Query(app.Object());
  std::u16string settings = T(folders->GetLocalApplicationSettingsFolder());
  EXPECT_EQ(settings.back(), u'/');
  EXPECT_EQ(T(folders->GetGlobalApplicationSettingsFolder()), settings);
}

// Runs in the forked child and reports through its return value, 0 for success and 2 for a wrong
// answer, because a failed expectation in the child would not reach the parent's test result.
static int ReadClosedStdin() {
  int fd = open("/dev/null", O_RDONLY);
  // Descriptor 0 now refers to /dev/null, which is at its end at once; the duplicate stays open
  // when the first descriptor is closed.
  dup2(fd, 0);
  close(fd);
  velmora::test::ScopedServices services;
  int code = 0;
  {
    // The inner block releases the file system and the input stream before services goes out of
    // scope.
    Var<INativeFS, CVIDTemplate<GID_INativeFS>> fs(VelmoraNew<CNativeFS>());
    auto in = fs->GetStdIn();
    char c;
    // Starts at a value no read would give, so a 0 afterwards must have been written by ReadData.
    int got = -7;
    if (in->ReadData(&c, 1, &got) != -4 || got != 0) code = 2;
  }
  return code;
}

TEST(NativeFSStdIn, EndOfInputIsMinusFour) {
  pid_t pid = fork();
  // The fork keeps the test runner's own standard input untouched. _exit skips the exit handlers
  // and does not flush the stdio buffers copied from the parent, which could otherwise print its
  // output twice.
  if (pid == 0) _exit(ReadClosedStdin());
  int status = 0;
  waitpid(pid, &status, 0);
  // A child killed by a signal has no exit code, so this is checked before the code is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
