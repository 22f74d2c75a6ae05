/*
 * Describes the machine, reduces the description to a device class and answers questions about
 * that class. GetInfo keeps one cached description and has Rebuild refill it from the system,
 * decoder and monitor services when it is out of date. GetDeviceClass passes that description, or
 * one supplied by the caller, to Classify, which touches no shared state. The default speed is
 * copied into the description and can steer the class, so setting it drops the cache. Rebuild
 * relies on its caller holding the lock.
 */
#include "Engine/Velmora2Mobile/TV/VelmoraTVClass.h"

#include <algorithm>
#include <limits>
#include <string_view>

#include "Engine/API/IAXLogger.h"
#include "Engine/API/IVelmoraMediaDecoding.h"
#include "Engine/API/IVelmoraMediaOps.h"
#include "Engine/API/IVelmoraSystemInfo.h"
#include "Engine/API/VelmoraGlobal.h"
#include "Engine/API/VelmoraMediaGUIDs.h"

namespace velmora::tvclass {
namespace {

// The system-information service of this port answers Linux's own platform number,
// which the class rules would read as the phone system; the description records the
// desktop system instead, so the processor rules decide.
constexpr int kLinuxSystemID = 6;

struct SModelRow {
  const char16_t* name;
  int deviceClass;
};
constexpr SModelRow kDevicesPocket[] = {
    {u"HTC Touch2 T3333", 5}, {u"HTC HD2 T8585", 15}, {u"HTC MAX 4G", 14}, {nullptr, 0}};
// Holds only the terminating null name, so on other platforms no model matches and classification
// goes on.
constexpr SModelRow kDevicesDefault[] = {{nullptr, 0}};

constexpr const char16_t* kPhoneModels[] = {u"iPhone", u"iPod", u"iPhone3G", u"iPhone3Gs"};

int Saturate(int64_t v) {
  return int(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The comparison is exact, with case and full length counted; a null model matches nothing.
bool SameText(const VUString& model, const char16_t* name) {
  return model && std::u16string_view(model.Text(), size_t(model.Length())) == name;
}

// Default speeds 0, 1 and 2 select classes 22, 19 and 21; anything else, such as the initial -1,
// leaves the caller's choice.
int ByDefaultSpeed(int defaultSpeed, int otherwise) {
  switch (defaultSpeed) {
    case 0:
      return 22;
    case 1:
      return 19;
    case 2:
      return 21;
    default:
      return otherwise;
  }
}

// Null also when logging is disabled, so callers skip building a line that nobody would see.
VAXLogger EnabledLogger() {
  VAXLogger log(VelmoraCreate);
  if (log && log->IsDisabled()) log.Release();
  return log;
}

// Writing byte by byte makes the layout independent of the host's byte order: 0xAAC0 becomes C0
// AA.
void PutLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void PutLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

int EffectiveSpeed(int cpuFrequency, int cpuCount, uint32_t cpuFeatures) {
  // The 64-bit value keeps the products from overflowing before the division. A clock of 2000 with
  // two processors and the SSE2 bit gives 3000, then 3300; an unknown clock of -1 stays -1 through
  // every step.
  int64_t s = cpuFrequency;
  if (cpuCount > 1) s = s * 3 / 2;
  if (cpuFeatures & kFeatureFast18)
    s = s * 18 / 10;
  else if (cpuFeatures & kFeatureFast15)
    s = s * 15 / 10;
  else if (cpuFeatures & (kFeature3DNowExt | kFeatureSSE2))
    s = s * 11 / 10;
  return Saturate(s);
}

int Classify(const SVelmoraMobileTVDeviceInfo& r, SVelmoraTVClassFlags* flagsOut) {
  SVelmoraTVClassFlags local;
  SVelmoraTVClassFlags& f = flagsOut ? *flagsOut : local;
  // Cleared before any early return, so ruled stays false unless the processor rules are reached,
  // even if the caller reuses its flags.
  f = SVelmoraTVClassFlags();
  if (r.deviceClass != -1) return r.deviceClass;

  if (r.model) {
    const SModelRow* table = r.platformClass == kPocketPlatformClass ? kDevicesPocket : kDevicesDefault;
    for (const SModelRow* row = table; row->name; ++row)
      if (SameText(r.model, row->name)) return row->deviceClass;
  }
  if (r.systemID == kPhoneSystemID) {
    for (const char16_t* name : kPhoneModels)
      if (SameText(r.model, name)) return 23;
    return 13;
  }

  f.ruled = true;
  f.aac = r.aac;
  if (r.handheld) {
    int w = r.displayWidth, h = r.displayHeight;
    // Without a known width a 4:3 screen is assumed, which is not wide by shape, so only the speed
    // can make it so.
    if (w <= 0) {
      w = 4;
      h = 3;
    }
    const int64_t longer = std::max(w, h), shorter = std::min(w, h);
    // Tests for a shape wider than 4:3 without division: 320 x 240 compares 960 with 960 and
    // fails, 480 x 272 compares 1440 with 1088 and passes.
    f.wide = 3 * longer > 4 * shorter || r.speed >= 720;
  } else {
    // Off handhelds, wide depends on the speed alone and not on the display.
    f.wide = r.speed >= 1200;
    const bool many = r.multiCPU && r.cpuCount >= 2;
    f.fast = many && r.speed >= 1700;
    f.veryFast = many && r.speed >= 3175;
  }

  // Small screens decode H.264 on slower processors; the pixel limit is 320 x 240.
  const int64_t pixels = int64_t(r.displayWidth) * r.displayHeight;
  const bool small = pixels < 76801;
  // The rules below can only turn H.264 on; a record that already claims it keeps it.
  bool h264 = r.h264;
  if (r.handheld && r.platformClass == kSymbianPlatformClass && r.displayWidth > 0 &&
      r.cpuFrequency > (small ? 300 : 400))
    h264 = true;
  if (r.handheld && r.platformClass == kPocketPlatformClass && r.displayWidth > 0 &&
      r.cpuFrequency > (small ? 450 : 500))
    h264 = true;
  if (r.handheld && r.platformClass != kPocketPlatformClass && r.platformClass != kSymbianPlatformClass) h264 = true;
  if (!r.handheld && r.cpuFrequency >= 700) h264 = true;
  if (r.cpuFeatures & kFeatureH264) h264 = true;
  f.h264 = h264;

  if (!h264) return r.aac ? 5 : 6;
  if (r.handheld) {
    if (!r.aac) return 4;
    if (r.speed >= 3000) return 22;
    return f.wide ? 14 : 3;
  }
  if (!r.aac) return 2;
  // With AAC and a clock of 2000, two processors and SSE2 reach 3300 and give 19 by default. One
  // processor reaches 2200, which is wide but not fast, and gives 22 below.
  if (f.fast || f.veryFast) return ByDefaultSpeed(r.defaultSpeed, 19);
  if (!f.wide) return 1;
  return ByDefaultSpeed(r.defaultSpeed, 22);
}

VUString ClassLogLine(const SVelmoraTVClassFlags& f, int deviceClass) {
  VUString line;
  line.ConstructConst(u"TVClass::GetDeviceClass: ");
  if (f.aac) line = line + u"aac ";
  if (f.h264) line = line + u"h264 ";
  if (f.veryFast) line = line + u"veryFast ";
  if (f.fast) line = line + u"fast ";
  if (f.wide) line = line + u"wide ";
  return line + u"deviceClass: " + deviceClass;
}

void FillProbeFormat(uint8_t (&b)[kProbeFormatSize]) {
  PutLE16(b + 0, 0xAAC0);  // format tag
  PutLE16(b + 2, 1);       // channels
  PutLE32(b + 4, 32000);   // samples per second
  PutLE32(b + 8, 2499);    // average bytes per second
  PutLE16(b + 12, 4);      // block align
  PutLE16(b + 14, 16);     // bits per sample
  // These 4 bytes follow the 18-byte header, which makes up the block's 22.
  PutLE16(b + 16, 4);      // extra bytes
  b[18] = 0x2C;
  b[19] = 0x0A;
  b[20] = 0x88;
  b[21] = 0x00;
}

SAMMediaType ProbeMediaType(uint8_t (&block)[kProbeFormatSize]) {
  FillProbeFormat(block);
  SAMMediaType t;
  t.majortype = SGUID_MEDIATYPE_Audio;
  t.subtype = VelmoraFourCCGUID("MP4A");
  t.formattype = SGUID_FORMAT_WaveFormatEx;
  t.cbFormat = kProbeFormatSize;
  // The record points into the caller's array, so the array must outlive every use of the record.
  t.pbFormat = block;
  return t;
}

}  // namespace velmora::tvclass

using namespace velmora::tvclass;

CVelmoraTVClass::CVelmoraTVClass() { m_cacheTimer.Reset(); }

int CVelmoraTVClass::GetInfo(SVelmoraMobileTVDeviceInfo* info) {
  CAutoLock lock(m_mutex);
  // The timer restarts only when it has run out; a rebuild for another reason (the
  // first call, a new default speed) leaves it running.
  if (m_cacheValid && m_cacheTimer.CheckTimeout(kCacheLifetime, true)) m_cacheValid = false;
  // Because the timer is not restarted here, a description rebuilt 1.9 s into the period is
  // refreshed again once the 2 s are over.
  if (!m_cacheValid) Rebuild();
  if (info) *info = m_info;
  return 0;
}

void CVelmoraTVClass::LogOnChange(IAXLogger* log, const VUString& line, std::u16string* last) {
  if (!line || UView(line) == *last) return;
  *last = UView(line);
  log->AddLogString(line.get());
}

void CVelmoraTVClass::Rebuild() {
  SVelmoraMobileTVDeviceInfo& d = m_info;
  // Marks the class as undecided; any other value would make Classify return it at once.
  d.deviceClass = -1;

  Var<IVelmoraSystemInfo, CVIDTemplate<GID_IVelmoraSystemInfo>> system(VelmoraCreate);
  // Released first so that a missing system service leaves no model from the previous description.
  d.model.Release();
  d.systemID = 0;
  if (system) {
    d.model = system->GetDeviceModelString();
    const int id = system->GetSystemID();
    d.systemID = id == kLinuxSystemID ? kPlatformClass : id;
  }

  d.defaultSpeed = m_defaultSpeed;
  d.aac = d.h264 = d.multiCPU = false;
  const int cpus = system ? system->GetNumLogCPUs() : 0;
  d.multiCPU = cpus >= 2;

  VVelmoraMediaDecoderManager decoders(VelmoraCreate);
  Var<IVelmoraDSTypeConstructor, CVIDTemplate<GID_IVelmoraDSTypeConstructor>> types(VelmoraCreate);
  if (decoders && types) {
    uint8_t block[kProbeFormatSize];
    const SAMMediaType probe = ProbeMediaType(block);
    VVelmoraDShowType type = types->CreateDShowType(&probe);
    // AAC counts as present only if a decoder accepts the probe; a missing service leaves it
    // false.
    if (type && decoders->CheckDecoder(type.get()) >= 0) d.aac = true;
  }

  d.cpuFrequency = system ? system->GetCPUFreq() : -1;
  d.cpuCount = cpus;
  d.cpuFeatures = g_pGlobal->GetCPUInfo();

  d.displayWidth = d.displayHeight = 0;
  Var<IVelmoraSingleMonitor, CVIDTemplate<GID_IVelmoraSingleMonitor>> monitor(VelmoraCreate);
  if (monitor) {
    const SRect r = monitor->GetMonitorRect();
    d.displayWidth = r.right - r.left;
    d.displayHeight = r.bottom - r.top;
  }

  d.platformClass = GetPlatformClass();
  d.handheld = false;
  // Has to come after the clock, count and feature bits are filled in, as it is computed from
  // them.
  d.speed = EffectiveSpeed(d.cpuFrequency, d.cpuCount, d.cpuFeatures);

  if (VAXLogger log = EnabledLogger()) {
    VUString line;
    line.ConstructConst(u"TVClass::GetInfo: speed: ");
    line = line + d.speed + u", h264: " + (d.h264 ? u"present" : u"absent") + u", aac: " +
           (d.aac ? u"present" : u"absent") + u", platformClass: " + d.platformClass + u", model: ";
    line = d.model ? line + d.model : line + u"unknown";
    line = line + u", display: " + d.displayWidth + u"x" + d.displayHeight;
    LogOnChange(log, line, &m_lastInfoLine);
  }
  m_cacheValid = true;
}

int CVelmoraTVClass::GetDeviceClass(const SVelmoraMobileTVDeviceInfo* info) {
  CAutoLock lock(m_mutex);
  SVelmoraMobileTVDeviceInfo fresh;
  if (!info) {
    // GetInfo takes the same lock again, which works because it is recursive. A supplied
    // description bypasses the cache.
    GetInfo(&fresh);
    info = &fresh;
  }
  SVelmoraTVClassFlags flags;
  const int deviceClass = Classify(*info, &flags);
  // Classes fixed by the record, the model or the phone system write no line and leave the last
  // one remembered.
  if (flags.ruled) {
    if (VAXLogger log = EnabledLogger()) LogOnChange(log, ClassLogLine(flags, deviceClass), &m_lastClassLine);
  }
  return deviceClass;
}

int CVelmoraTVClass::GetDeviceClassCaps(int deviceClass) {
  CAutoLock lock(m_mutex);
  // Resolved before the switch, so -1 gives the word of the current class. Classes 15, 19, 21 and
  // 22 fall to the default.
  if (deviceClass == -1) deviceClass = GetDeviceClass(nullptr);
  switch (deviceClass) {
    case 1:
    case 13:
      return 0x401;
    case 2:
      return 0x1001;
    case 3:
    case 14:
    case 23:
      return 0x402;
    case 4:
      return 0x1002;
    case 5:
      return 0x404;
    case 6:
      return 0x1004;
    case 7:
      return 0x108;
    case 8:
      return 0x208;
    case 9:
      return 0x808;
    case 10:
      return 0x804;
    default:
      return 0;
  }
}

VUString CVelmoraTVClass::GetVideoSlogan(int deviceClass) {
  VUString s;
  if (deviceClass >= 1 && deviceClass <= 4)
    s.ConstructConst(u"H.264");
  else if (deviceClass >= 5 && deviceClass <= 8)
    s.ConstructConst(u"MPEG-4");
  else
    s.ConstructConst(u"");
  return s;
}

// The reverse of ByDefaultSpeed: class 19 gives 1, and a default speed of 1 leads back to 19 where
// that choice applies.
int CVelmoraTVClass::GetDefaultSpeed(int deviceClass) {
  switch (deviceClass) {
    case 19:
      return 1;
    case 21:
      return 2;
    case 22:
      return 0;
    default:
      return -1;
  }
}

int CVelmoraTVClass::SetDefaultSpeed(int speed) {
  CAutoLock lock(m_mutex);
  m_defaultSpeed = speed;
  // The cached description holds a copy of the old speed, which Classify would otherwise use until
  // the timer ran out.
  m_cacheValid = false;
  return 0;
}

int CVelmoraTVClass::SetSign(IVelmoraObject* sign) {
  CAutoLock lock(m_mutex);
  m_sign = sign;
  return 0;
}

VarBaseShort CVelmoraTVClass::GetSign() {
  CAutoLock lock(m_mutex);
  // The caller gets its own reference, so a later SetSign cannot release the object under it.
  return m_sign;
}
