// CAVIContent: the frame table and the indexes that fill it ("idx1", OpenDML super and
// standard indexes).
#include <algorithm>
#include <cstring>

#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/AVIParser/AVIContent.h"

using namespace velmora;

namespace {
constexpr uint32_t kVids = VelmoraFourCC("vids");
// These two bits share SPiece::sizeWord with the size, so AppendPiece can merge them in with a
// plain OR.
constexpr uint32_t kKey = 0x80000000u;
constexpr uint32_t kSeekPoint = 0x40000000u;
constexpr uint32_t kIdx1KeyFrame = 0x10;
constexpr uint32_t kStandardIndexNotKey = 0x80000000u;
constexpr int kIdx1EntryBytes = 16;
constexpr int kSuperEntryBytes = 16;
constexpr int kSuperHeaderBytes = 24;
constexpr int kStandardHeaderBytes = 32;  // from the chunk's own 8-byte header
constexpr int kStandardEntryBytes = 8;
}  // namespace

// Returns null for a frame outside 0 to frameCount - 1. Growing the table leaves the entries in
// between Empty, and it may move the array, so a pointer from an earlier call must not be kept
// across one for a higher frame.
CAVIContent::SPiece* CAVIContent::Entry(SStream* s, int64_t frame) {
  if (frame < 0 || frame >= s->frameCount) return nullptr;
  if (frame >= int64_t(s->frames.size())) s->frames.resize(size_t(frame) + 1);
  return &s->frames[size_t(frame)];
}

void CAVIContent::AppendPiece(SStream* s, int64_t frame, int64_t position, uint32_t size, uint32_t flagBits) {
  SPiece* head = Entry(s, frame);
  if (!head) return;
  SPiece piece;
  piece.posLow = uint32_t(position);
  piece.posHigh = uint16_t(position >> 32);
  // The size is cut to its field before the flags go in. Since PieceSize caps it at 0x3200000, the
  // word can never become all ones, the mark of an entry without data.
  piece.sizeWord = (PieceSize(size) & 0x1FFFFFFF) | flagBits;
  if (head->Empty()) {
    *head = piece;
    return;
  }
  // Pieces stay in file order, whichever index or walk brought them first.
  const uint32_t index = uint32_t(m_pool.size());
  m_pool.push_back(piece);
  head = &s->frames[size_t(frame)];
  // A piece that lies before the head takes the head's place in the frame table. The old head
  // moves to the pool slot with its own next link intact, so the rest of the chain still hangs
  // from it.
  if (position < head->Position()) {
    std::swap(*head, m_pool[index]);
    head->next = index;
    return;
  }
  // Links are pool indexes, not pointers, because m_pool moves when it grows. `at` is only used
  // after the push_back above.
  SPiece* at = head;
  while (at->next && m_pool[at->next].Position() < position) at = &m_pool[at->next];
  m_pool[index].next = at->next;
  at->next = index;
}

void CAVIContent::LoadChunkData(SStream* s, int64_t position, uint32_t size, uint32_t flagBits, SFill* fill) {
  // Frames already known (from a walk or another index) are kept as they are.
  auto known = [&](int64_t frame) { return frame < int64_t(s->frames.size()) && !s->frames[size_t(frame)].Empty(); };
  if (!s->sampleSize) {
    // The frame number advances even when the frame is known or out of range, so the n-th chunk
    // keeps standing for the n-th frame.
    if (fill->nextFrame < s->frameCount && !known(fill->nextFrame))
      AppendPiece(s, fill->nextFrame, position, size, flagBits);
    ++fill->nextFrame;
    return;
  }
  // Fixed-size samples: the chunk's bytes fill frames of FrameBytes() each.
  uint32_t left = PieceSize(size);
  const uint32_t frameBytes = s->FrameBytes();
  // With frames of 4000 bytes and 1000 already filled, a chunk of 5000 bytes at P gives 3000 bytes
  // at P to the current frame and 2000 at P + 3000 to the next, leaving bytesInFrame at 2000. A
  // broken chunk has size 0 and adds nothing.
  while (left && fill->nextFrame < s->frameCount) {
    uint32_t take = std::min(left, frameBytes - fill->bytesInFrame);
    // Decided only at a frame's first byte: once its first piece is stored the frame counts as
    // known, and testing again would drop the pieces that complete it.
    if (fill->bytesInFrame == 0) fill->skipFrame = known(fill->nextFrame);
    if (!fill->skipFrame) AppendPiece(s, fill->nextFrame, position, take, kKey | kSeekPoint);
    position += take;
    left -= take;
    fill->bytesInFrame += take;
    if (fill->bytesInFrame == frameBytes) {
      ++fill->nextFrame;
      fill->bytesInFrame = 0;
    }
  }
}

