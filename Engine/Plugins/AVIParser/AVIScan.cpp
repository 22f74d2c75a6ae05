// CAVIContent: finding frames by walking the movie list, the position search for jumps
// far ahead in files without usable index, key-frame detection and key-frame seeking.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/AVIParser/AVIContent.h"

using namespace velmora;

namespace {
constexpr uint32_t kVids = VelmoraFourCC("vids");
constexpr uint32_t kKey = 0x80000000u;
constexpr uint32_t kSeekPoint = 0x40000000u;
constexpr int kSearchBlock = 1024;
constexpr int kSearchStep = 1000;
constexpr uint32_t kSearchMaxChunk = 0x7FFFF;
constexpr int64_t kVideoJumpReach = 0xFFFFF;
constexpr int64_t kUnitsPerSecond = 10000000;
// A chunk this small holds no picture: the not-coded placeholders of packed MPEG-4 streams.
constexpr uint32_t kMaxPlaceholderBytes = 8;

enum class EKeyCoding { kOther, kMpeg4, kMsMpeg4 };

// How a video stream's key frames show in its bytes, from its compression code.
EKeyCoding KeyCoding(const std::vector<uint8_t>& format) {
  if (format.size() < 40) return EKeyCoding::kOther;
  const uint32_t compression = CByteReader(format.data() + 16, 4).LE32();
  uint32_t upper = 0;
  for (int i = 0; i < 4; ++i) upper |= uint32_t(std::toupper(int((compression >> (8 * i)) & 0xFF))) << (8 * i);
  switch (upper) {
    case VelmoraFourCC("DIV3"):
    case VelmoraFourCC("DIV4"):
    case VelmoraFourCC("MP43"):
      return EKeyCoding::kMsMpeg4;
    case VelmoraFourCC("XVID"):
    case VelmoraFourCC("DIVX"):
    case VelmoraFourCC("DX50"):
    case VelmoraFourCC("FMP4"):
    case VelmoraFourCC("MP4V"):
    case VelmoraFourCC("3IVX"):
    case VelmoraFourCC("M4S2"):
    case VelmoraFourCC("MP4S"):
      return EKeyCoding::kMpeg4;
    default:
      return EKeyCoding::kOther;
  }
}
}  // namespace

void CAVIContent::RestartScan(SStream* s) {
  s->scanChunk = m_riff->FindChunkStreamN(m_moviFirst, s->chunkId, kAVIChunkLookAhead);
  s->scanUsed = 0;
  s->scanCount = 0;
}

SRiffChunk CAVIContent::NextStreamChunk(SStream* s, SRiffChunk chunk) {
  SRiffChunk next = m_riff->GetNextChunk(chunk);
  return next.IsChunk() ? m_riff->FindChunkStreamN(next, s->chunkId, kAVIChunkLookAhead) : SRiffChunk();
}

const CAVIContent::SPiece* CAVIContent::FindFrame(SStream* s, int index, int64_t frame, bool heuristic) {
  if (frame < 0 || frame >= s->frameCount) return nullptr;
  auto known = [&]() -> const SPiece* {
    if (frame >= int64_t(s->frames.size()) || s->frames[size_t(frame)].Empty()) return nullptr;
    SPiece* head = &s->frames[size_t(frame)];
    ConfirmKey(s, head);
    return head;
  };
  if (const SPiece* p = known()) return p;
  if (!s->scanChunk.IsChunk() || frame < s->scanCount) RestartScan(s);
  if (!s->superIndex.empty()) LoadFrameIndex2(s, frame);
  if (!known() && frame < s->scanCount + kAVIScanAhead) FindFrameChunk(s, frame);
  if (!known()) {
    if (m_options.scanWithoutLimit)
      FindFrameChunk(s, frame);
    else if (heuristic)
      FindFrameHeur(s, index, frame);
  }
  return known();
}

void CAVIContent::FindFrameChunk(SStream* s, int64_t frame) {
  while (s->scanChunk.IsChunk() && s->scanCount <= frame && s->scanCount < s->frameCount) {
    const bool known = s->scanCount < int64_t(s->frames.size()) && !s->frames[size_t(s->scanCount)].Empty();
    if (!s->sampleSize) {
      if (!known) {
        const SRiffChunk& c = s->scanChunk;
        AppendPiece(s, s->scanCount, c.dataPos, c.size, CheckChunkKey(c.dataPos, c.size, s));
      }
      s->scanChunk = NextStreamChunk(s, s->scanChunk);
    } else {
      uint32_t need = s->FrameBytes();
      while (need && s->scanChunk.IsChunk()) {
        const uint32_t avail = PieceSize(s->scanChunk.size) - std::min(s->scanUsed, PieceSize(s->scanChunk.size));
        const uint32_t take = std::min(avail, need);
        if (take && !known) {
          const int64_t at = s->scanChunk.dataPos + s->scanUsed;
          AppendPiece(s, s->scanCount, at, take, CheckChunkKey(at, take, s));
        }
        s->scanUsed += take;
        need -= take;
        if (take == avail) {
          s->scanChunk = NextStreamChunk(s, s->scanChunk);
          s->scanUsed = 0;
        }
      }
    }
    ++s->scanCount;
  }
}

int CAVIContent::KeyProbeBytes(const SStream* s, uint32_t size) {
  if (s->fccType != kVids || s->format.size() < 40) return 0;
  const bool div3 = KeyCoding(s->format) == EKeyCoding::kMsMpeg4;
  return int(std::min<uint32_t>(PieceSize(size), div3 ? 1 : kAVIKeyProbeBytes));
}

