/*
 * Collects facts about the machine and the running program and returns them as text, XML or parsed
 * records. The printing methods gather figures from the services, leave the wording to the report
 * functions and turn the result into a string object. The HTTP callbacks pick a page by its path
 * and send the same prints as a data buffer. The services made in the constructor may be absent,
 * so they are tested before use. One mutex guards the meters, start values, flow counter and
 * battery tracker that separate calls share.
 */
#include "Engine/Core/VelmoraSystemInfoUtils.h"

#include <climits>
#include <cstring>

#include "Engine/API/IHttpServerCallbackParams.h"
#include "Engine/API/IVelmoraStreams.h"
#include "Engine/API/IVelmoraXML.h"
#include "Engine/API/VelmoraCollections.h"
#include "Engine/Core/VelmoraVersionInfo.h"

using namespace velmora;

namespace {

VUString FromU16(const std::u16string& s) {
  return CStringOperator::UFromBuffer(s.data(), static_cast<int>(s.size()));
}

std::u16string ToU16(const VUString& s) {
  return s.get() ? std::u16string(s.Text(), static_cast<size_t>(s.Length())) : std::u16string();
}

// The view does not copy, so the string must stay alive as long as the view is used. Null becomes
// an empty view.
std::u16string_view View(IUString* s) {
  return s ? std::u16string_view(s->m_pText, static_cast<size_t>(s->m_iLength)) : std::u16string_view();
}

// The order must match the enum below: CreateMeters fills slot i from entry i, and the page list
// reads the slots by enum name.
const unsigned int kMeterIds[6] = {GID_IVelmoraSysCPUMeter, GID_IVelmoraSysNetMeter, GID_IVelmoraSysMemMeter,
                                   GID_IVelmoraSysHDDMeter, GID_IVelmoraCPUMeter,    GID_IVelmoraMemMeter};
enum { kSysCPU, kSysNet, kSysMem, kSysHDD, kAppCPU, kAppMem };

report::SMemoryFigures Figures(const SMemoryManagerInfo& i) {
  report::SMemoryFigures f;
  f.objects = i.objects;
  f.totalSize = i.totalSize;
  f.fragmentationLeak = i.fragmentationLeak;
  f.idleBytes = i.idleBytes;
  f.fragmentation = i.fragmentation;
  f.flowCount = i.flowCount;
  f.flowBytes = i.flowBytes;
  f.banks = i.banks;
  return f;
}

}  // namespace

// Records the start time once for the later run time and start text. When the date service is
// missing or GetTime returns nonzero, m_startText is not set.
CVelmoraSystemInfoUtils::CVelmoraSystemInfoUtils()
    : m_dates(VelmoraCreate), m_info(VelmoraCreate), m_toText(VelmoraCreate) {
  if (m_dates.get()) {
    m_startMs = m_dates->GetSystemTimeMilliseconds(nullptr);
    SSystemDateTime now;
    if (m_dates->GetTime(&now, 0) == 0) m_startText = m_dates->SaveToString(now, false);
  }
  // Reset here, so the first flow line measures from construction.
  m_flowTimer.Reset();
}

// May be called any number of times: filled slots are kept, and a meter that could not be made is
// tried again on the next call. The lock stops two threads from filling the same slot twice.
void CVelmoraSystemInfoUtils::CreateMeters() {
  CAutoLock lock(m_mutex);
  for (int i = 0; i < 6; ++i)
    if (!m_meters[i].get()) m_meters[i].Attach(m_p->CreateInstanceID(kMeterIds[i]));
}

// Without the info service its fields keep their defaults, while the memory and processor features
// from m_p are still filled in.
report::SSystemFacts CVelmoraSystemInfoUtils::GatherSystemFacts() {
  report::SSystemFacts f;
  if (m_info.get()) {
    f.systemName = ToU16(m_info->GetSystemNameString());
    f.systemVersion = ToU16(m_info->GetSystemVersionString());
    if (VUString lang = m_info->GetSystemLanguage(); lang.get()) f.language = ToU16(lang);
    if (VUString model = m_info->GetDeviceModelString(); model.get()) f.model = ToU16(model);
    for (int i = 0;; ++i) {
      const uint64_t mac = m_info->GetMacAddress(i);
      // An address of 0 marks the end of the list, so the number of adapters need not be known
      // beforehand.
      if (mac == 0) break;
      f.ethernet.push_back(mac);
    }
    f.logicalCPUs = m_info->GetNumLogCPUs();
    f.cpuMHz = m_info->GetCPUFreq();
    f.baseColor = m_info->GetBaseColor();
  }
  f.freeVirtualBytes = m_p->GetFreeVirtual();
  f.cpuFeatures = m_p->GetCPUInfo();
  // No single-monitor service exists and the monitors service reports no screen, so the
  // screen line stays out.
  return f;
}

