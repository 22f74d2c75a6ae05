/*
 * Checks folder walking, file facts, local time, free space, tree removal, folder and link calls,
 * and the user's standard folders. Where it can, a test builds a small tree in a scratch folder,
 * calls the library and compares the answer with find, stat or date run in a shell. Environment
 * variables, the umask and the current folder belong to the whole process, so tests that change
 * them put them back afterwards.
 */
#include "Engine/Linux/VelmoraPlatformFolders.h"
#include "Engine/Linux/VelmoraPosixFolders.h"

#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/CommandOutput.h"
#include "tests/support/TestData.h"

using namespace velmora::posix;
using velmora::test::RunCommand;
using velmora::test::ScratchDir;

namespace {

// Makes a path one shell word even with spaces or Cyrillic in it; a path containing a single quote
// would end the quoting early.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

// The temporary stream is flushed and closed at the end of the statement, so a command run next
// sees the full text.
void WriteFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A tree with hidden and backup names, a Cyrillic folder, nested folders, and links
// to a folder inside and to one outside the tree.
void MakeTree(const std::string& root, const std::string& outside) {
  mkdir((root + "/a").c_str(), 0755);
  WriteFile(root + "/a/b.txt", "bb");
  WriteFile(root + "/a/.b", "");
  WriteFile(root + "/.hidden~", "h");
  mkdir((root + "/папка").c_str(), 0755);
  WriteFile(root + "/папка/файл.txt", "текст");
  mkdir((root + "/c").c_str(), 0755);
  mkdir((root + "/c/d").c_str(), 0755);
  mkdir((root + "/c/d/e").c_str(), 0755);
  WriteFile(root + "/c/d/e/f.txt", "f");
  symlink((root + "/a").c_str(), (root + "/link-to-a").c_str());
  mkdir(outside.c_str(), 0755);
  WriteFile(outside + "/keep.txt", "keep");
  // The target lies beside the root, so a walk or removal that followed this link would leave the
  // tree.
  symlink(outside.c_str(), (root + "/c/outside").c_str());
}

}  // namespace

TEST(PosixFolders, WalkEqualsFind) {
  ScratchDir dir;
  std::string root = dir.file("root");
  mkdir(root.c_str(), 0755);
  MakeTree(root, dir.file("outside"));

  std::vector<std::string> walked;
  std::map<std::string, int32_t> types;
  // The trailing slash must not change the relative names, which are compared with find's as they
  // are.
  FolderWalker w(root + "/");
  std::string rel;
  int32_t type = -7;
  while (w.Next(&rel, &type)) {
    walked.push_back(rel);
    types[rel] = type;
  }
  EXPECT_FALSE(w.Next(&rel, &type));  // stays ended

  std::set<std::string> expected;
  // find prints ./a/b.txt, and substr(2) below cuts it to a/b.txt, the form the walker gives;
  // -mindepth 1 leaves out the root itself.
  std::istringstream find(RunCommand("cd " + Quote(root) + " && find . -mindepth 1"));
  for (std::string line; std::getline(find, line);) expected.insert(line.substr(2));
  EXPECT_EQ(std::set<std::string>(walked.begin(), walked.end()), expected);
  // The sets would hide an entry reported twice; comparing counts exposes it.
  EXPECT_EQ(walked.size(), expected.size());

  // Parents come before their children.
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < walked.size(); ++i) index[walked[i]] = i;
  for (const auto& p : walked) {
    // A name without a slash lies directly in the root, whose own entry is not reported, so it has
    // no parent to compare.
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) {
      EXPECT_LT(index[p.substr(0, slash)], index[p]) << p;
    }
  }
  EXPECT_EQ(types["a"], EFileType_Folder);
  EXPECT_EQ(types["a/b.txt"], EFileType_Regular);
  EXPECT_EQ(types["link-to-a"], EFileType_Symlink);
  EXPECT_EQ(types["c/outside"], EFileType_Symlink);
  EXPECT_EQ(types["папка/файл.txt"], EFileType_Regular);
  EXPECT_EQ(index.count("link-to-a/b.txt"), 0u);  // links are not entered
}

