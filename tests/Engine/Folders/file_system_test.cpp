// The file-system front end over the real module table: local files through the
// native file system (UTF-8 Cyrillic names, offsets beyond 4 GiB, write failures),
// folder scans against find, file information against stat, free space, folder
// getters, whole-file operations and moves.
#include "Engine/Folders/VelmoraFileSystem.h"

#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Linux/VelmoraPosixFolders.h"
#include "Engine/Linux/VelmoraURLLinux.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/StreamKit.h"
#include "tests/support/TestData.h"

using namespace velmora;
using namespace velmora::test;

namespace {

typedef Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> VSource;
typedef Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> VDest;

// Utf8 below must undo this for every path, including one whose bytes are not valid UTF-8: the
// last test creates files under raw byte names and compares the scanned names with the same bytes.
VUString U(const std::string& utf8) {
  std::u16string u = PathFromUtf8(utf8);
  return CStringOperator::UFromBuffer(u.data(), int(u.size()));
}
std::string Utf8(const VUString& s) {
  std::string out;
  PathToUtf8(std::u16string_view(s.Text(), size_t(s.Length())), &out);
  return out;
}
// Reads the bytes with the standard library instead of the front end, so a write is checked
// independently of the engine's own readers. A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileSystemTest : public ServicesTest {
 protected:
  // Uses EXPECT_TRUE because gtest's ASSERT macros return without a value and so cannot be used in
  // a function that returns one. A failure here is recorded, but the test goes on with the empty
  // pointer.
  VFileSystem Fs() {
    VFileSystem fs(VelmoraCreate);
    EXPECT_TRUE(fs);
    return fs;
  }
  ScratchDir m_dir;
};

}  // namespace

TEST_F(FileSystemTest, SharedAndDelegatesFilled) {
  VFileSystem a = Fs(), b = Fs();
  EXPECT_EQ(a.get(), b.get());  // one shared instance
  // The ids are written as plain numbers, so this holds the numbering itself as well as the
  // presence of each facet; the streamed id tells which one is missing.
  for (uint32_t id : {92u, 93u, 110u, 100u, 97u, 98u, 108u, 743u, 94u, 95u, 101u, 27u, 109u, 102u, 19u, 21u})
    EXPECT_NE(a.Object()->QueryInterfaceID(id), nullptr) << id;
  EXPECT_EQ(Utf8(a->GetHomeFolder()).back(), '/');
  EXPECT_EQ(Utf8(a->GetMyVideosFolder()), Utf8(a->GetHomeFolder()));
  EXPECT_FALSE(a->GetStartProgramsFolder());
  EXPECT_EQ(a->CompressMemoryUsage(), 0);  // nothing to release
  EXPECT_FALSE(a->GetDesktopFolder());
  EXPECT_EQ(Utf8(a->GetLocalApplicationSettingsFolder()), Utf8(a->GetGlobalApplicationSettingsFolder()));
  EXPECT_EQ(Utf8(a->GetLocalApplicationSettingsFolder()).back(), '/');
  std::string res = Utf8(a->GetResourcesPath());
  // Must stop the test here, since back() on an empty string is undefined. The resources path has
  // no closing slash while the kernel path is the same folder with one, such as "/app/res" and
  // "/app/res/".
  ASSERT_FALSE(res.empty());
  EXPECT_NE(res.back(), '/');
  EXPECT_EQ(Utf8(a->GetVelmora2KernelPath()), res + "/");
  EXPECT_EQ(Utf8(a->GetTempFolder()).back(), '/');
  EXPECT_EQ(a->GetDriveType(U("/")), 1);
  EXPECT_EQ(a->GetDriveType(nullptr), 0);
  // The application folders claim nothing; the native file system claims everything.
  auto fs = a->GetFileSystemByURL(U("/tmp"));
  ASSERT_TRUE(fs);
  auto module = Var<IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>>::Query(fs.Object());
  EXPECT_STREQ(module->GetModuleName(), "NativeFS");
  EXPECT_FALSE(a->GetFileSystemByURL(U("")));
}

