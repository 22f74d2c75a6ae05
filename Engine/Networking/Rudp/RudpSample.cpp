/*
 * Moves numbered samples both ways over the frame layer and repairs losses from a send queue.
 * WriteSample gives a sample its number and that of the last reliable one before it, sends it and
 * leaves it in m_sendQueue until ReadAck finds it covered. IncomingFrame passes acknowledgements
 * to ReadAck and puts samples into the sorted m_readStack, from which ProcessReadStack moves
 * deliverable ones to m_ready for ReadSample. ReadAck only marks samples as requested; ProcessAcks
 * does the resending and sends our own acknowledgements. Timers are kept in 100-ns units of Now.
 */
#include "Engine/Networking/Rudp/RudpSample.h"

#include <algorithm>
#include <cstring>

#include "Engine/Common/VelmoraClock.h"

using namespace velmora;

namespace {
constexpr int64_t kUnitsPerMs = 10000;
constexpr int64_t kMaxRtt = 30000000;         // 3 s
constexpr int64_t kResendExtra = 2500000;     // 250 ms
constexpr int64_t kRetryExtra = 30000;        // 3 ms
// While samples wait behind a missing one, every few frames are acknowledged (the
// sender learns of the hole at once); otherwise every kRudpAckEveryFrames.
constexpr int kAckEveryWithHole = 4;
constexpr int64_t kHoleAckInterval = 50000;   // 5 ms
constexpr int kMinWindow = 10;
constexpr int kStartWindow = 30;
constexpr int64_t kStartRtt = 5000000;        // 500 ms
constexpr int kMaxFreeSamples = 256;
constexpr int kSpaceUnlimited = 0x7FFFFFFF;

// The acknowledged number of an ack: all 31 bits set means none yet.
int64_t AckNumber(uint32_t word) { return word == kRudpNumberMask ? -1 : int64_t(word); }
}  // namespace

// A fixed window or round trip of 0 selects the computed one, which starts at 30 samples and 500
// ms. With that start the first time-out is 1.25 * 500 + 250 = 875 ms.
CVelmoraRUDPSample::CVelmoraRUDPSample(const SVelmoraRUDPSettings& s)
    : m_clock(s.clock),
      m_frames(s),
      m_window(s.fixedWindow > 0 ? s.fixedWindow : kStartWindow),
      m_rtt(s.fixedRtt > 0 ? int64_t(s.fixedRtt) * kUnitsPerMs : kStartRtt),
      m_fixedWindow(s.fixedWindow),
      m_fixedRtt(s.fixedRtt),
      m_ackInterval(int64_t(s.config[kRudpAckInterval]) * kUnitsPerMs),
      m_ackDelay(int64_t(s.config[kRudpAckDelay]) * kUnitsPerMs) {
  for (CRealtimeStatistics* st : {&m_resendStats, &m_timeoutStats, &m_ackedStats}) {
    st->DisableMinLimit(true);
    // With a supplied clock the statistics must not follow real time; PutBlock is then given the
    // time explicitly.
    if (m_clock) st->SetRealtime(false);
  }
}

CVelmoraRUDPSample::~CVelmoraRUDPSample() { Stop(); }

int64_t CVelmoraRUDPSample::Now() const { return m_clock ? m_clock() : VelmoraGlobalTime(); }

// A second call finds m_thread set and makes no second sample thread.
void CVelmoraRUDPSample::Start() {
  m_frames.Packets().StartWriter();
  CAutoLock lock(m_mutex);
  if (m_thread) return;
  m_thread = Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>>(VelmoraCreate);
  if (!m_thread) return;
  m_thread->SetPriority(kRudpSamplePriority);
  m_thread->SetCallback(this, "RUDP Sample");
}

// The thread is taken out under the lock but stopped outside it: its tick takes the same lock in
// ProcessAcks, so joining it with the lock held could deadlock. A repeated call finds no thread
// and does nothing.
void CVelmoraRUDPSample::Stop() {
  Var<IVelmoraSimpleThread, CVIDTemplate<GID_IVelmoraSimpleThread>> thread;
  {
    CAutoLock lock(m_mutex);
    thread = std::move(m_thread);
  }
  if (thread) {
    thread->SetCallback(nullptr, nullptr);
    thread.Release();
  }
}