void CAVIContent::LoadIndex1() {
  // Cleared before anything can fail, so a missing or unreadable index is not tried again through
  // this flag.
  m_index1Pending = false;
  SRiffChunk idx1 = m_riff->FindSubChunk(m_file, VelmoraFourCC("idx1"), kRiffTypeDATA);
  if (!idx1.IsChunk() || idx1.size < kIdx1EntryBytes || m_streams.empty()) return;
  const int64_t documentLength = m_document->GetBinDuration();
  // A trailing partial entry is dropped: 100 bytes become 96, which is 6 entries.
  const uint32_t bytes = std::min<uint32_t>(idx1.size - idx1.size % kIdx1EntryBytes, kAVIMaxIndexBytes);
  if (int64_t(bytes) > documentLength) return;
  std::vector<uint8_t> raw(bytes);
  if (m_riff->ReadChunk(raw.data(), 0, int(bytes), idx1) < 0) return;
  struct SEntry {
    uint32_t id, flags, offset, size;
  };
  std::vector<SEntry> entries(bytes / kIdx1EntryBytes);
  CByteReader r(raw.data(), raw.size());
  for (SEntry& e : entries) {
    e.id = VelmoraRiffStreamId(r.LE32());
    e.flags = r.LE32();
    e.offset = r.LE32();
    e.size = r.LE32();
  }
  // Offsets count from the movi FourCC, or (in some files) from the file's start: the
  // base is calibrated on the first real chunk of a stream and its first entry.
  auto calibrate = [&](uint32_t id, int64_t fallback) {
    SRiffChunk first = m_riff->FindChunkStreamN(m_moviFirst, id, kAVIChunkLookAhead);
    auto e = std::find_if(entries.begin(), entries.end(), [&](const SEntry& x) { return x.id == id; });
    // The base leads straight to chunk data. If the first chunk's data is at 5000 and its entry
    // says 4, the base is 4996, and an entry saying 1004 gives 6000.
    return first.IsChunk() && e != entries.end() ? first.dataPos - int64_t(e->offset) : fallback;
  };
  const int64_t base = calibrate(m_streams[0].chunkId, m_movi.dataPos + 4);
  for (SStream& s : m_streams) {
    if (s.refused || s.frameCount == 0) continue;
    // A stream with no chunk or no entry to calibrate on borrows the first stream's base.
    const int64_t own = calibrate(s.chunkId, base);
    SFill fill;
    int64_t given = 0;
    SRiffChunk last;
    for (const SEntry& e : entries) {
      if (e.id != s.chunkId) continue;
      if (fill.nextFrame >= s.frameCount) break;
      const bool key = s.fccType != kVids || (e.flags & kIdx1KeyFrame);
      LoadChunkData(&s, own + e.offset, e.size, IndexKeyFlags(&s, key), &fill);
      ++given;
      last.dataPos = own + e.offset;
      last.size = PieceSize(e.size);
    }
    if (!given) continue;
    s.indexKind = std::max<uint8_t>(s.indexKind, 1);
    // A packed frame that is only partly filled at the end counts as known too.
    int64_t known = fill.nextFrame + (fill.bytesInFrame ? 1 : 0);
    if (!s.sampleSize && known < s.frameCount) {
      // The walk goes on after the last indexed chunk.
      last.type = kRiffTypeDATA;
      last.id = s.chunkId;
      last.endPos = m_movi.dataPos + m_movi.PaddedSize();
      s.scanChunk = NextStreamChunk(&s, last);
      s.scanUsed = 0;
      s.scanCount = known;
    }
    int64_t total = 0;
    // FrameSize is summed over the table rather than over the entries, so frames that were known
    // before this index count with the pieces they already had.
    for (int64_t f = 0; f < known; ++f) total += FrameSize(&s.frames[size_t(f)]);
    s.totalBytes = total;
  }
  PublishIndexKindLocked();
}

