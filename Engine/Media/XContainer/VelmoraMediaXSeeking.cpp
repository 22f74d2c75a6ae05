/*
 * Answers time lookups from a two-level index: Init takes the list of sub-indexes, LoadIndex fills
 * in one sub-index at a time, and Seek picks a sub-index by time and then an entry in it. When the
 * sub-index it needs is not loaded, Seek hands back where that chunk lies, so that the caller can
 * load it and seek again. m_super, m_sub and m_loaded keep the same length, so one position
 * addresses all three.
 */
#include "Engine/Media/XContainer/VelmoraMediaXSeeking.h"

#include "Engine/Common/VelmoraNumeric.h"

using namespace velmora;

namespace {

// The chunk at bytes when it is a well-formed chunk of the kind that lies wholly in the
// bytes given; its size, or -1.
int32_t CheckedChunkSize(const void* chunk, int bytes, EXChunkKind kind) {
  if (!chunk || bytes < kXChunkHeaderSize) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(chunk);
  SXFormatPacket header;
  if (ReadXChunkHeader(p, size_t(bytes), &header) != kXOK) return -1;
  // The header check accepts any kind, so the kind is compared here; a size above bytes means the
  // chunk's tail was not handed over.
  if (XChunkKindOf(header.kind) != kind || header.size > bytes) return -1;
  return header.size;
}

std::vector<SXIndexEntry> CopyEntries(const uint8_t* entries, int32_t count) {
  std::vector<SXIndexEntry> out(size_t(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; ++i) out[size_t(i)] = ReadXIndexEntry(entries, i);
  return out;
}

}  // namespace

int64_t CVelmoraMediaXSeeking::GetTimeDuration() {
  CAutoLock lock(m_mutex);
  return m_duration;
}

void CVelmoraMediaXSeeking::SetHintTimeDuration(int64_t duration) {
  CAutoLock lock(m_mutex);
  m_hintDuration = duration;
}

int64_t CVelmoraMediaXSeeking::GetHintTimeDuration() {
  CAutoLock lock(m_mutex);
  return m_hintDuration;
}

// The hint duration is left alone, so it outlives Clear and a new Init.
void CVelmoraMediaXSeeking::ClearLocked() {
  m_super.clear();
  m_sub.clear();
  m_loaded.clear();
  m_duration = -1;
}

void CVelmoraMediaXSeeking::Clear() {
  CAutoLock lock(m_mutex);
  ClearLocked();
}

int CVelmoraMediaXSeeking::Init(const void* chunk, int bytes) {
  CAutoLock lock(m_mutex);
  // A null chunk drops the index and counts as success. A malformed one returns before
  // ClearLocked, so the former index stays usable.
  if (!chunk) {
    ClearLocked();
    return kXIndexTaken;
  }
  const int32_t size = CheckedChunkSize(chunk, bytes, EXChunkKind::SuperIndex);
  SXFormatSuperIndex super;
  if (size < 0 || ReadXSuperIndex(static_cast<const uint8_t*>(chunk), size, &super) != kXOK) return kXIndexMalformed;
  ClearLocked();
  m_duration = super.duration;
  m_super = CopyEntries(super.entries, super.count);
  m_sub.resize(m_super.size());
  m_loaded.assign(m_super.size(), false);
  return kXIndexTaken;
}

int CVelmoraMediaXSeeking::LoadIndex(const void* chunk, int bytes) {
  CAutoLock lock(m_mutex);
  const int32_t size = CheckedChunkSize(chunk, bytes, EXChunkKind::Index);
  SXFormatIndex index;
  if (size < 0 || ReadXIndex(static_cast<const uint8_t*>(chunk), size, &index) != kXOK) return kXIndexMalformed;
  // Before Init the list is empty and every number is ignored. A sub-index without entries is
  // still marked loaded, so Seek reports no point instead of asking for it again.
  if (index.number < 0 || size_t(index.number) >= m_super.size() || m_loaded[size_t(index.number)])
    return kXIndexIgnored;
  m_sub[size_t(index.number)] = CopyEntries(index.entries, index.count);
  m_loaded[size_t(index.number)] = true;
  return kXIndexTaken;
}

int CVelmoraMediaXSeeking::Seek(int64_t time, int mode, int64_t* offset, int* value, int64_t* foundTime) {
  CAutoLock lock(m_mutex);
  if (m_super.empty()) return kXSeekNoPoint;
  const int32_t e = BaseTimeToMS(time);
  // k ends as the last entry starting at or before e, or 0 when all start later: with starts 0,
  // 10000 and 20000 ms, 12000 gives 1.
  size_t k = 0;
  for (size_t i = 0; i < m_super.size(); ++i)
    if (m_super[i].time <= e) k = i;

  // Here the outputs describe the INDEX chunk to fetch, not a seek point, and foundTime is not
  // written.
  auto loadFirst = [&](size_t i) {
    if (offset) *offset = m_super[i].offset;
    if (value) *value = m_super[i].value;
    return kXSeekLoadIndex;
  };
  if (!m_loaded[k]) return loadFirst(k);
  const std::vector<SXIndexEntry>& sub = m_sub[k];
  if (sub.empty()) return kXSeekNoPoint;

  const SXIndexEntry* chosen = nullptr;
  if (mode <= 0) {
    chosen = &sub.front();
    for (const SXIndexEntry& x : sub)
      if (x.time <= e) chosen = &x;
  } else {
    for (const SXIndexEntry& x : sub) {
      if (x.time > e) {
        chosen = &x;
        break;
      }
    }
    // Nothing in this sub-index is later than e, so the next one's first entry is the answer, if
    // loaded; in the last sub-index its final entry serves.
    if (!chosen) {
      if (k + 1 == m_super.size()) {
        chosen = &sub.back();
      } else if (!m_loaded[k + 1]) {
        return loadFirst(k + 1);
      } else if (m_sub[k + 1].empty()) {
        return kXSeekNoPoint;
      } else {
        chosen = &m_sub[k + 1].front();
      }
    }
  }
  if (offset) *offset = chosen->offset;
  if (value) *value = chosen->value;
  if (foundTime) *foundTime = int64_t(chosen->time) * kVelmoraTimeUnitsPerMS;
  return kXSeekFound;
}