// The network addresses are removed after gathering and before printing. PrintSystemInfo keeps
// them; the admin page asks for the report without them.
VUString CVelmoraSystemInfoUtils::SystemReport(bool multiLine, bool withHardwareIds) {
  report::SSystemFacts f = GatherSystemFacts();
  if (!withHardwareIds) f.ethernet.clear();
  return FromU16(report::PrintSystemInfo(f, multiLine));
}

VUString CVelmoraSystemInfoUtils::PrintSystemInfo(bool multiLine) { return SystemReport(multiLine, true); }

VUString CVelmoraSystemInfoUtils::PrintAppInfo(bool multiLine) {
  report::SAppFacts a;
  a.appName = version::kAppName;
  a.version = version::kVersionText;
  {
    // The lock covers just the copy of the shared text; the formatting runs on the local struct.
    CAutoLock lock(m_mutex);
    a.startText = ToU16(m_startText);
  }
  return FromU16(report::PrintAppInfo(a, multiLine));
}

VUString CVelmoraSystemInfoUtils::PrintSystemInfoDynamic() {
  CreateMeters();
  std::u16string out;
  if (m_info.get()) {
    // A machine that reports no charge (no battery) shows the returned charge instead of
    // a stale 0.
    bool onPower = true;
    // INT_MIN marks a charge the service did not write. If it returns 80 and leaves charge alone,
    // 80 is shown; if it writes 55, 55 is shown.
    int charge = INT_MIN;
    const int percent = m_info->GetBatteryStatus(nullptr, &onPower, &charge);
    if (charge == INT_MIN) charge = percent;
    out += report::BatteryLine(charge, onPower);
  }
  return FromU16(out);
}

VUString CVelmoraSystemInfoUtils::PrintAppInfoDynamic() {
  CreateMeters();
  std::u16string out;
  int64_t startMs;
  {
    CAutoLock lock(m_mutex);
    startMs = m_startMs;
  }
  // The run time line appears only if the clock reads later than the start, so a clock set back
  // before it leaves the line out instead of giving a negative time.
  const int64_t nowMs = m_dates.get() ? m_dates->GetSystemTimeMilliseconds(nullptr) : 0;
  if (m_toText.get() && nowMs > startMs) {
    // The factor turns milliseconds into units of 100 ns: 1500 ms become 15000000.
    VUString interval = m_toText->TimeIntervalToString((nowMs - startMs) * 10000, UStr(u" days, "));
    out += u"Run time: \t";
    out += ToU16(interval);
    out += u"\r\n";
  }
  SMemoryManagerInfo heap, pool;
  m_p->GetMemoryManagerInfo(&heap, false);
  m_p->GetMemoryManagerInfo(&pool, true);
  {
    // The flow counter and its timer carry over from one call to the next, so they are used
    // together under the lock; otherwise two callers could mix their spans.
    CAutoLock lock(m_mutex);
    out += m_flow.Line(heap.flowBytes, heap.flowCount, m_flowTimer.GetTime(true));
  }
  out += report::MemoryManagerLine(Figures(heap), false);
  out += report::MemoryManagerLine(Figures(pool), true);
  return FromU16(out);
}

Var<ISmartBank, CVIDTemplate<GID_ISmartBank>> CVelmoraSystemInfoUtils::DecodePrintedInfo(IUString* text) {
  Var<ISmartBank, CVIDTemplate<GID_ISmartBank>> bank(VelmoraCreate);
  if (!bank.get()) return bank;
  Var<IVelmoraComparator, CVIDTemplate<GID_IUStringNoCaseComparator>> noCase(VelmoraCreate);
  // Set before the first record goes in, so that all keys are placed by the same comparison. If
  // the comparator cannot be made, the bank keeps its own.
  if (noCase.get()) bank->SetKeyComparator(noCase.get());
  for (const auto& [key, value] : report::DecodePrintedInfo(View(text))) {
    VUString k = FromU16(key), v = FromU16(value);
    bank->AddRecord(k.Object(), v.Object());
  }
  return bank;
}

// The name is lowered first and used as it came if that fails. Null gives the unknown class.
int CVelmoraSystemInfoUtils::DetectPlatformClassBySystem(IUString* system) {
  if (!system) return report::kPlatformUnknown;
  VUString lower = CStringOperator::UToLowerBuffer(system->m_pText, system->m_iLength);
  return report::DetectPlatformClassBySystem(View(lower.get() ? lower.get() : system));
}