TEST_F(FileSystemTest, LocalFilesReadAndWrittenAsStreams) {
  VFileSystem fs = Fs();
  std::string path = m_dir.file("Папка с файлами");
  ASSERT_EQ(fs->CreateFolder(U(path)), 0);
  EXPECT_EQ(fs->CreateFolder(U(path)), -1);  // exists
  path += "/данные.bin";
  std::string data;
  // The step 31 is odd, so the pattern runs through all 256 byte values, zero included, before it
  // repeats (7, 38, 69 and so on). The 70000 bytes also go past 65536, so a length or offset cut
  // to 16 bits would show.
  for (int i = 0; i < 70000; ++i) data += char(i * 31 + 7);

  VDest w = fs->CreateDestStream(U(path), 0);
  EXPECT_FALSE(w);  // flags 0 does not create
  w = fs->CreateDestStream(U(path), 3);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->WriteData(data.data(), int(data.size())), 0);
  // Gives up the writer before the file is read back by other means, so the comparison does not
  // depend on what an open stream may still hold.
  w.Release();
  EXPECT_EQ(ReadFile(path), data);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // The mask keeps only permission bits outside 0644: modes 0644 and 0600 both leave 0, while 0664
  // would leave 0020 and fail.
  EXPECT_EQ(st.st_mode & 0777 & ~0644u, 0u);  // created 0644 (less under a umask)

  VSource r = fs->CreateReader(U(path), 0);
  ASSERT_TRUE(r);
  ExpectSourceContract(r, data);
  // Opens a second reader so that the skip check starts at the beginning of the file, wherever the
  // check above left the first one.
  ExpectSkipContract(fs->CreateReader(U(path), 0), data, 65537);
  auto info = Var<IVelmoraURLInfo, CVIDTemplate<GID_IVelmoraURLInfo>>::Query(r.Object());
  EXPECT_EQ(Utf8(info->GetURLInfo()), path);
  EXPECT_FALSE(fs->CreateReader(U(m_dir.file("missing")), 0));
  EXPECT_FALSE(fs->CreateReader(nullptr, 0));
  EXPECT_FALSE(fs->CreateReader(U(m_dir.path() + "/"), 0));  // a folder

  // A relative path is completed from the current folder.
  std::string cwd;
  // The current folder belongs to the whole process, so it is saved before the change and put back
  // at the end. The reader in between is checked with EXPECT, not ASSERT, because leaving early
  // would keep later tests in the scratch folder.
  ASSERT_TRUE(posix::CurrentFolder(&cwd));
  ASSERT_EQ(chdir(m_dir.path().c_str()), 0);
  VSource rel = fs->CreateReader(U("./Папка с файлами/../Папка с файлами/данные.bin"), 0);
  EXPECT_TRUE(rel);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
}

TEST_F(FileSystemTest, OffsetsBeyondFourGiB) {
  VFileSystem fs = Fs();
  std::string path = m_dir.file("sparse.bin");
  VDest w = fs->CreateDestStream(U(path), 3);
  ASSERT_TRUE(w);
  auto doc = Var<IVelmoraDestDocument, CVIDTemplate<GID_IVelmoraDestDocument>>::Query(w.Object());
  // The LL suffix makes the product 64-bit; in int it would overflow. The offset is 5368709137,
  // and cut to 32 bits it would become 1073741841, so a narrowed offset anywhere on the way lands
  // in the wrong place.
  const int64_t far = 5LL * 1024 * 1024 * 1024 + 17;
  ASSERT_EQ(doc->WriteBlock("far away", 8, far), 0);
  EXPECT_EQ(doc->GetBinPosition(), far + 8);
  EXPECT_EQ(doc->GetBinDuration(), far + 8);
  // Going back to write at 100 leaves the length alone: the reader below still finds far + 8. The
  // bytes between the two writes are never written, which lets the file stay sparse on file
  // systems that support it.
  ASSERT_EQ(doc->SetBinPosition(100), 0);
  ASSERT_EQ(w->WriteData("near", 4), 0);
  w.Release();

  VSource r = fs->CreateReader(U(path), 0);
  auto src = Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>>::Query(r.Object());
  auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(r.Object());
  ASSERT_TRUE(src && seek);
  EXPECT_EQ(seek->GetBinDuration(), far + 8);
  EXPECT_EQ(seek->GetBinPosition(), 0);  // the length does not move the position
  char buf[16] = {};
  EXPECT_EQ(src->ReadBlock(buf, 8, far), 0);
  EXPECT_EQ(std::string(buf, 8), "far away");
  // ReadBlock is all or nothing: 16 bytes are asked for and only 8 remain, so it fails. ReadData
  // below accepts a short count instead: from far + 3 it returns 0 with the 5 bytes left, and
  // reports the end with -4 only on the next call.
  EXPECT_EQ(src->ReadBlock(buf, 16, far), -5);  // short block near the end
  EXPECT_EQ(seek->SetBinPosition(far + 3), 0);
  int got = 0;
  EXPECT_EQ(r->ReadData(buf, 100, &got), 0);
  EXPECT_EQ(got, 5);
  EXPECT_EQ(r->ReadData(buf, 100, &got), -4);
  EXPECT_EQ(got, 0);
  // The largest 32-bit signed value is expected even though the position is now at the end of the
  // file, so this is not a count of the bytes left.
  EXPECT_EQ(src->GetCurrentMaxDistance(), 0x7FFFFFFF);
  EXPECT_EQ(src->ReadBlock(buf, 4, 100), 0);
  EXPECT_EQ(std::string(buf, 4), "near");
  EXPECT_EQ(r->ReadData(buf, 0, &got), -13);
  // Skipping beyond the end succeeds; the next read is the end.
  EXPECT_EQ(seek->SetBinPosition(far), 0);
  // A null buffer means skip. Only 8 bytes remain at far, yet the full 1000 are reported, which
  // puts the position 992 bytes past the end.
  EXPECT_EQ(r->ReadData(nullptr, 1000, &got), 0);
  EXPECT_EQ(got, 1000);
  EXPECT_EQ(r->ReadData(buf, 1, &got), -4);
  EXPECT_EQ(seek->SetBinPosition(-1), -5);
}

