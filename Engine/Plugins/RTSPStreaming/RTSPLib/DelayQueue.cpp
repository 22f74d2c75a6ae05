#include "Engine/Plugins/RTSPStreaming/RTSPLib/DelayQueue.h"

#include <atomic>

namespace {
constexpr int64_t kMillion = 1000000;
constexpr int64_t kTicksPerMs = 10000;  // engine time is in 100-ns units

// Tokens are unique across every queue of the process (the first is 1).
std::atomic<intptr_t> g_tokenCounter{0};
}  // namespace

bool Timeval::operator>=(const Timeval& o) const {
  return seconds() > o.seconds() || (seconds() == o.seconds() && useconds() >= o.useconds());
}

void Timeval::operator+=(const DelayInterval& d) {
  secs() += d.seconds();
  usecs() += d.useconds();
  if (usecs() >= kMillion) {
    usecs() -= kMillion;
    ++secs();
  }
}

void Timeval::operator-=(const DelayInterval& d) {
  secs() -= d.seconds();
  usecs() -= d.useconds();
  if (usecs() < 0) {
    usecs() += kMillion;
    --secs();
  }
  if (secs() < 0) secs() = usecs() = 0;
}

DelayInterval operator*(short arg1, const DelayInterval& arg2) {
  int64_t result_seconds = arg1 * arg2.seconds();
  int64_t result_useconds = arg1 * arg2.useconds();
  const int64_t carry = result_useconds / kMillion;
  result_useconds -= carry * kMillion;
  result_seconds += carry;
  return DelayInterval(result_seconds, result_useconds);
}

DelayInterval operator-(const Timeval& arg1, const Timeval& arg2) {
  int64_t secs = arg1.seconds() - arg2.seconds();
  int64_t usecs = arg1.useconds() - arg2.useconds();
  if (usecs < 0) {
    usecs += kMillion;
    --secs;
  }
  if (secs < 0) return DELAY_ZERO;
  return DelayInterval(secs, usecs);
}

const DelayInterval DELAY_ZERO(0, 0);
const DelayInterval DELAY_SECOND(1, 0);
const DelayInterval DELAY_MINUTE = 60 * DELAY_SECOND;
const DelayInterval DELAY_HOUR = 60 * DELAY_MINUTE;
const DelayInterval ETERNITY(2147483647, kMillion - 1);

int64_t RTSPClock::GetRTSPTime(bool release) {
  if (release) {
    fTimer = nullptr;
    return 0;
  }
  IVelmoraTimer* t = timer();
  return t ? t->GetTime() : 0;
}

IVelmoraTimer* RTSPClock::timer() {
  if (!fTimer) fTimer = Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>>(VelmoraCreate);
  return fTimer.get();
}

EventTime RTSPClock::TimeNow() {
  const int64_t ms = GetRTSPTime() / kTicksPerMs;
  return EventTime(ms / 1000, (ms % 1000) * 1000);
}

void RTSPClock::gettimeofday(struct timeval* tv) {
  const EventTime now = TimeNow();
  tv->tv_sec = time_t(now.seconds());
  tv->tv_usec = suseconds_t(now.useconds());
}

DelayInterval TimeRemainingUntil(RTSPClock& clock, const EventTime& futureEvent) {
  return futureEvent - clock.TimeNow();
}

DelayQueueEntry::DelayQueueEntry(DelayInterval delay)
    : fDeltaTimeRemaining(delay), fToken(++g_tokenCounter) {
  fNext = fPrev = this;
}

DelayQueueEntry::~DelayQueueEntry() = default;

void DelayQueueEntry::handleTimeout() { delete this; }

void AlarmHandler::handleTimeout() {
  TaskFunc* proc = fProc;
  void* clientData = fClientData;
  delete this;  // the procedure may schedule again, or delete the scheduler's owner
  (*proc)(clientData);
}

