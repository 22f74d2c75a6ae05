// Folder watching against inotifywait on the same folder, and the mounted volumes
// against findmnt's list of real file systems.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "Engine/API/IVelmoraFileSystem.h"
#include "Engine/Linux/VelmoraFolderWatch.h"
#include "tests/support/CommandOutput.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/SourceKit.h"
#include "tests/support/TestData.h"

namespace velmora::test {
namespace {

class FolderWatchTest : public ServicesTest {
 protected:
  void SetUp() override {
    ServicesTest::SetUp();
    // mkdtemp replaces the X characters in place, so the template must be a writable array, and
    // m_dir is copied from it only afterwards.
    char tmpl[] = "/tmp/velmora-watch-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
  }
  void TearDown() override {
    std::filesystem::remove_all(m_dir);
    ServicesTest::TearDown();
  }
  std::string m_dir;
};

// The changes the watch reports until it has reported want (a minute at most).
std::set<std::string> Paths(IFolderNotificator* n, std::set<std::string> want) {
  // A set, because one file can be reported several times, for example when created and again when
  // written.
  std::set<std::string> got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // On timeout the loop ends and returns what it has, so the caller's comparison fails instead of
  // the test hanging. Unexpected paths are returned too.
  while (std::chrono::steady_clock::now() < end) {
    VSmartArray changes = n->CheckChanges();
    // CheckChanges answers null when nothing has happened, so the list is tested before it is
    // counted.
    for (int i = 0; changes && i < changes->Count(); ++i) {
      VUString p = VUString(VelmoraFromObject<IUString>(changes->GetIndexed(i)->QueryInterfaceID(GID_IUString)));
      got.insert(Utf8(p.get()));
    }
    // std::includes needs both ranges sorted, which the sets guarantee.
    if (std::includes(got.begin(), got.end(), want.begin(), want.end())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return got;
}

TEST_F(FolderWatchTest, ReportsWhatInotifywaitReports) {
  VFileSystem fs(VelmoraCreate);
  VFolderNotificator watch = VFolderNotificator::Query(fs->CreateNotificator(UText(m_dir).get(), 3).get());
  ASSERT_TRUE(watch);
  EXPECT_FALSE(watch->CheckChanges());  // nothing yet
  // inotifywait watches the same folder and writes what it sees.
  const std::string log = m_dir + ".log", said = m_dir + ".err";
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Both output files lie beside the watched folder and not in it, so writing them causes no
    // events in either watch.
    freopen(log.c_str(), "w", stdout);
    freopen(said.c_str(), "w", stderr);
    execlp("inotifywait", "inotifywait", "-m", "-e", "create,delete,moved_from,moved_to,close_write", "--format",
           "%w%f", m_dir.c_str(), static_cast<char*>(nullptr));
    // Reached only if execlp fails, for example because inotifywait is not installed.
    _exit(127);
  }
  // What inotifywait has written; it says when its watch is set.
  auto theirs = [&] {
    // The log is read afresh on each call. The set folds repeated lines: a.txt is created, closed
    // after writing and moved away, yet counts once.
    std::set<std::string> lines;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) lines.insert(line);
    return lines;
  };
  // The changes must not start before this message, or inotifywait would miss the first of them.
  WaitFor([&] { return ReadFileBytes(said).find("Watches established.") != std::string::npos; }, 60000);
  const std::string a = m_dir + "/a.txt", b = m_dir + "/b.txt", c = m_dir + "/c.txt";
  std::ofstream(a) << "x";
  std::ofstream(c) << "y";
  // A rename touches two paths, the old and the new, so a, b and c are all expected although only
  // b remains in the end.
  std::filesystem::rename(a, b);
  std::filesystem::remove(c);
  const std::set<std::string> ours = Paths(watch.get(), {a, b, c});
  // The other process may lag behind our watch, so its three paths are awaited before it is
  // stopped; with -m it would run until killed.
  WaitFor([&] { return theirs().size() >= 3; }, 60000);
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  // TearDown removes only the folder itself, so the two files beside it are deleted by the test.
  std::filesystem::remove(said);
  const std::set<std::string> theirLines = theirs();
  std::filesystem::remove(log);
  EXPECT_EQ(ours, (std::set<std::string>{a, b, c}));
  EXPECT_EQ(ours, theirLines);
  EXPECT_FALSE(watch->CheckChanges());  // all taken
}

TEST_F(FolderWatchTest, MissingFolderHasNoWatch) {
  VFileSystem fs(VelmoraCreate);
  EXPECT_FALSE(fs->CreateNotificator(UText(m_dir + "/none").get(), 3));
}

TEST(MountPoints, RealFileSystemsOfATable) {
  const std::string table =
      "proc /proc proc rw 0 0\n"
      "/dev/sda1 / ext4 rw 0 0\n"
      "tmpfs /run tmpfs rw 0 0\n"
      "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
      "overlay /var/lib/docker/x overlay rw 0 0\n"
      "/dev/loop0 /snap/core squashfs ro 0 0\n"
      "/dev/sdb1 /media/USB\\040Stick vfat rw 0 0\n"
      "/dev/sda2 /home btrfs rw 0 0\n"
      "/dev/sda2 /home btrfs rw 0 0\n"
      "broken line\n";
  // The proc, tmpfs, cgroup2, overlay and squashfs rows drop out, as does the broken line. The
  // octal escape \040 becomes a space, the repeated /home appears once, and the order of the table
  // is kept.
  EXPECT_EQ(posix::RealMountPoints(table), (std::vector<std::string>{"/", "/media/USB Stick", "/home"}));
}

TEST(MountPoints, DrivesEqualFindmntsRealFileSystems) {
  // This is a plain TEST without the fixture, so it brings up the services itself, before the file
  // system object is created.
  velmora::test::ScopedServices services;
  VFileSystem fs(VelmoraCreate);
  VSmartArray drives = VSmartArray::Query(fs->GetDrives().get());
  ASSERT_TRUE(drives);
  std::set<std::string> ours;
  for (int i = 0; i < drives->Count(); ++i)
    ours.insert(Utf8(VelmoraFromObject<IUString>(drives->GetIndexed(i)->QueryInterfaceID(GID_IUString))));
  // The root is put in beforehand, so the comparison does not depend on findmnt listing it.
  std::set<std::string> theirs = {"/"};
  std::istringstream lines(RunCommand("findmnt --real -rn -o TARGET"));
  for (std::string line; std::getline(lines, line);) {
    // findmnt escapes like the mounts table
    std::string p;
    for (size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 3 < line.size() + 1 && line[i + 1] == 'x') {
        // The two digits after the x are hexadecimal, so \x20 becomes a space; the mounts table
        // above writes the same space in octal.
        p += char(std::stoi(line.substr(i + 2, 2), nullptr, 16));
        // Together with the loop's own step this passes all four characters of the escape.
        i += 3;
      } else {
        p += line[i];
      }
    }
    theirs.insert(p);
  }
  EXPECT_EQ(ours, theirs);
}

}  // namespace
}  // namespace velmora::test
