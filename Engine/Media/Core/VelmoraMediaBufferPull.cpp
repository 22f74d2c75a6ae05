/*
 * Holds a queue of byte frames with limits on count, bytes and duration, read either frame by
 * frame (GetFrame, then PopFrame) or in runs of a given size (PopBuffer). Frames circulate:
 * PickFrame finds or allocates one in the spare list, SendSample moves it into the queue and
 * PopHead returns it to the spares. m_bytes, m_oldest and m_newest stand for the queue's content,
 * so a change to the queue has to update them too, or the limits go wrong. The public calls lock a
 * mutex that has to be recursive, since some call others.
 */
#include "Engine/Media/Core/VelmoraMediaBufferPull.h"

#include <climits>
#include <cstring>

using namespace velmora;

// ---- the queue ----

bool CVelmoraMediaBufferPull::CQueue::PushBack(VFrame f) {
  if (m_count == int(m_slots.size())) {
    // Grow: unroll into a larger vector, oldest first.
    std::vector<VFrame> slots;
    slots.reserve(m_slots.empty() ? 16 : m_slots.size() * 2);
    for (int i = 0; i < m_count; ++i) slots.push_back(std::move((*this)[i]));
    // All slots must exist, because the ring is indexed up to its size. A full ring of 16 with its
    // head at slot 5 becomes one of at least 32 with the oldest frame at slot 0.
    slots.resize(slots.capacity());
    m_slots.swap(slots);
    m_head = 0;
  }
  (*this)[m_count] = std::move(f);
  ++m_count;
  return true;
}

CVelmoraMediaBufferPull::VFrame CVelmoraMediaBufferPull::CQueue::PopFront() {
  VFrame f = std::move(Front());
  // Wraps round: in a ring of 16, slot 15 is followed by slot 0.
  m_head = (m_head + 1) % int(m_slots.size());
  --m_count;
  return f;
}

void CVelmoraMediaBufferPull::CQueue::Clear() {
  while (m_count) PopFront();
  m_head = 0;
}

// ---- the buffer ----

CVelmoraMediaBufferPull::CVelmoraMediaBufferPull() { m_spares.reserve(8); }

CVelmoraMediaBufferPull::~CVelmoraMediaBufferPull() {
  Clear();
  m_type = nullptr;
}

int64_t CVelmoraMediaBufferPull::Duration() const {
  if (m_newest == kMediaNoTime || m_oldest == kMediaNoTime) return 0;
  int64_t d;
  // A span too large for 64 bits counts as the longest possible, so the duration limit still
  // applies; times that run backwards give 0.
  if (__builtin_sub_overflow(m_newest, m_oldest, &d)) return m_newest > m_oldest ? INT64_MAX : 0;
  return d > 0 ? d : 0;
}

bool CVelmoraMediaBufferPull::WithinLimits() {
  // Tested before a sample is added, and equality passes, so the queue can end up one sample over:
  // with a limit of 4000 frames the 4001st still enters and the next is refused. A sample larger
  // than the byte limit also gets in this way.
  return m_queue.Count() <= m_frameLimit && Duration() <= m_durationLimit && m_bytes <= m_byteLimit;
}

void CVelmoraMediaBufferPull::EstimateTicksPerByte() {
  const int64_t duration = Duration();
  if (m_bytes > 0 && duration > 0) {
    // The average time per byte, rounded down: 10,000,000 ticks over 192,000 bytes give 52. A
    // result of 0 keeps the earlier value, and INT32_MIN means that none is known yet.
    const int64_t q = duration / m_bytes;
    if (q > 0) m_ticksPerByte = BaseClamp32(q);
  }
}

CVelmoraMediaBufferPull::CFrame* CVelmoraMediaBufferPull::PickFrame(int n, size_t* index) {
  for (size_t i = 0; i < m_spares.size(); ++i)
    if (m_spares[i]->Resize(n)) {
      // A spare still carries the type of its last use.
      m_spares[i]->m_type = m_type;
      *index = i;
      return m_spares[i].get();
    }
  VFrame f(VelmoraNew<CFrame>(n, m_type.get()));
  if (!f || !f->IsAllocated()) return nullptr;
  // The frame stays in the spare list, which owns it. SendSample then moves it out by its index,
  // while GetBuffer and PopBuffer leave it there.
  m_spares.insert(m_spares.begin(), std::move(f));
  *index = 0;
  return m_spares.front().get();
}