int CVelmoraRUDPSample::CallSimpleThread(IVelmoraSimpleThread*, ESimpleThreadMsg msg) {
  if (msg != eSimpleThreadTick) return eSimpleThreadSleep10;
  return ProcessAcks();
}

int CVelmoraRUDPSample::WriteSample(const uint8_t* data, int size, bool reliable) {
  CAutoLock lock(m_mutex);
  // An empty sample is valid, even with a null pointer; the upper limit leaves room for the sample
  // header within one frame.
  if (size < 0 || (size > 0 && !data) || size > kRudpMaxFrame - kRudpSampleHeader) return kRudpFailed;
  Buffer b;
  if (!m_free.empty()) {
    b = std::move(m_free.back());
    m_free.pop_back();
  }
  b.resize(size_t(size) + kRudpSampleHeader);
  RudpStore32(b.data(), (reliable ? kRudpReliableFlag : 0) | (m_nextNumber & kRudpNumberMask));
  // The receiver holds this sample back until it has the reliable one named here. m_lastReliable
  // is therefore advanced only after the header is written.
  RudpStore32(b.data() + 4, m_lastReliable & kRudpNumberMask);
  if (size > 0) std::memcpy(b.data() + kRudpSampleHeader, data, size_t(size));
  const int r = m_frames.WriteFrame(b.data(), int(b.size()), false);
  // The sample is queued and its number used up whatever WriteFrame returned, so a caller that
  // repeats the call after an error queues a second sample.
  SSent s;
  s.bytes = std::move(b);
  s.lastSend = s.firstSend = Now();
  m_sendQueue.push_back(std::move(s));
  if (reliable) m_lastReliable = m_nextNumber;
  m_nextNumber = (m_nextNumber + 1) & kRudpNumberMask;
  return r;
}

int CVelmoraRUDPSample::PollWrite(int* space) {
  CAutoLock lock(m_mutex);
  int r = m_frames.PollWrite();
  // The window is not applied while m_lastReliable is still 0. With a window of 10, writing stops
  // at 10 queued samples or when the last reliable number is more than 30 past the peer's
  // acknowledgement.
  if (r == kRudpOK && m_lastReliable > 0) {
    const int w = EffectiveWindow();
    if (int(m_sendQueue.size()) >= w || int64_t(m_lastReliable) - m_peerAcknowledged > 3 * int64_t(w))
      r = kRudpBusy;
  }
  if (space) *space = r == kRudpOK ? kSpaceUnlimited : 0;
  return r;
}

int CVelmoraRUDPSample::PollRead(int* size, int* gap) {
  CAutoLock lock(m_mutex);
  if (m_ready.empty()) return kRudpNoData;
  if (size) *size = int(m_ready.front().bytes.size()) - kRudpSampleHeader;
  if (gap) *gap = m_ready.front().gap;
  return kRudpOK;
}

int CVelmoraRUDPSample::ReadSample(uint8_t* buffer, int capacity, int* size, int* gap) {
  CAutoLock lock(m_mutex);
  int n = 0;
  const int r = PollRead(&n, gap);
  if (r != kRudpOK) return r;
  // On this failure the sample stays at the head and size is not written, though gap already is;
  // PollRead tells the size needed.
  if (n > capacity || (n > 0 && !buffer)) return kRudpBadArgument;
  SReady& head = m_ready.front();
  if (n > 0) std::memcpy(buffer, head.bytes.data() + kRudpSampleHeader, size_t(n));
  if (size) *size = n;
  if (int(m_free.size()) < kMaxFreeSamples) m_free.push_back(std::move(head.bytes));
  m_ready.pop_front();
  return kRudpOK;
}

int CVelmoraRUDPSample::IncomingData(const uint8_t* data, int length, uint32_t address, int port, int* lost) {
  CAutoLock lock(m_mutex);
  return m_frames.IncomingData(data, length, address, port, this, lost);
}

