// The application log (IAXLogger, id 935, one shared instance): time-stamped entries,
// each line closed by the time to the next entry, written as UTF-8 to a private file
// (Apps/Ambrix/AXLogger/AXLogger.h) or, as UTF-16LE, to any destination stream. Bytes
// written to the logger as a destination stream become "OUTPUT: " entries, one per
// completed line. Secrets (Authorization and Cookie values, passwords, URL user-info)
// are removed from every entry. Any thread may log; entries never interleave.
#pragma once

#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/VelmoraString.h"

class IAXLogger : public CInherits1<IVelmoraFlushableDestStream, CVIDTemplate<GID_IVelmoraFlushableDestStream>> {
 public:
  // Capture: bytes in the code page given to SetConverter; 0.
  // (WriteData and Flush come from the destination stream interfaces.)
  virtual int SetConverter(unsigned int codePage) = 0;
  // Opens name (carrying over the current or the global log); -21 for a null name.
  virtual int SetLogFileName(IUString* name, bool unused1, bool unused2, bool rewrite, long long sizeLimit) = 0;
  virtual int AddLogString(IUString* text) = 0;
  // Text without a time stamp, after "\r\n" when newLineFirst.
  virtual int AddLogBuffer(const char16_t* text, int length, bool newLineFirst) = 0;
  // A summary line, written when the logger is destroyed.
  virtual int AddResumeString(IUString* text) = 0;
  virtual int SetErrorString(IUString* text) = 0;
  virtual VUString GetErrorString() = 0;
  virtual int SetGlobalLogFileName(IUString* name) = 0;
  // 100-ns units since the logger was made.
  virtual long long GetTime() = 0;
  virtual bool IsDisabled() = 0;
  // Logs to the stream instead (UTF-16LE with its mark); -1 when no writer results.
  virtual int SetOutputStream(IVelmoraDestStream* stream) = 0;
  // A trace that comes back the same each time (the chain an opening builds) is written
  // once per change: from BeginRepeatable(name) to EndRepeatable() on one thread, an entry
  // of that thread whose text the last such stretch of the name wrote (as often) is left
  // out; other threads' entries are written as ever. A Begin ends the thread's open
  // stretch first. EndRepeatable answers how many entries were left out (0 without one).
  virtual int BeginRepeatable(const char16_t* name) = 0;
  virtual int EndRepeatable() = 0;
};
typedef Var<IAXLogger, CVIDTemplate<GID_IAXLogger>> VAXLogger;

// A repeatable stretch of the calling thread's entries (IAXLogger::BeginRepeatable) from
// now to End, or to the end of the scope, while the log is on.
class CAXRepeatableStretch {
 public:
  explicit CAXRepeatableStretch(const char16_t* name) : m_log(VelmoraCreate) {
    if (m_log && m_log->IsDisabled()) m_log.Release();
    if (m_log) m_log->BeginRepeatable(name);
  }
  ~CAXRepeatableStretch() { End(); }
  CAXRepeatableStretch(const CAXRepeatableStretch&) = delete;
  CAXRepeatableStretch& operator=(const CAXRepeatableStretch&) = delete;
  // Ends the stretch (later calls do nothing): how many entries it left out.
  int End() {
    const int leftOut = m_log ? m_log->EndRepeatable() : 0;
    m_log.Release();
    return leftOut;
  }

 private:
  VAXLogger m_log;
};

// Logs "<name> +" now and "<name> -" at the end of the scope, each while the log is on.
class CAXFunctionLogger {
 public:
  explicit CAXFunctionLogger(const char* name) : m_log(VelmoraCreate), m_name(UStrFromUtf8(name)) {
    if (m_log && !m_log->IsDisabled()) m_log->AddLogString((m_name + u" +").get());
  }
  ~CAXFunctionLogger() {
    if (m_log && !m_log->IsDisabled()) m_log->AddLogString((m_name + u" -").get());
  }
  CAXFunctionLogger(const CAXFunctionLogger&) = delete;
  CAXFunctionLogger& operator=(const CAXFunctionLogger&) = delete;

 private:
  VAXLogger m_log;
  VUString m_name;
};

// Logs enter now (when given) and leave at the end of the scope, followed by the
// decimal value of *result when a result is given, each while the log is on.
class CAXBlockLogger {
 public:
  CAXBlockLogger(const char* enter, const char* leave, XRESULT* result)
      : m_log(VelmoraCreate), m_leave(leave ? UStrFromUtf8(leave) : VUString()), m_result(result) {
    if (enter && m_log && !m_log->IsDisabled()) m_log->AddLogString(UStrFromUtf8(enter).get());
  }
  ~CAXBlockLogger() {
    if (!m_log || !m_leave || m_log->IsDisabled()) return;
    VUString text = m_result ? m_leave + int(m_result->m_iStatus) : m_leave;
    m_log->AddLogString(text.get());
  }
  CAXBlockLogger(const CAXBlockLogger&) = delete;
  CAXBlockLogger& operator=(const CAXBlockLogger&) = delete;

 private:
  VAXLogger m_log;
  VUString m_leave;
  XRESULT* m_result;
};
