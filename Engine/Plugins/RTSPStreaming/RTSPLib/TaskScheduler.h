// TaskScheduler: the RTP layer's event loop, stepped from outside.
//
// There is no select and no loop of its own: the owner calls SingleStep, which fires at
// most one due delayed task and then calls every registered read handler once (mask 2,
// readable), whether or not its socket has data, so handlers read without waiting. A
// handler may remove itself (or another handler) during the step. Delayed tasks are
// AlarmHandler entries of the scheduler's DelayQueue; tokens name them for unscheduling.
// The scheduler owns the clock (RTSPClock) that its environment's time of day reads.
//
// Not locked: one scheduler is used by one thread at a time (its owner's).
#pragma once

#include "Engine/Plugins/RTSPStreaming/RTSPLib/DelayQueue.h"

typedef void* TaskToken;
typedef void BackgroundHandlerProc(void* clientData, int mask);

// Condition bits given to read handlers.
inline constexpr int SOCKET_READABLE = 1 << 1;
inline constexpr int SOCKET_WRITABLE = 1 << 2;
inline constexpr int SOCKET_EXCEPTION = 1 << 3;

class HandlerDescriptor {
 public:
  int socketNum = -1;
  BackgroundHandlerProc* handlerProc = nullptr;
  void* clientData = nullptr;

 private:
  friend class HandlerSet;
  friend class HandlerIterator;
  HandlerDescriptor(HandlerDescriptor* nextHandler);
  ~HandlerDescriptor();
  HandlerDescriptor* fNextHandler;
  HandlerDescriptor* fPrevHandler;
};

// A circular list of descriptors behind an embedded head (socket number -1).
class HandlerSet {
 public:
  HandlerSet();
  ~HandlerSet();
  HandlerSet(const HandlerSet&) = delete;
  HandlerSet& operator=(const HandlerSet&) = delete;

  // Replaces the procedure of socketNum's descriptor, or puts a new one first.
  void assignHandler(int socketNum, BackgroundHandlerProc* handlerProc, void* clientData);
  void removeHandler(int socketNum);
  HandlerDescriptor* lookupHandler(int socketNum);

 private:
  friend class HandlerIterator;
  HandlerDescriptor fHandlers;
};

// Walks the descriptors from the first after the head; next() answers null at the end.
class HandlerIterator {
 public:
  explicit HandlerIterator(HandlerSet& handlerSet) : fOurSet(handlerSet) { reset(); }
  HandlerDescriptor* next();
  void reset() { fNextPtr = fOurSet.fHandlers.fNextHandler; }

 private:
  HandlerSet& fOurSet;
  HandlerDescriptor* fNextPtr;
};

class TaskScheduler {
 public:
  static TaskScheduler* createNew();
  virtual ~TaskScheduler();
  TaskScheduler(const TaskScheduler&) = delete;
  TaskScheduler& operator=(const TaskScheduler&) = delete;

  // Schedules proc(clientData) after the delay (negative counts as 0); answers its token.
  TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData);
  // Removes and deletes the task and clears the token; an unknown token is only cleared.
  void unscheduleDelayedTask(TaskToken& prevTask);
  void rescheduleDelayedTask(TaskToken& task, int64_t microseconds, TaskFunc* proc, void* clientData);

  // Ignored for a negative socket number.
  void turnOnBackgroundReadHandling(int socketNum, BackgroundHandlerProc* handlerProc, void* clientData);
  void turnOffBackgroundReadHandling(int socketNum);

  // One step: the due task (at most one), then every read handler once. The argument is
  // not used (a step never waits).
  void SingleStep(unsigned maxDelayTime = 0);

  RTSPClock& clock() { return fClock; }
  DelayQueue& delayQueue() { return fDelayQueue; }
  // The socket whose handler is being called; -1 outside a call.
  int lastHandledSocketNum() const { return fLastHandledSocketNum; }
  int maxNumSockets() const { return fMaxNumSockets; }

 protected:
  TaskScheduler();

 private:
  RTSPClock fClock;  // before the queue, which reads it when it is made
  DelayQueue fDelayQueue;
  HandlerSet fHandlers;
  int fLastHandledSocketNum = -1;
  int fMaxNumSockets = 0;
};
