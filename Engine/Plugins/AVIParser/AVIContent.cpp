// CAVIContent: opening (header lists and fix-ups), media types, frame reads, byte
// positions and the container name. Indexes are in AVIIndex.cpp, scanning and seeking in
// AVIScan.cpp.
#include "Engine/Plugins/AVIParser/AVIContent.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <utility>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Common/ByteReader.h"

using namespace velmora;

namespace {
constexpr uint32_t kVids = VelmoraFourCC("vids");
constexpr uint32_t kAuds = VelmoraFourCC("auds");
constexpr uint32_t kAvihHasIndex = 0x10;
constexpr int kHeaderBytes = 56;
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr uint32_t kRateLimit = 151;  // chunks a second from which a stream is packed
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kWaveFormatSize = 18;

// Reads up to `limit` bytes of a chunk into a zero-filled block of at least `minimum`.
std::vector<uint8_t> ReadBlockOf(IVelmoraRIFFSource* riff, SRiffChunk c, uint32_t limit, uint32_t minimum) {
  uint32_t n = std::min(c.size, limit);
  std::vector<uint8_t> out(std::max(n, minimum), 0);
  if (n && riff->ReadChunk(out.data(), 0, int(n), c) < 0) std::fill(out.begin(), out.end(), 0);
  return out;
}
}  // namespace

CAVIContent::CAVIContent() = default;
CAVIContent::~CAVIContent() { Free(); }

void CAVIContent::SetOptions(const CAVISplitterOptions& options) {
  CAutoLock lock(m_mutex);
  m_options = options;
}

void CAVIContent::Free() {
  CAutoLock lock(m_mutex);
  m_streams.clear();
  m_pool.assign(1, SPiece());
  m_loaded = false;
  m_index1Pending = false;
  m_file = m_movi = m_moviFirst = SRiffChunk();
  m_videoJumpPosition = m_videoJumpTime = 0;
  m_indexKind = -1;
  if (m_riff) m_riff->SetSourceDocument(nullptr);
  m_document = nullptr;
}

int CAVIContent::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock lock(m_mutex);
  Free();
  if (!source) return kAVIOK;
  auto document = Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>>::Query(VelmoraToObject(source));
  if (!document) return kAVINoDocument;
  int result = Open(document);
  if (result < 0) Free();
  return result;
}

CAVIContent::SStream* CAVIContent::StreamAt(int index) {
  return index >= 0 && index < int(m_streams.size()) ? &m_streams[size_t(index)] : nullptr;
}

int CAVIContent::Open(IVelmoraSourceDocument* document) {
  if (!m_riff) m_riff.Create();
  if (!m_riff) return kAVIUnusable;
  m_document = document;
  m_riff->SetSourceDocument(document);
  m_pool.assign(1, SPiece());
  m_file = m_riff->GetFileChunk(0);
  if (m_file.type != kRiffTypeRIFF || m_file.id != VelmoraFourCC("AVI ")) return kAVIUnusable;
  SRiffChunk hdrl = m_riff->FindSubChunk(m_file, VelmoraFourCC("hdrl"), kRiffTypeLIST);
  SRiffChunk avih = m_riff->FindSubChunk(hdrl, VelmoraFourCC("avih"), kRiffTypeDATA);
  if (!avih.IsChunk()) return kAVIUnusable;
  std::vector<uint8_t> mainHeader(kHeaderBytes, 0);
  if (m_riff->ReadChunk(mainHeader.data(), 0, int(std::min<uint32_t>(avih.size, kHeaderBytes)), avih) < 0)
    return kAVIUnusable;
  const uint32_t mainFlags = CByteReader(mainHeader.data() + 12, 4).LE32();
  const uint32_t streamCount = std::min<uint32_t>(CByteReader(mainHeader.data() + 24, 4).LE32(), kAVIMaxStreams);

  for (SRiffChunk c = m_riff->GetSubChunk(hdrl); c.IsChunk() && m_streams.size() < streamCount;
       c = m_riff->GetNextChunk(c)) {
    if (c.type != kRiffTypeLIST || c.id != VelmoraFourCC("strl")) continue;
    m_streams.emplace_back();
    ReadStreamList(c, int(m_streams.size()) - 1, &m_streams.back());
  }
  DropUnplayableStreams();

  m_movi = m_riff->FindSubChunk(m_file, VelmoraFourCC("movi"), kRiffTypeLIST);
  m_moviFirst = m_riff->GetSubChunk(m_movi);
  if (!m_moviFirst.IsChunk()) return kAVIUnusable;
  m_loaded = true;
  m_index1Pending = mainFlags & kAvihHasIndex;
  if (m_index1Pending && m_options.loadIndex1OnOpen) LoadIndex1();
  PublishIndexKindLocked();
  return kAVIOK;
}