int CVelmoraRUDPSample::SendControl(const uint8_t* packet) {
  CAutoLock lock(m_mutex);
  return m_frames.SendControl(packet);
}

int CVelmoraRUDPSample::Flush() {
  CAutoLock lock(m_mutex);
  return m_frames.Flush(false);
}

void CVelmoraRUDPSample::UpdateConfig(const SVelmoraRUDPConfig& c) {
  CAutoLock lock(m_mutex);
  m_frames.UpdateConfig(c);
  // Running timers keep their start times, so the new lengths count from there at the next
  // ProcessAcks.
  m_ackInterval = int64_t(c[kRudpAckInterval]) * kUnitsPerMs;
  m_ackDelay = int64_t(c[kRudpAckDelay]) * kUnitsPerMs;
}

int CVelmoraRUDPSample::UnacknowledgedReliable() {
  CAutoLock lock(m_mutex);
  int n = 0;
  // The queue holds unreliable samples as well, so its size would overstate the count.
  for (const SSent& s : m_sendQueue)
    if (Reliable(s.bytes)) ++n;
  return n;
}

bool CVelmoraRUDPSample::PeerAcknowledges() {
  CAutoLock lock(m_mutex);
  return m_peerHighest >= 0;
}

int CVelmoraRUDPSample::GetPackets() { return m_frames.GetPackets(); }

int CVelmoraRUDPSample::GetFrames() {
  CAutoLock lock(m_mutex);
  return int(m_readStack.size());
}

int CVelmoraRUDPSample::GetSamples() {
  CAutoLock lock(m_mutex);
  return int(m_ready.size());
}

int CVelmoraRUDPSample::Window() {
  CAutoLock lock(m_mutex);
  return EffectiveWindow();
}

int64_t CVelmoraRUDPSample::RoundTrip() {
  CAutoLock lock(m_mutex);
  return m_rtt;
}

int64_t CVelmoraRUDPSample::RoundTripUsed() const {
  return m_fixedRtt > 0 ? int64_t(m_fixedRtt) * kUnitsPerMs : m_rtt;
}

// Takes the shorter of the time-out and twice the shortest round trip plus 3 ms. For a round trip
// of 100 ms and a shortest of 40 ms that is min(375, 83) = 83 ms; before any measurement the
// current round trip stands in for the shortest.
int64_t CVelmoraRUDPSample::RetryGap() const {
  const int64_t r = RoundTripUsed();
  return std::min(r * 20 / 16 + kResendExtra, 2 * (m_minRtt < 0 ? r : m_minRtt) + kRetryExtra);
}

int CVelmoraRUDPSample::AckEvery() const {
  return m_readStack.empty() ? kRudpAckEveryFrames : kAckEveryWithHole;
}

void CVelmoraRUDPSample::RequestAck() {
  // A delay already running is not restarted, so a steady flow of requests cannot keep pushing the
  // acknowledgement back. The interval timer does restart.
  if (m_delayTimer < 0) m_delayTimer = Now();
  m_intervalTimer = Now();
}

void CVelmoraRUDPSample::IncomingFrame(const uint8_t* data, int size, bool, bool) {
  CAutoLock lock(m_mutex);
  if (!RudpFrameUsable(data, size_t(size))) return;
  if (RudpIsAck(data)) {
    ReadAck(data, size);
    ProcessAcks();
    return;
  }
  // Copies and samples refused below count too, so a peer that resends because our acknowledgement
  // was lost still brings about a new one.
  ++m_sinceAck;
  m_lastFrameAt = Now();
  const uint32_t number = RudpLoad32(data) & kRudpNumberMask;
  auto at = m_readStack.begin();
  for (; at != m_readStack.end(); ++at) {
    const uint32_t n = Number(*at);
    if (n == number) return;  // a copy
    if (n > number) break;
  }
  if (int(m_readStack.size()) >= kRudpMaxWaitingSamples) return;  // resent later
  Buffer b;
  if (!m_free.empty()) {
    b = std::move(m_free.back());
    m_free.pop_back();
  }
  b.assign(data, data + size);
  // The position is taken before the insert invalidates the iterator. An old sample landing in an
  // empty stack also counts as the end, which is why the highest number is kept by a maximum; if
  // reliable, it requests an acknowledgement again.
  const bool atEnd = at == m_readStack.end();
  const bool reliable = Reliable(b);
  m_readStack.insert(at, std::move(b));
  if (atEnd) {
    m_highestSeen = std::max<int64_t>(m_highestSeen, number);
    if (reliable) RequestAck();
  }
  ProcessReadStack();
  ProcessAcks();
}

