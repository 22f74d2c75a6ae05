/*
 * Holds the state that the objects of one session share: a bounded result message, the socket
 * lists and an owned table and scheduler. The message setters all end in appendToResultMsg, which
 * alone copies text and enforces the limit. The two socket lists grow and empty together, so one
 * number serves both. Teardown follows a fixed order, because the table's readers still need the
 * scheduler.
 */
#include "Engine/Plugins/RTSPStreaming/RTSPLib/UsageEnvironment.h"

#include <cstring>

UsageEnvironment* UsageEnvironment::createNew(TaskScheduler& taskScheduler) {
  return new UsageEnvironment(taskScheduler);
}

UsageEnvironment::UsageEnvironment(TaskScheduler& scheduler) : fScheduler(scheduler) {
  fResultMsgBuffer[0] = '\0';
}

UsageEnvironment::~UsageEnvironment() {
  setSocketTable(nullptr);  // its readers unregister from the scheduler
  // The clock is a member of the scheduler, so it has to be reached before the delete below.
  fScheduler.clock().GetRTSPTime(true);
  delete &fScheduler;
  // Streams go before the sockets they were made over.
  fStreams.clear();
  fSockets.clear();
}

void UsageEnvironment::setSocketTable(LibraryTable* table) {
  LibraryTable* old = fSocketTable;
  // The new table is in place before the old one is deleted, so a destructor that looks here does
  // not find the table being freed.
  fSocketTable = table;
  delete old;
}

const char* UsageEnvironment::getResultMsg() const { return fResultMsgBuffer; }

void UsageEnvironment::setResultMsg(const char* msg) {
  // The old text is emptied before msg is read, so msg must not point into this buffer.
  fCurBufferSize = 0;
  fResultMsgBuffer[0] = '\0';
  appendToResultMsg(msg);
}

void UsageEnvironment::setResultMsg(const char* msg1, const char* msg2) {
  setResultMsg(msg1);
  appendToResultMsg(msg2);
}

void UsageEnvironment::setResultMsg(const char* msg1, const char* msg2, const char* msg3) {
  setResultMsg(msg1, msg2);
  appendToResultMsg(msg3);
}

void UsageEnvironment::setResultErrMsg(const char* msg) {
  setResultMsg(msg);
  appendToResultMsg("Bad error");
}

void UsageEnvironment::appendToResultMsg(const char* msg) {
  if (!msg) return;
  // One byte stays reserved for the terminator: with 990 characters stored, 1000 - 1 - 990 leaves
  // room for 9. The count never passes 999, so this cannot go below zero.
  const size_t room = size_t(kResultMsgBufferMax - 1 - fCurBufferSize);
  size_t len = std::strlen(msg);
  if (len > room) len = room;
  std::memcpy(fResultMsgBuffer + fCurBufferSize, msg, len);
  fCurBufferSize += unsigned(len);
  fResultMsgBuffer[fCurBufferSize] = '\0';
}

void UsageEnvironment::reportBackgroundError() {}

UsageEnvironment& UsageEnvironment::operator<<(const char*) { return *this; }
UsageEnvironment& UsageEnvironment::operator<<(int) { return *this; }
UsageEnvironment& UsageEnvironment::operator<<(unsigned) { return *this; }
UsageEnvironment& UsageEnvironment::operator<<(double) { return *this; }
UsageEnvironment& UsageEnvironment::operator<<(void*) { return *this; }

IInetSocket* UsageEnvironment::socket(int socketNum) const {
  if (socketNum < 0 || socketNum >= int(fSockets.size())) return nullptr;
  return fSockets[size_t(socketNum)].get();
}

ISocketStream* UsageEnvironment::socketStream(int socketNum) const {
  if (socketNum < 0 || socketNum >= int(fStreams.size())) return nullptr;
  return fStreams[size_t(socketNum)].get();
}

int UsageEnvironment::addSocket(IInetSocket* socket, ISocketStream* stream) {
  fSockets.emplace_back(socket);
  fStreams.emplace_back(stream);
  return int(fSockets.size()) - 1;
}

void UsageEnvironment::removeSocket(int socketNum) {
  if (socketNum < 0 || socketNum >= int(fSockets.size())) return;
  // Entries are emptied, not erased, because erasing would shift every later socket to a different
  // number.
  fStreams[size_t(socketNum)] = nullptr;
  fSockets[size_t(socketNum)] = nullptr;
}

int v2_gettimeofday(UsageEnvironment& env, struct timeval* tv) {
  if (tv) env.gettimeofday(tv);
  return 0;
}
