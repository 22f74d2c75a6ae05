/*
 * Splits an X container source into its streams and pushes each packet's payload to the stream
 * object that carries it. Attaching a source reads the header chunks under both mutexes and builds
 * the stream list, the index and the bitrate; after that, each ProcessSample call takes one unit,
 * switches on its kind and either consumes it or leaves it for the next call. Segment state (time
 * shift, overflow offset, skip mode, counters) is reset in one place, which NewSegment, a
 * successful seek and attaching share. Because the state mutex is released during reads and sends,
 * code that resumes after such a gap must allow for a new segment having begun.
 */
#include "Engine/Plugins/VelmoraXSplitter/VelmoraXSplitter.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/Common/StrBuf.h"
#include "Engine/Media/XContainer/XSeekByIndex.h"

using namespace velmora;

namespace {

using VParsing = Var<IVelmoraSourceStreamParsing, CVIDTemplate<GID_IVelmoraSourceStreamParsing>>;

// Wrapping arithmetic: times from outside may be anything.
int64_t Add(int64_t a, int64_t b) { return int64_t(uint64_t(a) + uint64_t(b)); }
int64_t Sub(int64_t a, int64_t b) { return int64_t(uint64_t(a) - uint64_t(b)); }

// The words of the statistics text, in their order.
struct SFlagWord {
  uint32_t flag;
  const char16_t* word;
};
// Each word carries its own leading space, so the text is built by plain appending: fast and
// abs-time together give " fast abs-time". Table order is output order, whatever the bit values
// are.
constexpr SFlagWord kFlagWords[] = {
    {kXFlagFast, u" fast"},         {kXFlagCompressed, u" compressed"},     {kXFlagExtended2, u" extended2"},
    {kXFlagExtended, u" extended"}, {kXFlagAbsTime, u" abs-time"},          {kXFlagManualQuality, u" manual-quality"},
    {kXFlagType2, u" type2"},
};

}  // namespace

CVelmoraXSplitter::CVelmoraXSplitter()
    : m_seeking(VelmoraCreate), m_timePosition(kMediaNoTime), m_startOffset(kMediaNoTime), m_seekStart(kMediaNoTime) {}

CVelmoraXSplitter::~CVelmoraXSplitter() {
  CAutoLock read(m_readMutex);
  CAutoLock lock(m_mutex);
  DetachLocked();
}

void CVelmoraXSplitter::DetachLocked() {
  m_reader.SetSource(nullptr);
  m_positioner.Release();
  m_streams.clear();
  m_attached = false;
}

// Streams, header flags and bitrate survive, since they belong to the source and not to the
// segment. Raising m_segments is how ProcessSample notices a reset that happened while it had
// m_mutex released.
void CVelmoraXSplitter::ResetSegmentLocked(bool skip) {
  ++m_segments;
  m_quality = SQuality();
  m_timePosition = kMediaNoTime;
  m_startOffset = kMediaNoTime;
  m_seekStart = kMediaNoTime;
  m_overflow = 0;
  m_skippedBytes = 0;
  m_skip = skip;
  m_clearReference = true;  // the reader is the reading thread's: it clears it
}

// ---- the header phase ----

VVelmoraMediaType CVelmoraXSplitter::MakeType(const SXStreamType& t) {
  SAMMediaType record;
  record.majortype = t.majorType;
  record.subtype = t.subType;
  record.bFixedSizeSamples = t.fixedSizeSamples;
  record.bTemporalCompression = t.temporalCompression;
  record.lSampleSize = t.sampleSize;
  record.formattype = t.formatType;
  // The size is forced to 0 when there is no format block, so the record never pairs a length with
  // a null pointer.
  record.cbFormat = t.format ? t.formatSize : 0;
  record.pbFormat = t.format ? const_cast<uint8_t*>(t.format) : nullptr;  // copied by the constructor
  VVelmoraDSTypeConstructor types(VelmoraCreate);
  VVelmoraDShowType made = types ? types->CreateDShowType(&record) : VVelmoraDShowType();
  return VVelmoraMediaType::Query(made.Object());
}