// Delivers from the front until a sample names a reliable predecessor not yet delivered. With 3
// acknowledged and unreliable 4 lost, sample 5 naming 3 goes out with gap 5 - 3 - 1 = 1; had 4
// been reliable, 5 would name 4 and wait.
void CVelmoraRUDPSample::ProcessReadStack() {
  while (!m_readStack.empty()) {
    Buffer& first = m_readStack.front();
    const int64_t n = Number(first);
    const int64_t before = RudpLoad32(first.data() + 4) & kRudpNumberMask;
    // Sample 0 has no predecessor but carries 0 in that field, so it is let through while nothing
    // has been acknowledged.
    if (m_acknowledged < before && !(m_acknowledged == -1 && n == 0)) {
      if (Reliable(first)) RequestAck();
      return;  // a reliable sample before it is still missing
    }
    if (n > m_lastDelivered) {
      if (Reliable(first)) {
        m_acknowledged = n;
        RequestAck();
      }
      SReady r;
      r.gap = int(n - m_lastDelivered - 1);
      r.bytes = std::move(first);
      m_ready.push_back(std::move(r));
      m_lastDelivered = n;
    } else if (int(m_free.size()) < kMaxFreeSamples) {
      // At or below the last delivered number the sample is a copy or came too late; it is dropped
      // so that delivered numbers only rise.
      m_free.push_back(std::move(first));
    }
    m_readStack.erase(m_readStack.begin());
  }
}

// Removes what the peer has and marks what it lacks. With 10 acknowledged, a span of 3 and offsets
// 1 and 2 missing, everything up to 10 and sample 13 leave the queue, reliable 11 and 12 are
// marked for resending, and 14 onward stays untouched.
void CVelmoraRUDPSample::ReadAck(const uint8_t* data, int size) {
  const SRudpAck ack = RudpParseAck(data, size_t(size));
  const int64_t a = AckNumber(ack.acknowledged);
  m_peerHighest = std::max<int64_t>(m_peerHighest, ack.highest);
  m_peerAcknowledged = std::max(m_peerAcknowledged, a);
  m_peerReceived = std::max(m_peerReceived, a + ack.span);
  bool received[kRudpMaxSpan + 2];
  for (int i = 0; i <= kRudpMaxSpan + 1; ++i) received[i] = i <= ack.span;
  for (uint8_t o : ack.missing) received[o] = false;
  const int64_t now = Now();
  int64_t rttSample = -1;
  for (size_t i = 0; i < m_sendQueue.size();) {
    SSent& s = m_sendQueue[i];
    const int64_t n = Number(s.bytes);
    // The second test keeps n - a inside the received array, whatever span the peer sent.
    if (n > a && (n > a + ack.span || n - a > kRudpMaxSpan + 1)) {
      ++i;
      continue;
    }
    if (n > a && !received[n - a]) {
      if (Reliable(s.bytes)) s.requested = true;
      ++i;
      continue;
    }
    // Only samples never resent are timed, since an acknowledgement of a resent one could belong
    // to either copy. The longest time in this acknowledgement is used.
    if (Reliable(s.bytes) && s.resends == 0) rttSample = std::max(rttSample, now - s.firstSend);
    m_ackedStats.PutBlock(int(s.bytes.size()), false, m_clock ? now : kVelmoraNoTime);
    if (int(m_free.size()) < kMaxFreeSamples) m_free.push_back(std::move(s.bytes));
    // The index stays put because the erase moves the next sample into this place.
    m_sendQueue.erase(m_sendQueue.begin() + ptrdiff_t(i));
  }
  // Samples beyond anything the peer has seen, sent long enough before this ack that
  // they should have arrived: lost at the tail, where no later sample reveals the hole.
  const int64_t gap = RetryGap();
  for (SSent& s : m_sendQueue)
    if (Reliable(s.bytes) && int64_t(Number(s.bytes)) > int64_t(ack.highest) && now - s.lastSend >= gap)
      s.requested = true;
  if (rttSample >= 0) {
    // Each measurement counts for one eighth: 500 ms followed by 100 ms gives 450 ms.
    m_rtt = std::min((7 * m_rtt + rttSample) / 8, kMaxRtt);
    if (m_minRtt < 0 || rttSample < m_minRtt) m_minRtt = rttSample;
  }
  fixpoint<8> rates[3];
  int k = 0;
  for (CRealtimeStatistics* st : {&m_ackedStats, &m_resendStats, &m_timeoutStats})
    st->GetStatistics(&rates[k++], nullptr, nullptr, true, nullptr);
  // The window grows with the sum of the three rates and is held between 10 and 80. A raw sum of
  // 12800 gives d = 19200, x = 5722, f = 37, e = 42 and so 70 - 42 + 10 = 38.
  const int64_t sum = int64_t(rates[0].raw) + rates[1].raw + rates[2].raw;
  if (sum < 768) {
    m_window = kMinWindow;
  } else {
    const int64_t d = 3 * sum / 2;
    const int64_t x = (d * 1280000000LL) >> 32;
    const int64_t f = (x * 429 + 32768) / 65536;
    const int64_t e = 79 - f;
    m_window = int(std::max<int64_t>(70 - std::max<int64_t>(e, 0), 0) + 10);
  }
}