int CVelmoraMediaBufferPull::SetMediaType(IVelmoraMediaType* type) {
  CAutoLock lock(m_mutex);
  m_type = type;
  return kMediaOK;
}

int CVelmoraMediaBufferPull::SendSample(void* data, int size, int64_t time, uint32_t flags) {
  CAutoLock lock(m_mutex);
  // Comes before the flush test, so a flush also gets kMediaFull while the queue is over a limit.
  if (!WithinLimits()) return kMediaFull;
  if (flags & kSampleFlush) return kMediaOK;
  if (size < 0) return kMediaFailed;

  // Find a frame the producer wrote into, and trim free spares to three.
  VFrame frame;
  int free = 0;
  for (size_t i = 0; i < m_spares.size();) {
    CFrame* f = m_spares[i].get();
    if (!frame && f->IsNativeBuffer(data)) {
      // Written in place: the sample must lie inside the frame's data area.
      const uintptr_t offset = reinterpret_cast<uintptr_t>(data) - reinterpret_cast<uintptr_t>(f->GetPtr());
      // A sample of 100 bytes at offset 950 of a 1000-byte frame would end at 1050 and is refused.
      if (uint64_t(offset) + uint64_t(size) > uint64_t(f->GetSize())) return kMediaFailed;
      frame = std::move(m_spares[i]);
      m_spares.erase(m_spares.begin() + ptrdiff_t(i));
      continue;
    }
    // Frames in use are not counted, as a producer may still be writing into one. After an erase i
    // stays, because the next spare has moved into its place.
    if (!f->IsUsed() && ++free > kMaxFreeSpares) {
      m_spares.erase(m_spares.begin() + ptrdiff_t(i));
      continue;
    }
    ++i;
  }

  if (frame) {
    // The data may begin anywhere inside the frame, so the start is recorded along with the
    // length.
    frame->SetRealPtr(data);
    frame->SetRealLen(size);
  } else {
    size_t index;
    CFrame* f = PickFrame(size, &index);
    if (!f) return kMediaFailed;
    frame = std::move(m_spares[index]);
    m_spares.erase(m_spares.begin() + ptrdiff_t(index));
    // An empty sample is queued all the same and carries its time and flags.
    if (data && size) std::memcpy(frame->GetPtr(), data, size_t(size));
  }

  frame->m_time = time;
  frame->m_flags = flags & ~kSampleReadOnly;  // the bytes are the buffer's own now
  m_bytes += frame->GetLength();
  // Read now, because the next line moves the frame away.
  const bool timed = frame->HasTime();
  m_queue.PushBack(std::move(frame));
  if (timed) m_newest = time;
  // The first timed frame sets both ends: one at 500 gives 500 and 500, a duration of 0. Untimed
  // frames do not move m_newest.
  if (m_oldest == kMediaNoTime) m_oldest = m_newest;
  if (m_ticksPerByte == INT32_MIN) EstimateTicksPerByte();
  return kMediaOK;
}

int CVelmoraMediaBufferPull::GetBuffer(VVelmoraDestMediaBuffer* buffer, int size, int64_t*, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  if (!buffer) return kMediaOK;
  if (size < 0) return kMediaFailed;
  size_t index;
  // Still listed as a spare, which is how SendSample recognises the pointer when the data comes
  // back.
  CFrame* f = PickFrame(size, &index);
  if (!f) return kMediaFailed;
  *buffer = f;
  if (flags) *flags &= ~kSampleLentBufferClear;
  return kMediaOK;
}

int CVelmoraMediaBufferPull::GetBufferInfo(int* freeSamples, int* freeBytes) {
  CAutoLock lock(m_mutex);
  // Can be negative: 4001 frames against a limit of 4000 give -1.
  if (freeSamples) *freeSamples = BaseClamp32(int64_t(m_frameLimit) - m_queue.Count());
  if (freeBytes) {
    // Free memory, not free queue room; kept within the 32-bit range.
    const int64_t space = GetBufferFreeSpace();
    *freeBytes = space < 0 ? 0 : BaseClamp32(space);
  }
  return kMediaOK;
}