int CVelmoraXSplitter::SetSourceStream(IVelmoraSourceStream* source) {
  CAutoLock read(m_readMutex);
  CAutoLock lock(m_mutex);
  // Detaching comes before the checks below, so the previous source is gone even when the new one
  // is refused.
  DetachLocked();
  m_bitrate = 0;
  m_headerFlags = 0;
  if (!source) return kSourceOK;
  ResetSegmentLocked(false);
  if (m_seeking) m_seeking->Clear();
  VParsing parsing = VParsing::Query(VelmoraToObject(source));
  if (!parsing) return kSourceFailed;
  m_positioner = VPositioner::Query(VelmoraToObject(source));
  m_reader.SetSource(parsing);
  const int r = ReadHeaderPhaseLocked(parsing);
  // The header phase can return with a chunk still locked, from several places; this one unlock
  // serves all of those exits.
  m_reader.Unlock();
  if (r < 0) {
    DetachLocked();
    return r;
  }
  // Set last, because ProcessSample and SetTimePosition take this flag as proof that the whole
  // header phase succeeded.
  m_attached = true;
  return kSourceOK;
}

int CVelmoraXSplitter::ReadHeaderPhaseLocked(IVelmoraSourceStreamParsing* source) {
  int r = m_reader.LockChunk();
  if (r != kXOK) return r;
  if (m_reader.Unit().kind != EXChunkKind::Header) return kSourceFailed;
  m_headerFlags = ReadXHeaderFlags(m_reader.Unit().data, m_reader.Unit().size);
  if ((r = m_reader.SkipChunk()) != kXOK) return r;

  VVelmoraMediaOps ops(VelmoraCreate);
  int64_t bitrate = 0;
  bool allKnown = true;
  for (;;) {
    if ((r = m_reader.LockChunk()) != kXOK) return r;
    const SXUnit& u = m_reader.Unit();
    switch (u.kind) {
      case EXChunkKind::StreamType:
      case EXChunkKind::StreamType2: {
        SXStreamType t;
        if (ReadXStreamType(u.data, u.size, &t) != kXOK) return kSourceFailed;
        // Tested before the stream is added, so 1024 streams are accepted and the 1025th fails the
        // attach.
        if (int(m_streams.size()) >= kXSplitterMaxStreams) return kSourceFailed;
        VVelmoraMediaType type = MakeType(t);
        if (!type) return kSourceFailed;
        // Decides which reception counter the stream's samples go to. Without the ops object,
        // streams count as non-video and still play.
        const bool video = ops && ops->GetStreamType(type) == 1;
        VStream stream(VelmoraNew<CVelmoraXSplitterStream>(t.stream, type.get(), video, t.packetHeader,
                                                           t.packetHeaderSize));
        if (!stream) return kSourceFailed;
        m_streams.push_back(stream);
        bitrate += t.bitrate;
        // One stream without a positive bitrate makes the total unknown: 500000 and 128000 give
        // 628000, but adding a third stream with 0 makes the reported bitrate 0.
        if (t.bitrate <= 0) allKnown = false;
        break;
      }
      case EXChunkKind::SuperIndex:
        // Index offsets count from the start of the content: useless mid-stream.
        if (source->GetAbsolutePosition() >= 0 && m_seeking) m_seeking->Init(u.data, u.span);
        break;
      case EXChunkKind::SegmentStart:
        m_skip = false;
        // SEGMENTSTART is consumed here, so the first ProcessSample call begins with the unit
        // after it.
        if ((r = m_reader.SkipChunk()) != kXOK) return r;
        m_bitrate = allKnown ? int(std::min<int64_t>(bitrate, INT_MAX)) : 0;
        return kSourceOK;
      default:
        break;
    }
    if ((r = m_reader.SkipChunk()) != kXOK) return r;
  }
}

VSmartTArray<VVelmoraSimpleSplitterStream> CVelmoraXSplitter::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraSimpleSplitterStream> streams;
  if (streams)
    for (const VStream& s : m_streams) streams->Add(VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(s.get())));
  return streams;
}

// The first match wins, so if two header chunks declare the same number, packets and later types
// go to the earlier stream.
CVelmoraXSplitter::VStream CVelmoraXSplitter::FindLocked(uint32_t number) {
  for (const VStream& s : m_streams)
    if (s->Number() == number) return s;
  return VStream();
}

// ---- the data phase ----