// A walk bounded to levels equals find with -maxdepth; level 1 is the folder's own entries.
TEST(PosixFolders, BoundedWalkEqualsFindMaxdepth) {
  ScratchDir dir;
  std::string root = dir.file("root");
  mkdir(root.c_str(), 0755);
  MakeTree(root, dir.file("outside"));
  // Level 1 reports c, level 2 adds c/d, level 3 adds c/d/e; f.txt at level 4 stays out of all
  // three.
  for (int levels : {1, 2, 3}) {
    std::set<std::string> walked, expected;
    FolderWalker w(root, levels);
    std::string rel;
    int32_t type;
    while (w.Next(&rel, &type)) walked.insert(rel);
    std::istringstream find(RunCommand("cd " + Quote(root) + " && find . -mindepth 1 -maxdepth " +
                                       std::to_string(levels)));
    for (std::string line; std::getline(find, line);) expected.insert(line.substr(2));
    EXPECT_EQ(walked, expected) << levels;
  }
}

TEST(PosixFolders, WalkOfMissingFolderEndsAtOnce) {
  FolderWalker w("/nonexistent-folder-for-velmora-tests");
  std::string rel;
  int32_t type;
  EXPECT_FALSE(w.Next(&rel, &type));
  FolderWalker empty("");
  EXPECT_FALSE(empty.Next(&rel, &type));
}

TEST(PosixFolders, FileFactsEqualStat) {
  ScratchDir dir;
  std::string root = dir.file("root");
  mkdir(root.c_str(), 0755);
  MakeTree(root, dir.file("outside"));
  mkfifo((root + "/fifo").c_str(), 0644);
  struct Case {
    std::string path;
    int32_t type;
  } cases[] = {
      {root + "/a/b.txt", EFileType_Regular},    {root + "/a", EFileType_Folder},      {root + "/link-to-a", EFileType_Symlink},
      {root + "/папка/файл.txt", EFileType_Regular}, {"/dev/null", EFileType_CharDevice}, {root + "/fifo", EFileType_Other},
  };
  for (const auto& c : cases) {
    FileFacts f;
    ASSERT_EQ(GetFileFacts(c.path, &f), 0) << c.path;
    EXPECT_EQ(f.type, c.type) << c.path;
    // stat without -L describes a link itself, so link-to-a checks that GetFileFacts does not
    // follow it either.
    std::istringstream s(RunCommand("stat -c '%h %u %g %s %Y' " + Quote(c.path)));
    uint64_t links, uid, gid, size, mtime;
    s >> links >> uid >> gid >> size >> mtime;
    EXPECT_EQ(f.links, links) << c.path;
    EXPECT_EQ(f.uid, uid);
    EXPECT_EQ(f.gid, gid);
    EXPECT_EQ(static_cast<uint64_t>(f.size), size) << c.path;
    EXPECT_EQ(static_cast<uint64_t>(f.mtimeSec), mtime);
  }
  FileFacts f;
  EXPECT_EQ(GetFileFacts(root + "/missing", &f), -1);
  EXPECT_EQ(GetFileFacts("", &f), -1);

  // A 5 GiB sparse file reports its full size.
  std::string big = dir.file("big");
  // truncate needs an existing file, so the comma expression creates it empty first and then
  // yields its name.
  ASSERT_EQ(truncate((WriteFile(big, ""), big).c_str(), 5LL * 1024 * 1024 * 1024), 0);
  ASSERT_EQ(GetFileFacts(big, &f), 0);
  EXPECT_EQ(f.size, 5LL * 1024 * 1024 * 1024);
}

