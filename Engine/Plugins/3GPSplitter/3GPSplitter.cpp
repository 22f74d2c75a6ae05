#include "Engine/Plugins/3GPSplitter/3GPSplitter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Engine/API/VelmoraMediaGUIDs.h"
#include "Engine/Common/ByteReader.h"
#include "Engine/Plugins/3GPSplitter/3GPP2Lib/Mp4Format.h"

using namespace velmora;

namespace {

typedef Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>> VBinSeek;

constexpr size_t kWaveFormatBytes = 18;  // the wave format as written, no padding
static_assert(sizeof(SWaveFormatEx) == kWaveFormatBytes);
constexpr size_t kMaxWaveExtra = 0xFFFF;  // cbSize is 16 bits
constexpr size_t kMpeg2HeaderAt = offsetof(SVideoInfoHeader2, bmiHeader);

// A record type built from a copy of base's record with another format block.
VVelmoraMediaType WithFormat(IVelmoraDShowType* base, const SGUID& formatType, std::vector<uint8_t>& block,
                             IVelmoraDSTypeConstructor* types) {
  const SAMMediaType* from = base ? base->GetDShowType() : nullptr;
  if (!from) return nullptr;
  SAMMediaType record;
  record.majortype = from->majortype;
  record.subtype = from->subtype;
  record.bFixedSizeSamples = from->bFixedSizeSamples;
  record.bTemporalCompression = from->bTemporalCompression;
  record.lSampleSize = from->lSampleSize;
  record.formattype = formatType;
  record.cbFormat = uint32_t(block.size());
  record.pbFormat = block.data();
  // The constructor copies the record and its block.
  return VVelmoraMediaType(types->CreateDShowType(&record));
}

}  // namespace

C3GPSplitter::C3GPSplitter() : m_movie(std::make_unique<Cmp4>()) {}

C3GPSplitter::~C3GPSplitter() { CleanContext(); }

int C3GPSplitter::CleanContext() {
  std::vector<SPipe> pipes;
  std::unique_ptr<Cmp4> movie;
  VBinSeek source;
  {
    CAutoLock lock(m_mutex);
    pipes.swap(m_pipes);
    {
      CAutoLock facet(m_sourceLock);
      source = std::move(m_source);
    }
    m_duration = -1;
    m_position = -1;
    movie = std::move(m_movie);
    m_movie = std::make_unique<Cmp4>();
    m_newSegment = false;
    ++m_generation;
  }
  // The tracks read through the movie's source: they go first.
  pipes.clear();
  movie.reset();
  return kSourceOK;
}

int C3GPSplitter::SetSourceStream(IVelmoraSourceStream* source) {
  CleanContext();
  if (!source) return kSourceFailed;
  VBinSeek seek = VBinSeek::Query(VelmoraToObject(source));
  if (!seek) return kSourceFailed;
  CAutoLock lock(m_mutex);
  uint8_t head[kMp4ProbeBytes];
  // A move that is not needed is left out: over HTTP it costs a request.
  if (seek->GetBinPosition() != 0) seek->SetBinPosition(0);
  const int n = Format_Read(source, head, kMp4ProbeBytes);
  seek->SetBinPosition(0);
  // A file shorter than the probe is refused, even a complete movie.
  if (n != kMp4ProbeBytes || Cmp4::Probe(head, n) != kMp4OK || m_movie->Parce(source) < 0) {
    // A fragmented movie is told apart: the caller can say why it is not played. So is a
    // movie whose atoms did not come because the source gave up (its network code).
    const bool fragmented = n == kMp4ProbeBytes && m_movie->IsFragmented();
    const int failure = m_movie->ParseFailure();
    CAutoUnlockAll unlocked(m_mutex);
    CleanContext();
    if (VelmoraIsNetworkFailure(failure)) return failure;
    return fragmented ? kSourceKindNotPlayed : kSourceFailed;
  }
  WrapMP4Streams();
  {
    CAutoLock facet(m_sourceLock);
    m_source = seek;
  }
  m_duration = m_pipes.empty() ? -1 : m_movie->GetDuration();
  PublishPositionLocked();
  m_newSegment = true;
  return kSourceOK;
}