void CAVIContent::PublishIndexKindLocked() {
  int kind = 0;
  for (const SStream& s : m_streams) kind = std::max<int>(kind, s.indexKind);
  m_indexKind = m_loaded ? kind : -1;
}

bool CAVIContent::ReadStreamList(SRiffChunk strl, int index, SStream* s) {
  s->chunkId = VelmoraFourCC("0?cs");
  s->chunkId = (s->chunkId & ~0xFF00u) | uint32_t('0' + index) << 8;
  SRiffChunk strh = m_riff->FindSubChunk(strl, VelmoraFourCC("strh"), kRiffTypeDATA);
  std::vector<uint8_t> h = strh.IsChunk() ? ReadBlockOf(m_riff, strh, kHeaderBytes, kHeaderBytes)
                                          : std::vector<uint8_t>(kHeaderBytes, 0);
  CByteReader r(h.data(), kHeaderBytes);
  s->fccType = r.LE32();
  s->fccHandler = r.LE32();
  s->flags = r.LE32();
  r.Skip(4);  // priority, language
  s->initialFrames = r.LE32();
  s->scale = r.LE32();
  s->rate = r.LE32();
  s->start = r.LE32();
  s->length = r.LE32();
  s->suggestedBufferSize = std::min(r.LE32(), kAVIMaxSuggestedBuffer);
  s->quality = r.LE32();
  s->sampleSize = r.LE32();

  const bool video = s->fccType == kVids, audio = s->fccType == kAuds;
  SRiffChunk strf = m_riff->FindSubChunk(strl, VelmoraFourCC("strf"), kRiffTypeDATA);
  if (strf.IsChunk())
    s->format = ReadBlockOf(m_riff, strf, kAVIMaxFormat, video ? kBitmapHeaderSize : audio ? kWaveFormatSize : 0);
  if (video && !s->format.empty()) {
    const uint32_t compression = CByteReader(s->format.data() + 16, 4).LE32();
    if (compression != 0 && s->sampleSize > s->suggestedBufferSize) s->sampleSize = 0;
    // The header's size is the block's: the type constructor copies that many bytes.
    CByteWriter w;
    w.LE32(uint32_t(s->format.size()));
    std::memcpy(s->format.data(), w.Data(), 4);
  }
  if (audio && !s->format.empty()) {
    // Extra bytes beyond the block are not there.
    const uint32_t room = uint32_t(s->format.size()) - kWaveFormatSize;
    const uint16_t extra = CByteReader(s->format.data() + 16, 2).LE16();
    if (extra > room) {
      s->format[16] = uint8_t(room);
      s->format[17] = uint8_t(room >> 8);
    }
  }

  // Streams that cannot be timed or typed are refused.
  if (!strh.IsChunk() || s->rate == 0 || s->scale == 0 || !strf.IsChunk()) {
    s->refused = true;
    return false;
  }
  const uint32_t g = std::gcd(s->rate, s->scale);
  s->rate /= g;
  s->scale /= g;
  s->frameCount = s->length;
  s->rateNum = s->rate;
  s->rateDen = s->scale;
  if (s->sampleSize != 0 || s->rate / s->scale >= kRateLimit) {
    s->samplesPerFrame = video ? 1 : std::max<uint32_t>(1, s->rate / s->scale / 10);
    s->frameCount = s->length / s->samplesPerFrame;
    uint64_t num = s->rate, den = uint64_t(s->scale) * s->samplesPerFrame;
    while (den > 0x7FFFFFFF) {
      num >>= 1;
      den >>= 1;
    }
    s->rateNum = uint32_t(std::max<uint64_t>(num, 1));
    s->rateDen = uint32_t(den);
  }
  // A table entry per frame at most; no more frames than chunk headers fit in the file.
  const int64_t documentLength = m_document->GetBinDuration();
  s->frameCount = std::min({s->frameCount, kAVIMaxFrames, std::max<int64_t>(documentLength, 0) / 8 + 1});
  s->fileFrames = s->frameCount;

  SRiffChunk indx = m_riff->FindSubChunk(strl, VelmoraFourCC("indx"), kRiffTypeDATA);
  if (indx.IsChunk() && indx.size >= 32) {
    s->indexKind = 2;
    LoadSuperIndex(s, indx);
  }
  return true;
}