TEST(PosixFolders, LocalTimeWeekdayStartsOnSunday) {
  // Noon UTC of 1970-01-04, a Sunday in every time zone from -11 to +11 hours, and
  // a range of later days checked against date(1).
  LocalTimeFields t;
  // Three days and twelve hours after the start of 1970; 250000000 nanoseconds come back as 250000
  // microseconds.
  ASSERT_TRUE(SplitLocalTime(3 * 86400 + 43200, 250000000, &t));
  EXPECT_EQ(t.weekday, 0);
  EXPECT_EQ(t.subSecond, 250000);
  // The last value, the start of 2100 in UTC, does not fit a signed 32-bit integer.
  for (int64_t ts : {int64_t(1700000000), int64_t(1710000000), int64_t(1720003600), int64_t(4102444800)}) {
    ASSERT_TRUE(SplitLocalTime(ts, 0, &t));
    std::istringstream s(RunCommand("date -d @" + std::to_string(ts) + " '+%Y %m %d %w %H %M %S'"));
    int y, mo, d, wd, h, mi, se;
    s >> y >> mo >> d >> wd >> h >> mi >> se;
    EXPECT_EQ(t.year, y);
    EXPECT_EQ(t.month, mo);
    EXPECT_EQ(t.day, d);
    EXPECT_EQ(t.weekday, wd) << ts;
    EXPECT_EQ(t.hour, h);
    EXPECT_EQ(t.minute, mi);
    EXPECT_EQ(t.second, se);
  }
}

TEST(PosixFolders, FreeSpaceEqualsStatvfs) {
  int64_t total = 0;
  int64_t free = GetFreeSpace("/", &total);
  ASSERT_GT(free, 0);
  EXPECT_LE(free, total);
  // stat -f: %a available blocks, %S fundamental block size, %b total blocks.
  std::istringstream s(RunCommand("stat -f -c '%a %S %b' /"));
  uint64_t avail, bsize, blocks;
  s >> avail >> bsize >> blocks;
  EXPECT_EQ(static_cast<uint64_t>(total), blocks * bsize);
  // Other processes write meanwhile: the two readings agree to within 256 MiB.
  EXPECT_LT(std::llabs(free - static_cast<int64_t>(avail * bsize)), 256LL << 20);
  EXPECT_EQ(GetFreeSpace("/nonexistent-folder-for-velmora-tests", nullptr), -1);
}

TEST(PosixFolders, RemoveTreeKeepsLinkTargets) {
  ScratchDir dir;
  std::string root = dir.file("root");
  mkdir(root.c_str(), 0755);
  MakeTree(root, dir.file("outside"));
  EXPECT_EQ(RemoveTree(root + "/link-to-a"), 0);  // the link only
  struct stat st {};
  EXPECT_EQ(stat((root + "/a/b.txt").c_str(), &st), 0);
  EXPECT_EQ(RemoveTree(root), 0);
  EXPECT_NE(lstat(root.c_str(), &st), 0);
  EXPECT_EQ(stat(dir.file("outside/keep.txt").c_str(), &st), 0);  // never followed
  EXPECT_EQ(RemoveTree(root), -1);
  EXPECT_EQ(RemoveTree(""), -1);
}

