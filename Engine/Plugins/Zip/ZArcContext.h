// CZArcContext: one open zip archive. It keeps the archive's source stream, finds the
// end-of-central-directory record, loads the central directory into an array of
// ZRootEntry records and makes member contexts (CZFileContext) by name.
//
// Read: stored (method 0) and deflated (8) members of single-disk archives below 4 GiB.
// Refused, the whole archive: no end record in the last 65,557 bytes (a 22-byte record
// and the longest comment), a central-directory entry without its signature or running
// past the directory, a name longer than 255 bytes, zip64 markers (0xFFFF entries,
// 0xFFFFFFFF sizes or offsets), a directory above kZipMaxDirectoryBytes. Refused, the
// member only (CreateZFile gives none): other methods, encrypted members (flag bit 0),
// stored members whose two sizes differ.
//
// Names: each entry's stored name is decoded once (ZipNames.h: UTF-8 by flag bit 11,
// the Unicode Path extra field, code page 437 by the system that made the entry) and
// looked up and listed as that text; "\" and "/" compare alike, so a member stored with
// backslashes opens by the path a listing shows or by its "/" form.
//
// The archive stream must offer IVelmoraStreamBinSeek; the context owns its position.
// Member contexts of one archive share the stream: every positioned read (pread) holds
// the context's I/O lock for its seek and read, so members may be read from several
// threads at once. Nothing else locks; the entry array is built once and then only read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/Common/VelmoraImplements.h"

namespace velmora {
// Format facts and the bounds the reader keeps.
inline constexpr uint32_t kZipEndSignature = 0x06054B50;    // "PK\5\6"
inline constexpr uint32_t kZipEntrySignature = 0x02014B50;  // "PK\1\2"
inline constexpr uint32_t kZipLocalSignature = 0x04034B50;  // "PK\3\4"
inline constexpr int kZipEndRecordSize = 22;
inline constexpr int kZipEntryHeaderSize = 46;
inline constexpr int kZipLocalHeaderSize = 30;
inline constexpr int kZipMaxCommentSize = 65535;
// How far from the end the end record is looked for.
inline constexpr int kZipEndSearchBytes = kZipEndRecordSize + kZipMaxCommentSize;
inline constexpr int kZipMaxNameLength = 255;
inline constexpr int64_t kZipMaxDirectoryBytes = 64 << 20;
inline constexpr int kZipMethodStored = 0;
inline constexpr int kZipMethodDeflated = 8;
inline constexpr unsigned kZipFlagEncrypted = 0x1;
}  // namespace velmora

// One central-directory entry, as read.
struct ZRootEntry {
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t time = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint32_t localHeaderOffset = 0;
  char name[velmora::kZipMaxNameLength + 1] = {};  // nameLength bytes as stored, and a 0
};

class CZFileContext;

class CZArcContext : public CImplements1<IEmptyInterface, CVIDTemplate<GID_IEmptyInterface>, CSimpleVelmoraObject> {
 public:
  typedef Var<CZFileContext, CVIDTemplate<GID_IEmptyInterface>> VZFile;

  CZArcContext();
  ~CZArcContext() override;

  // Keeps the stream and loads the directory: 0 when the archive opened, else -1.
  int SetSourceStream(IVelmoraSourceStream* stream);
  // Finds the end record and loads the entries; true when they loaded.
  bool ReadRootDirectory();
  // A member context for the first entry whose decoded name equals name (UTF-8, length
  // bytes; -1: up to the 0 byte) ignoring the case of ASCII letters, "\" taken as "/";
  // or none.
  VZFile CreateZFile(const char* name, int length = -1);

  bool IsOpen() const { return m_open; }
  int GetEntryCount() const { return int(m_entries.size()); }
  // The entry at index (0 <= index < GetEntryCount()).
  const ZRootEntry& GetEntry(int index) const { return m_entries[size_t(index)]; }
  // The entry's name as UTF-8 text (0 <= index < GetEntryCount()).
  const std::string& GetEntryName(int index) const { return m_names[size_t(index)]; }
  int64_t GetEndRecordOffset() const { return m_endOffset; }

  // The name the archive cache holds it under (borrowed; null until set).
  IUString* GetName() const { return m_name.get(); }
  void SetName(IUString* name) { m_name = name; }

  // Positions the stream: whence 0 from the start, 1 from the current position, 2 from
  // the end. The new position, or -1.
  int64_t lseek(int64_t offset, int whence);
  // Reads n bytes at offset (fewer only at the end of the stream) under the I/O lock:
  // the count, or -1 on a read error of the stream. The stream's position is left after
  // what was read.
  int pread(void* buffer, int64_t offset, int n);

 private:
  // The end record's offset, or -1.
  int64_t FindRoot();
  int ReadFully(void* buffer, int n);

  Var<IVelmoraSourceStream, CVIDTemplate<GID_IVelmoraSourceStream>> m_stream;
  Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> m_seek;
  CCriticalSection m_io;
  int64_t m_endOffset = -1;
  int m_entryCount = 0;
  uint32_t m_directorySize = 0;
  uint32_t m_directoryOffset = 0;
  bool m_open = false;
  std::vector<ZRootEntry> m_entries;
  std::vector<std::string> m_names;  // decoded, one per entry
  VUString m_name;
};
typedef Var<CZArcContext, CVIDTemplate<GID_IEmptyInterface>> VZArcContext;