int CVelmoraMediaBufferPull::SetLimits(int frames, int64_t duration) {
  CAutoLock lock(m_mutex);
  m_frameLimit = frames;
  m_durationLimit = duration;
  return kMediaOK;
}

int CVelmoraMediaBufferPull::Clear() {
  CAutoLock lock(m_mutex);
  m_queue.Clear();
  // A frame lent earlier is forgotten too, so a sample written into it is copied into another
  // frame. The limits and the media type stay.
  m_spares.clear();
  m_bytes = 0;
  m_newest = m_oldest = kMediaNoTime;
  m_ticksPerByte = INT32_MIN;
  return kMediaOK;
}

int CVelmoraMediaBufferPull::GetBufferContentInfo(int* bytes, int* frames, int64_t* duration) {
  CAutoLock lock(m_mutex);
  if (bytes) *bytes = BaseClamp32(m_bytes);
  if (frames) *frames = m_queue.Count();
  if (duration) *duration = Duration();
  return kMediaOK;
}

int CVelmoraMediaBufferPull::GetBufferContentTimeInfo(int64_t* oldest, int64_t* newest) {
  CAutoLock lock(m_mutex);
  if (oldest) *oldest = m_oldest;
  if (newest) *newest = m_newest;
  return kMediaOK;
}

void CVelmoraMediaBufferPull::OutputFrame(CFrame* f, bool usedElsewhere, VVelmoraDestMediaBuffer* buffer,
                                          VVelmoraMediaType* type, int64_t* time, uint32_t* flags) {
  if (type) *type = f->m_type;
  if (time) *time = (f->m_flags & kSampleNoTime) ? kMediaNoTime : f->m_time;
  if (flags) *flags = f->m_flags | (usedElsewhere ? kSampleReadOnly : 0);
  if (buffer) *buffer = f;
}

int CVelmoraMediaBufferPull::GetFrame(int index, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type,
                                      int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  if (index < 0 || index >= m_queue.Count()) return kMediaFailed;
  CFrame* f = m_queue[index].get();
  // IsUsed is read before OutputFrame stores the frame in *buffer, since the caller's new
  // reference must not count as someone else's.
  OutputFrame(f, f->IsUsed(), buffer, type, time, flags);
  return kMediaOK;
}

void CVelmoraMediaBufferPull::PopHead() {
  VFrame p = m_queue.PopFront();
  const int length = p->GetLength();
  m_bytes -= length;
  if (m_queue.Count() == 0) {
    m_oldest = kMediaNoTime;
  } else {
    CFrame* q = m_queue.Front().get();
    // An untimed frame can get its time from the one before: if that began at 1000 and held 400
    // bytes at 50 ticks each, this one starts at 21,000. If no time can be worked out, m_oldest
    // keeps its last value.
    if (q->HasTime()) {
      m_oldest = q->m_time;
    } else if (!m_ignoreTimes && p->HasTime() && m_ticksPerByte != INT32_MIN) {
      // The next frame starts where this one's bytes end. It keeps its own flags.
      q->m_time = p->m_time + int64_t(length) * m_ticksPerByte;
      q->m_flags &= ~kSampleNoTime;
      m_oldest = q->m_time;
    }
  }
  m_spares.push_back(std::move(p));
}

int CVelmoraMediaBufferPull::PopFrame() {
  CAutoLock lock(m_mutex);
  if (m_queue.Count() == 0) return kMediaFailed;
  PopHead();
  if (m_ticksPerByte == INT32_MIN) EstimateTicksPerByte();
  return kMediaOK;
}

