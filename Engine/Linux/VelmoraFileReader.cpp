/*
 * Gives the engine a reader and a writer over local files, each wrapping one descriptor with the
 * path text it was opened from. SetFile comes first: it closes the previous file, turns the 16-bit
 * path into UTF-8 and opens it. Until it succeeds the other calls have no file to work on and
 * answer with an error code, -1 or 0. Sequential calls, block calls and the position calls share
 * the descriptor's one file position, so a block call also moves the place where the next
 * sequential call continues. Methods take the object's lock first, which makes a seek and its
 * transfer one step.
 */
#include "Engine/Linux/VelmoraFileReader.h"

#include <fcntl.h>
#include <unistd.h>

#include "Engine/API/VelmoraText.h"
#include "Engine/Linux/VelmoraPosixFile.h"
#include "Engine/Linux/VelmoraURLLinux.h"

using namespace velmora;

// ---- Reader ----

CVelmoraFileReader::~CVelmoraFileReader() {
  CloseLocked();
  m_url.Release();
}

// The caller must hold m_mutex, or be the destructor. The mark goes back to 0 because it is an
// offset in the file being closed and means nothing in the next one.
void CVelmoraFileReader::CloseLocked() {
  posix::CloseFd(m_fd);
  m_url.Release();
  m_mark = 0;
}

int CVelmoraFileReader::SetFile(const char16_t* path, unsigned int /*flags*/) {
  CAutoLock lock(m_mutex);
  // The old file is closed before the new path is looked at, so a failed call does not fall back
  // to it. A null path is therefore the way to close the reader, and counts as success.
  CloseLocked();
  if (!path) return kFileOK;
  CLocalPath url;
  if (url.Load(std::u16string_view(path, UStrLen(path))) != 0 || url.IsFolder()) return kFileFailed;
  std::u16string normal = url.Save();
  std::string utf8;
  if (!PathToUtf8(normal, &utf8)) return kFileFailed;
  int fd = posix::OpenForRead(utf8);
  if (fd == -1) return kFileFailed;
  m_fd = fd;
  // Keeps the normalised text, so GetURLInfo may differ from the path the caller passed. The
  // writer keeps the caller's text unchanged.
  m_url = CStringOperator::UFromBuffer(normal.data(), int(normal.size()));
  posix::Seek(m_fd, 0, SEEK_SET);
  return kFileOK;
}

int CVelmoraFileReader::ReadData(void* dst, int len, int* got) {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileNotOpen;
  if (len <= 0) return kFileBadArgument;
  if (!dst) {
    // A skip moves the position, also beyond the end of the file.
    if (posix::Seek(m_fd, len, SEEK_CUR) < 0) {
      if (got) *got = -1;
      return kFileBadArgument;
    }
    if (got) *got = len;
    return kFileOK;
  }
  // A count below len is still kFileOK, so callers must look at got. With 10 bytes left, a request
  // for 64 gives kFileOK and got 10; the next call gives kFileEndOfData and got 0.
  ssize_t r = posix::ReadSome(m_fd, dst, size_t(len));
  if (got) *got = int(r);
  if (r < 0) return kFileBadArgument;
  if (r == 0) return kFileEndOfData;
  return kFileOK;
}

int CVelmoraFileReader::ReadBlock(void* dst, int len, int64_t offset) {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileNotOpen;
  if (!dst || len <= 0 || offset < 0) return kFileBadArgument;
  if (posix::Seek(m_fd, offset, SEEK_SET) < 0) return kFileBadArgument;
  ssize_t r = posix::ReadFull(m_fd, dst, size_t(len));
  if (r < 0) return kFileReadError;
  // In a file of 100 bytes, 20 bytes asked at offset 90 yield 10, hence kFileShortBlock. Those 10
  // are already in dst, but their number is not reported.
  return r < len ? kFileShortBlock : kFileOK;
}

int64_t CVelmoraFileReader::GetBinPosition() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return -1;
  return posix::Tell(m_fd);
}

int CVelmoraFileReader::SetBinPosition(int64_t p) {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileNotOpen;
  if (p < 0) return kFileShortBlock;
  posix::Seek(m_fd, p, SEEK_SET);
  return kFileOK;
}

int64_t CVelmoraFileReader::GetBinDuration() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return -1;
  return posix::FileLength(m_fd);
}