// Runs in a forked child and returns its exit code: 0 when the write fails with -1 as expected, 2
// to 5 for the step that went wrong. SIGXFSZ has to be ignored first, because its default action
// kills the process instead of letting the write return an error. Of the 10000 bytes, only 4096
// fit under the limit.
static int WriteThroughFrontEndPastLimit(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl = {4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
  ScopedServices services;
  int code = 0;
  {
    // The front end and the writer live in this inner block so that they are released while the
    // services still exist.
    VFileSystem fs(VelmoraCreate);
    if (!fs) return 3;
    VDest w = fs->CreateDestStream(U(path), 3);
    if (!w) return 4;
    std::string data(10000, 'x');
    if (w->WriteData(data.data(), int(data.size())) != -1) code = 5;
  }
  return code;
}

TEST_F(FileSystemTest, WriteFailuresAreReported) {
  // A write cut by the file-size limit (in a child, so the limit stays there).
  std::string path = m_dir.file("limited.bin");
  pid_t pid = fork();
  // _exit leaves at once, without running the fixture's destructors, which belong to the parent,
  // and without flushing output buffers copied by the fork. A child killed by a signal fails the
  // WIFEXITED check below.
  if (pid == 0) _exit(WriteThroughFrontEndPastLimit(path));
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // A full disk.
  VFileSystem fs = Fs();
  // This device exists already, so flags 0 can open it, though they do not create files. On Linux
  // it accepts the open and refuses every write for lack of space, so the error must come from
  // WriteData.
  VDest full = fs->CreateDestStream(U("/dev/full"), 0);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->WriteData("abc", 3), -1);
  // Whole-file operations pass the error on.
  Var<IVelmoraFileOps, CVIDTemplate<GID_IVelmoraFileOps>> ops(VelmoraCreate);
  ASSERT_TRUE(ops);
  EXPECT_EQ(ops->WriteString(U("/dev/full"), U("text"), 0, 0), -1);
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> src(MakeKitObject<MemorySource>("12345"));
  EXPECT_EQ(ops->CopyStream(src, full), -1);
}