int64_t CVelmoraXSplitter::SampleTimeLocked(const SXPacket& packet) {
  // An untimed packet leaves the time position and the shift alone, so it cannot be the one that
  // fixes the shift after a seek.
  if (packet.flags & kSampleNoTime) return 0;
  const int64_t t = Add(packet.time, m_overflow);
  // The shift is fixed once per segment. With a seek point of 5000 and a first packet at t = 2000
  // it becomes 3000, and a later packet at 2400 goes out at 5400. Since it then stays put, a
  // refused packet that is read again in the same segment gets the same time.
  if (m_startOffset == kMediaNoTime && m_seekStart != kMediaNoTime) m_startOffset = Sub(m_seekStart, t);
  const int64_t out = m_startOffset != kMediaNoTime ? Add(t, m_startOffset) : t;
  // Taking the maximum keeps the position from moving back when packets arrive out of time order.
  m_timePosition = std::max(m_timePosition, out);
  if (packet.form == EXChunkKind::CompactPacket && packet.coding == EXTimeCoding::Absolute)
    m_reader.SetTimeReference(packet.absoluteMS);
  return out;
}

bool CVelmoraXSplitter::PastTheEndLocked() {
  if (!m_seeking) return false;
  int64_t duration = m_seeking->GetHintTimeDuration();
  if (duration < 0) duration = m_seeking->GetTimeDuration();
  // A duration of 0 or less means no known end. The comparison is strict, so a packet exactly at
  // the duration is still delivered.
  return duration > 0 && m_timePosition > duration;
}

int CVelmoraXSplitter::DeliverLocked(const SXPacket& packet, int64_t unitPosition,
                                     VVelmoraSimpleSplitterStream* out) {
  // Skipped payloads are counted for GetComments and reported as success, so the unit is consumed;
  // no stream is looked up and *out is left as it was.
  if (m_skip) {
    m_skippedBytes += packet.payloadSize;
    return kSourceOK;
  }
  VStream stream = FindLocked(packet.stream);
  if (!stream) {
    if (out) out->Release();
    return kSourceOK;  // a stream without a STREAMTYPE: dropped
  }
  const int64_t time = SampleTimeLocked(packet);
  // Tested after the time position has advanced, so the packet that crosses the end is itself held
  // back, not sent.
  if (PastTheEndLocked()) return kSourceEndOfData;

  // -1 tells the stream that the position is unknown or was not asked for. A unit at 1000 whose
  // payload starts 24 bytes in gives 1024.
  int64_t bytePosition = -1;
  if (stream->WantsBytePosition() && unitPosition >= 0) bytePosition = unitPosition + packet.payloadOffset;
  int r;
  {
    CAutoUnlockAll unlocked(m_mutex);  // the reader's lock on the source stays: the payload lives there
    r = stream->Send(packet.payload, packet.payloadSize, time, packet.flags, bytePosition);
  }
  // Counted only when taken: a refused sample comes again and would count twice.
  if (r >= 0) {
    (stream->IsVideo() ? m_quality.video : m_quality.other) += 1;
    m_quality.bytes += packet.payloadSize;
  }
  // Filled in even when Send failed, so the caller can tell which stream refused the sample.
  if (out) *out = VVelmoraSimpleSplitterStream(static_cast<IVelmoraSimpleSplitterStream*>(stream.get()));
  return r;
}

// Turns raw INFO values into distances from the segment's first INFO. If a arrives as 100, 150 and
// 180, atLatest[0] goes 0, 50, 80 and growth[0] goes 0, 50, 30. The first INFO also zeroes the
// byte and sample counts, so what came before it is not counted.
void CVelmoraXSplitter::CountInfoLocked(const SXInfo& info) {
  SQuality& q = m_quality;
  if (!q.haveFirst) {
    q.haveFirst = true;
    q.first = info;
    q.bytes = q.video = q.other = 0;
    std::fill(std::begin(q.atLatest), std::end(q.atLatest), 0);
  } else {
    const int64_t now[6] = {Sub(info.a, q.first.a), Sub(info.b, q.first.b), Sub(info.c, q.first.c),
                            q.bytes,                q.video,                q.other};
    for (int i = 0; i < 6; ++i) {
      q.growth[i] = Sub(now[i], q.atLatest[i]);
      q.atLatest[i] = now[i];
    }
  }
  q.latest = info;
}

