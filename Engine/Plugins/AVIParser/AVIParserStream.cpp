/*
 * Delivers the frames of one stream in order and moves the reading point on seeks. ProcessSample
 * takes the number in m_next, reads that frame through the shared reader into an allocator buffer
 * and sends it on. Seeks change m_next and reset the timing state, so the next sample takes its
 * time from its frame number. SetDestMedia has to succeed before ProcessSample can deliver
 * anything.
 */
#include "Engine/Plugins/AVIParser/AVIParserStream.h"

#include <algorithm>

#include "Engine/API/VelmoraMediaFormats.h"
#include "Engine/API/VelmoraSourceResults.h"

using namespace velmora;

namespace {
constexpr int64_t kUnitsPerSecond = 10000000;
constexpr uint32_t kSeekFlags = kSampleDiscontinuity | kSampleKeyFrame;
}  // namespace

CAVIParserStream::CAVIParserStream(CAVIContent* reader, int index)
    : m_reader(reader),
      m_index(index),
      m_type(reader->GetMediaType(index)),
      m_video(reader->GetStreamType(index) == VelmoraFourCC("vids")),
      m_frameCount(reader->GetSampleDuration(index)) {
  reader->GetRate(index, &m_rateNum, &m_rateDen);
  // A zero numerator would divide by zero, so both parts then stay 0. At 30000/1001 a frame lasts
  // 333666 whole units with a rest of 20000/30000.
  if (m_rateNum) {
    const int64_t oneFrame = int64_t(m_rateDen) * kUnitsPerSecond;
    m_frameDuration = oneFrame / m_rateNum;
    m_durationRest = oneFrame % m_rateNum;
  }
}

int64_t CAVIParserStream::FrameToTime(int64_t frame) const {
  if (m_rateNum == 0) return 0;
  // The product can outgrow 64 bits on long streams, hence the 128-bit step before the division.
  return int64_t(__int128(frame) * m_rateDen * kUnitsPerSecond / m_rateNum);
}

int64_t CAVIParserStream::TimeToFrame(int64_t time) const {
  if (m_rateDen == 0) return 0;
  return int64_t(__int128(time) * m_rateNum / (__int128(m_rateDen) * kUnitsPerSecond));
}

// ---- Type side and destination ----

VVelmoraMediaType CAVIParserStream::GetDestMediaType() { return m_type; }

VSmartTArray<VVelmoraMediaType> CAVIParserStream::GetDestSupportedMediaTypes() {
  VSmartTArray<VVelmoraMediaType> a;
  if (a && m_type) a->Add(m_type.Object());
  return a;
}

int CAVIParserStream::SetDestMedia(IVelmoraDestMedia* dest) {
  CAutoLock lock(m_mutex);
  // Released before the new one is tried, so a null or refused destination leaves none and
  // ProcessSample answers kAVIFailed.
  m_allocator.Release();
  if (!dest) return kAVIOK;
  VVelmoraDestMediaAllocator allocator(VelmoraCreate);
  VVelmoraDestMediaUser user = allocator ? VVelmoraDestMediaUser::Query(allocator.Object()) : nullptr;
  if (!user) return kAVIFailed;
  const int r = user->SetDestMedia(dest);
  if (r >= 0) m_allocator = allocator;
  return r;
}

// ---- Reading ----

int CAVIParserStream::ProcessSample() {
  VVelmoraDestMediaAllocator allocator;
  VVelmoraDestMediaBuffer buffer;
  void* data = nullptr;
  int size = 0;
  int64_t time = 0;
  uint32_t flags = 0;
  {
    CAutoLock lock(m_mutex);
    if (!m_allocator) return kAVIFailed;
    int r;
    for (int empty = 0;; ++empty) {
      // Without a buffer this call only supplies size and flags. m_next has not moved yet, so
      // after an error the next call asks for the same frame.
      r = m_reader->ReadData(m_index, m_next, nullptr, &size, &flags);
      if (r < 0) return r;
      if (size != 0) break;
      // An empty chunk has nothing to send. A video frame's slot still passes (the picture
      // before stays); other streams give it no time, as the common demuxers do.
      ++m_next;
      if (m_video)
        m_lastTime = -1;
      else
        ++m_emptyFrames;
      // Returning here frees the lock during a long empty run; m_next keeps its progress for the
      // next call.
      if (empty == kAVIMaxEmptyRun) return kAVIOK;
    }
    if (size < 0 || size > kAVIMaxSampleBytes) return kAVIFailed;

    // From here the frame is taken: a failure below loses it, and the next call goes on
    // with the one after.
    const int64_t frame = m_next++;
    if (m_lastTime >= 0 && ++m_sinceResync <= kAVITimeResync) {
      time = m_lastTime + m_frameDuration;
      // At 30000/1001 the rest grows 20000, 40000, 60000: the second and third steps each carry
      // one unit, so frame 3 gets 1001000, exactly what FrameToTime(3) gives.
      m_fraction += m_durationRest;
      if (m_fraction >= m_rateNum) {
        m_fraction -= m_rateNum;
        ++time;
      }
    } else {
      const int64_t slot = frame - m_emptyFrames;
      time = FrameToTime(slot);
      // The remainder of the same division, so that later additions carry on from the exact time
      // and not from the truncated one.
      m_fraction = m_rateNum ? uint64_t(__int128(slot) * m_rateDen * kUnitsPerSecond % m_rateNum) : 0;
      m_sinceResync = 0;
    }
    m_lastTime = time;
    flags |= m_pendingFlags;
    m_pendingFlags = 0;

    allocator = m_allocator;
    r = allocator->GetBuffer(&buffer, size, &time, &flags);
    if (r < 0) return r;
    data = buffer ? buffer->GetRealPtr() : nullptr;
    if (!data) return kAVIFailed;
    // Goes in as the room in the buffer and comes back as the bytes read, which the check below
    // compares with size.
    int got = size;
    r = m_reader->ReadData(m_index, frame, data, &got, nullptr);
    // A source that gave up (the network) ends the stream with its code; a frame whose
    // bytes are not all there otherwise ends the data.
    if (VelmoraIsNetworkFailure(r)) return r;
    if (r < 0 || got != size) return kSourceEndOfData;
  }
  return allocator->SendSample(data, size, time, flags);
}