TEST_F(FileSystemTest, ScanEqualsFindAndInfoEqualsStat) {
  VFileSystem fs = Fs();
  std::string root = m_dir.file("root");
  mkdir(root.c_str(), 0755);
  mkdir((root + "/a").c_str(), 0755);
  std::ofstream(root + "/a/b.txt") << "bb";
  std::ofstream(root + "/a/.b") << "";
  std::ofstream(root + "/.hidden~") << "h";
  mkdir((root + "/каталог").c_str(), 0755);
  std::ofstream(root + "/каталог/файл.txt") << "текст";
  symlink((root + "/a").c_str(), (root + "/link").c_str());

  // The scan is given the mask "*.txt" but must still return every entry at every depth, folders
  // and dot files included, since find below runs without a name filter. The closing slash on the
  // root must not turn into a double one in the results.
  VarBaseShort scan = fs->ScanFolder(U(root + "/"), U("*.txt"));
  auto e = Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>>::Query(scan.get());
  ASSERT_TRUE(e);
  EXPECT_EQ(e->GetCurrent(), nullptr);
  std::vector<std::string> seen;
  std::map<std::string, std::pair<int, uint32_t>> kinds;
  while (e->Next()) {
    IFolderSearchElement* el = e->GetCurrent();
    std::string full = Utf8(el->GetFullPath());
    ASSERT_EQ(full.compare(0, root.size() + 1, root + "/"), 0) << full;
    ASSERT_EQ(full.find("//"), std::string::npos);
    std::string rel = full.substr(root.size() + 1);
    seen.push_back(rel);
    kinds[rel] = {el->GetFileType(), el->GetFileAttributes()};
  }
  IFolderSearchElement* last = e->GetCurrent();
  EXPECT_EQ(e->Next(), 0);
  EXPECT_EQ(e->GetCurrent(), last);  // the last element stays
  std::set<std::string> expected;
  // find prints paths such as "./a/b.txt", so the first two characters are dropped, and -mindepth
  // 1 leaves out the root itself. Both sides become sets because the two walks may differ in
  // order. find does not follow links by default, so nothing under "link" may appear in the scan
  // either.
  std::istringstream find(RunCommand("cd '" + root + "' && find . -mindepth 1"));
  for (std::string line; std::getline(find, line);) expected.insert(line.substr(2));
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()), expected);
  EXPECT_EQ(kinds["a"].first, 1);
  EXPECT_EQ(kinds["a/b.txt"].first, 0);
  EXPECT_EQ(kinds["link"].first, 5);
  // A leading dot alone does not set attributes: "a/.b" has one too and gives 0.
  EXPECT_EQ(kinds[".hidden~"].second, 3u);
  EXPECT_EQ(kinds["a/.b"].second, 0u);

  // File information against stat(1).
  SFolderFileInfo info;
  std::string file = root + "/каталог/файл.txt";
  ASSERT_EQ(fs->GetFileInfo(U(file), &info), 0);
  std::istringstream s(RunCommand("stat -c '%h %u %g %s %Y' '" + file + "'"));
  uint64_t links, uid, gid, size, mtime;
  s >> links >> uid >> gid >> size >> mtime;
  EXPECT_EQ(info.links, links);
  EXPECT_EQ(info.uid, uid);
  EXPECT_EQ(info.gid, gid);
  EXPECT_EQ(uint64_t(info.size), size);
  EXPECT_EQ(info.type, 0);
  // date turns the seconds into local time, which the front end must report as well. It pads with
  // zeros, and stream extraction reads decimal by default, so "08" becomes 8 and is not taken as
  // octal.
  std::istringstream d(RunCommand("date -d @" + std::to_string(mtime) + " '+%Y %m %d %w %H %M %S'"));
  int y, mo, day, wd, h, mi, se;
  d >> y >> mo >> day >> wd >> h >> mi >> se;
  EXPECT_EQ(info.modified.year, y);
  EXPECT_EQ(info.modified.month, mo);
  EXPECT_EQ(info.modified.day, day);
  EXPECT_EQ(info.modified.weekday, wd);  // 0 = Sunday
  EXPECT_EQ(info.modified.hour, h);
  EXPECT_EQ(info.modified.minute, mi);
  EXPECT_EQ(info.modified.second, se);
  EXPECT_EQ(info.modified2.second, se);
  // The link itself is described, not the folder it points to, which gives type 1 when asked for
  // directly.
  ASSERT_EQ(fs->GetFileInfo(U(root + "/link"), &info), 0);
  EXPECT_EQ(info.type, 5);
  ASSERT_EQ(fs->GetFileInfo(U(root + "/a"), &info), 0);
  EXPECT_EQ(info.type, 1);
  EXPECT_EQ(fs->GetFileInfo(U(root + "/missing"), &info), -1);
  EXPECT_EQ(fs->GetFileInfo(U(root), nullptr), -1);
  EXPECT_EQ(Utf8(fs->ResolveSymlink(U(root + "/link"))), root + "/a");
  EXPECT_FALSE(fs->ResolveSymlink(U(file)));

  int64_t total = 0;
  int64_t free = fs->GetDriveSpace(U(root), &total);
  EXPECT_GT(free, 0);
  EXPECT_LE(free, total);
  EXPECT_EQ(fs->GetDriveSpace(U(""), &total), -1);

  // A folder that does not exist scans to nothing.
  VarBaseShort none = fs->ScanFolder(U(root + "/nothing"), nullptr);
  auto e2 = Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>>::Query(none.get());
  // The enumerator must exist even for a missing folder; the absence shows only in the first Next
  // returning 0.
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->Next(), 0);

  // Deleting the tree removes the link, not the folder it points to.
  std::string outside = m_dir.file("outside");
  mkdir(outside.c_str(), 0755);
  std::ofstream(outside + "/keep") << "k";
  symlink(outside.c_str(), (root + "/a/out").c_str());
  EXPECT_EQ(fs->DeleteFolder(U(root)), 0);
  struct stat st {};
  EXPECT_NE(lstat(root.c_str(), &st), 0);
  EXPECT_EQ(stat((outside + "/keep").c_str(), &st), 0);
}

