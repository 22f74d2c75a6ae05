#include "Engine/Plugins/MatroskaSplitter/MatroskaSplitter.h"

#include <algorithm>
#include <climits>

#include "Engine/API/IVelmoraServices.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraSourceResults.h"
#include "Engine/Plugins/MatroskaSplitter/MatroskaMediaTypes.h"

using namespace velmora;

namespace {

constexpr unsigned int kMessageSize = 1024;
constexpr int64_t kNsPerUnit = 100;  // the parser's nanoseconds per engine time unit
constexpr int kInflateStep = 64 << 10;

using VSourceSeek = Var<IVelmoraStreamBinSeek, CVIDTemplate<GID_IVelmoraStreamBinSeek>>;

// Pool memory released at the end of a scope.
struct SPoolBlock {
  void* p = nullptr;
  ~SPoolBlock() { g_pGlobal->FreeMemN(p); }
};

}  // namespace

CMatroskaSplitter::~CMatroskaSplitter() {
  // A count running on another thread finishes first (it holds the counter's lock).
  if (m_counter) m_counter->Detach();
  Cleanup();
}

void CMatroskaSplitter::Cleanup() {
  m_streams.clear();
  m_discontinuity.clear();
  for (STrack& t : m_tracks) cs_Destroy(t.inflater);
  m_tracks.clear();
  mkv_Close(m_file);
  m_file = nullptr;
  m_adapter.reset();
  {
    CAutoLock facet(m_sourceLock);
    m_sourceSeek.Release();
  }
  m_duration = -1;
  m_position = -1;
}

void CMatroskaSplitter::PublishPositionLocked() {
  const int64_t lowest = m_file ? mkv_GetLowestQTimecode(m_file) : kMkvNoTimecode;
  m_position = lowest == kMkvNoTimecode ? kSourceFailed : lowest < 0 ? 0 : lowest / kNsPerUnit;
}

int CMatroskaSplitter::SetSourceStream(IVelmoraSourceStream* source) {
  // The old file's counter is detached outside the lock (its lock comes first).
  std::shared_ptr<CMkvFrameCounter> old;
  {
    CAutoLock lock(m_mutex);
    old = std::move(m_counter);
  }
  if (old) old->Detach();
  CAutoLock lock(m_mutex);
  Cleanup();
  VSourceSeek seek = source ? VSourceSeek::Query(VelmoraToObject(source)) : VSourceSeek();
  if (!seek) return kSourceFailed;
  m_adapter.reset(new SInputStream(source, seek.get()));
  char message[kMessageSize];
  m_file = mkv_OpenEx(m_adapter.get(), 0, 0, message, kMessageSize);
  // A source that gave up under the opening (the network: a refused seek to cues at the
  // end, which the parser passes over) fails every later read: the open fails with its code.
  const int failure = m_adapter->failure;
  if (!m_file || VelmoraIsNetworkFailure(failure)) {
    Cleanup();
    return VelmoraIsNetworkFailure(failure) ? failure : kSourceFailed;
  }
  const unsigned int count = mkv_GetNumTracks(m_file);
  if (count == 0) return kSourceFailed;  // the file stays open until the next source
  m_tracks.resize(count);
  m_counter = std::make_shared<CMkvFrameCounter>(this);
  for (unsigned int i = 0; i < count; ++i) {
    TrackInfo* info = mkv_GetTrackInfo(m_file, i);
    info->StreamIndex = -1;
    VVelmoraMediaType type = MatroskaTrackMediaType(*info);
    if (!type) continue;
    if (info->Flags & kMkvTrackCompressed) {
      m_tracks[i].inflater = cs_Create(m_file, i, message, kMessageSize);
      if (!m_tracks[i].inflater) continue;  // frames nobody could read: no stream
    }
    Var<CMatroskaSplitterStream> stream = VelmoraNew<CMatroskaSplitterStream>(type.get(), m_counter, i);
    if (!stream) continue;
    info->StreamIndex = int32_t(m_streams.size());
    m_tracks[i].stream = info->StreamIndex;
    m_streams.push_back(stream);
    m_discontinuity.push_back(true);
  }
  {
    CAutoLock facet(m_sourceLock);
    m_sourceSeek = seek;
  }
  const SegmentInfo* info = mkv_GetFileInfo(m_file);
  m_duration = info ? int64_t(info->Duration / uint64_t(kNsPerUnit)) : kSourceFailed;
  PublishPositionLocked();
  return kSourceOK;
}