// Reports the reliable samples waiting behind the hole as offsets from the acknowledged number.
// With 10 acknowledged and reliable 12 and 14 waiting, the span is 4 and offsets 1 and 3 are
// missing. A waiting unreliable 13 is listed as missing as well, which ReadAck on the other side
// does not turn into a resend.
bool CVelmoraRUDPSample::SendAck() {
  SRudpAck ack;
  ack.highest = uint32_t(m_highestSeen < 0 ? 0 : m_highestSeen);
  ack.acknowledged = m_acknowledged < 0 ? kRudpNumberMask : uint32_t(m_acknowledged);
  bool marked[kRudpMaxSpan + 1] = {};
  int span = 0;
  for (const Buffer& b : m_readStack) {
    if (!Reliable(b)) continue;
    const int64_t offset = int64_t(Number(b)) - m_acknowledged;
    if (offset >= 1 && offset <= kRudpMaxSpan) {
      marked[offset] = true;
      span = std::max(span, int(offset));
    }
  }
  ack.span = span;
  for (int o = 1; o <= span; ++o)
    if (!marked[o]) ack.missing.push_back(uint8_t(o));
  const std::vector<uint8_t> frame = RudpBuildAck(ack);
  // Must be worked out before m_sinceAck is cleared, or the frame count could no longer cause the
  // flush.
  const bool burst = m_sinceAck >= AckEvery() || !m_readStack.empty();
  m_sinceAck = 0;
  m_lastAckSent = Now();
  m_frames.WriteFrame(frame.data(), int(frame.size()), true);
  if (burst) m_frames.Flush(true);
  return true;
}

bool CVelmoraRUDPSample::Resend(SSent& s, CRealtimeStatistics& statistics) {
  // On failure nothing changes, so a requested sample stays marked and is tried again at the next
  // ProcessAcks.
  if (m_frames.WriteFrame(s.bytes.data(), int(s.bytes.size()), true) < 0) return false;
  const int64_t now = Now();
  s.lastSend = now;
  // Stops at 255 because wrapping to 0 would make the sample look never resent and let ReadAck
  // time it.
  if (s.resends < 255) ++s.resends;
  statistics.PutBlock(int(s.bytes.size()), false, m_clock ? now : kVelmoraNoTime);
  // Each resend takes one off the window, 30 to 29, down to a floor of 4; the next acknowledgement
  // computes it afresh.
  m_window = std::max(m_window - 5, 0) + 4;
  return true;
}