int CVelmoraXSplitter::ProcessSample(VVelmoraSimpleSplitterStream* out) {
  CAutoLock read(m_readMutex);
  CAutoLock lock(m_mutex);
  if (!m_attached) return kSourceFailed;
  // NewSegment may run on another thread and must not touch the reader, so it leaves this request
  // for the thread holding the read mutex.
  if (m_clearReference) {
    m_reader.ClearTimeReference();
    m_clearReference = false;
  }
  // Remembered before m_mutex is released, to be compared once the unit has been taken.
  const unsigned int segments = m_segments;
  int64_t unitPosition;
  SXUnit u;
  int r;
  {
    // A live source may block here until its bytes arrive: the state stays free for
    // NewSegment and the statistics meanwhile (the read mutex keeps the reader ours).
    CAutoUnlockAll unlocked(m_mutex);
    // Where the unit starts, for the byte positions of payloads (-1 when unknown).
    unitPosition = m_positioner ? m_positioner->GetBinPosition() : -1;
    r = m_reader.LockUnit(m_headerFlags, &u);
  }
  // Checked a second time because NewSegment may have run during the wait; otherwise the next
  // delta time would build on the old segment's reference.
  if (m_clearReference) {
    m_reader.ClearTimeReference();
    m_clearReference = false;
  }
  if (r != kXOK) return r;
  if (m_segments != segments && u.kind == EXChunkKind::CompactPacket && u.packet.coding == EXTimeCoding::Delta) {
    // A new segment began while the unit was taken: its reference is gone.
    u.packet.flags |= kSampleNoTime | kSampleDecodeOnly;
    // Changes the local copy of the unit. With the no-time flag set, SampleTimeLocked returns 0
    // and leaves the new segment's shift unfixed.
    u.packet.time = 0;
  }
  const uint8_t* d = u.data;
  switch (u.kind) {
    case EXChunkKind::PacketEx:
    case EXChunkKind::Packet:
    case EXChunkKind::CompactPacket:
      r = DeliverLocked(u.packet, unitPosition, out);
      break;
    case EXChunkKind::Index: {
      IVelmoraSourceStreamParsing* source = m_reader.GetSource();
      if (m_seeking && source && source->GetAbsolutePosition() >= 0) m_seeking->LoadIndex(d, u.span);
      break;
    }
    case EXChunkKind::Overflow:
      r = ReadXTimeChunk(d, u.size, &m_overflow);
      break;
    case EXChunkKind::Info: {
      SXInfo info;
      if ((r = ReadXInfo(d, u.size, &info)) == kXOK) CountInfoLocked(info);
      break;
    }
    case EXChunkKind::StreamType:
    case EXChunkKind::StreamType2: {
      SXStreamType t;
      if ((r = ReadXStreamType(d, u.size, &t)) != kXOK) break;
      // The type is made before the stream is looked up, so a type that cannot be made fails the
      // unit even for an unknown stream number.
      VVelmoraMediaType type = MakeType(t);
      if (!type) {
        r = kSourceFailed;
        break;
      }
      VStream stream = FindLocked(t.stream);
      if (!stream) break;  // an unknown stream number changes nothing
      {
        CAutoUnlockAll unlocked(m_mutex);
        stream->SetMediaType(type);
      }
      if (out) *out = VVelmoraSimpleSplitterStream(static_cast<IVelmoraSimpleSplitterStream*>(stream.get()));
      break;
    }
    case EXChunkKind::SegmentSeek: {
      int64_t time = 0;
      if ((r = ReadXTimeChunk(d, u.size, &time)) != kXOK) break;
      // Must precede the clearing of m_skip below. Outside skip mode the seek time moves the time
      // position but sets up no shift.
      if (m_skip) m_seekStart = time;
      m_timePosition = time;
      m_skip = false;
      r = kSourceSenderSeek;
      break;
    }
    case EXChunkKind::SegmentEnd:
      r = kSourceSegmentEnd;
      break;
    default:
      break;  // HEADER, SEGMENTSTART, SUPERINDEX and unknown kinds in the data phase
  }
  if (r < 0) {
    m_reader.Unlock();  // nothing consumed: the same unit comes again
    return r;
  }
  // The codes for a sender seek and a segment end are not negative, so their units are consumed
  // before the code reaches the caller.
  return m_reader.ConsumeUnit() == kXOK ? r : kSourceFailed;
}