VVelmoraMediaType C3GPSplitter::MakeMediaType(Cmp4stream& t, IVelmoraMediaOps* ops,
                                              IVelmoraDSTypeConstructor* types) {
  if (t.kind == kMp4KindText) {
    return VVelmoraMediaType(types->CreateDShowSubtitlesType(
        ops->SetFourCC(Mp4FourCCToEngine(t.video.pixel.fourcc)), kMp4SubtitleSampleSize));
  }
  if (t.kind == kMp4KindAudio) {
    const std::vector<uint8_t>* extra = &t.rawEntry;
    if (t.audio.fourcc == Mp4FourCC("raw ") || t.audio.fourcc == Mp4FourCC("NONE")) {
      t.audio.fourcc = Mp4FourCC("raw ");
      extra = nullptr;
    } else if (t.audio.fourcc == Mp4FourCC("MP4A")) {
      extra = &t.extra;
    }
    const size_t extraSize = extra ? extra->size() : 0;
    if (extraSize > kMaxWaveExtra) return nullptr;
    const Smp4audio& a = t.audio;
    CByteWriter w;
    w.LE16(uint16_t(a.formatTag));
    w.LE16(uint16_t(a.channels));
    w.LE32(a.samplesPerSec);
    w.LE32(a.avgBytesPerSec);
    w.LE16(uint16_t(a.blockAlign));
    w.LE16(uint16_t(a.bitsPerSample));
    w.LE16(uint16_t(extraSize));
    if (extraSize) w.Bytes(extra->data(), extraSize);
    const std::vector<uint8_t> format = w.Take();
    SGUID subtype;
    if (a.fourcc) subtype = ops->SetFourCC(Mp4FourCCToEngine(a.fourcc));
    return VVelmoraMediaType(types->CreateDShowAudioType(0, reinterpret_cast<const SWaveFormatEx*>(format.data()),
                                                         a.fourcc ? &subtype : nullptr));
  }
  if (t.kind != kMp4KindVideo) return nullptr;

  uint32_t& fourcc = t.video.pixel.fourcc;
  if (fourcc == Mp4FourCC("S263") || fourcc == Mp4FourCC("X263")) fourcc = Mp4FourCC("H263");
  SBitmapInfoHeader header;
  if (ops->ConvertResolutionToRGBVideo(&header, Mp4FourCCToEngine(fourcc), int(t.video.pixel.bitCount),
                                       SSize{int32_t(t.video.width), int32_t(t.video.height)},
                                       int(t.video.layout)) < 0)
    return nullptr;
  // Pixels that are not square ('pasp') give the picture its aspect.
  SSize aspect;
  if (t.video.pixelAspectH != t.video.pixelAspectV)
    aspect = PictureAspectOf(t.video.width, t.video.height, t.video.pixelAspectH, t.video.pixelAspectV);
  VVelmoraDShowType type = types->CreateDShowVideoType(0, &header, aspect.width, aspect.width ? aspect.height : 0x10000);
  if (!type) return nullptr;
  if (!t.h264Block.empty()) {
    if (t.h264Block.size() < kMpeg2HeaderAt + sizeof(SBitmapInfoHeader)) return nullptr;
    std::vector<uint8_t> block = t.h264Block;
    std::memcpy(block.data() + kMpeg2HeaderAt, &header, sizeof header);
    const uint32_t ratio[2] = {uint32_t(aspect.width), uint32_t(aspect.height)};
    static_assert(offsetof(SVideoInfoHeader2, dwPictAspectRatioY) == offsetof(SVideoInfoHeader2, dwPictAspectRatioX) + 4);
    std::memcpy(block.data() + offsetof(SVideoInfoHeader2, dwPictAspectRatioX), ratio, sizeof ratio);
    return WithFormat(type, SGUID_FORMAT_MPEG2Video, block, types);
  }
  if (fourcc == Mp4FourCC("SVQ3") && !t.rawEntry.empty()) {
    const SAMMediaType* record = type->GetDShowType();
    if (!record) return nullptr;
    std::vector<uint8_t> block;
    if (record->pbFormat) block.assign(record->pbFormat, record->pbFormat + record->cbFormat);
    block.insert(block.end(), t.rawEntry.begin(), t.rawEntry.end());
    return WithFormat(type, record->formattype, block, types);
  }
  return VVelmoraMediaType(type);
}

