// CVelmoraTVClass: the device class of the machine the TV application runs on (module
// "VelmoraTVClass", id 560, shared: the module cache hands every creator the one
// instance, so the default speed and the sign it holds are process-wide).
//
// It gathers a description of the machine (processor clock, count and feature bits from
// the system information and the services, whether an AAC decoder accepts a probe type,
// display size, system identifier, model, the chosen default speed), reduces it to an
// effective speed and a small device class, and maps a class to a capability word, a
// video slogan and a default speed. The description is cached for 2 s of engine time:
// within that time a class query creates no service objects. The two log lines (the
// description, the processor rules' outcome) are written when they differ from the last
// one of their kind: the class is asked for at every opening, list load and chain.
//
// Locking: GetInfo, GetDeviceClass, GetDeviceClassCaps, SetDefaultSpeed, SetSign and
// GetSign hold the object's recursive lock for their whole body (GetDeviceClass calls
// GetInfo under it); GetVideoSlogan, GetPlatformClass, GetDefaultSpeed and the module
// identity read no state. Any thread may call.
#pragma once

#include <cstdint>
#include <string>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMedia.h"
#include "Engine/API/IVelmoraMobileTVDeviceClass.h"
#include "Engine/Common/LiteTimer.h"
#include "Engine/Common/VelmoraImplements.h"

// The classifier's intermediate flags, for the log line and for tests.
struct SVelmoraTVClassFlags {
  bool ruled = false;  // the processor rules decided (false: fixed class, model or system)
  bool aac = false;
  bool h264 = false;  // H.264-capable after the processor rules
  bool veryFast = false;
  bool fast = false;
  bool wide = false;
};

namespace velmora::tvclass {

inline constexpr int kPlatformClass = 5;          // this desktop platform
inline constexpr int kPhoneSystemID = 6;          // system identifier of the phone family
inline constexpr int kPocketPlatformClass = 7;    // the pocket platform of the model table
inline constexpr int kSymbianPlatformClass = 11;
inline constexpr int64_t kCacheLifetime = 20000000;  // 2 s in 100-ns units

// Feature bits of the services' CPU word that the rules test.
inline constexpr uint32_t kFeatureSSE2 = 0x08;
inline constexpr uint32_t kFeature3DNowExt = 0x20;
inline constexpr uint32_t kFeatureFast15 = 0x80;
inline constexpr uint32_t kFeatureFast18 = 0x100;
inline constexpr uint32_t kFeatureH264 = 0x8000;

// The effective speed figure: the clock, x 3/2 with more than one processor, then x 18/10
// (bit 0x100), x 15/10 (bit 0x80) or x 11/10 (bit 0x20 or 0x08), first match only; each
// division truncates toward zero right after its multiplication. Saturates at the int
// range instead of overflowing.
int EffectiveSpeed(int cpuFrequency, int cpuCount, uint32_t cpuFeatures);

// The device class of a description without logging (flags may be null): a class other
// than -1 in the record is returned as it is; then the model table of the record's
// platform class; then the phone system's models; else the processor rules.
int Classify(const SVelmoraMobileTVDeviceInfo& info, SVelmoraTVClassFlags* flags);

// "TVClass::GetDeviceClass: aac h264 veryFast fast wide deviceClass: N" with the words of
// the flags that hold.
VUString ClassLogLine(const SVelmoraTVClassFlags& flags, int deviceClass);

// The probe's 22-byte wave-format block, little-endian: tag 0xAAC0, 1 channel, 32000 Hz,
// 2499 bytes/s, align 4, 16 bits, 4 extra bytes 2C 0A 88 00 (an AudioSpecificConfig of
// SBR over a 16 kHz AAC LC core, 32 kHz out, mono).
inline constexpr int kProbeFormatSize = 22;
void FillProbeFormat(uint8_t (&block)[kProbeFormatSize]);
// The AAC probe record with its format pointer set to block.
SAMMediaType ProbeMediaType(uint8_t (&block)[kProbeFormatSize]);

}  // namespace velmora::tvclass

class CVelmoraTVClass
    : public CImplements2<IVelmoraMobileTVDeviceClass, CVIDTemplate<GID_IVelmoraMobileTVDeviceClass>,
                          IVelmoraModuleHeaping, CVIDTemplate<GID_IVelmoraModuleHeaping>, CVelmoraObject> {
 public:
  CVelmoraTVClass();

  // Refreshes the cached description when it is invalid or 2 s old, copies it into info
  // (when given). Always 0.
  int GetInfo(SVelmoraMobileTVDeviceInfo* info) override;
  // The class of info, or of a fresh description for null; logs the processor rules'
  // outcome when they decided.
  int GetDeviceClass(const SVelmoraMobileTVDeviceInfo* info) override;
  // The capability word of a class (-1: the current class); 0 for unlisted classes.
  int GetDeviceClassCaps(int deviceClass) override;
  // "H.264" for classes 1-4, "MPEG-4" for 5-8, "" otherwise (a new string).
  VUString GetVideoSlogan(int deviceClass) override;
  int GetPlatformClass() override { return velmora::tvclass::kPlatformClass; }
  // 1 for class 19, 2 for 21, 0 for 22, -1 otherwise.
  int GetDefaultSpeed(int deviceClass) override;
  // Stores the speed (no range check) and invalidates the cached description.
  int SetDefaultSpeed(int speed) override;
  // A counted reference to sign (null clears).
  int SetSign(IVelmoraObject* sign) override;
  VarBaseShort GetSign() override;

  const char* GetModuleName() override { return "VelmoraTVClass"; }
  unsigned int GetMainInterfaceID() override { return GID_IVelmoraMobileTVDeviceClass; }
  int GetModuleHeaping() override { return 1; }

 private:
  void Rebuild();
  // Writes line unless it is *last, which then becomes line.
  static void LogOnChange(IAXLogger* log, const VUString& line, std::u16string* last);

  SVelmoraMobileTVDeviceInfo m_info;
  CLiteTimer m_cacheTimer;
  bool m_cacheValid = false;
  int m_defaultSpeed = -1;
  VarBaseShort m_sign;
  std::u16string m_lastInfoLine, m_lastClassLine;
};