int CVelmoraFileReader::GetCurrentMaxDistance() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return 0;
  int64_t here = posix::Tell(m_fd);
  if (here < 0) return 0;
  // The way back reaches to the start of the file, so the distance is the position itself, capped
  // to fit an int: at 3221225472 (3 GiB) the answer is 2147483647.
  return here > 0x7FFFFFFF ? 0x7FFFFFFF : int(here);
}

int CVelmoraFileReader::SetPositionBack(int k) {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileNotOpen;
  int64_t here = posix::Tell(m_fd);
  // If Tell fails with -1, each k from 0 up is greater than it, so this test covers that case too.
  if (k < 0 || k > here) return kFileBadArgument;
  // Takes m_mutex a second time on the same thread, which works only because the lock is
  // recursive.
  return SetBinPosition(here - k);
}

int CVelmoraFileReader::MarkPosition() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileNotOpen;
  m_mark = posix::Tell(m_fd);
  return kFileOK;
}

int CVelmoraFileReader::GetMarkDistance() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return -1;
  // With the mark at 100 and the position at 350 the distance is 250. After a move back to 40 it
  // would be -60, which is reported as -1.
  int64_t d = posix::Tell(m_fd) - m_mark;
  if (d < 0 || d > 0x7FFFFFFF) return -1;  // the mark is lost
  return int(d);
}

VUString CVelmoraFileReader::GetURLInfo() {
  CAutoLock lock(m_mutex);
  return m_url;
}

// ---- Writer ----

CVelmoraFileWriter::~CVelmoraFileWriter() {
  // A null path makes SetFile close the descriptor and return before it opens anything; the result
  // does not matter here.
  SetFile(nullptr, 0);
  m_url.Release();
}

int CVelmoraFileWriter::SetFile(const char16_t* path, unsigned int flags) {
  CAutoLock lock(m_mutex);
  // A writer holds one file: a second SetFile closes the first.
  posix::CloseFd(m_fd);
  if (!path) return kFileFailed;
  std::string utf8;
  std::u16string_view text(path, UStrLen(path));
  if (!PathToUtf8(text, &utf8)) return kFileFailed;
  posix::WriteOpenOptions options;
  // Only these two flag bits are used; others are ignored.
  options.createTruncate = (flags & kFileWriterCreate) != 0;
  options.privateFile = (flags & kFileWriterPrivate) != 0;
  int fd = posix::OpenForWrite(utf8, options);
  if (fd == -1) return kFileFailed;
  m_fd = fd;
  m_url = CStringOperator::UFromBuffer(text.data(), int(text.size()));
  return kFileOK;
}

int CVelmoraFileWriter::WriteData(const void* data, int len) {
  CAutoLock lock(m_mutex);
  // Null data is accepted when len is 0, so an empty write succeeds on an open file. WriteBlock
  // refuses a length of 0.
  if (m_fd == -1 || len < 0 || (len > 0 && !data)) return kFileFailed;
  return posix::WriteAll(m_fd, data, size_t(len)) == 0 ? kFileOK : kFileFailed;
}

int CVelmoraFileWriter::WriteBlock(const void* data, int len, int64_t offset) {
  CAutoLock lock(m_mutex);
  if (!data || len <= 0 || m_fd == -1 || offset < 0) return kFileFailed;
  if (posix::Seek(m_fd, offset, SEEK_SET) < 0) return kFileFailed;
  return posix::WriteAll(m_fd, data, size_t(len)) == 0 ? kFileOK : kFileFailed;
}

int CVelmoraFileWriter::Flush() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileFailed;
  return posix::SyncFd(m_fd) == 0 ? kFileOK : kFileFailed;
}

int CVelmoraFileWriter::SetSize(int64_t n) {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return kFileReadError;
  // Failures here are kFileReadError (-6), not the kFileFailed (-1) of the writer's other calls.
  return posix::Truncate(m_fd, n) == 0 ? kFileOK : kFileReadError;
}

int64_t CVelmoraFileWriter::GetBinPosition() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return -1;
  return posix::Tell(m_fd);
}

int CVelmoraFileWriter::SetBinPosition(int64_t p) {
  CAutoLock lock(m_mutex);
  if (m_fd == -1 || p < 0) return kFileFailed;
  return posix::Seek(m_fd, p, SEEK_SET) < 0 ? kFileFailed : kFileOK;
}

int64_t CVelmoraFileWriter::GetBinDuration() {
  CAutoLock lock(m_mutex);
  if (m_fd == -1) return -1;
  return posix::FileLength(m_fd);
}

VUString CVelmoraFileWriter::GetURLInfo() {
  CAutoLock lock(m_mutex);
  return m_url;
}
