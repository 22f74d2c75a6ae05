// UsageEnvironment: what every object of the RTP layer reaches through envir(): the
// scheduler, the result message of the last failure, the engine sockets behind the
// layer's socket numbers, and the discontinuity flag.
//
// - Result message: at most 999 characters (longer texts are cut); setResultErrMsg adds
//   "Bad error", since the port has no system error text. Diagnostics written with
//   operator<< are discarded (a subclass may record them).
// - Sockets: socket number n is entry n of both lists, an IInetSocket and the
//   ISocketStream over it (see GroupsockHelper.h). Numbers are handed out in increasing
//   order and never reused; a closed number keeps empty entries.
// - Discontinuity: set by RTP reception when a sequence number jumps ahead by 2 or more;
//   the owner reads and clears it.
//
// The environment owns its scheduler, its sockets and the RTP layer's socket table:
// deleting it (or reclaim) frees the table, deletes the scheduler, stops its clock and
// releases every socket. Each RTSP session has its own
// environment; nothing here is shared between environments or locked.
#pragma once

#include <vector>

#include "Engine/API/IInetSocket.h"
#include "Engine/API/ISocketStream.h"
#include "Engine/Plugins/RTSPStreaming/RTSPLib/TaskScheduler.h"

class UsageEnvironment {
 public:
  static UsageEnvironment* createNew(TaskScheduler& taskScheduler);
  virtual ~UsageEnvironment();
  UsageEnvironment(const UsageEnvironment&) = delete;
  UsageEnvironment& operator=(const UsageEnvironment&) = delete;
  void reclaim() { delete this; }

  TaskScheduler& taskScheduler() const { return fScheduler; }

  // Result message.
  virtual const char* getResultMsg() const;
  virtual void setResultMsg(const char* msg);
  virtual void setResultMsg(const char* msg1, const char* msg2);
  virtual void setResultMsg(const char* msg1, const char* msg2, const char* msg3);
  virtual void setResultErrMsg(const char* msg);
  virtual void appendToResultMsg(const char* msg);
  virtual void reportBackgroundError();
  void reset() { setResultMsg(""); }

  // Diagnostics (discarded here).
  virtual UsageEnvironment& operator<<(const char* str);
  virtual UsageEnvironment& operator<<(int i);
  virtual UsageEnvironment& operator<<(unsigned u);
  virtual UsageEnvironment& operator<<(double d);
  virtual UsageEnvironment& operator<<(void* p);

  // The time of day on the scheduler's clock.
  void gettimeofday(struct timeval* tv) { fScheduler.clock().gettimeofday(tv); }

  // Packet loss seen by RTP reception since the owner last cleared the flag.
  bool discontinuity() const { return fDiscontinuity; }
  void setDiscontinuity(bool on) { fDiscontinuity = on; }

  // The receivers' shared clock: once the first RTCP sender report of the session came,
  // the offset from its wall-clock time to this environment's time of day (microseconds),
  // so that every stream's presentation times stand on one clock.
  bool haveSenderClockOffset() const { return fHaveSenderClockOffset; }
  int64_t senderClockOffset() const { return fSenderClockOffset; }
  void setSenderClockOffset(int64_t offset) {
    fSenderClockOffset = offset;
    fHaveSenderClockOffset = true;
  }

  // A table the RTP layer keeps per environment (the interleaved-channel readers of its
  // sockets); owned by the environment and freed before its scheduler.
  class LibraryTable {
   public:
    virtual ~LibraryTable() = default;
  };
  LibraryTable* socketTable() const { return fSocketTable; }
  void setSocketTable(LibraryTable* table);  // frees the previous one

  // Engine sockets by socket number; null for a closed or unknown number.
  int socketCount() const { return int(fSockets.size()); }
  IInetSocket* socket(int socketNum) const;
  ISocketStream* socketStream(int socketNum) const;
  // Appends a socket and its stream; answers the new number.
  int addSocket(IInetSocket* socket, ISocketStream* stream);
  // Empties both entries of a number (the socket is released, not closed).
  void removeSocket(int socketNum);

 protected:
  explicit UsageEnvironment(TaskScheduler& scheduler);

 private:
  static constexpr int kResultMsgBufferMax = 1000;

  std::vector<Var<IInetSocket, CVIDTemplate<GID_IInetSocket>>> fSockets;
  std::vector<Var<ISocketStream, CVIDTemplate<GID_ISocketStream>>> fStreams;
  bool fDiscontinuity = false;
  bool fHaveSenderClockOffset = false;
  int64_t fSenderClockOffset = 0;
  LibraryTable* fSocketTable = nullptr;
  TaskScheduler& fScheduler;
  char fResultMsgBuffer[kResultMsgBufferMax];
  unsigned fCurBufferSize = 0;
};

// The time of day of env's clock (0 answered, as gettimeofday does).
int v2_gettimeofday(UsageEnvironment& env, struct timeval* tv);