TEST(PosixFolders, MakeRenameLinkCwd) {
  ScratchDir dir;
  EXPECT_EQ(MakeFolder(dir.file("x"), 0755), 0);
  EXPECT_EQ(MakeFolder(dir.file("x"), 0755), -1);      // exists
  EXPECT_EQ(MakeFolder(dir.file("p/q"), 0755), -1);    // parent missing
  EXPECT_EQ(MakeFolders(dir.file("p/q/r/"), 0700), 0);
  EXPECT_EQ(MakeFolders(dir.file("p/q/r"), 0700), 0);  // existing is fine
  struct stat st {};
  // p/q was made on the way to r, so this shows that the mode is not kept for the last folder
  // alone.
  ASSERT_EQ(stat(dir.file("p/q").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  WriteFile(dir.file("f"), "1");
  EXPECT_EQ(MakeFolders(dir.file("f/g"), 0700), -1);  // a file in the way

  EXPECT_EQ(RenameItem(dir.file("f"), dir.file("g")), 0);
  EXPECT_EQ(RenameItem(dir.file("f"), dir.file("h")), -1);
  std::string target;
  ASSERT_EQ(symlink("some/target", dir.file("l").c_str()), 0);
  EXPECT_TRUE(ReadLink(dir.file("l"), &target));
  EXPECT_EQ(target, "some/target");
  EXPECT_FALSE(ReadLink(dir.file("g"), &target));

  std::string before;
  ASSERT_TRUE(CurrentFolder(&before));
  EXPECT_EQ(ChangeFolder(dir.path()), 0);
  std::string now;
  ASSERT_TRUE(CurrentFolder(&now));
  // The scratch path may itself contain a link, while the current folder is reported resolved;
  // realpath makes the two comparable, and its buffer must be freed.
  char* real = realpath(dir.path().c_str(), nullptr);
  EXPECT_EQ(now, real);
  free(real);
  // The current folder belongs to the whole process, so it is restored before the scratch folder
  // goes away.
  EXPECT_EQ(ChangeFolder(before), 0);
  EXPECT_EQ(ChangeFolder(dir.file("missing")), -1);
}

namespace {
// Sets environment variables for one test and restores them after.
class EnvGuard {
 public:
  void Set(const char* name, const std::string& value) {
    Save(name);
    setenv(name, value.c_str(), 1);
  }
  void Unset(const char* name) {
    Save(name);
    unsetenv(name);
  }
  // Runs even when an assertion leaves the test early. value.first tells a variable that was set,
  // perhaps to nothing, from one that was absent and must be unset again.
  ~EnvGuard() {
    for (auto& [name, value] : saved_) {
      if (value.first)
        setenv(name.c_str(), value.second.c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  // Keeps the value found the first time a name is touched; later calls return early, so Set
  // followed by Unset of TMPDIR still restores the value from before the test.
  void Save(const char* name) {
    if (saved_.count(name)) return;
    const char* v = getenv(name);
    saved_[name] = {v != nullptr, v ? v : ""};
  }
  std::map<std::string, std::pair<bool, std::string>> saved_;
};
}  // namespace

TEST(PlatformFolders, XdgFoldersAreCreatedPrivate) {
  ScratchDir dir;
  // Declared after dir, so it is destroyed first and the variables stop pointing into the folder
  // before that goes away.
  EnvGuard env;
  env.Set("HOME", dir.file("home"));
  env.Set("XDG_CONFIG_HOME", dir.file("cfg"));
  // A relative value is passed over, and the cache folder falls back to .cache under HOME.
  env.Set("XDG_CACHE_HOME", "relative/is/ignored");
  env.Unset("XDG_DATA_HOME");
  env.Unset("XDG_STATE_HOME");
  // With the mask cleared, the 0700 checked below must come from the code and not from the user's
  // settings.
  mode_t old = umask(0);
  EXPECT_EQ(XdgFolder(XdgKind::Config), dir.file("cfg") + "/");
  EXPECT_EQ(XdgFolder(XdgKind::Cache), dir.file("home") + "/.cache/");
  EXPECT_EQ(XdgFolder(XdgKind::Data), dir.file("home") + "/.local/share/");
  EXPECT_EQ(XdgFolder(XdgKind::State), dir.file("home") + "/.local/state/");
  umask(old);
  struct stat st {};
  for (const char* f : {"cfg", "home/.cache", "home/.local/share", "home/.local/state"}) {
    ASSERT_EQ(stat(dir.file(f).c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
  }
  EXPECT_EQ(HomeFolder(), dir.file("home"));
  EXPECT_EQ(DocumentsFolder(), dir.file("home") + "/Documents/");
  // The stream can write here because the first XdgFolder call created cfg. The entry then
  // replaces the Documents default, with $HOME expanded.
  WriteFile(dir.file("cfg/user-dirs.dirs"), "# comment\nXDG_DOCUMENTS_DIR=\"$HOME/Докум\"\n");
  EXPECT_EQ(DocumentsFolder(), dir.file("home") + "/Докум/");

  env.Set("TMPDIR", dir.file("t"));
  EXPECT_EQ(TempFolder(), dir.file("t") + "/");
  env.Unset("TMPDIR");
  EXPECT_EQ(TempFolder(), "/tmp/");
}

TEST(PlatformFolders, ResourcesFolder) {
  EnvGuard env;
  env.Set("VELMORA_RESOURCES", "/opt/velmora/res/");
  // The trailing slash is removed here, while the XDG and temporary folders are returned with one.
  EXPECT_EQ(ResourcesFolder(), "/opt/velmora/res");
  env.Unset("VELMORA_RESOURCES");
  std::string program = ProgramFolder();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(program[0], '/');
  std::string res = ResourcesFolder();
  EXPECT_FALSE(res.empty());
  EXPECT_NE(res.back(), '/');
}