// ---- Seeks ----

int CAVIParserStream::SetSamplePositionLocked(int64_t frame) {
  if (frame < 0 || frame >= m_frameCount) return kAVIPositionOutside;
  // Passing frame + 1 as the current position makes the reader search backward from frame. With no
  // seek point before it, the reader may answer with a later one; the frame itself is used then.
  int64_t start = m_reader->Seek(m_index, frame + 1, frame);
  if (start < 0 || start > frame) start = frame;
  m_next = start;
  m_lastTime = -1;
  m_emptyFrames = 0;
  m_pendingFlags = kSeekFlags;
  return kAVIOK;
}

int CAVIParserStream::SetSamplePosition(int64_t frame) {
  CAutoLock lock(m_mutex);
  return SetSamplePositionLocked(frame);
}

int CAVIParserStream::SeekTime(int64_t time, int mode, int64_t* landed) {
  CAutoLock lock(m_mutex);
  if (landed) *landed = -1;
  int64_t frame = TimeToFrame(time);
  if (time < 0 || frame < 0 || frame >= m_frameCount) return kAVIPositionOutside;
  // The sign of mode picks the direction through the current position: for frame 50, mode 1 passes
  // 49 and searches forward, mode -1 passes 51 and searches backward, mode 0 passes 50 and gets 50
  // back.
  const int64_t found = m_reader->Seek(m_index, frame - mode, frame);
  if (found >= 0 && found < m_frameCount) frame = found;
  const int r = SetSamplePositionLocked(frame);
  // Taken from m_next, since the call above may have moved further back than frame.
  if (r >= 0 && landed) *landed = FrameToTime(m_next);
  return r;
}

int CAVIParserStream::SetTimePosition(int64_t time, int mode) { return SeekTime(time, mode, nullptr); }

int CAVIParserStream::SkipTo(int64_t time) {
  CAutoLock lock(m_mutex);
  // A last time of -1, as after a seek, gives nothing to compare with the playback position.
  if (!m_video || m_lastTime < 0 || m_lastTime >= time) return kAVIOK;
  const int64_t target = std::min(TimeToFrame(time), m_frameCount - 1);
  if (m_next >= target) return kAVIOK;
  const int64_t key = m_reader->Seek(m_index, target + 1, target);
  // Jumps only if that skips frames: with m_next 100 and target 180, a seek point at 150 is taken,
  // while one at 90 leaves the stream reading on.
  if (m_next < key && key <= target) {
    m_next = key;
    m_lastTime = -1;
    m_emptyFrames = 0;
    m_pendingFlags = kSeekFlags;
  }
  return kAVIOK;
}

int64_t CAVIParserStream::GetTimeDuration() { return FrameToTime(m_frameCount); }

int64_t CAVIParserStream::GetTimePosition() { return FrameToTime(m_next.load()); }

int64_t CAVIParserStream::GetBinDuration() { return m_reader->GetBinDuration(m_index); }

int CAVIParserStream::SetBinPosition(int64_t position) {
  CAutoLock lock(m_mutex);
  // A frame number outside the stream, negative ones included, is refused by the range check
  // there.
  return SetSamplePositionLocked(m_reader->FindBinSample(m_index, position));
}

int64_t CAVIParserStream::GetBinPosition() { return m_reader->GetBinPosition(m_index, m_next.load()); }

int64_t CAVIParserStream::GetSampleDuration() { return m_frameCount; }

int64_t CAVIParserStream::GetSamplePosition() { return m_next.load(); }