void CAVIContent::LoadSuperIndex(SStream* s, SRiffChunk indx) {
  const uint32_t bytes = std::min<uint32_t>(indx.size, kAVIMaxIndexBytes);
  if (int64_t(bytes) > m_document->GetBinDuration()) return;
  std::vector<uint8_t> raw(bytes);
  if (m_riff->ReadChunk(raw.data(), 0, int(bytes), indx) < 0) return;
  CByteReader r(raw.data(), raw.size());
  r.Skip(2);  // longs per entry
  const uint8_t subtype = r.U8();
  const uint8_t type = r.U8();
  uint32_t count = r.LE32();
  if (type != 0) {
    // The chunk is a standard index itself, over frames from 0.
    LoadStandardIndex(s, indx.dataPos - 8, 0, 0);
    return;
  }
  const uint32_t room = (bytes - kSuperHeaderBytes) / kSuperEntryBytes;
  // A count of 0, or one larger than the chunk has room for, is replaced by the number of entries
  // that fit.
  if (count == 0 || count > room) count = room;
  r.Seek(kSuperHeaderBytes);
  int64_t ticks = 0;
  for (uint32_t i = 0; i < count; ++i) {
    SSuperIndex e;
    e.position = int64_t(r.LE64());
    e.size = r.LE32();
    const uint32_t duration = r.LE32();
    // Unused slots have position 0. They are passed over without advancing ticks.
    if (!e.position) continue;
    // Durations count samples, which are converted to packed frames. With 10 samples of 4 bytes a
    // frame and a first entry of 25 samples, the second entry starts at frame 2 with an offset of
    // 5 * 4 = 20 bytes.
    e.firstFrame = ticks / s->samplesPerFrame;
    e.firstFrameOffset = uint32_t(ticks % s->samplesPerFrame) * s->sampleSize;
    e.frameCount = duration / s->samplesPerFrame + (e.firstFrameOffset ? 1 : 0);
    e.subtype = subtype;
    ticks += duration;
    s->superIndex.push_back(e);
  }
}

void CAVIContent::LoadFrameIndex2(SStream* s, int64_t frame) {
  for (size_t i = 0; i < s->superIndex.size(); ++i) {
    SSuperIndex& e = s->superIndex[i];
    if (frame < e.firstFrame || frame >= e.firstFrame + e.frameCount) continue;
    LoadIndex2(s, i);
    const SPiece* p = frame < int64_t(s->frames.size()) ? &s->frames[size_t(frame)] : nullptr;
    // The ranges come from declared durations, which the chunks may not match, so a frame still
    // missing is looked for in the neighbouring entries, the following one first.
    if (!p || p->Empty()) {
      LoadIndex2(s, i + 1);
      if (i > 0) LoadIndex2(s, i - 1);
    }
    return;
  }
}

// An entry past the end or already loaded is ignored, so callers may pass i + 1 unchecked, and the
// chain of unfinished frames stops there.
void CAVIContent::LoadIndex2(SStream* s, size_t entry) {
  if (entry >= s->superIndex.size() || s->superIndex[entry].loaded) return;
  SSuperIndex& e = s->superIndex[entry];
  e.loaded = true;  // one attempt, whatever its outcome
  // A packed frame that this index leaves unfinished is finished by the next one.
  if (LoadStandardIndex(s, e.position, e.firstFrame, e.firstFrameOffset)) LoadIndex2(s, entry + 1);
}

bool CAVIContent::LoadStandardIndex(SStream* s, int64_t position, int64_t firstFrame, uint32_t offset) {
  SRiffChunk c = m_riff->GetFileChunk(position);
  if (!c.IsChunk() || c.type != kRiffTypeDATA) return false;
  const uint32_t bytes = std::min<uint32_t>(c.size, kAVIMaxIndexBytes);
  if (bytes + 8 < kStandardHeaderBytes || int64_t(bytes) > m_document->GetBinDuration()) return false;
  std::vector<uint8_t> raw(size_t(bytes) + 8);
  if (m_riff->ReadBlock(raw.data(), int(raw.size()), position) < 0) return false;
  CByteReader r(raw.data(), raw.size());
  // The buffer starts at the chunk's own 8-byte header, so this skips that header and the 2-byte
  // entry length.
  r.Seek(10);
  const uint8_t subtype = r.U8();
  const uint8_t type = r.U8();
  uint32_t count = r.LE32();
  r.Skip(4);  // chunk id
  const int64_t base = int64_t(r.LE64());
  if (type != 1 || subtype != 0) return false;  // field indexes give no frames
  // The count is limited to what was read: a buffer of 72 bytes holds (72 - 32) / 8 = 5 entries.
  count = std::min<uint32_t>(count, (uint32_t(raw.size()) - kStandardHeaderBytes) / kStandardEntryBytes);
  r.Seek(kStandardHeaderBytes);
  SFill fill;
  fill.nextFrame = firstFrame;
  // Kept below a full frame, because LoadChunkData subtracts it from the frame size and a larger
  // value would wrap round.
  fill.bytesInFrame = s->sampleSize ? std::min(offset, s->FrameBytes() - 1) : 0;
  for (uint32_t i = 0; i < count && fill.nextFrame < s->frameCount; ++i) {
    const uint32_t offset = r.LE32();
    const uint32_t size = r.LE32();
    // The top bit means "not a key frame", the reverse of the idx1 flag, and must be masked off
    // the size: 0x80000400 is a non-key chunk of 1024 bytes.
    const bool key = !(size & kStandardIndexNotKey);
    // Offsets here are added to the index's own 64-bit base and need no calibration.
    LoadChunkData(s, base + offset, size & ~kStandardIndexNotKey, IndexKeyFlags(s, key), &fill);
  }
  return fill.bytesInFrame != 0;
}