DelayQueue::DelayQueue(RTSPClock& clock) : DelayQueueEntry(ETERNITY), fClock(clock) {
  fLastSyncTime = fClock.TimeNow();
}

DelayQueue::~DelayQueue() {
  while (fNext != this) {
    DelayQueueEntry* e = fNext;
    removeEntry(e);
    delete e;
  }
}

void DelayQueue::addEntry(DelayQueueEntry* newEntry) {
  synchronize();
  // The head's ETERNITY ends the walk: a delay must stay below it.
  if (newEntry->fDeltaTimeRemaining >= ETERNITY) newEntry->fDeltaTimeRemaining = DelayInterval(ETERNITY.seconds(), 0);
  DelayQueueEntry* cur = head();
  while (newEntry->fDeltaTimeRemaining >= cur->fDeltaTimeRemaining) {
    newEntry->fDeltaTimeRemaining -= cur->fDeltaTimeRemaining;
    cur = cur->fNext;
  }
  cur->fDeltaTimeRemaining -= newEntry->fDeltaTimeRemaining;
  newEntry->fNext = cur;
  newEntry->fPrev = cur->fPrev;
  cur->fPrev = newEntry;
  newEntry->fPrev->fNext = newEntry;
}

void DelayQueue::updateEntry(DelayQueueEntry* entry, DelayInterval newDelay) {
  if (!entry) return;
  removeEntry(entry);
  entry->fDeltaTimeRemaining = newDelay;
  addEntry(entry);
}

void DelayQueue::updateEntry(intptr_t tokenToFind, DelayInterval newDelay) {
  updateEntry(findEntryByToken(tokenToFind), newDelay);
}

void DelayQueue::removeEntry(DelayQueueEntry* entry) {
  if (!entry || entry->fNext == entry || entry == this) return;  // not in a list
  entry->fNext->fDeltaTimeRemaining += entry->fDeltaTimeRemaining;
  entry->fPrev->fNext = entry->fNext;
  entry->fNext->fPrev = entry->fPrev;
  entry->fNext = entry->fPrev = entry;
}

DelayQueueEntry* DelayQueue::removeEntry(intptr_t tokenToFind) {
  DelayQueueEntry* entry = findEntryByToken(tokenToFind);
  removeEntry(entry);
  return entry;
}

DelayInterval DelayQueue::timeToNextAlarm() {
  if (head()->fDeltaTimeRemaining == DELAY_ZERO) return DELAY_ZERO;
  synchronize();
  return head()->fDeltaTimeRemaining;
}

void DelayQueue::handleAlarm() {
  if (head()->fDeltaTimeRemaining != DELAY_ZERO) synchronize();
  if (head() != this && head()->fDeltaTimeRemaining == DELAY_ZERO) {
    DelayQueueEntry* toRemove = head();
    removeEntry(toRemove);
    toRemove->handleTimeout();
  }
}

DelayQueueEntry* DelayQueue::findEntryByToken(intptr_t tokenToFind) {
  for (DelayQueueEntry* cur = head(); cur != this; cur = cur->fNext)
    if (cur->fToken == tokenToFind) return cur;
  return nullptr;
}

void DelayQueue::synchronize() {
  EventTime timeNow = fClock.TimeNow();
  if (timeNow < fLastSyncTime) {
    fLastSyncTime = timeNow;  // the clock went back (a new timer): nothing elapsed
    return;
  }
  DelayInterval timeSinceLastSync = timeNow - fLastSyncTime;
  fLastSyncTime = timeNow;
  DelayQueueEntry* cur = head();
  while (cur != this && timeSinceLastSync >= cur->fDeltaTimeRemaining) {
    timeSinceLastSync -= cur->fDeltaTimeRemaining;
    cur->fDeltaTimeRemaining = DELAY_ZERO;
    cur = cur->fNext;
  }
  if (cur != this) cur->fDeltaTimeRemaining -= timeSinceLastSync;
}