int CVelmoraRUDPSample::ProcessAcks() {
  CAutoLock lock(m_mutex);
  int result = 1;
  const int64_t now = Now();
  // Nothing is acknowledged until a first sample has arrived.
  if (m_highestSeen != -1 || m_acknowledged != -1) {
    bool fired = false;
    if (m_intervalTimer < 0 || now - m_intervalTimer >= m_ackInterval) {
      m_intervalTimer = now;
      // Clearing the delay timer makes the next test restart it, so both timers begin again from
      // now.
      m_delayTimer = -1;
      fired = true;
    }
    if (m_delayTimer < 0 || now - m_delayTimer >= m_ackDelay) {
      m_delayTimer = now;
      fired = true;
    }
    // While samples wait behind a missing one, the hole is reported again every few ms:
    // the sender may be held by its window and send nothing that would prompt an ack.
    const bool hole = !m_readStack.empty() && now - m_lastAckSent >= kHoleAckInterval;
    // Frames not yet acknowledged and none since for a while: the sender has stopped
    // (its window is full, or its last samples were lost); it learns where we stand.
    const bool idle = m_sinceAck > 0 && now - m_lastFrameAt >= kHoleAckInterval;
    if ((fired || hole || idle || m_sinceAck >= AckEvery()) && SendAck()) result = 2;
  }
  const int64_t r = RoundTripUsed();
  const int64_t timeout = r * 20 / 16 + kResendExtra;
  // A sample reported missing goes again at once; reported missing again after its
  // resend could have arrived, it goes once more.
  const int64_t again = RetryGap();
  for (SSent& s : m_sendQueue) {
    if (!s.requested || !Reliable(s.bytes)) continue;
    if (s.resends > 0 && now - s.lastSend < again) continue;
    if (Resend(s, m_resendStats)) {
      s.requested = false;
      result = 2;
    }
  }
  const int64_t n = int64_t(m_sendQueue.size());
  // Time-out resends reach at most one number past what the peer reported and stay within the
  // window. With 10 acknowledged, a span of 3 and a window of 30 the limit is min(14, 40) = 14;
  // before any acknowledgement it is 0, so only sample 0 is repeated.
  const int64_t limit =
      std::min(m_peerReceived + 1, std::max<int64_t>(m_peerAcknowledged, 0) + EffectiveWindow());
  for (int64_t i = 0; i < n; ++i) {
    SSent& s = m_sendQueue[size_t(i)];
    // Later places in the queue count as sent up to one round trip later, which spreads the
    // resends out. With 10 samples and 100 ms, the one at index 5 falls due after 375 + 50 ms. A
    // sample resent in the loop above has a fresh lastSend and is passed over.
    const int64_t t = std::min(s.lastSend + i * r / n, now);
    if (now - t <= timeout || !Reliable(s.bytes)) continue;
    if (int64_t(Number(s.bytes)) > limit) break;
    if (Resend(s, m_timeoutStats)) result = 2;
  }
  if (m_frames.CheckPadding()) result = 2;
  return result;
}

void CVelmoraRUDPSample::GetComments(CStrBufBase& text) {
  CAutoLock lock(m_mutex);
  text.AddFormat(u"out: ");
  m_frames.GetStatisticsOut(text);
  // Multiplying by 429496 and shifting by 32 divides by roughly 10000 and rounds down, so 500 ms
  // is shown as 499. The window printed next to it is the computed one, even when a fixed window
  // is in force.
  const int world = m_rtt <= INT32_MAX ? int((m_rtt * 429496) >> 32) : 214747;
  text.AddFormat(u", window: %i, world: %i ms, queue: %i, distance: %i", m_window, world, int(m_sendQueue.size()),
                 int(int64_t(m_lastReliable) - m_peerAcknowledged));
  if (m_fixedWindow > 0) text.AddFormat(u", fwindow: %i", m_fixedWindow);
  if (m_fixedRtt > 0) text.AddFormat(u", fworld: %i", m_fixedRtt);
  text.AddFormat(u", resend: ");
  m_resendStats.GetStatistics(text, true);
  text.AddFormat(u", resend-timeout: ");
  m_timeoutStats.GetStatistics(text, true);
}
