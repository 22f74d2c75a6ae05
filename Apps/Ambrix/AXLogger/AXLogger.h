// CAXLogger ("AXLogger", 935, shared): the application log of Engine/API/IAXLogger.h.
//
// Files: a log file name is a local UTF-8 path; the file is opened by OpenLogFile
// (mode 0600, no symbolic link followed; with rewrite created or truncated, otherwise
// an existing file is appended to and a missing one leaves the log disabled). A new
// log carries over the current log, or the last 512 KiB of the global log file, and
// then a UTF-8 byte-order mark. A rewritten log that carries nothing over first keeps
// the file's last run as "<name>.1<extension>" (KeepPreviousLogFile), and with a
// positive size limit the file stays under it: the older half goes when a write would
// pass it (DropOlderHalfOfLog). At destruction the summary lines are written
// ("==================== RESUME ====================") and, when a global log file
// name is set, the log is copied over it.
//
// Every operation holds the logger's lock, so entries, captured output and the
// change of file never interleave.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Apps/Ambrix/AXLogger/AXLogCore.h"
#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraThread.h"
#include "Engine/Common/VelmoraImplements.h"

class CAXLogger : public CImplements2<IAXLogger, CVIDTemplate<GID_IAXLogger>, IVelmoraModuleHeaping,
                                      CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CAXLogger();
  ~CAXLogger() override;

  int WriteData(const void* data, int size) override;
  int Flush() override;
  int SetConverter(unsigned int codePage) override;
  int SetLogFileName(IUString* name, bool unused1, bool unused2, bool rewrite, long long sizeLimit) override;
  int AddLogString(IUString* text) override;
  int AddLogBuffer(const char16_t* text, int length, bool newLineFirst) override;
  int AddResumeString(IUString* text) override;
  int SetErrorString(IUString* text) override;
  VUString GetErrorString() override;
  int SetGlobalLogFileName(IUString* name) override;
  long long GetTime() override;
  bool IsDisabled() override;
  int SetOutputStream(IVelmoraDestStream* stream) override;
  int BeginRepeatable(const char16_t* name) override;
  int EndRepeatable() override;

  const char* GetModuleName() override { return "AXLogger"; }
  unsigned int GetMainInterfaceID() override { return GID_IAXLogger; }
  int GetModuleHeaping() override { return 2; }

  // The clock of the time stamps (100-ns units), for tests.
  void SetClockForTest(std::function<int64_t()> clock);

 private:
  typedef Var<IVelmoraStringToStream, CVIDTemplate<GID_IVelmoraStringToStream>> VWriter;
  class CWriterSink : public velmora::IAXLogSink {
   public:
    void Write(const char16_t* text, int length) override {
      if (writer) writer->AddUBuffer(text, length);
    }
    IVelmoraStringToStream* writer = nullptr;
  };

  void SetWriter(VWriter writer);
  void TakeCaptured(bool all);

  Var<IVelmoraTimer, CVIDTemplate<GID_IVelmoraTimer>> m_clock;
  std::unique_ptr<velmora::CAXLogCore> m_core;
  CWriterSink m_sink;
  VWriter m_writer;
  VUString m_currentName, m_globalName;
  VUString m_error;
  std::vector<VUString> m_resume;
  bool m_capturing = false;
  unsigned int m_captureCodePage = 0;
  std::string m_captureBytes;
  std::u16string m_pending;
};

class CVelmoraModuleRegistrar;
void RegisterAXLoggerModules(CVelmoraModuleRegistrar& r);
