/*
 * Runs delayed tasks and socket read handlers in steps driven by the caller. Handlers live in a
 * circular list whose embedded head links to itself when empty, so linking and unlinking need no
 * null checks. Delayed tasks are heap entries handed to the delay queue and known to callers only
 * by token. SingleStep ties both together, letting the queue act first and then calling the
 * handlers.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPLib/TaskScheduler.h"

#include <vector>

HandlerDescriptor::HandlerDescriptor(HandlerDescriptor* nextHandler) {
  if (nextHandler == this) {  // the head of an empty list
    fNextHandler = fPrevHandler = this;
  } else {
    // Links this descriptor in just before nextHandler. The old predecessor has to be read before
    // nextHandler's back link is overwritten.
    fNextHandler = nextHandler;
    fPrevHandler = nextHandler->fPrevHandler;
    nextHandler->fPrevHandler = this;
    fPrevHandler->fNextHandler = this;
  }
}

// Unlinks itself, so deleting a descriptor is all it takes to remove it. ~HandlerSet relies on
// this: each delete brings the next descriptor behind the head.
HandlerDescriptor::~HandlerDescriptor() {
  fNextHandler->fPrevHandler = fPrevHandler;
  fPrevHandler->fNextHandler = fNextHandler;
}

HandlerSet::HandlerSet() : fHandlers(&fHandlers) {}

HandlerSet::~HandlerSet() {
  while (fHandlers.fNextHandler != &fHandlers) delete fHandlers.fNextHandler;
}

void HandlerSet::assignHandler(int socketNum, BackgroundHandlerProc* handlerProc, void* clientData) {
  HandlerDescriptor* handler = lookupHandler(socketNum);
  if (!handler) {
    handler = new HandlerDescriptor(fHandlers.fNextHandler);
    handler->socketNum = socketNum;
  }
  handler->handlerProc = handlerProc;
  handler->clientData = clientData;
}

// An unregistered number looks up as null, and deleting null does nothing.
void HandlerSet::removeHandler(int socketNum) { delete lookupHandler(socketNum); }

HandlerDescriptor* HandlerSet::lookupHandler(int socketNum) {
  HandlerIterator iter(*this);
  while (HandlerDescriptor* handler = iter.next())
    if (handler->socketNum == socketNum) return handler;
  return nullptr;
}

HandlerDescriptor* HandlerIterator::next() {
  HandlerDescriptor* result = nullptr;
  if (fNextPtr != &fOurSet.fHandlers) {
    result = fNextPtr;
    // Steps on before answering, so the caller may delete the descriptor it got, but not the one
    // after it while the walk goes on.
    fNextPtr = fNextPtr->fNextHandler;
  }
  return result;
}

TaskScheduler* TaskScheduler::createNew() { return new TaskScheduler(); }

TaskScheduler::TaskScheduler() : fDelayQueue(fClock) {}

TaskScheduler::~TaskScheduler() = default;

TaskToken TaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) {
  if (microseconds < 0) microseconds = 0;
  // Splits into seconds and the rest: 2500000 becomes 2 s and 500000 us.
  DelayInterval timeToDelay(microseconds / 1000000, microseconds % 1000000);
  AlarmHandler* alarmHandler = new AlarmHandler(proc, clientData, timeToDelay);
  const intptr_t token = alarmHandler->token();
  fDelayQueue.addEntry(alarmHandler);
  return reinterpret_cast<TaskToken>(token);
}

void TaskScheduler::unscheduleDelayedTask(TaskToken& prevTask) {
  // The entry that comes back is no longer queued and is deleted here; the caller's token is
  // cleared before that.
  DelayQueueEntry* alarmHandler = fDelayQueue.removeEntry(reinterpret_cast<intptr_t>(prevTask));
  prevTask = nullptr;
  delete alarmHandler;
}

void TaskScheduler::rescheduleDelayedTask(TaskToken& task, int64_t microseconds, TaskFunc* proc,
                                          void* clientData) {
  unscheduleDelayedTask(task);
  task = scheduleDelayedTask(microseconds, proc, clientData);
}

void TaskScheduler::turnOnBackgroundReadHandling(int socketNum, BackgroundHandlerProc* handlerProc,
                                                 void* clientData) {
  if (socketNum < 0) return;
  fHandlers.assignHandler(socketNum, handlerProc, clientData);
  if (socketNum + 1 > fMaxNumSockets) fMaxNumSockets = socketNum + 1;
}

void TaskScheduler::turnOffBackgroundReadHandling(int socketNum) {
  if (socketNum < 0) return;
  fHandlers.removeHandler(socketNum);
  // Keeps an upper bound, not the exact maximum: with sockets 3 and 7 registered, removing 7 takes
  // it from 8 to 7, though 4 would do.
  if (socketNum + 1 == fMaxNumSockets) --fMaxNumSockets;
}

void TaskScheduler::SingleStep(unsigned) {
  // Runs before the sockets are noted, so a handler that the task registers is called in this same
  // step. One registered by another handler waits for the next.
  fDelayQueue.handleAlarm();
  // The sockets are noted first and each handler is looked up again before its call, so a
  // handler may remove itself or any other descriptor during the step.
  std::vector<int> sockets;
  HandlerIterator iter(fHandlers);
  while (HandlerDescriptor* handler = iter.next()) sockets.push_back(handler->socketNum);
  for (int socketNum : sockets) {
    HandlerDescriptor* handler = fHandlers.lookupHandler(socketNum);
    if (!handler || !handler->handlerProc) continue;
    fLastHandledSocketNum = socketNum;
    (*handler->handlerProc)(handler->clientData, SOCKET_READABLE);
    // The descriptor is not touched after the call, since the handler may have deleted it.
    fLastHandledSocketNum = -1;
  }
}