void CAVIContent::DropUnplayableStreams() {
  // Each stream keeps its own length: a stream that runs on after the others (the sound
  // chunk after the last picture) is read to its end. Refused streams have no frames, and
  // a file with neither pictures nor sound plays nothing.
  const bool any = std::any_of(m_streams.begin(), m_streams.end(), [](const SStream& s) {
    return !s.refused && (s.fccType == kVids || s.fccType == kAuds);
  });
  for (SStream& s : m_streams)
    if (s.refused || !any) s.frameCount = 0;
}

int CAVIContent::GetNumStreams() {
  CAutoLock lock(m_mutex);
  return int(m_streams.size());
}

uint32_t CAVIContent::GetStreamType(int stream) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  return s ? s->fccType : 0;
}

VVelmoraMediaType CAVIContent::GetMediaType(int stream) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  if (!s || s->refused || s->format.empty()) return nullptr;
  VVelmoraDSTypeConstructor constructor(VelmoraCreate);
  if (!constructor) return nullptr;
  if (s->fccType == kAuds)
    return VVelmoraMediaType(constructor->CreateDShowAudioType(
        int(s->sampleSize), reinterpret_cast<const SWaveFormatEx*>(s->format.data()), nullptr));
  if (s->fccType == kVids)
    return VVelmoraMediaType(
        constructor->CreateDShowVideoType(0, reinterpret_cast<const SBitmapInfoHeader*>(s->format.data()), 0, 0));
  return nullptr;
}

int CAVIContent::GetRate(int stream, uint32_t* numerator, uint32_t* denominator) {
  CAutoLock lock(m_mutex);
  if (SStream* s = StreamAt(stream)) {
    if (numerator) *numerator = s->rateNum;
    if (denominator) *denominator = s->rateDen;
  }
  return kAVIFailed;
}

int64_t CAVIContent::GetSampleDuration(int stream) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  return s ? s->frameCount : 0;
}

int64_t CAVIContent::GetStartPosition(int stream) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  return s ? s->start : 0;
}

int64_t CAVIContent::GetBinDuration() {
  CAutoLock lock(m_mutex);
  return m_document ? m_document->GetBinDuration() : -1;
}

int64_t CAVIContent::GetBinDuration(int stream) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  return s ? s->totalBytes : 0;
}

bool CAVIContent::SkipToSupported(int stream) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  return s && s->fccType == kVids;
}

const char16_t* CAVIContent::GetComments() {
  const int kind = m_indexKind.load();
  if (kind < 0) return u"";
  return kind == 2 ? u"Microsoft AVI2 SuperIndexed Container"
                   : kind == 1 ? u"Microsoft AVI Indexed Container" : u"Microsoft AVI Container";
}

int64_t CAVIContent::FrameSize(const SPiece* head) const {
  int64_t total = 0;
  for (const SPiece* p = head; p; p = p->next ? &m_pool[p->next] : nullptr) total += p->Size();
  return total;
}

int64_t CAVIContent::FrameDuration100ns(const SStream* s) const {
  return s->rateNum ? int64_t(s->rateDen) * kUnitsPerSecond / s->rateNum : 0;
}

