// IVelmoraMobileTVDeviceClass (id 560): the TV application's device class, a shared
// service (every creator gets the one instance). Its capability word tells other parts
// what kind of player this device is; the RTSP client reads it (masks 0x3 and 0x700) to
// choose the header block it presents itself with. Any thread may call it.
#pragma once

#include <cstdint>

#include "Engine/API/VelmoraObject.h"
#include "Engine/API/VelmoraString.h"
#include "Engine/API/VelmoraVar.h"

// The device description the class is computed from.
struct SVelmoraMobileTVDeviceInfo {
  int32_t cpuFrequency = 0;  // MHz
  int32_t cpuCount = 0;
  uint32_t cpuFeatures = 0;
  bool aac = false;
  bool h264 = false;
  bool handheld = false;
  bool multiCPU = false;
  int32_t displayWidth = 0;
  int32_t displayHeight = 0;
  int32_t speed = 0;
  int32_t defaultSpeed = -1;  // -1 none, 0 slow, 1 medium, 2 fast
  int32_t systemID = 0;
  VUString model;
  int32_t platformClass = 0;
  int32_t deviceClass = -1;  // -1: to be computed
};

class IVelmoraMobileTVDeviceClass : public CInherits0 {
 public:
  virtual int GetInfo(SVelmoraMobileTVDeviceInfo* info) = 0;
  virtual int GetDeviceClass(const SVelmoraMobileTVDeviceInfo* info) = 0;
  // The capability word of a class; -1: the current device's class.
  virtual int GetDeviceClassCaps(int deviceClass) = 0;
  virtual VUString GetVideoSlogan(int deviceClass) = 0;
  virtual int GetPlatformClass() = 0;
  virtual int GetDefaultSpeed(int deviceClass) = 0;
  virtual int SetDefaultSpeed(int speed) = 0;
  virtual int SetSign(IVelmoraObject* sign) = 0;
  virtual VarBaseShort GetSign() = 0;
};
typedef Var<IVelmoraMobileTVDeviceClass, CVIDTemplate<GID_IVelmoraMobileTVDeviceClass>> VVelmoraMobileTVDeviceClass;

// The capability word of device class 5, which applies while no device-class service
// is registered (a desktop player).
inline constexpr int kVelmoraDesktopDeviceCaps = 1028;