int CVelmoraMediaBufferPull::PopBuffer(int size, VVelmoraDestMediaBuffer* buffer, VVelmoraMediaType* type,
                                       int64_t* time, uint32_t* flags) {
  CAutoLock lock(m_mutex);
  EstimateTicksPerByte();
  if (size < 0) return kMediaFailed;
  // With too few bytes queued, nothing is taken and the answer is kMediaFull.
  if (m_bytes < size || m_queue.Count() == 0) return kMediaFull;

  CFrame* head = m_queue.Front().get();
  size_t index;
  CFrame* r = PickFrame(size, &index);
  if (!r) return kMediaFailed;
  VFrame result = r;  // held: it stays in the spare list, in use by the caller
  // A result may span several frames; type, time and flags are those of the frame its first byte
  // comes from.
  result->m_type = head->m_type;
  result->m_time = head->HasTime() ? head->m_time : kMediaNoTime;
  result->m_flags = head->m_flags;
  int64_t running = result->m_time;

  int n = size, filled = 0;
  // Asked for 1000 bytes with frames of 600 and 1000 queued, the first turn copies 600 and pops
  // that frame, and the second copies 400 and leaves 600 at the head. At 50 ticks per byte from
  // time 0, that rest starts at 50,000.
  while (n > 0) {
    if (m_queue.Count() == 0) return kMediaFailed;
    CFrame* h = m_queue.Front().get();
    const int d = h->GetLength();
    const int k = d < n ? d : n;
    if (k > 0) std::memcpy(static_cast<uint8_t*>(result->GetPtr()) + filled, h->GetRealPtr(), size_t(k));
    filled += k;
    // A negative running time means unknown and stays so; without a rate the time does not
    // advance.
    if (running >= 0 && m_ticksPerByte != INT32_MIN) running += int64_t(k) * m_ticksPerByte;
    if (d <= n) {
      PopHead();
    } else {
      // The rest of the head frame stays at the head, starting at the running time.
      const uint32_t restFlags = running < 0 ? (h->m_flags | kSampleNoTime) : (h->m_flags & ~kSampleNoTime);
      if (h->IsUsed()) {
        // Someone holds it: a new frame takes the remaining bytes, so theirs is unchanged.
        VFrame rest(VelmoraNew<CFrame>(d - k, h->m_type.get()));
        if (!rest || !rest->IsAllocated()) return kMediaFailed;
        std::memcpy(rest->GetPtr(), static_cast<uint8_t*>(h->GetRealPtr()) + k, size_t(d - k));
        rest->m_time = running;
        rest->m_flags = restFlags;
        m_queue.Front() = std::move(rest);
      } else {
        // Nobody else holds the frame, so moving its start past the bytes taken saves a copy.
        h->SetRealPtr(static_cast<uint8_t*>(h->GetRealPtr()) + k);
        h->SetRealLen(d - k);
        h->m_time = running;
        h->m_flags = restFlags;
      }
      // PopHead accounts for whole frames; a partly used one is subtracted here.
      m_bytes -= k;
      m_oldest = running;
    }
    n -= k;
  }
  OutputFrame(result.get(), false, buffer, type, time, flags);
  return kMediaOK;
}

int CVelmoraMediaBufferPull::SetIgnoreTimes(bool ignore) {
  CAutoLock lock(m_mutex);
  m_ignoreTimes = ignore;
  return kMediaOK;
}

bool CVelmoraMediaBufferPull::IsSendSampleAllowed() {
  CAutoLock lock(m_mutex);
  return WithinLimits();
}

int64_t CVelmoraMediaBufferPull::GetBufferFreeSpace() { return int64_t(m_p->GetFreePhysical()); }

int CVelmoraMediaBufferPull::SetBufferSize(int bytes) {
  CAutoLock lock(m_mutex);
  // Changing the size discards whatever is queued, even when the new limit is larger.
  Clear();
  m_byteLimit = bytes;
  return kMediaOK;
}

int CVelmoraMediaBufferPull::GetBufferSize() {
  CAutoLock lock(m_mutex);
  return m_byteLimit;
}

int CVelmoraMediaBufferPull::GetActualDataSize() {
  CAutoLock lock(m_mutex);
  int64_t sum = 0;
  // Summed frame by frame, independently of the running total in m_bytes.
  for (int i = 0; i < m_queue.Count(); ++i) sum += m_queue[i]->GetLength();
  return BaseClamp32(sum);
}

int CVelmoraMediaBufferPull::GetSpareCount() {
  CAutoLock lock(m_mutex);
  // Includes spares that are lent out or still held by a consumer, not just the free ones.
  return int(m_spares.size());
}