TEST_F(FileSystemTest, WholeFileOperationsAndMoves) {
  VFileSystem fs = Fs();
  Var<IVelmoraFileOps, CVIDTemplate<GID_IVelmoraFileOps>> ops(VelmoraCreate);
  ASSERT_TRUE(ops);
  std::string path = m_dir.file("two.txt");
  EXPECT_EQ(ops->WriteString(U(path), U("hi"), 0, 0), 0);
  // Six bytes are expected: two for each letter, low byte first, then a two-byte zero terminator.
  // The explicit length is needed because the literal would otherwise end at its first zero.
  EXPECT_EQ(ReadFile(path), std::string("h\0i\0\0\0", 6));

  std::ofstream(m_dir.file("text.txt"), std::ios::binary) << "\xEF\xBB\xBF" "Привет";
  // The file is UTF-8 with a byte order mark, and the mark must win over the code page 1251 passed
  // in, and must not appear in the text.
  VUString text = ops->ReadString(U(m_dir.file("text.txt")), 1251);
  EXPECT_EQ(std::u16string(text.Text(), size_t(text.Length())), u"Привет");
  EXPECT_FALSE(ops->ReadString(U(m_dir.file("missing")), 65001));

  EXPECT_EQ(ops->CopyFile(U(m_dir.file("text.txt")), U(m_dir.file("copy.txt"))), 0);
  EXPECT_EQ(ReadFile(m_dir.file("copy.txt")), ReadFile(m_dir.file("text.txt")));
  EXPECT_EQ(ops->CopyFile(U(m_dir.file("missing")), U(m_dir.file("copy2.txt"))), -1);
  // A source with short reads and -16 bursts is copied whole.
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> drip(
      MakeKitObject<DripSource>(std::string(20000, 'q'), 1000, 2, 4));
  VDest out = fs->CreateDestStream(U(m_dir.file("drip.txt")), 3);
  EXPECT_EQ(ops->CopyStream(drip, out), 0);
  out.Release();
  EXPECT_EQ(ReadFile(m_dir.file("drip.txt")), std::string(20000, 'q'));
  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> failing(
      MakeKitObject<FailingSource>("abc", -6));
  Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>> sink(MakeKitObject<PlainSink>());
  // The source's own code comes back unchanged, where a refused write gave -1 in the test above.
  EXPECT_EQ(ops->CopyStream(failing, sink), -6);
  EXPECT_EQ(ops->CopyStream(nullptr, sink), -1);

  // The split falls after the last separator of either kind, and the separator stays with the
  // path, so path plus name gives the input back. Without a separator the path is empty.
  struct {
    const char* in;
    const char16_t* path;
    const char16_t* name;
  } names[] = {{"folder/sub\\file.txt", u"folder/sub\\", u"file.txt"}, {"plain", u"", u"plain"}};
  for (const auto& n : names) {
    EXPECT_EQ(std::u16string(ops->GetPath(U(n.in)).Text()), n.path);
    EXPECT_EQ(std::u16string(ops->GetName(U(n.in)).Text()), n.name);
  }
  // The separator follows the folder's own style: "a/b" contains a slash and gets one, "a/b/"
  // needs none, "dir" shows no style and gets a backslash, and an empty folder adds nothing before
  // the name.
  EXPECT_EQ(std::u16string(ops->GetURL(U("a/b"), U("c")).Text()), u"a/b/c");
  EXPECT_EQ(std::u16string(ops->GetURL(U("a/b/"), U("c")).Text()), u"a/b/c");
  EXPECT_EQ(std::u16string(ops->GetURL(U("dir"), U("c")).Text()), u"dir\\c");
  EXPECT_EQ(std::u16string(ops->GetURL(U(""), U("c")).Text()), u"c");

  // Moves: a rename, and folders made on the way.
  EXPECT_EQ(fs->CreateFoldersFor(U(m_dir.file("x/y/z/file.txt"))), 0);
  struct stat st {};
  EXPECT_EQ(stat(m_dir.file("x/y/z").c_str(), &st), 0);
  EXPECT_EQ(fs->MoveObject(U(m_dir.file("copy.txt")), U(m_dir.file("x/y/z/moved.txt")), nullptr), 0);
  EXPECT_NE(stat(m_dir.file("copy.txt").c_str(), &st), 0);
  EXPECT_EQ(ReadFile(m_dir.file("x/y/z/moved.txt")), ReadFile(m_dir.file("text.txt")));
  EXPECT_LT(fs->MoveObject(U(m_dir.file("missing")), U(m_dir.file("m2")), nullptr), 0);
  EXPECT_EQ(fs->RenameFile(U(m_dir.file("x/y/z/moved.txt")), U(m_dir.file("renamed.txt"))), 0);
  EXPECT_EQ(fs->DelFile(U(m_dir.file("renamed.txt"))), 0);
  EXPECT_EQ(fs->DelFile(U(m_dir.file("renamed.txt"))), -1);

  // Standard streams.
  auto err = fs->GetStdErr();
  ASSERT_TRUE(err);
  // Writing zero bytes exercises the stream without adding anything to the test's own output.
  EXPECT_EQ(err->WriteData("", 0), 0);
  EXPECT_EQ(err->Flush(), 0);
  EXPECT_TRUE(fs->GetStdIn());
}

