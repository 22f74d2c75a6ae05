#include "Engine/Plugins/Zip/ZFileContext.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/ByteReader.h"

using namespace velmora;

namespace {
constexpr int kSkipStep = 65536;
}  // namespace

CZFileContext::CZFileContext() = default;

CZFileContext::~CZFileContext() {
  if (m_zlib && m_inflating) m_zlib->InflateEnd();
}

int CZFileContext::SetSourceStream(CZArcContext* archive, const ZRootEntry& entry) {
  m_archive = archive;
  m_entry = entry;
  m_position = 0;
  m_dataStart = -1;
  m_damaged = false;
  uint8_t header[kZipLocalHeaderSize];
  if (!archive || archive->pread(header, entry.localHeaderOffset, kZipLocalHeaderSize) != kZipLocalHeaderSize)
    return kStreamReadError;
  CByteReader r(header, sizeof header);
  if (r.LE32() != kZipLocalSignature) return kStreamReadError;
  r.Seek(26);
  const uint16_t nameLength = r.LE16();
  const uint16_t extraLength = r.LE16();
  m_dataStart = int64_t(entry.localHeaderOffset) + kZipLocalHeaderSize + nameLength + extraLength;
  // The zlib service inflates deflated members and keeps the CRC of every member.
  m_zlib.Create();
  if (!m_zlib) m_dataStart = -1;
  return m_dataStart < 0 ? kStreamReadError : 0;
}

int CZFileContext::SetPosition(int64_t position) {
  if (position < 0 || position > GetSize()) return kStreamFailed;
  m_position = position;
  return 0;
}

int CZFileContext::Damaged() {
  m_damaged = true;
  return kStreamReadError;
}

int CZFileContext::Read(void* buffer, int n) {
  if (n < 0 || (n > 0 && !buffer)) return kStreamBadArgument;
  if (m_damaged) return kStreamReadError;
  n = int(std::min<int64_t>(n, GetSize() - m_position));
  if (n <= 0) return 0;
  if (m_dataStart < 0) return Damaged();
  uint8_t* out = static_cast<uint8_t*>(buffer);
  if (m_entry.method == kZipMethodStored) return ReadStored(out, n);
  return GetSize() <= m_cacheLimit ? ReadCached(out, n) : ReadThrough(out, n);
}

int CZFileContext::Skip(int n) {
  if (n < 0) return kStreamBadArgument;
  if (m_damaged) return kStreamReadError;
  n = int(std::min<int64_t>(n, GetSize() - m_position));
  if (n <= 0) return 0;
  if (m_entry.method == kZipMethodStored) {
    m_position += n;
    return n;
  }
  // Deflated bytes are produced in order all the same (for the cache and the CRC).
  std::vector<uint8_t> scratch(size_t(std::min(n, kSkipStep)));
  int done = 0;
  while (done < n) {
    int got = Read(scratch.data(), std::min(n - done, int(scratch.size())));
    if (got < 0) return got;
    if (got == 0) break;
    done += got;
  }
  return done;
}

void CZFileContext::CheckInOrder(const uint8_t* bytes, int n) {
  if (n <= 0) return;
  m_crc = m_zlib->CRC32(m_crc, bytes, n);
  m_crcPosition += n;
  if (m_crcPosition == GetSize() && m_crc != m_entry.crc) m_damaged = true;
}

int CZFileContext::ReadStored(uint8_t* buffer, int n) {
  // The data ends before the member does: the archive is cut short.
  if (m_archive->pread(buffer, m_dataStart + m_position, n) != n) return Damaged();
  if (m_position == m_crcPosition) {
    CheckInOrder(buffer, n);
    if (m_damaged) return kStreamReadError;
  }
  m_position += n;
  return n;
}

int CZFileContext::ReadCached(uint8_t* buffer, int n) {
  const int64_t end = m_position + n;
  while (int64_t(m_cache.size()) < end) {
    const size_t have = m_cache.size();
    const int step = int(std::min<int64_t>(end - int64_t(have), kCacheStep));
    m_cache.resize(have + size_t(step));
    const int got = InflateMore(m_cache.data() + have, step);
    if (got < step) {
      m_cache.resize(have + size_t(got));
      return Damaged();
    }
    if (m_damaged) return kStreamReadError;
  }
  std::memcpy(buffer, m_cache.data() + m_position, size_t(n));
  m_position = end;
  return n;
}

int CZFileContext::ReadThrough(uint8_t* buffer, int n) {
  if (m_position < m_produced && !StartInflation()) return Damaged();
  if (m_produced < m_position) {
    std::vector<uint8_t> scratch(size_t(std::min<int64_t>(m_position - m_produced, kSkipStep)));
    while (m_produced < m_position) {
      const int step = int(std::min<int64_t>(m_position - m_produced, int64_t(scratch.size())));
      if (InflateMore(scratch.data(), step) < step) return Damaged();
    }
  }
  if (InflateMore(buffer, n) < n || m_damaged) return Damaged();
  m_position += n;
  return n;
}

bool CZFileContext::StartInflation() {
  if (!m_zlib) return false;
  m_inflating = m_zlib->InflateInit2() == Z_OK;
  m_consumed = 0;
  m_produced = 0;
  m_crc = 0;
  m_crcPosition = 0;
  z_stream* z = m_zlib->GetContext();
  z->next_in = nullptr;
  z->avail_in = 0;
  if (m_input.empty()) m_input.resize(kInputStep);
  return m_inflating;
}

int CZFileContext::InflateMore(uint8_t* out, int n) {
  if (!m_inflating && !StartInflation()) return 0;
  z_stream* z = m_zlib->GetContext();
  int done = 0;
  while (done < n) {
    const int64_t left = int64_t(m_entry.compressedSize) - m_consumed;
    if (z->avail_in == 0 && left > 0) {
      const int want = int(std::min<int64_t>(left, kInputStep));
      if (m_archive->pread(m_input.data(), m_dataStart + m_consumed, want) != want) break;
      m_consumed += want;
      z->next_in = m_input.data();
      z->avail_in = uInt(want);
    }
    // With all input taken the inflater may still hold output: it is asked until it can
    // make no progress (Z_BUF_ERROR), which then means the member is cut short.
    z->next_out = out + done;
    z->avail_out = uInt(n - done);
    const int r = m_zlib->Inflate(Z_SYNC_FLUSH);
    const int produced = (n - done) - int(z->avail_out);
    CheckInOrder(out + done, produced);
    done += produced;
    m_produced += produced;
    // The deflate data ends (or fails) before the member's size is reached.
    if (r != Z_OK) break;
  }
  if (done < n) m_damaged = true;
  // The whole member is out: the inflater's memory is not needed any more.
  if (m_produced == GetSize() || m_damaged) {
    m_zlib->InflateEnd();
    m_inflating = false;
    std::vector<uint8_t>().swap(m_input);
  }
  return done;
}