// ---- the live side ----

int CVelmoraXSplitter::SkipTo(int64_t) { return kSourceOK; }

// Needs no lock: the pointer is set in the constructor and not reassigned afterwards. It is null
// if the index object could not be created.
VVelmoraMediaXSeeking CVelmoraXSplitter::GetSeeking() { return m_seeking; }

int64_t CVelmoraXSplitter::GetTimePosition() {
  CAutoLock lock(m_mutex);
  return m_timePosition;
}

void CVelmoraXSplitter::NewSegment(bool skip) {
  std::vector<VStream> streams;
  {
    CAutoLock lock(m_mutex);
    ResetSegmentLocked(skip);
    // The copy holds references, so the streams can be told after m_mutex is released. The read
    // mutex is not taken, which lets this run while ProcessSample waits for data.
    streams = m_streams;
  }
  for (const VStream& s : streams) s->NewSegment();
}

int CVelmoraXSplitter::GetStreamingBitrate() {
  CAutoLock lock(m_mutex);
  return m_bitrate;
}

bool CVelmoraXSplitter::IsFastStreamMode() {
  CAutoLock lock(m_mutex);
  return (m_headerFlags & kXFlagFast) != 0;
}

int CVelmoraXSplitter::GetStreamingQuality(SMediaStreamingQuality* quality) {
  CAutoLock lock(m_mutex);
  const SQuality& q = m_quality;
  if (!q.haveFirst) {
    if (quality) std::memset(quality, 0, sizeof *quality);
    return kStreamingQualityNone;
  }
  if (quality) {
    *quality = SMediaStreamingQuality{q.atLatest[0], q.atLatest[1], q.atLatest[2], q.atLatest[3],
                                      q.atLatest[4], q.atLatest[5], q.growth[0],   q.growth[1],
                                      q.growth[2],   q.growth[3],   q.growth[4],   q.growth[5]};
  }
  // Valid needs the first quantity to have moved both since the first INFO and since the previous
  // one. Values of 100, 150, 150 end with a growth of 0 and answer none, though the structure is
  // still filled.
  return q.growth[0] != 0 && q.atLatest[0] != 0 ? kStreamingQualityValid : kStreamingQualityNone;
}

int CVelmoraXSplitter::GetStreamingQualityInfo(SMediaStreamingQualityCounter* counter) {
  CAutoLock lock(m_mutex);
  if (!m_quality.haveFirst) return kStreamingQualityNoInfo;
  // These are the raw values of the latest INFO, not the differences that GetStreamingQuality
  // reports.
  if (counter) *counter = SMediaStreamingQualityCounter{m_quality.latest.a, m_quality.latest.b, m_quality.latest.c};
  return kSourceOK;
}

VUString CVelmoraXSplitter::GetComments() {
  CAutoLock lock(m_mutex);
  if (!m_attached) return VUString();
  CHeapBuf text;
  for (const SFlagWord& w : kFlagWords)
    if (m_headerFlags & w.flag) text.AddFormat(w.word);
  // Clamped because the format takes an int; larger totals show as INT_MAX.
  if (m_skippedBytes > 0) text.AddFormat(u" skipped: %i", int(std::min<int64_t>(m_skippedBytes, INT_MAX)));
  return text.ToString();
}

// ---- seeking a positionable source ----

int64_t CVelmoraXSplitter::GetTimeDuration() { return m_seeking ? m_seeking->GetTimeDuration() : -1; }

int CVelmoraXSplitter::SetTimePosition(int64_t time, int mode) {
  CAutoLock read(m_readMutex);
  CAutoLock lock(m_mutex);
  if (!m_attached) return kSourceFailed;
  m_timePosition = time;
  // Starts as the requested time, which stands as the result if the lookup reports no other.
  int64_t found = time;
  const int r = XSeekByIndex(m_seeking.get(), m_reader, m_positioner.get(), time, mode, &found);
  if (r < 0) return r;
  std::vector<VStream> streams = m_streams;
  // Also ends skip mode and requests that the delta reference be cleared, since packets at the new
  // place do not follow on from the old ones.
  ResetSegmentLocked(false);
  m_timePosition = found;  // the seek point's time; a new segment clears it
  for (const VStream& s : streams) s->NewSegment();
  return r;
}
