#include "Engine/Plugins/MPEGReadStream/MPEGReadStream.h"

#include "Engine/Streams/SourceStreamBuffer.h"

using namespace velmora;

namespace {
bool StartCodeAt(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 1; }
}  // namespace

CMPEGReadStream::CMPEGReadStream() = default;
CMPEGReadStream::~CMPEGReadStream() = default;

int CMPEGReadStream::SetBufferSize(int size) {
  if (m_cache) return kStreamNotOpen;
  if (!m_cache.Create()) return kStreamFailed;
  return m_cache->SetBufferSize(size);
}

int CMPEGReadStream::SetSourceStream(IVelmoraSourceStream* source) {
  if (!source) return kStreamBadArgument;
  if (!m_cache && !m_cache.Create()) return kStreamFailed;
  const int r = m_cache->SetSourceStream(source);
  if (r >= 0) m_position = 0;
  return r;
}

int CMPEGReadStream::GetSeekType() { return m_cache ? m_cache->GetSeekType() : kBufferSeekNoSource; }

int CMPEGReadStream::CleanCache() { return m_cache ? m_cache->CleanCache() : kStreamNotOpen; }

int64_t CMPEGReadStream::GetBinDuration() {
  if (!m_cache) return -1;
  auto seek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>::Query(m_cache.Object());
  return seek ? seek->GetBinDuration() : -1;
}

int64_t CMPEGReadStream::GetBinPosition() { return m_cache ? m_position : -1; }

int CMPEGReadStream::SetBinPosition(int64_t position) {
  if (!m_cache) return kStreamNotOpen;
  const int type = m_cache->GetSeekType();
  if (type == kBufferSeekDocument || type == kBufferSeekPositioned) m_position = position;
  return kStreamOK;
}

int CMPEGReadStream::Bytes(int64_t p, int size, int* available, const uint8_t** data) {
  *available = 0;
  *data = nullptr;
  const void* pointer = nullptr;
  int r = m_cache->GetBuffer(p, size, available, &pointer);
  if (r == kStreamBadArgument) {
    // The buffer refuses positions at or past a known length: that is the end.
    const int64_t length = GetBinDuration();
    if (length >= 0 && p >= length) r = kStreamEndOfData;
  }
  if (r < 0) {
    *available = 0;
    return r;
  }
  if (*available <= 0 || !pointer) return kStreamEndOfData;
  *data = static_cast<const uint8_t*>(pointer);
  return kStreamOK;
}

int CMPEGReadStream::FindNext(int64_t p, int64_t end, int64_t* found) {
  if (!m_cache) return kStreamNotOpen;
  if (p < 0 || (end >= 0 && p > end)) return kStreamBadArgument;
  while (end < 0 || p < end) {
    int available = 0;
    const uint8_t* block = nullptr;
    const int r = Bytes(p, kMPEGSearchBlock, &available, &block);
    if (r < 0) return r;
    for (int i = 0; i + 3 <= available; ++i) {
      if (end >= 0 && p + i >= end) return kMPEGNoSync;
      if (StartCodeAt(block + i)) {
        *found = p + i;
        return kMPEGOK;
      }
    }
    if (available < kMPEGSearchBlock) return kStreamEndOfData;
    // The next block starts with the last two bytes of this one, so a start code split
    // between the two is seen whole.
    p += available - 3;
  }
  return kMPEGNoSync;
}

int CMPEGReadStream::FindPrev(int64_t limit, int64_t* found) {
  if (!m_cache) return kStreamNotOpen;
  if (limit < 4) return kStreamBadArgument;
  int64_t blockEnd = limit;
  for (;;) {
    const int64_t blockStart = blockEnd > kMPEGSearchBlock ? blockEnd - kMPEGSearchBlock : 0;
    const int size = int(blockEnd - blockStart);
    int available = 0;
    const uint8_t* block = nullptr;
    const int r = Bytes(blockStart, size, &available, &block);
    if (r < 0 && r != kStreamEndOfData) return r;
    const int have = available < size ? available : size;
    // Windows from the one that starts 4 bytes before the block's end down to its start:
    // a start code's four bytes all lie before the block's end.
    for (int i = have - 4; i >= 0; --i) {
      if (StartCodeAt(block + i)) {
        *found = blockStart + i;
        return kMPEGOK;
      }
    }
    if (blockStart == 0) return kStreamEndOfData;
    // The block before ends 3 bytes into this one: the windows that start in its last 3
    // bytes are examined there.
    blockEnd = blockStart + 3;
  }
}