void C3GPSplitter::WrapMP4Streams() {
  VVelmoraMediaOps ops(VelmoraCreate);
  VVelmoraDSTypeConstructor types(VelmoraCreate);
  if (!ops || !types) return;
  for (const std::shared_ptr<Cmp4stream>& track : m_movie->GetTracks()) {
    if (!track || track->kind == kMp4KindNone) continue;
    VVelmoraMediaType type = MakeMediaType(*track, ops, types);
    if (!type) continue;
    SPipe pipe;
    pipe.stream = VelmoraNew<C3GPSplitterStream>();
    if (!pipe.stream) continue;
    pipe.stream->SetSupportedMediaType(type, kMp4StreamValue);
    pipe.stream->SetSampleCount(int64_t(track->tables.sampleCount));
    pipe.track = track;
    m_pipes.push_back(std::move(pipe));
  }
}

VSmartTArray<VVelmoraSimpleSplitterStream> C3GPSplitter::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraSimpleSplitterStream> a;
  if (!a) return a;
  for (const SPipe& p : m_pipes)
    if (p.Live()) a->Add(VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(p.stream.get())));
  return a;
}

int64_t C3GPSplitter::GetBinDuration() {
  VBinSeek source;
  {
    CAutoLock facet(m_sourceLock);
    source = m_source;
  }
  return source ? source->GetBinDuration() : -1;
}

int64_t C3GPSplitter::NextTime(const Cmp4stream& track) {
  return track.readPosition.IsValid() ? track.readPosition.GetTime() : -1;
}

int C3GPSplitter::ProcessSample(VVelmoraSimpleSplitterStream* out) {
  std::lock_guard<std::mutex> reading(m_reading);
  CAutoLock lock(m_mutex);
  if (m_newSegment) {
    m_newSegment = false;
    const unsigned int generation = m_generation;
    std::vector<Var<C3GPSplitterStream>> streams = StreamsInEndOrder();
    std::vector<Var<C3GPSplitterStream>> unconnected;
    {
      CAutoUnlockAll unlocked(m_mutex);
      for (auto& s : streams)
        if (s->NewSegment() == kSourceNoDestination) unconnected.push_back(s);
    }
    // A stream nobody connected is dropped for the rest of the file.
    if (generation == m_generation)
      for (SPipe& p : m_pipes)
        for (auto& s : unconnected)
          if (p.stream.get() == s.get()) {
            p.stream.Release();
            p.track.reset();
          }
  }

  // The track to read: the earliest (audio counted early) sets the window; within it the
  // next sample lying first in the file wins, so reads of an interleaved file stay in
  // order while no track runs far ahead.
  bool any = false;
  int64_t earliest = 0;
  for (const SPipe& p : m_pipes) {
    if (!p.Live() || p.track->ended) continue;
    const int64_t adjusted = NextTime(*p.track) - (p.track->kind == kMp4KindAudio ? kMp4AudioLead : 0);
    if (!any || adjusted < earliest) earliest = adjusted;
    any = true;
  }
  if (!any) {
    EndAllLocked();
    return kSourceEndOfData;
  }
  const int64_t window = earliest > INT64_MAX - kMp4InterleaveWindow ? INT64_MAX : earliest + kMp4InterleaveWindow;
  SPipe* chosen = nullptr;
  for (SPipe& p : m_pipes) {
    if (!p.Live() || p.track->ended) continue;
    const int64_t adjusted = NextTime(*p.track) - (p.track->kind == kMp4KindAudio ? kMp4AudioLead : 0);
    if (adjusted > window) continue;
    if (!chosen || p.track->readPosition.GetOffset() < chosen->track->readPosition.GetOffset()) chosen = &p;
  }
  if (!chosen) return kSourceOK;  // not reached: the earliest track is always in its window
  if (chosen->track->ReadPacket(&m_packet) != kMp4OK) {
    chosen->track->ended = true;
    PublishPositionLocked();
    // A source that gave up (the network) ends the data with its code; a file cut short
    // ends this track only.
    if (const int failure = m_movie->ReadFailure(); VelmoraIsNetworkFailure(failure)) {
      for (SPipe& p : m_pipes)
        if (p.Live()) p.track->ended = true;
      EndAllLocked();
      return failure;
    }
    return kSourceOK;
  }
  PublishPositionLocked();
  uint32_t flags = m_packet.key ? kSampleKeyFrame : 0;
  if (chosen->discontinuity) flags |= kSampleDiscontinuity;
  chosen->discontinuity = false;
  chosen->lastTime = m_packet.time;
  Var<C3GPSplitterStream> stream = chosen->stream;
  if (out) *out = static_cast<IVelmoraSimpleSplitterStream*>(stream.get());
  CAutoUnlockAll unlocked(m_mutex);
  stream->SendSample(m_packet.size ? m_packet.data.data() : nullptr, int(m_packet.size), m_packet.time, flags);
  return kSourceOK;
}