int64_t CMatroskaSplitter::GetBinDuration() {
  VSourceSeek seek;
  {
    CAutoLock facet(m_sourceLock);
    seek = m_sourceSeek;
  }
  return seek ? seek->GetBinDuration() : -1;
}

std::vector<int64_t> CMatroskaSplitter::CountFrames() {
  CAutoLock lock(m_mutex);
  std::vector<int64_t> counts;
  if (!m_file || !m_adapter || !m_adapter->seek) return counts;
  const int64_t start = m_adapter->seek->GetBinPosition();
  {
    // A parser of its own over the same source: it reads block headers only and skips
    // nothing it does not need to; no seeks, so no index is built.
    SInputStream io(m_adapter->source.get(), m_adapter->seek.get());
    io.position = io.windowStart = 0;
    io.sourcePosition = -1;  // unknown: the first read puts the source at 0
    char message[kMessageSize];
    MatroskaFile* file = mkv_OpenEx(&io, 0, kMkvAvoidSeeks, message, kMessageSize);
    if (file) {
      counts.assign(mkv_GetNumTracks(file), 0);
      unsigned int track = 0;
      while (mkv_ReadFrame(file, 0, &track, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == 0)
        if (track < counts.size()) ++counts[track];
      mkv_Close(file);
    }
  }
  // The source moved under the reading adapter: its next read puts it back first.
  m_adapter->sourcePosition = -1;
  if (start >= 0 && m_adapter->seek->GetBinPosition() != start) m_adapter->seek->SetBinPosition(start);
  if (counts.size() != m_tracks.size()) counts.clear();
  return counts;
}

VSmartTArray<VVelmoraSimpleSplitterStream> CMatroskaSplitter::GetStreams() {
  CAutoLock lock(m_mutex);
  VSmartTArray<VVelmoraSimpleSplitterStream> a;
  if (a)
    for (const Var<CMatroskaSplitterStream>& s : m_streams)
      a->Add(VelmoraToObject(static_cast<IVelmoraSimpleSplitterStream*>(s.get())));
  return a;
}

bool CMatroskaSplitter::ReadFrame(const STrack& track, uint64_t position, unsigned int size, void** buffer,
                                  int* length) {
  if (!track.inflater) {
    if (size == 0) {
      *length = 0;
      return true;
    }
    if (size > unsigned(INT_MAX)) return false;
    *buffer = g_pGlobal->AllocMemN(int(size));
    *length = int(size);
    return *buffer && VelmoraRead(m_adapter.get(), position, *buffer, int(size)) == int(size);
  }
  // Inflated: grown in steps up to the bound; the frame must end inside it.
  cs_NextFrame(track.inflater, position, size);
  int capacity = 0, used = 0;
  for (;;) {
    if (used == capacity) {
      if (capacity >= kMaxInflatedFrame) return false;
      const int grown = capacity + kInflateStep;
      void* p = g_pGlobal->ReallocMemN(*buffer, grown, true);
      if (!p) return false;
      *buffer = p;
      capacity = grown;
    }
    const int n = cs_ReadData(track.inflater, static_cast<char*>(*buffer) + used, unsigned(capacity - used));
    if (n < 0) return false;
    if (n == 0) break;
    used += n;
  }
  *length = used;
  return true;
}

int CMatroskaSplitter::ProcessSample(VVelmoraSimpleSplitterStream*) {
  Var<CMatroskaSplitterStream> target;
  std::vector<Var<CMatroskaSplitterStream>> ended;
  SPoolBlock frame;
  int length = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  int failure = 0;
  {
    CAutoLock lock(m_mutex);
    if (!m_file) return kSourceEndOfData;
    unsigned int track = 0, size = 0, frameFlags = 0;
    int64_t start = 0;
    uint64_t position = 0;
    bool end = mkv_ReadFrame(m_file, 0, &track, &start, nullptr, &position, &size, nullptr, &frameFlags) < 0;
    if (!end) {
      if (track >= m_tracks.size() || m_tracks[track].stream < 0) {
        PublishPositionLocked();
        return kSourceOK;
      }
      STrack& t = m_tracks[track];
      // A frame that cannot be read in full ends the data: nothing unread goes on.
      end = !ReadFrame(t, position, size, &frame.p, &length);
      if (!end) {
        target = m_streams[size_t(t.stream)];
        time = start / kNsPerUnit;
        t.lastTime = time;
        flags = (frameFlags & kMkvFrameKey) ? kSampleKeyFrame : 0;
        if (m_discontinuity[size_t(t.stream)]) {
          flags |= kSampleDiscontinuity;
          m_discontinuity[size_t(t.stream)] = false;
        } else if (frameFlags & kMkvFrameUnknownStart) {
          // A laced frame after the first of its block, without durations to time it
          // (Vorbis): the block's time is not its own, so it goes without one.
          flags |= kSampleNoTime;
        }
      }
    }
    if (end) {
      // A flush returns once the stream's queue is delivered, and a queue empties only as
      // its samples are played: the track that ends first in time is flushed first, or the
      // decoder holding the last block (sound) or the last pictures (B pictures) of the
      // other waits for it, and they come late or not at all. Sound first among equals.
      std::vector<unsigned int> order;
      for (const bool audio : {true, false})
        for (unsigned int i = 0; i < m_tracks.size(); ++i)
          if (m_tracks[i].stream >= 0 && (mkv_GetTrackInfo(m_file, i)->TrackType == kMkvTrackAudio) == audio)
            order.push_back(i);
      std::stable_sort(order.begin(), order.end(),
                       [this](unsigned int a, unsigned int b) { return m_tracks[a].lastTime < m_tracks[b].lastTime; });
      for (unsigned int i : order) ended.push_back(m_streams[size_t(m_tracks[i].stream)]);
      failure = m_adapter ? m_adapter->failure : 0;
    }
    PublishPositionLocked();
  }
  if (!target) {
    for (const Var<CMatroskaSplitterStream>& s : ended) s->SendSample(nullptr, 0, 0, kSampleFlush);
    // A source that gave up (the network) ends the data with its code.
    return VelmoraIsNetworkFailure(failure) ? failure : kSourceEndOfData;
  }
  if (length > 0) target->SendSample(frame.p, length, time, flags);  // an empty frame says nothing
  return kSourceOK;
}

int64_t CMatroskaSplitter::GetTimeDuration() { return m_duration.load(); }

int CMatroskaSplitter::SetTimePosition(int64_t time, int mode) {
  CAutoLock lock(m_mutex);
  if (!m_file) return kSourceFailed;
  const int64_t clamped = time < 0 ? 0 : time > INT64_MAX / kNsPerUnit ? INT64_MAX / kNsPerUnit : time;
  const int r = mkv_Seek(m_file, clamped * kNsPerUnit, mode < 0 ? kMkvSeekToPrevKeyFrame : 0);
  PublishPositionLocked();
  if (r < 0) return kSourceFailed;
  m_discontinuity.assign(m_streams.size(), true);
  return kSourceOK;
}

int64_t CMatroskaSplitter::GetTimePosition() { return m_position.load(); }