int CVelmoraSystemInfoUtils::DetectPlatformClassByDeviceID(IUString* id) {
  if (!id) return report::kPlatformUnknown;
  VUString lower = CStringOperator::UToLowerBuffer(id->m_pText, id->m_iLength);
  return report::DetectPlatformClassByDeviceID(View(lower.get() ? lower.get() : id));
}

// Looks for the key "system" in any ASCII letter case and classifies its value. The first such key
// decides, even if its value turns out to be unknown.
int CVelmoraSystemInfoUtils::DetectPlatformClassByPrint(IUString* text) {
  for (const auto& [key, value] : report::DecodePrintedInfo(View(text))) {
    // This test keeps the loop below within both six-unit texts.
    if (key.size() != 6) continue;
    bool same = true;
    for (size_t i = 0; i < 6 && same; ++i) {
      char16_t c = key[i];
      // Lowers ASCII letters by hand: 'S' is 83, and 83 + 32 = 115 is 's'.
      if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
      same = c == u"system"[i];
    }
    if (same) {
      VUString v = FromU16(value);
      return DetectPlatformClassBySystem(v.get());
    }
  }
  return report::kPlatformUnknown;
}

VUString CVelmoraSystemInfoUtils::GetPlatformName(int platformClass) {
  const char16_t* name = report::PlatformName(platformClass);
  return name ? CStringOperator::UFromBuffer(name, -1) : VUString();
}

int CVelmoraSystemInfoUtils::GetPowerStatus(int& rate, int& percent, bool& low, bool& critical, int* secondsLeft,
                                            long long threshold) {
  int seconds = 0;
  bool onPower = false;
  // A missing service counts as a full charge, and so does a negative answer: -1 becomes 100 on
  // the next line.
  int charge = m_info.get() ? m_info->GetBatteryStatus(&seconds, &onPower, nullptr) : 100;
  percent = charge < 0 ? 100 : charge;
  const int64_t now = m_p->GetGlobalTime();
  report::CBatteryTracker::SResult r;
  {
    CAutoLock lock(m_mutex);
    // The tracker keeps state between calls, so its update runs under the lock; the result is
    // copied out and read after the lock is gone.
    r = m_battery.Update(rate, percent, onPower, seconds, threshold, now);
  }
  if (secondsLeft) *secondsLeft = seconds;
  low = r.low;
  critical = r.critical;
  return 0;
}

VUString CVelmoraSystemInfoUtils::SpeedToStr(long long bytesPerSecond) { return FromU16(report::SpeedToStr(bytesPerSecond)); }
VUString CVelmoraSystemInfoUtils::KHzToStr(int kHz) { return FromU16(report::KHzToStr(kHz)); }

// Writes the text through a stream encoder into the buffer. If the encoder or the buffer lacks the
// needed stream interface, the text is converted in one step and copied instead. Null text gives
// null.
CVelmoraSystemInfoUtils::VDataBuffer CVelmoraSystemInfoUtils::Convert(IUString* text, int codePage) {
  if (!text) return nullptr;
  VDataBuffer buffer(VelmoraCreate);
  if (!buffer.get()) return nullptr;
  Var<IVelmoraStringToStream, CVIDTemplate<GID_IVelmoraStringToStream>> writer(VelmoraCreate);
  auto user = Var<IVelmoraDestStreamUser, CVIDTemplate<GID_IVelmoraDestStreamUser>>::Query(writer.Object());
  auto dest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>::Query(buffer.Object());
  if (user.get() && dest.get()) {
    user->SetDestStream(dest.get());
    writer->Init(codePage);
    writer->AddUString(text);
    auto flush = Var<IVelmoraFlushable, CVIDTemplate<GID_IVelmoraFlushable>>::Query(writer.Object());
    // The flush has to come before the position returns to 0, so units still held by the writer
    // land behind the earlier bytes and not over them.
    if (flush.get()) flush->Flush();
    buffer->SetBinPosition(0);
    return buffer;
  }
  VString bytes = CStringOperator::UConvertBuffer(text->m_pText, static_cast<unsigned>(codePage), text->m_iLength);
  // The buffer gets exactly the converted bytes, without a terminator; a nonzero result from Init
  // counts as failure.
  if (!bytes.get() || buffer->Init(bytes.Length()) != 0) return nullptr;
  if (bytes.Length() > 0) std::memcpy(buffer->GetPointer(), bytes.Text(), static_cast<size_t>(bytes.Length()));
  return buffer;
}

