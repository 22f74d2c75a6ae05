#include "Engine/Plugins/Zip/ZArcContext.h"

#include <algorithm>
#include <cstring>

#include "Engine/API/VelmoraGlobal.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/Zip/ZFileContext.h"
#include "Engine/Plugins/Zip/ZipNames.h"

using namespace velmora;

namespace {

constexpr int kReadStep = 1 << 20;
// A stream that answers "no data yet" is waited for this long in all.
constexpr int kWaitMs = 10;
constexpr int kMaxWaits = 1000;

constexpr uint16_t kZip64Count = 0xFFFF;
constexpr uint32_t kZip64Value = 0xFFFFFFFF;

}  // namespace

CZArcContext::CZArcContext() = default;

CZArcContext::~CZArcContext() = default;

int CZArcContext::SetSourceStream(IVelmoraSourceStream* stream) {
  m_stream = stream;
  m_seek.QueryFrom(VelmoraToObject(stream));
  ReadRootDirectory();
  return m_open ? 0 : -1;
}

int64_t CZArcContext::lseek(int64_t offset, int whence) {
  if (!m_seek) return -1;
  int64_t base = 0;
  if (whence == 1) {
    base = m_seek->GetBinPosition();
  } else if (whence == 2) {
    base = m_seek->GetBinDuration();
  } else if (whence != 0) {
    return -1;
  }
  if (base < 0 || offset < -base || offset > INT64_MAX - base) return -1;
  if (m_seek->SetBinPosition(base + offset) < 0) return -1;
  return m_seek->GetBinPosition();
}

int CZArcContext::ReadFully(void* buffer, int n) {
  if (!m_stream || n < 0) return -1;
  uint8_t* out = static_cast<uint8_t*>(buffer);
  int done = 0;
  int waits = 0;
  while (done < n) {
    int got = 0;
    int r = m_stream->ReadData(out + done, std::min(n - done, kReadStep), &got);
    if (got > 0) {
      done += got;
      waits = 0;
      continue;
    }
    if (r == kStreamEndOfData) break;
    if (r == kStreamNotReady || r >= 0) {
      if (++waits > kMaxWaits) return -1;
      if (r == kStreamNotReady && g_pGlobal) g_pGlobal->Sleep(kWaitMs);
      continue;
    }
    return -1;
  }
  return done;
}

int CZArcContext::pread(void* buffer, int64_t offset, int n) {
  CAutoLock lock(m_io);
  if (offset < 0 || lseek(offset, 0) != offset) return -1;
  return ReadFully(buffer, n);
}

int64_t CZArcContext::FindRoot() {
  if (!m_seek) return -1;
  const int64_t size = m_seek->GetBinDuration();
  if (size < kZipEndRecordSize) return -1;
  const int64_t tailStart = size - std::min<int64_t>(size, kZipEndSearchBytes);
  std::vector<uint8_t> tail(size_t(size - tailStart));
  if (pread(tail.data(), tailStart, int(tail.size())) != int(tail.size())) return -1;
  // From the end backwards, the first signature whose record is whole, whose comment
  // fits in the file and whose directory ends right where the record begins; failing
  // that, the first whose directory at least lies before it. A signature met inside a
  // comment rarely passes the first test.
  int64_t before = -1;
  for (size_t p = tail.size() - kZipEndRecordSize + 1; p-- > 0;) {
    CByteReader r(tail.data() + p, tail.size() - p);
    if (r.LE32() != kZipEndSignature) continue;
    r.Seek(12);
    const int64_t directorySize = r.LE32();
    const int64_t directoryOffset = r.LE32();
    const uint16_t commentLength = r.LE16();
    const int64_t at = tailStart + int64_t(p);
    if (size_t(commentLength) > tail.size() - p - kZipEndRecordSize) continue;
    if (directoryOffset + directorySize == at) return at;
    if (directoryOffset + directorySize < at && before < 0) before = at;
  }
  return before;
}

bool CZArcContext::ReadRootDirectory() {
  m_open = false;
  m_entries.clear();
  m_names.clear();
  m_entryCount = 0;
  m_endOffset = FindRoot();
  if (m_endOffset < 0) return false;

  uint8_t record[kZipEndRecordSize];
  if (pread(record, m_endOffset, kZipEndRecordSize) != kZipEndRecordSize) return false;
  CByteReader end(record, sizeof record);
  end.Skip(8);
  const uint16_t count = end.LE16();
  end.Skip(2);
  m_directorySize = end.LE32();
  m_directoryOffset = end.LE32();
  // Zip64 archives say so by saturating these fields; they are not read here.
  if (count == kZip64Count || m_directorySize == kZip64Value || m_directoryOffset == kZip64Value) return false;
  if (int64_t(m_directoryOffset) + int64_t(m_directorySize) > m_endOffset) return false;
  if (int64_t(m_directorySize) > kZipMaxDirectoryBytes) return false;
  if (int64_t(count) * kZipEntryHeaderSize > int64_t(m_directorySize)) return false;

  std::vector<uint8_t> directory(m_directorySize);
  if (pread(directory.data(), m_directoryOffset, int(directory.size())) != int(directory.size())) return false;
  CByteReader r(directory.data(), directory.size());
  std::vector<ZRootEntry> entries(count);
  std::vector<std::string> names(count);
  for (size_t i = 0; i < entries.size(); ++i) {
    ZRootEntry& e = entries[i];
    if (r.LE32() != kZipEntrySignature) return false;
    e.versionMadeBy = r.LE16();
    e.versionNeeded = r.LE16();
    e.flags = r.LE16();
    e.method = r.LE16();
    e.time = r.LE32();
    e.crc = r.LE32();
    e.compressedSize = r.LE32();
    e.uncompressedSize = r.LE32();
    e.nameLength = r.LE16();
    e.extraLength = r.LE16();
    e.commentLength = r.LE16();
    r.Skip(8);  // disk number, internal and external attributes
    e.localHeaderOffset = r.LE32();
    if (r.Failed() || e.nameLength > kZipMaxNameLength) return false;
    if (!r.Read(e.name, e.nameLength)) return false;
    e.name[e.nameLength] = 0;
    const size_t extraAt = r.Position();
    if (!r.Skip(size_t(e.extraLength) + e.commentLength)) return false;
    names[i] = ZipDecodeName(std::string_view(e.name, e.nameLength), e.versionMadeBy, e.flags,
                             directory.data() + extraAt, e.extraLength);
    if (e.compressedSize == kZip64Value || e.uncompressedSize == kZip64Value || e.localHeaderOffset == kZip64Value)
      return false;
  }
  m_entries.swap(entries);
  m_names.swap(names);
  m_entryCount = count;
  m_open = true;
  return true;
}

CZArcContext::VZFile CZArcContext::CreateZFile(const char* name, int length) {
  VZFile member;
  if (!m_open || !name) return member;
  const std::string_view asked(name, length < 0 ? std::strlen(name) : size_t(length));
  for (size_t i = 0; i < m_entries.size(); ++i) {
    const ZRootEntry& e = m_entries[i];
    if (!ZipSameName(m_names[i], asked)) continue;
    // The first entry of that name decides; what cannot be read is not offered.
    if ((e.flags & kZipFlagEncrypted) != 0) return member;
    if (e.method == kZipMethodStored) {
      if (e.compressedSize != e.uncompressedSize) return member;
    } else if (e.method != kZipMethodDeflated) {
      return member;
    }
    member = VelmoraNew<CZFileContext>();
    if (member) member->SetSourceStream(this, e);
    return member;
  }
  return member;
}
