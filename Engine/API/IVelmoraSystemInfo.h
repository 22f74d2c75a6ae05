// Interfaces of the system services: system information (43, and 1089 on the platform
// class), the report module and its admin-page side (779, 168), the version record (684),
// the random generator (756), the player tuning block (582), the locale (85), the
// monitors (452, 473) and the command line (740).
//
// Strings are returned as new references (VUString/VString); null where a fact is
// unknown. All these services may be called from any thread unless a class says
// otherwise.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraVar.h"
#include "Engine/Common/VelmoraGeometry.h"

class IUString;
class IString;
class VUString;
class VString;
class IVelmoraDataBuffer;
class IHttpServerCallbackParams;
class ISmartArray;
class ISmartBank;

class IVelmoraSystemInfo : public CInherits0 {
 public:
  // Processor clock in MHz, -1 when unknown.
  virtual int GetCPUFreq() = 0;
  virtual int GetNumLogCPUs() = 0;
  // 2 on a 64-bit capable processor, else 1.
  virtual int GetNativePlatformType() = 0;
  // The charge in percent; outputs (each may be null): seconds left, on power, charge.
  // No battery: 100 and on power, the other outputs untouched.
  virtual int GetBatteryStatus(int* secondsLeft, bool* onPower, int* charge) = 0;
  // Keeps the screen saver off while disable is true; always 0.
  virtual int DisableScreensaver(bool disable, bool unused) = 0;
  // The base colour as 0xAARRGGBB (the bytes of the 32-bit pixel).
  virtual uint32_t GetBaseColor() = 0;
  virtual int BaseColorChanged() = 0;
  virtual int GetKeyboardType() = 0;
  // The platform class of this system (6, Linux).
  virtual int GetSystemID() = 0;
  virtual int GetSystemMajorVersion() = 0;
  virtual int GetSystemMinorVersion() = 0;
  virtual VUString GetSystemNameString() = 0;
  virtual VUString GetSystemVersionString() = 0;
  virtual VUString GetSystemUniqueString() = 0;
  // The index-th Ethernet hardware address, first byte most significant; 0 when none.
  virtual uint64_t GetMacAddress(int index) = 0;
  virtual VUString GetDeviceModelString() = 0;
  virtual VUString GetSystemLanguage() = 0;
  virtual int GetNetworkStatus() = 0;
  virtual VUString GetSystemSerialNumber() = 0;
  // A new data buffer with the first Ethernet interface's address; null when none.
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> GetComputerGUID() = 0;
};

// The platform class of the system-information service; adds nothing to it.
class IMacOSXSystemInfo : public CInherits1<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> {};

// A handler of admin web pages: answers a request that an embedded HTTP server hands it
// (null when the path is not its own) and names the pages it offers.
class IVelmoraHttpAdminCallback : public CInherits0 {
 public:
  virtual Var<IVelmoraDataBuffer, CVIDTemplate<GID_IVelmoraDataBuffer>> OnHttpAdmin(
      IHttpServerCallbackParams* params) = 0;
  virtual Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> OnHttpAdminRequestDocuments() = 0;
};

// A self-check an admin server may run: 0 when all is well, negative with a message in
// text when not.
class IVelmoraHttpAdminSelfAnalizeCallback : public CInherits0 {
 public:
  virtual int OnSelfAnalize(VUString& text) = 0;
};

class IVelmoraSystemInfoUtils
    : public CInherits1<IVelmoraHttpAdminCallback, CVIDTemplate<GID_IVelmoraHttpAdminCallback>> {
 public:
  virtual VUString PrintSystemInfo(bool multiLine) = 0;
  virtual VUString PrintSystemInfoDynamic() = 0;
  virtual VUString PrintAppInfo(bool multiLine) = 0;
  virtual VUString PrintAppInfoDynamic() = 0;
  // Keys (compared without case) to values of a printed report.
  virtual Var<ISmartBank, CVIDTemplate<GID_ISmartBank>> DecodePrintedInfo(IUString* text) = 0;
  virtual int DetectPlatformClassByPrint(IUString* text) = 0;
  virtual int DetectPlatformClassBySystem(IUString* system) = 0;
  virtual int DetectPlatformClassByDeviceID(IUString* id) = 0;
  virtual VUString GetPlatformName(int platformClass) = 0;
  // Battery drain estimate (rate in 1/10000 % per second, kept by the caller), percent,
  // low (< 11 %) and critical (less time left than threshold seconds).
  virtual int GetPowerStatus(int& rate, int& percent, bool& low, bool& critical, int* secondsLeft,
                             long long threshold) = 0;
};

