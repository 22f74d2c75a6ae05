// Plain POSIX file-descriptor helpers under the engine's file reader and writer.
// No engine objects here: every function takes a descriptor or a UTF-8 path, retries
// calls interrupted by a signal, and reports failure as -1 with errno left as the
// system set it. Descriptor 0 is an ordinary descriptor (only -1 means "none").
// Any thread may call; a descriptor shared between threads needs the caller's lock
// for operations that use the file position.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace velmora::posix {

// Mode bits for new files: ordinary files are readable by others, private ones
// (settings, logs, anything that may hold a credential) only by their owner.
inline constexpr mode_t kFileModeShared = 0644;
inline constexpr mode_t kFileModePrivate = 0600;

// Opens a file for reading (O_RDONLY | O_CLOEXEC). A folder is refused with EISDIR,
// so "open succeeded" always means "bytes can be read". Returns the descriptor or -1.
int OpenForRead(const std::string& utf8Path);

struct WriteOpenOptions {
  bool createTruncate = false;  // O_CREAT | O_TRUNC; without it the file must exist
  bool privateFile = false;     // mode 0600 and O_NOFOLLOW (a planted link is refused)
};
// Opens a file for writing from its start (O_WRONLY | O_CLOEXEC). Returns the
// descriptor or -1.
int OpenForWrite(const std::string& utf8Path, WriteOpenOptions options);

// Closes the descriptor if it is not -1 and sets it to -1.
void CloseFd(int& fd);

// One read of up to n bytes at the current position: bytes read, 0 at the end of
// the file, -1 on error.
ssize_t ReadSome(int fd, void* dst, size_t n);

// Reads until n bytes arrived or the end of the file: bytes read (less than n only
// at the end), -1 on error (bytes read before the error are in dst).
ssize_t ReadFull(int fd, void* dst, size_t n);

// Same at an absolute 64-bit offset, leaving the file position alone.
ssize_t PreadFull(int fd, void* dst, size_t n, int64_t offset);

// Writes all n bytes at the current position, continuing short writes. 0 on
// success; -1 when the system refused a write (EFBIG past RLIMIT_FSIZE, ENOSPC on a
// full disk, EIO, ...). A write that makes no progress fails with EIO.
int WriteAll(int fd, const void* data, size_t n);

// Same at an absolute 64-bit offset, leaving the file position alone.
int PwriteAll(int fd, const void* data, size_t n, int64_t offset);

// lseek with 64-bit offsets: the new offset, or -1.
int64_t Seek(int fd, int64_t offset, int whence);

// Current offset, or -1.
inline int64_t Tell(int fd) { return Seek(fd, 0, 1 /* SEEK_CUR */); }

// Length of the file in bytes without moving the position (fstat for regular files;
// seek to the end and back for devices). -1 on error.
int64_t FileLength(int fd);

// ftruncate to n bytes: 0 or -1.
int Truncate(int fd, int64_t n);

// fsync: the file's data and size are on the disk. 0 or -1.
int SyncFd(int fd);

}  // namespace velmora::posix