TEST_F(FileSystemTest, EveryScannedNameOpensTheFileItNamesEvenWhenItIsNotUtf8) {
  // "bad" and the bytes 62 61 64 FF 78 are two files; "dir" + C3 28 is a folder. Each
  // name the scan reports is distinct and opens its own file or folder.
  VFileSystem fs = Fs();
  const std::string root = m_dir.file("names");
  mkdir(root.c_str(), 0755);
  std::ofstream(root + "/bad") << "abc";
  // FF never occurs in UTF-8, and C3 in the folder name below must be followed by a byte from 80
  // to BF, which 28 is not. A lossy conversion would lose or merge these names.
  std::ofstream(root + "/bad\xFFx") << "123456789";
  mkdir((root + "/dir\xC3(").c_str(), 0755);
  std::ofstream(root + "/dir\xC3(/inner") << "zz";
  std::map<std::string, int64_t> sizes;  // what the scan reports, back in bytes
  VarBaseShort scan = fs->ScanFolder(U(root + "/"), nullptr);
  auto e = Var<IVelmoraFolderEnumerator, CVIDTemplate<GID_IVelmoraFolderEnumerator>>::Query(scan.get());
  ASSERT_TRUE(e);
  while (e->Next()) {
    // The reported path goes back to the front end untouched, so the engine's own string has to
    // carry the odd bytes. The files differ in length (3, 9 and 2), so opening the wrong one shows
    // in the size.
    VUString path = e->GetCurrent()->GetFullPath();
    SFolderFileInfo info;
    ASSERT_EQ(fs->GetFileInfo(path, &info), 0) << Utf8(path);
    if (info.type == 0) {
      VSource r = fs->CreateReader(path, 0);
      ASSERT_TRUE(r) << Utf8(path);
      std::string content;
      ReadAll(r.get(), &content);
      EXPECT_EQ(int64_t(content.size()), int64_t(info.size)) << Utf8(path);
    }
    // Folders are marked with -1. Keys are paths below the root in bytes, so two entries reported
    // under one name would share a key and leave fewer than the four expected.
    sizes[Utf8(path).substr(root.size() + 1)] = info.type == 0 ? int64_t(info.size) : -1;
  }
  EXPECT_EQ(sizes, (std::map<std::string, int64_t>{
                       {"bad", 3}, {"bad\xFFx", 9}, {"dir\xC3(", -1}, {"dir\xC3(/inner", 2}}));
}