class IVelmoraVersion : public CInherits0 {
 public:
  virtual int GetA() = 0;
  virtual int GetB() = 0;
  virtual int GetC() = 0;
  virtual int GetBuild() = 0;
  virtual int GetLast() = 0;
  virtual VUString ToString() = 0;
  virtual int64_t GetBuildTime() = 0;
  virtual VUString GetBuildStr() = 0;
  virtual VUString GetAppName() = 0;
  virtual VUString GetTestState() = 0;
};

// A predictable generator for multipart boundaries only; never for secrets.
class IVelmoraRandom : public CInherits0 {
 public:
  virtual void Randomize() = 0;
  virtual int Rand() = 0;
  virtual int RandInt(int n) = 0;
  virtual float RandFloat() = 0;
  virtual VUString RandString(int count, IUString* alphabet) = 0;
};

// The player's fixed tuning values. Read by the playback managers: avTimeTolerance (the
// audio/video distance the audio manager tolerates), videoFramePeriod (the frame period
// the video manager paces its repaints and skips by) and videoQueueLimit (the pictures
// the video manager queues); times in 100-ns units. The splitter manager reads the
// document-cache fields and strictOpen. The other fields have no reader.
struct SPlayerTuning {
  int32_t value1 = 0x40000;
  int32_t value2 = 0x80000;
  int32_t value3 = 0x100000;
  int32_t value4 = 0x100000;
  int32_t docCacheSize = 0x800000;     // bytes of document cache (8 MiB)
  int32_t cacheBlockExponent = 17;     // cache blocks of 2^17 = 131,072 bytes
  int32_t cacheReadAlignExponent = 0;  // reads grouped by 2^n blocks
  uint8_t cacheReadAhead = 1;          // the cache may read ahead on a thread of its own
  uint8_t strictOpen = 0;              // an HTTP reader only for a successful answer
  int32_t value9 = 0x2000000;
  int64_t value10 = 200000000;
  int32_t value11 = 4000;
  int64_t avTimeTolerance = 1250000;  // 125 ms
  int32_t value13 = 1;
  int64_t videoFramePeriod = 400000;  // 40 ms
  int32_t value15 = 0x400000;
  int32_t value16 = 0x100000;
  int64_t value17 = 1666666;
  int64_t value18 = 1666666;
  int32_t videoQueueLimit = 3;
  int32_t value20 = 3;
};

class IVelmoraPlayerSettings : public CInherits0 {
 public:
  // The block; valid while the module lives.
  virtual const SPlayerTuning* GetSettings() = 0;
};

class IVelmoraLocale : public CInherits0 {
 public:
  // 1 when the user's first preferred language is Russian, else 0.
  virtual int GetCurrentLanguage() = 0;
  // The resource's path in the resources folder (the variant for the user's language
  // first), null when there is none.
  virtual VUString GetLocalizedFilePath(IUString* name) = 0;
};

// One monitor as the monitors service found it.
class IVelmoraSingleMonitor : public CInherits0 {
 public:
  // The monitor's rectangle in screen coordinates (its whole area or its usable area, as
  // asked of GetMonitorFromRect).
  virtual SRect GetMonitorRect() = 0;
  virtual int GetMonitorDPI() = 0;
};

// The screens. Rectangles are in screen coordinates, origin at the top left of the
// primary monitor.
class IVelmoraMultipleMonitors : public CInherits0 {
 public:
  // The union of every monitor's rectangle; empty when no monitor is known (then no
  // caller constrains windows to it).
  virtual SRect GetVScreenRect() = 0;
  // The monitor that holds most of rect (else the nearest one): 0 with the monitor, whose
  // rectangle is its whole area (usable false) or the area left by panels and docks
  // (usable true); negative without monitor.
  virtual int GetMonitorFromRect(SRect* rect, Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>>* monitor,
                                 bool usable) = 0;
};

class ICommandLine : public CInherits0 {
 public:
  virtual int ParseCommandLine(const char16_t* text) = 0;
  // -2: there is no 16-bit argv on this platform.
  virtual int ParseArgcArgvW(int argc, const char16_t** argv) = 0;
  virtual int ParseArgcArgvA(int argc, char** argv) = 0;
  virtual int GetArgumentCount() = 0;
  virtual VUString GetArgument(int index) = 0;
  virtual Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> GetArguments() = 0;
  virtual VUString GetEnv(IUString* name) = 0;
  virtual int SetEnv(IUString* name, IUString* value) = 0;
  virtual int UnsetEnv(IUString* name) = 0;
  virtual VUString GetCommandLine() = 0;
};