int CMPEGReadStream::ParsePacket(SMPEGPacketInfo* info, const uint8_t* data, int size) {
  info->position = m_position;
  info->data = data;
  info->size = size;
  info->code = size >= 4 ? data[3] : 0;
  int r = kMPEGOK;
  int64_t advance = 4;
  switch (info->code) {
    case 0xBA:
      r = CMPEGOps::ReadPackHeader(data, size, &info->header.pack);
      if (r == kMPEGOK) advance = info->header.pack.mpeg2 ? 14 + info->header.pack.packStuffingLength : 12;
      break;
    case 0xBB:
      r = CMPEGOps::ReadSystemHeader(data, size, &info->header.system);
      if (r == kMPEGOK) advance = 12 + 3 * int64_t(info->header.system.streamCount);
      break;
    case 0xBE:
      r = CMPEGOps::ReadPadding(data, size, &info->header.padding);
      if (r == kMPEGOK) advance = 6 + int64_t(info->header.padding.length);
      break;
    case 0xBF:
      r = CMPEGOps::ReadPrivate2(data, size, &info->header.private2);
      if (r == kMPEGOK) advance = 6 + int64_t(info->header.private2.length);
      break;
    default:
      if (info->code == 0xBD || (info->code >= 0xC0 && info->code <= 0xEF)) {
        r = CMPEGOps::ReadPESPacket(data, &info->header.pes, size, false);
        // The header and the payload: the whole packet.
        if (r == kMPEGOK) advance = 6 + int64_t(info->header.pes.packetLength);
      }
      break;
  }
  info->result = r;
  if (r != kMPEGOK) advance = 4;
  m_position += advance;
  return r;
}

int CMPEGReadStream::GetPacketNext(SMPEGPacketInfo* info, int64_t start, int64_t end) {
  if (!info) return kStreamBadArgument;
  if (!m_cache) return kStreamNotOpen;
  const int64_t from = start == -1 ? m_position : start;
  int window = kMPEGPacketWindow;
  for (;;) {
    int64_t found = 0;
    int r = FindNext(from, end, &found);
    if (r < 0) return r;
    m_position = found;
    int available = 0;
    const uint8_t* data = nullptr;
    r = Bytes(found, window, &available, &data);
    if (r < 0) return r;
    if (available < 4) {
      // A start code in the last three bytes of the source: no packet follows it.
      m_position = found + available;
      return kStreamEndOfData;
    }
    r = ParsePacket(info, data, available);
    if (r != kMPEGNeedMore) return r;
    if (available < window || window >= kMPEGPacketWindowMax) {
      // The source ended inside the packet (or it asks for more than any packet may
      // hold): the read ends here rather than widening for ever.
      m_position = found + available;
      return available < window ? kStreamEndOfData : r;
    }
    window *= 2;
  }
}

int CMPEGReadStream::GetPacketPrev(SMPEGPacketInfo* info, int64_t limit) {
  if (!info) return kStreamBadArgument;
  if (!m_cache) return kStreamNotOpen;
  if (limit < 4) return kStreamBadArgument;
  int64_t found = 0;
  int r = FindPrev(limit, &found);
  if (r < 0) return r;
  m_position = found;
  int available = 0;
  const uint8_t* data = nullptr;
  r = Bytes(found, kMPEGPacketWindow, &available, &data);
  if (r < 0) return r;
  return ParsePacket(info, data, available);
}
