// CVelmoraFileReader and CVelmoraFileWriter: the engine's streams over local files on
// POSIX descriptors (modules "VelmoraFileReader", id 192, and "VelmoraFileWriter",
// id 203). The native file system creates one per opened file; everything above sees
// only the stream interfaces. Paths arrive as 16-bit text and reach the system as
// UTF-8; the reader normalises them with the local-path URL first.
//
// Offsets are 64-bit (files beyond 4 GiB work); descriptor 0 is a valid file. Writes
// are complete or fail: a short write is continued, and a write the system refuses
// (file-size limit, full disk) returns -1. New files get mode 0644, or 0600 with
// kFileWriterPrivate (which also refuses a symbolic link at the path).
//
// Every operation holds the object's recursive lock, so a seek and the read that
// follows cannot be separated by another thread. Any thread may call.
#pragma once

#include <cstdint>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
inline constexpr int kFileOK = 0;
inline constexpr int kFileFailed = -1;
inline constexpr int kFileEndOfData = -4;
inline constexpr int kFileShortBlock = -5;
inline constexpr int kFileReadError = -6;
inline constexpr int kFileNotOpen = -11;
inline constexpr int kFileBadArgument = -13;
}  // namespace velmora

class CVelmoraFileReader
    : public CImplements2<IVelmoraFileReader, CVIDTemplate<GID_IVelmoraFileReader>, IVelmoraModule,
                          CVIDTemplate<GID_IVelmoraModule>, CVelmoraObject> {
 public:
  CVelmoraFileReader() = default;
  ~CVelmoraFileReader() override;

  int ReadData(void* dst, int len, int* got) override;
  int GetCurrentMaxDistance() override;
  int GetAbsoluteMaxDistance() override { return velmora::kStreamNoLimit; }
  int SetPositionBack(int k) override;
  int MarkPosition() override;
  int GetMarkDistance() override;
  int ReadBlock(void* dst, int len, int64_t offset) override;
  int SetFile(const char16_t* path, unsigned int flags) override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t p) override;
  int64_t GetBinPosition() override;
  VUString GetURLInfo() override;
  const char* GetModuleName() override { return "VelmoraFileReader"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraFileReader; }

 private:
  void CloseLocked();

  int64_t m_mark = 0;
  int m_fd = -1;
  VUString m_url;
};

class CVelmoraFileWriter
    : public CImplements3<IVelmoraFileWriter, CVIDTemplate<GID_IVelmoraFileWriter>, IVelmoraFlushable,
                          CVIDTemplate<GID_IVelmoraFlushable>, IVelmoraModule, CVIDTemplate<GID_IVelmoraModule>,
                          CVelmoraObject> {
 public:
  CVelmoraFileWriter() = default;
  ~CVelmoraFileWriter() override;

  int WriteData(const void* data, int len) override;
  int SetSize(int64_t n) override;
  int WriteBlock(const void* data, int len, int64_t offset) override;
  int SetFile(const char16_t* path, unsigned int flags) override;
  // Puts what was written on the disk (fsync): 0, or -1 without a file or on failure.
  int Flush() override;
  int64_t GetBinDuration() override;
  int SetBinPosition(int64_t p) override;
  int64_t GetBinPosition() override;
  VUString GetURLInfo() override;
  const char* GetModuleName() override { return "VelmoraFileWriter"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraFileWriter; }

 private:
  int m_fd = -1;
  VUString m_url;
};