int CAVIContent::ReadData(int stream, int64_t frame, void* buffer, int* size, uint32_t* flags) {
  // A key flag still to confirm is read from the frame's first bytes: they are fetched
  // first without the lock, so that the confirmation under it finds them at hand.
  if (const int r = FetchKeyProbe(stream, frame); r < 0) return r;
  std::vector<std::pair<int64_t, uint32_t>> pieces;
  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> document;
  {
    CAutoLock lock(m_mutex);
    SStream* s = StreamAt(stream);
    if (!s) return kAVIFailed;
    if (s->refused) return kAVIUnusable;
    if (frame < 0 || frame >= s->frameCount) return kAVIOutOfRange;
    if (m_riff) m_riff->TakeReadFailure();
    const SPiece* head = FindFrame(s, stream, frame, true);
    if (!head) {
      // A walk that stopped because its source gave up (a chunk head that did not come)
      // ends with the source's code, not as a frame missing from the file.
      const int failure = m_riff ? m_riff->TakeReadFailure() : 0;
      return VelmoraIsNetworkFailure(failure) ? failure : kAVIFailed;
    }
    const int64_t total = FrameSize(head);
    if (flags) *flags = (head->sizeWord & 0x80000000u) ? kSampleKeyFrame : 0;
    if (!buffer) {
      if (size) *size = int(total);
      return kAVIOK;
    }
    if (!size || *size < total) {
      if (size) *size = int(total);
      return kAVIBufferTooSmall;
    }
    *size = int(total);
    for (const SPiece* p = head; p; p = p->next ? &m_pool[p->next] : nullptr)
      if (p->Size()) pieces.emplace_back(p->Position(), p->Size());
    document = m_document;
  }
  // The bytes are read without the lock: the other streams' readers and the queries go
  // on while this read waits for the network.
  uint8_t* out = static_cast<uint8_t*>(buffer);
  for (const auto& [position, bytes] : pieces) {
    if (!document) return kAVIFailed;
    const int r = document->ReadBlock(out, int(bytes), position);
    if (r < 0) return r;
    out += bytes;
  }
  return kAVIOK;
}

int CAVIContent::FetchKeyProbe(int stream, int64_t frame) {
  int64_t position = 0;
  int n = 0;
  Var<IVelmoraSourceDocument, CVIDTemplate<GID_IVelmoraSourceDocument>> document;
  {
    CAutoLock lock(m_mutex);
    SStream* s = StreamAt(stream);
    if (!s || s->refused || frame < 0 || frame >= int64_t(s->frames.size())) return kAVIOK;
    const SPiece& head = s->frames[size_t(frame)];
    if (head.Empty() || !(head.sizeWord & SPiece::kUnconfirmed)) return kAVIOK;
    position = head.Position();
    n = KeyProbeBytes(s, head.Size());
    document = m_document;
  }
  if (n <= 0 || !document) return kAVIOK;
  uint8_t bytes[kAVIKeyProbeBytes];
  const int r = document->ReadBlock(bytes, n, position);
  // A source that gave up is the answer; any other failure shows in the read itself.
  return VelmoraIsNetworkFailure(r) ? r : kAVIOK;
}

const CAVIContent::SPiece* CAVIContent::SizeOfFrame(SStream* s, int index, int64_t frame) {
  // Sizes do not depend on key flags: a known frame is not confirmed (no read).
  if (frame >= 0 && frame < int64_t(s->frames.size()) && !s->frames[size_t(frame)].Empty())
    return &s->frames[size_t(frame)];
  return FindFrame(s, index, frame, false);
}

int64_t CAVIContent::GetBinPosition(int stream, int64_t frame) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  if (!s) return 0;
  int64_t total = 0;
  for (int64_t f = 0; f <= frame && f < s->frameCount; ++f) {
    const SPiece* p = SizeOfFrame(s, stream, f);
    if (!p) break;
    total += FrameSize(p);
  }
  return total;
}

int64_t CAVIContent::FindBinSample(int stream, int64_t position) {
  CAutoLock lock(m_mutex);
  SStream* s = StreamAt(stream);
  if (!s) return -1;
  int64_t end = 0;
  for (int64_t f = 0; f < s->frameCount; ++f) {
    const SPiece* p = SizeOfFrame(s, stream, f);
    if (!p) break;
    end += FrameSize(p);
    if (end > position) return f;
  }
  return -1;
}