uint32_t CAVIContent::CheckChunkKey(int64_t position, uint32_t size, SStream* s) {
  // Every frame of a stream other than video can start decoding, as "idx1" marks them.
  if (s->fccType != kVids) return kKey | kSeekPoint;
  if (s->format.size() < 40) return kSeekPoint;
  const bool div3 = KeyCoding(s->format) == EKeyCoding::kMsMpeg4;
  const int n = KeyProbeBytes(s, size);
  if (n <= 0) return 0;  // an empty chunk (a dropped frame) is no place to start decoding
  uint8_t bytes[kAVIKeyProbeBytes];
  if (m_riff->ReadBlock(bytes, n, position) < 0) return kSeekPoint;
  if (div3) return bytes[0] & 0x40 ? 0 : kKey | kSeekPoint;
  for (int i = 0; i < n - 3; ++i) {  // the tail of a VOP start code, then the coding type
    if (bytes[i] != 0x01 || bytes[i + 1] != 0xB6) continue;
    // A not-coded placeholder carries the type of the picture it stands for, but no picture.
    if (PieceSize(size) <= kMaxPlaceholderBytes) return 0;
    return bytes[i + 2] < 64 ? kKey | kSeekPoint : 0;
  }
  return kSeekPoint;
}

uint32_t CAVIContent::IndexKeyFlags(const SStream* s, bool key) const {
  if (!key) return 0;
  // Indexes of MPEG-4 files mark chunks key that hold no intra picture (the B-VOP that an
  // unpacked stream moved into a key placeholder's chunk): the bytes decide.
  if (s->fccType == kVids && KeyCoding(s->format) != EKeyCoding::kOther)
    return kKey | kSeekPoint | SPiece::kUnconfirmed;
  return kKey | kSeekPoint;
}

void CAVIContent::ConfirmKey(SStream* s, SPiece* head) {
  if (!(head->sizeWord & SPiece::kUnconfirmed)) return;
  const uint32_t seen = CheckChunkKey(head->Position(), head->Size(), s);
  head->sizeWord &= ~SPiece::kUnconfirmed;
  if (seen != kSeekPoint) head->sizeWord = (head->sizeWord & ~(kKey | kSeekPoint)) | seen;
}

bool CAVIContent::FindFrameHeur(SStream* s, int index, int64_t frame) {
  (void)index;
  if (frame <= 0 || s->fileFrames <= 0) {
    RestartScan(s);
    return false;
  }
  // The movie list holds all the frames the header declares; they start where the list's
  // data does.
  const int64_t estimate = m_movi.dataPos + frame * int64_t(m_movi.size) / s->fileFrames;
  int64_t start = estimate, skip = 0;
  if (s->fccType != kVids && m_videoJumpPosition && std::llabs(m_videoJumpPosition - estimate) <= kVideoJumpReach) {
    // Audio follows where the video jumped, plus the video frames walked since.
    start = m_videoJumpPosition;
    skip = int64_t(__int128(m_videoJumpTime) * s->rateNum / (__int128(s->rateDen) * kUnitsPerSecond));
  }
  SRiffChunk found;
  uint8_t block[kSearchBlock];
  while (!found.IsChunk()) {
    if (start < 0 || m_riff->ReadBlock(block, kSearchBlock, start) < 0) {
      RestartScan(s);
      return false;
    }
    for (int i = 0; i < kSearchStep && !found.IsChunk(); ++i) {
      CByteReader r(block + i, 8);
      const uint32_t id = r.LE32();
      if (VelmoraRiffStreamId(id) != s->chunkId || r.LE32() > kSearchMaxChunk) continue;
      SRiffChunk c = m_riff->GetFileChunk(start + i);
      if (c.type == kRiffTypeDATA) found = c;
    }
    start += kSearchStep;
  }
  s->scanChunk = m_riff->FindChunkStreamN(found, s->chunkId, kAVIChunkLookAhead);
  if (s->fccType == kVids && s->scanChunk.IsChunk()) {
    m_videoJumpPosition = s->scanChunk.dataPos - 8;
    m_videoJumpTime = 0;
    skip += s->rateDen ? s->rateNum / s->rateDen / 2 : 0;  // half a second of frames
  }
  for (int64_t k = 0; k < skip && s->scanChunk.IsChunk(); ++k) s->scanChunk = NextStreamChunk(s, s->scanChunk);
  s->scanCount = frame;
  s->scanUsed = 0;
  FindFrameChunk(s, frame);
  return frame < int64_t(s->frames.size()) && !s->frames[size_t(frame)].Empty();
}

int64_t CAVIContent::SeekForward(SStream* s, int index, int64_t from) {
  for (int64_t f = from; f < s->frameCount; ++f) {
    const SPiece* p = FindFrame(s, index, f, true);
    if (!p || (p->sizeWord & kSeekPoint)) return f;
    if (s->fccType == kVids) m_videoJumpTime += FrameDuration100ns(s);
  }
  for (int64_t f = s->frameCount - 1; f > 0; --f) {
    const SPiece* p = FindFrame(s, index, f, false);
    if (!p || (p->sizeWord & kSeekPoint)) return f;
  }
  return 0;
}

int64_t CAVIContent::Seek(int stream, int64_t current, int64_t wanted) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  if (!s) return kAVIFailed;
  if (s->frameCount <= 0) return 0;
  const int64_t target = std::clamp<int64_t>(wanted, 0, s->frameCount - 1);
  if (m_index1Pending && s->superIndex.empty() && target != 0) LoadIndex1();
  if (wanted > current) return SeekForward(s, stream, target);
  if (wanted == current) return target;
  for (int64_t f = target; f > 0; --f) {
    const SPiece* p = FindFrame(s, stream, f, false);
    if (!p) return SeekForward(s, stream, f);
    if (p->sizeWord & kSeekPoint) return f;
  }
  return SeekForward(s, stream, 0);
}
