#include "Engine/Linux/VelmoraPosixFile.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/TestData.h"

using namespace velmora::posix;
using velmora::test::ScratchDir;

namespace {

// Runs body in a forked child and returns its exit status (the child's own checks
// decide the code, so the parent's state, limits and descriptors stay untouched).
int RunInChild(int (*body)(const std::string&), const std::string& arg) {
  pid_t pid = fork();
  if (pid == 0) _exit(body(arg));
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

TEST(PosixFile, CyrillicNameRoundTrip) {
  ScratchDir dir;
  std::string path = dir.file("Файл с данными.bin");
  int fd = OpenForWrite(path, {.createTruncate = true});
  ASSERT_GE(fd, 0);
  std::vector<unsigned char> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7);
  EXPECT_EQ(WriteAll(fd, data.data(), data.size()), 0);
  CloseFd(fd);
  EXPECT_EQ(fd, -1);

  fd = OpenForRead(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileLength(fd), 100000);
  std::vector<unsigned char> back(data.size() + 10);
  EXPECT_EQ(ReadFull(fd, back.data(), back.size()), 100000);
  back.resize(data.size());
  EXPECT_EQ(back, data);
  EXPECT_EQ(ReadSome(fd, back.data(), 1), 0);  // end of file
  CloseFd(fd);
}

TEST(PosixFile, SparseFileBeyondFourGiB) {
  ScratchDir dir;
  std::string path = dir.file("sparse");
  int fd = OpenForWrite(path, {.createTruncate = true});
  ASSERT_GE(fd, 0);
  const int64_t far = 5LL * 1024 * 1024 * 1024 + 123;
  const char tail[] = "tail-bytes";
  ASSERT_EQ(PwriteAll(fd, tail, sizeof tail, far), 0);
  EXPECT_EQ(Tell(fd), 0);  // positioned writes leave the position alone
  EXPECT_EQ(Seek(fd, far + 4, SEEK_SET), far + 4);
  ASSERT_EQ(WriteAll(fd, "XY", 2), 0);
  CloseFd(fd);

  fd = OpenForRead(path);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(FileLength(fd), far + static_cast<int64_t>(sizeof tail));
  char got[sizeof tail] = {};
  EXPECT_EQ(PreadFull(fd, got, sizeof got, far), static_cast<ssize_t>(sizeof got));
  EXPECT_EQ(std::string(got, 4), "tail");
  EXPECT_EQ(std::string(got + 4, 2), "XY");
  // The gap reads as zero bytes.
  char zero[16];
  EXPECT_EQ(PreadFull(fd, zero, sizeof zero, 4LL * 1024 * 1024 * 1024), 16);
  for (char c : zero) EXPECT_EQ(c, 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(static_cast<int64_t>(st.st_size), far + static_cast<int64_t>(sizeof tail));
  CloseFd(fd);
}

static int WriteBeyondFileSizeLimit(const std::string& path) {
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit rl = {1000, 1000};
  if (setrlimit(RLIMIT_FSIZE, &rl) != 0) return 2;
  int fd = OpenForWrite(path, {.createTruncate = true});
  if (fd < 0) return 3;
  std::vector<char> data(4096, 'x');
  // The kernel writes the first 1000 bytes and refuses the rest: a short write that
  // must be continued and then reported.
  if (WriteAll(fd, data.data(), data.size()) != -1) return 4;
  if (errno != EFBIG) return 5;
  return 0;
}

TEST(PosixFile, WriteCutByFileSizeLimitIsReported) {
  ScratchDir dir;
  std::string path = dir.file("limited");
  EXPECT_EQ(RunInChild(WriteBeyondFileSizeLimit, path), 0);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1000);  // the part before the limit was written
}

TEST(PosixFile, FullDiskIsReported) {
  int fd = OpenForWrite("/dev/full", {});
  ASSERT_GE(fd, 0);
  char data[100] = {};
  errno = 0;
  EXPECT_EQ(WriteAll(fd, data, sizeof data), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(PwriteAll(fd, data, sizeof data, 0), -1);
  CloseFd(fd);
}

static int OpenOnDescriptorZero(const std::string& path) {
  close(0);
  int fd = OpenForRead(path);
  if (fd != 0) return 2;  // the lowest free descriptor is 0
  char c = 0;
  if (ReadSome(fd, &c, 1) != 1 || c != 'Z') return 3;
  return 0;
}

TEST(PosixFile, DescriptorZeroIsAFile) {
  ScratchDir dir;
  std::string path = dir.file("z");
  int fd = OpenForWrite(path, {.createTruncate = true});
  ASSERT_GE(fd, 0);
  ASSERT_EQ(WriteAll(fd, "Z", 1), 0);
  CloseFd(fd);
  EXPECT_EQ(RunInChild(OpenOnDescriptorZero, path), 0);
}

TEST(PosixFile, OpenRules) {
  ScratchDir dir;
  errno = 0;
  EXPECT_EQ(OpenForRead(dir.path()), -1);  // a folder is not a readable file
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(OpenForRead(dir.file("missing")), -1);
  EXPECT_EQ(OpenForRead(""), -1);
  EXPECT_EQ(OpenForWrite(dir.file("missing"), {}), -1);  // not created without the flag

  mode_t old = umask(0);
  int fd = OpenForWrite(dir.file("shared"), {.createTruncate = true});
  ASSERT_GE(fd, 0);
  CloseFd(fd);
  fd = OpenForWrite(dir.file("private"), {.createTruncate = true, .privateFile = true});
  ASSERT_GE(fd, 0);
  CloseFd(fd);
  umask(old);
  struct stat st {};
  ASSERT_EQ(stat(dir.file("shared").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(stat(dir.file("private").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A private file refuses a planted link instead of writing through it.
  ASSERT_EQ(symlink(dir.file("shared").c_str(), dir.file("planted").c_str()), 0);
  errno = 0;
  EXPECT_EQ(OpenForWrite(dir.file("planted"), {.createTruncate = true, .privateFile = true}), -1);
  EXPECT_EQ(errno, ELOOP);

  // Opening without create/truncate writes from the start and keeps the rest.
  fd = OpenForWrite(dir.file("shared"), {.createTruncate = true});
  ASSERT_EQ(WriteAll(fd, "abcdef", 6), 0);
  CloseFd(fd);
  fd = OpenForWrite(dir.file("shared"), {});
  ASSERT_EQ(WriteAll(fd, "XY", 2), 0);
  EXPECT_EQ(Truncate(fd, 4), 0);
  EXPECT_EQ(Truncate(fd, -1), -1);
  CloseFd(fd);
  fd = OpenForRead(dir.file("shared"));
  char buf[8] = {};
  EXPECT_EQ(ReadFull(fd, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "XYcd");
  EXPECT_EQ(PreadFull(fd, buf, 1, -1), -1);
  CloseFd(fd);
}