void C3GPSplitter::EndAllLocked() {
  std::vector<Var<C3GPSplitterStream>> streams = StreamsInEndOrder();
  CAutoUnlockAll unlocked(m_mutex);
  for (auto& s : streams) s->SendSample(nullptr, 0, 0, kSampleEndOfData);
}

void C3GPSplitter::PublishPositionLocked() {
  // The first live video track's next sample, else the first live audio track's.
  int64_t position = -1;
  bool found = false;
  for (int kind : {int(kMp4KindVideo), int(kMp4KindAudio)})
    for (const SPipe& p : m_pipes)
      if (!found && p.Live() && p.track->kind == kind) {
        position = NextTime(*p.track);
        found = true;
      }
  m_position = position;
}

// The end of the data returns once a stream's queue is delivered, and a queue empties
// only as its samples are played: the stream that ends first in time is ended first, or
// the decoder holding the last block (sound) or the last pictures (B pictures) of the
// other waits for it, and they come late or not at all. Sound first among equals.
std::vector<Var<C3GPSplitterStream>> C3GPSplitter::StreamsInEndOrder() const {
  std::vector<const SPipe*> live;
  for (const bool audio : {true, false})
    for (const SPipe& p : m_pipes)
      if (p.Live() && (p.track->kind == kMp4KindAudio) == audio) live.push_back(&p);
  std::stable_sort(live.begin(), live.end(), [](const SPipe* a, const SPipe* b) { return a->lastTime < b->lastTime; });
  std::vector<Var<C3GPSplitterStream>> streams;
  for (const SPipe* p : live) streams.push_back(p->stream);
  return streams;
}

int64_t C3GPSplitter::GetTimeDuration() { return m_duration.load(); }

int C3GPSplitter::SetTimePosition(int64_t time, int mode) {
  CAutoLock lock(m_mutex);
  const int r = SeekLocked(time, mode);
  PublishPositionLocked();
  return r;
}

int C3GPSplitter::SeekLocked(int64_t time, int mode) {
  m_movie->DropReadBuffer();
  int64_t t = time;
  int r = kSourceOK;
  for (SPipe& p : m_pipes) {
    if (!p.Live() || p.track->kind != kMp4KindVideo) continue;
    r = p.track->Seek(t, mode);
    if (r >= 0) p.discontinuity = true;
    t = NextTime(*p.track);
    if (t < 0) return kSourceFailed;
    if (r < 0) break;
  }
  if (r < 0) return r;
  for (SPipe& p : m_pipes) {
    if (!p.Live() || p.track->kind == kMp4KindVideo) continue;
    if (p.track->Seek(t, -1) >= 0) p.discontinuity = true;
  }
  return r;
}

int64_t C3GPSplitter::GetTimePosition() { return m_position.load(); }
