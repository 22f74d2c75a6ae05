// Time values of the RTP layer and the delay queue its scheduler fires from.
//
// Timeval is seconds and microseconds (64-bit each; microseconds kept in 0..999,999 by
// the arithmetic). DelayInterval is a span, EventTime an instant on the scheduler's
// clock. RTSPClock is that clock: an engine timer (IVelmoraTimer) made on the first
// query, so that every scheduler's time of day starts at 0 and nothing is shared between
// two schedulers.
//
// DelayQueue is a delta list: every entry keeps its remaining time relative to the entry
// before it, so entries due at one instant fire in the order they were added. The queue
// is the head of its own circular list (its remaining time is ETERNITY). handleAlarm
// fires at most one due entry per call. Nothing here locks: a queue belongs to one
// scheduler, used by one thread at a time.
#pragma once

#include <sys/time.h>

#include <cstdint>

#include "Engine/API/IVelmoraThread.h"
#include "Engine/API/VelmoraVar.h"

class Timeval {
 public:
  int64_t seconds() const { return fTv_sec; }
  int64_t useconds() const { return fTv_usec; }

  bool operator>=(const Timeval& o) const;
  bool operator<=(const Timeval& o) const { return o >= *this; }
  bool operator<(const Timeval& o) const { return !(*this >= o); }
  bool operator>(const Timeval& o) const { return o < *this; }
  bool operator==(const Timeval& o) const { return *this >= o && o >= *this; }
  bool operator!=(const Timeval& o) const { return !(*this == o); }

  // Adding carries microseconds above 999,999 into seconds.
  void operator+=(const class DelayInterval& d);
  // Subtracting borrows a second for negative microseconds; a negative result is (0, 0).
  void operator-=(const class DelayInterval& d);

 protected:
  Timeval(int64_t seconds, int64_t useconds) : fTv_sec(seconds), fTv_usec(useconds) {}
  int64_t& secs() { return fTv_sec; }
  int64_t& usecs() { return fTv_usec; }

 private:
  int64_t fTv_sec;
  int64_t fTv_usec;
};

class DelayInterval : public Timeval {
 public:
  DelayInterval(int64_t seconds, int64_t useconds) : Timeval(seconds, useconds) {}
};

// A short integer times an interval; whole millions of microseconds carry into seconds.
DelayInterval operator*(short arg1, const DelayInterval& arg2);

extern const DelayInterval DELAY_ZERO;
extern const DelayInterval DELAY_SECOND;
extern const DelayInterval DELAY_MINUTE;
extern const DelayInterval DELAY_HOUR;
extern const DelayInterval ETERNITY;  // 2147483647 s, 999999 us

class EventTime : public Timeval {
 public:
  EventTime(int64_t secondsSinceEpoch = 0, int64_t usecondsSinceEpoch = 0)
      : Timeval(secondsSinceEpoch, usecondsSinceEpoch) {}
};

// The difference of two instants; DELAY_ZERO when arg2 is later than arg1.
DelayInterval operator-(const Timeval& arg1, const Timeval& arg2);

// The time of day of one scheduler: an engine timer from the first query on.
class RTSPClock {
 public:
  RTSPClock() = default;
  RTSPClock(const RTSPClock&) = delete;
  RTSPClock& operator=(const RTSPClock&) = delete;

  // With release false: the timer's time in 100-ns units (a new timer starts at 0); with
  // release true: drops the timer and answers 0, so the next query starts again at 0.
  int64_t GetRTSPTime(bool release = false);
  // The time in whole milliseconds, as seconds and microseconds.
  EventTime TimeNow();
  void gettimeofday(struct timeval* tv);
  // The timer itself (made when missing), for owners that set or freeze it.
  IVelmoraTimer* timer();

 private:
  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> fTimer;
};

// The span from now until an instant; DELAY_ZERO when it has passed.
DelayInterval TimeRemainingUntil(RTSPClock& clock, const EventTime& futureEvent);

class DelayQueueEntry {
 public:
  virtual ~DelayQueueEntry();
  intptr_t token() const { return fToken; }

 protected:
  explicit DelayQueueEntry(DelayInterval delay);
  // Called when the entry is due; deletes the entry.
  virtual void handleTimeout();

 private:
  friend class DelayQueue;
  DelayQueueEntry* fNext;
  DelayQueueEntry* fPrev;
  DelayInterval fDeltaTimeRemaining;
  intptr_t fToken;
};

class DelayQueue : public DelayQueueEntry {
 public:
  explicit DelayQueue(RTSPClock& clock);
  ~DelayQueue() override;

  void addEntry(DelayQueueEntry* newEntry);  // takes ownership
  void updateEntry(DelayQueueEntry* entry, DelayInterval newDelay);
  void updateEntry(intptr_t tokenToFind, DelayInterval newDelay);
  void removeEntry(DelayQueueEntry* entry);  // the caller owns the entry again
  DelayQueueEntry* removeEntry(intptr_t tokenToFind);  // null when not queued
  DelayInterval timeToNextAlarm();
  void handleAlarm();
  bool empty() const { return fNext == this; }

 private:
  DelayQueueEntry* head() { return fNext; }
  DelayQueueEntry* findEntryByToken(intptr_t token);
  void synchronize();

  RTSPClock& fClock;
  EventTime fLastSyncTime;
};

typedef void TaskFunc(void* clientData);

// A queued call of a procedure with one client pointer.
class AlarmHandler : public DelayQueueEntry {
 public:
  AlarmHandler(TaskFunc* proc, void* clientData, DelayInterval timeToDelay)
      : DelayQueueEntry(timeToDelay), fProc(proc), fClientData(clientData) {}

 private:
  void handleTimeout() override;
  TaskFunc* fProc;
  void* fClientData;
};
