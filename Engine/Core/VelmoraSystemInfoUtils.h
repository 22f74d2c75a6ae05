// CVelmoraSystemInfoUtils: the system and application reports (module
// "VelmoraSystemInfoUtils", id 779, shared), built from the system-information service,
// the version record and the services object's statistics; the platform classes; the
// reader of printed reports; the battery-drain estimate behind GetPowerStatus; and the
// admin pages an embedded HTTP server could serve.
//
// No load meter (ids 66, 72-75, 78) exists in this system, so the reports hold only the
// sections that need none: the dynamic system report is the battery line, the dynamic
// application report the run time and the memory-manager lines.
//
// Admin pages: only the exact paths answer; the text pages leave the Ethernet hardware
// addresses out, since a remote caller reads them (the local reports keep them).
//
// Threads: any thread may call. CreateMeters holds the object's lock; the flow and
// battery state are updated under it too (one instance serves every user).
#pragma once

#include <string>

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/IVelmoraToStringConverter.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Common/VelmoraImplements.h"
#include "Engine/Core/SystemReportText.h"

class IVelmoraDataBuffer;

class CVelmoraSystemInfoUtils
    : public CImplements2<IVelmoraSystemInfoUtils, CVIDTemplate<GID_IVelmoraSystemInfoUtils>, IVelmoraModuleHeaping,
                          CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  typedef Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> VDataBuffer;

  CVelmoraSystemInfoUtils();

  // IVelmoraHttpAdminCallback
  VDataBuffer OnHttpAdmin(IHttpServerCallbackParams* params) override;
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> OnHttpAdminRequestDocuments() override;

  // IVelmoraSystemInfoUtils
  VUString PrintSystemInfo(bool multiLine) override;
  VUString PrintSystemInfoDynamic() override;
  VUString PrintAppInfo(bool multiLine) override;
  VUString PrintAppInfoDynamic() override;
  Var<ISmartBank, CVIDTemplate<GID_ISmartBank>> DecodePrintedInfo(IUString* text) override;
  int DetectPlatformClassByPrint(IUString* text) override;
  int DetectPlatformClassBySystem(IUString* system) override;
  int DetectPlatformClassByDeviceID(IUString* id) override;
  VUString GetPlatformName(int platformClass) override;
  int GetPowerStatus(int& rate, int& percent, bool& low, bool& critical, int* secondsLeft,
                     long long threshold) override;

  const char* GetModuleName() override { return "VelmoraSystemInfoUtils"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraSystemInfoUtils; }
  int GetModuleHeaping() override { return 2; }

  // The body of the admin page at path (exact match) and its content type; null for a
  // path that is not served here. OnHttpAdmin answers through it.
  VDataBuffer AnswerAdminPage(IUString* path, const char16_t** contentType);
  // The text as bytes of the code page in a new data buffer; null for null text or when
  // the buffer cannot be made.
  VDataBuffer Convert(IUString* text, int codePage);
  static VUString SpeedToStr(long long bytesPerSecond);
  static VUString KHzToStr(int kHz);
  // Asks the services for every meter still missing.
  void CreateMeters();

 private:
  velmora::report::SSystemFacts GatherSystemFacts();
  VUString SystemReport(bool multiLine, bool withHardwareIds);
  // The "system" or "appinfo" document saved as UTF-8; null when it cannot be saved.
  VDataBuffer XMLPage(bool system);

  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> m_dates;
  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> m_info;
  VVelmoraToStringConverter m_toText;
  VarBaseShort m_meters[6];  // system CPU, network, memory, disk; process CPU, memory
  int64_t m_startMs = 0;
  VUString m_startText;
  velmora::report::CBatteryTracker m_battery;
  velmora::report::CMemoryFlow m_flow;
  CLiteTimer m_flowTimer;
};
