/*
 * Wraps the POSIX calls for opening, transferring, positioning, resizing and syncing files, hiding
 * interrupted and partial calls from the caller. The four complete reads and writes share one
 * loop, Transfer, in which a negative offset selects the file position. The caller owns the
 * descriptor from an open function and gives it back through CloseFd. Failures found before a
 * system call set errno themselves, so callers can read it the same way in either case.
 */
#include "Engine/Linux/VelmoraPosixFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::posix {

int OpenForRead(const std::string& utf8Path) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  int fd;
  do {
    fd = ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat st {};
  // The error is held here because close may overwrite errno before the caller sees it.
  int err = 0;
  // Linux lets open succeed on a folder with O_RDONLY and only read fails later, so the type is
  // checked now.
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (S_ISDIR(st.st_mode))
    err = EISDIR;
  if (err != 0) {
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

int OpenForWrite(const std::string& utf8Path, WriteOpenOptions options) {
  if (utf8Path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // Without createTruncate the old content stays, and writing replaces it from offset 0 onwards.
  int flags = O_WRONLY | O_CLOEXEC;
  if (options.createTruncate) flags |= O_CREAT | O_TRUNC;
  if (options.privateFile) flags |= O_NOFOLLOW;
  // The mode matters only when open creates the file, and the umask still applies. An existing
  // file keeps the mode it has.
  mode_t mode = options.privateFile ? kFileModePrivate : kFileModeShared;
  int fd;
  do {
    fd = ::open(utf8Path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

void CloseFd(int& fd) {
  if (fd != -1) {
    ::close(fd);  // EINTR from close leaves the descriptor closed on Linux: no retry
    fd = -1;
  }
}

// A count below n does not mean the end of the file, as pipes and terminals often return less.
// Only 0 does.
ssize_t ReadSome(int fd, void* dst, size_t n) {
  ssize_t r;
  do {
    r = ::read(fd, dst, n);
  } while (r < 0 && errno == EINTR);
  return r;
}

namespace {

// One transfer loop for the four complete reads and writes: offset < 0 uses the file
// position (read/write), otherwise the absolute offset (pread/pwrite). Interrupted
// calls are retried. Returns the bytes moved (fewer than n only when a read met the
// end) or -1.
ssize_t Transfer(int fd, bool reading, unsigned char* readTo, const unsigned char* writeFrom, size_t n,
                 int64_t offset) {
  // A null buffer is accepted when n is 0, as nothing is then transferred.
  if (n > 0 && (reading ? readTo == nullptr : writeFrom == nullptr)) {
    errno = EFAULT;
    return -1;
  }
  size_t done = 0;
  while (done < n) {
    // With offset 100 and 30 bytes done, the next call works at 130. The value is unused when
    // offset is negative.
    off_t at = static_cast<off_t>(offset + static_cast<int64_t>(done));
    ssize_t r;
    if (reading)
      r = offset < 0 ? ::read(fd, readTo + done, n - done) : ::pread(fd, readTo + done, n - done, at);
    else
      r = offset < 0 ? ::write(fd, writeFrom + done, n - done) : ::pwrite(fd, writeFrom + done, n - done, at);
    if (r < 0) {
      // done is unchanged here, so the same remaining range is tried again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) {
      if (reading) break;  // the end of the file
      errno = EIO;        // a write that makes no progress
      return -1;
    }
    // If a write of 10 bytes takes 4, the next turn passes the remaining 6 starting at writeFrom +
    // 4.
    done += static_cast<size_t>(r);
  }
  return static_cast<ssize_t>(done);
}

// Must run before Transfer in the positioned calls: a negative offset there would switch to the
// file position instead of failing.
bool BadOffset(int64_t offset) {
  if (offset >= 0) return false;
  errno = EINVAL;
  return true;
}

}  // namespace

ssize_t ReadFull(int fd, void* dst, size_t n) { return Transfer(fd, true, static_cast<unsigned char*>(dst), nullptr, n, -1); }

ssize_t PreadFull(int fd, void* dst, size_t n, int64_t offset) {
  if (BadOffset(offset)) return -1;
  return Transfer(fd, true, static_cast<unsigned char*>(dst), nullptr, n, offset);
}

int WriteAll(int fd, const void* data, size_t n) {
  // When writing, Transfer returns either n or -1, so no partial count is lost by reducing the
  // result to 0 or -1.
  return Transfer(fd, false, nullptr, static_cast<const unsigned char*>(data), n, -1) < 0 ? -1 : 0;
}

int PwriteAll(int fd, const void* data, size_t n, int64_t offset) {
  if (BadOffset(offset)) return -1;
  return Transfer(fd, false, nullptr, static_cast<const unsigned char*>(data), n, offset) < 0 ? -1 : 0;
}

int64_t Seek(int fd, int64_t offset, int whence) {
  // The casts to off_t in this file depend on this too; a 32-bit off_t would cut large offsets.
  static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");
  off_t r = ::lseek(fd, static_cast<off_t>(offset), whence);
  return r < 0 ? -1 : static_cast<int64_t>(r);
}

int64_t FileLength(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return -1;
  // st_size is not the capacity of a block device, so other types are measured by seeking. A pipe
  // cannot seek and gives -1.
  if (S_ISREG(st.st_mode)) return static_cast<int64_t>(st.st_size);
  int64_t here = Seek(fd, 0, SEEK_CUR);
  if (here < 0) return -1;
  int64_t end = Seek(fd, 0, SEEK_END);
  // The old position is restored even if the seek to the end failed. Between the two seeks, others
  // sharing the descriptor can see the moved position.
  Seek(fd, here, SEEK_SET);
  return end;
}

int SyncFd(int fd) {
  if (fd < 0) {
    errno = EBADF;
    return -1;
  }
  int r;
  do r = ::fsync(fd);
  while (r == -1 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

int Truncate(int fd, int64_t n) {
  if (n < 0) {
    errno = EINVAL;
    return -1;
  }
  int r;
  do {
    r = ::ftruncate(fd, static_cast<off_t>(n));
  } while (r < 0 && errno == EINTR);
  return r == 0 ? 0 : -1;
}

}  // namespace velmora::posix