// Paths are compared exactly, including letter case, and an unknown path gives null. The content
// type is set only along with a finished body, so the caller can tell from it whether a header is
// due.
CVelmoraSystemInfoUtils::VDataBuffer CVelmoraSystemInfoUtils::AnswerAdminPage(IUString* path,
                                                                              const char16_t** contentType) {
  const std::u16string_view p = View(path);
  VUString body;
  if (p == u"/PrintSystemInfo")
    body = SystemReport(true, false);
  else if (p == u"/PrintSystemInfoDynamic")
    body = PrintSystemInfoDynamic();
  else if (p == u"/PrintAppInfo")
    body = PrintAppInfo(true);
  else if (p == u"/PrintAppInfoDynamic")
    body = PrintAppInfoDynamic();
  else if (p == u"/system" || p == u"/appinfo") {
    VDataBuffer out = XMLPage(p == u"/system");
    if (out.get() && contentType) *contentType = u"text/xml";
    return out;
  } else
    return nullptr;
  // 65001 is the code page number of UTF-8.
  VDataBuffer out = Convert(body.get(), 65001);
  if (out.get() && contentType) *contentType = u"text/plain";
  return out;
}

// Builds the tag tree in memory and saves it into a buffer. If a tag cannot be made or the save
// returns nonzero, the result is null and no partial page goes out.
CVelmoraSystemInfoUtils::VDataBuffer CVelmoraSystemInfoUtils::XMLPage(bool system) {
  CreateMeters();
  VVelmoraXMLTag root(VelmoraCreate);
  if (!root.get()) return nullptr;
  if (system) {
    // Only the operating system: the load sections need meters this system does not have.
    root->SetName(UStr(u"system"));
    VVelmoraXMLTag os(VelmoraCreate);
    if (!os.get()) return nullptr;
    os->SetName(UStr(u"os"));
    os->SetParameter(u"platform", m_info.get() ? m_info->GetSystemNameString() : VUString());
    os->SetParameter(u"version", m_info.get() ? m_info->GetSystemVersionString() : VUString());
    root->Add(os.Object());
  } else {
    root->SetName(UStr(u"appinfo"));
    root->SetParameter(u"name", UStrFromUtf8(version::kAppName));
    root->SetParameter(u"version", UStrFromUtf8(version::kVersionText));
    int64_t started;
    {
      CAutoLock lock(m_mutex);
      started = m_startMs;
    }
    root->SetParameterI64(u"started64", started);
    root->SetParameterI64(u"VelmoraGlobalTime", m_p->GetGlobalTime());
  }
  VDataBuffer buffer(VelmoraCreate);
  auto dest = Var<IVelmoraDestStream, CVIDTemplate<GID_IVelmoraDestStream>>::Query(buffer.Object());
  if (!dest.get() || root->Save(dest.get(), 65001, kXMLFormatEscaped) != 0) return nullptr;
  // Saving leaves the position behind the last byte, so it is set back for the reader.
  buffer->SetBinPosition(0);
  return buffer;
}

// Null means the request is not answered here. contentType points to a string literal, so it stays
// valid after AnswerAdminPage has returned.
CVelmoraSystemInfoUtils::VDataBuffer CVelmoraSystemInfoUtils::OnHttpAdmin(IHttpServerCallbackParams* params) {
  if (!params) return nullptr;
  Var<IHttpRequest, CVIDTemplate<GID_IHttpRequest>> request = params->GetRequest();
  if (!request.get()) return nullptr;
  VUString document = request->GetDocument();
  const char16_t* contentType = nullptr;
  VDataBuffer body = AnswerAdminPage(document.get(), &contentType);
  if (body.get() && contentType) {
    Var<IHttpResponse, CVIDTemplate<GID_IHttpResponse>> response = params->GetResponse();
    if (response.get()) response->SetContentType(UStr(contentType));
  }
  return body;
}

// Lists the pages on offer. The dynamic pages and "/system" appear if at least one meter of their
// group exists, but AnswerAdminPage does not check this and answers their paths anyway. A path
// added here must be spelled as it is there.
Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> CVelmoraSystemInfoUtils::OnHttpAdminRequestDocuments() {
  CreateMeters();
  Var<ISmartArray, CVIDTemplate<GID_ISmartArray>> pages(VelmoraCreate);
  if (!pages.get()) return pages;
  bool appMeter, sysMeter;
  {
    CAutoLock lock(m_mutex);
    appMeter = m_meters[kAppCPU].get() || m_meters[kAppMem].get();
    sysMeter = m_meters[kSysCPU].get() || m_meters[kSysNet].get() || m_meters[kSysMem].get() ||
               m_meters[kSysHDD].get();
  }
  auto add = [&](const char16_t* page) {
    VUString s = CStringOperator::UFromBuffer(page, -1);
    pages->Add(s.Object());
  };
  add(u"/PrintAppInfo");
  if (appMeter) add(u"/PrintAppInfoDynamic");
  add(u"/PrintSystemInfo");
  if (sysMeter) add(u"/PrintSystemInfoDynamic");
  add(u"/appinfo");
  if (sysMeter) add(u"/system");
  return pages;
}
