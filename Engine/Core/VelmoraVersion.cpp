/*
 * Serves the program's version details and a shared random generator. The version getters all call
 * Fill first, which loads the whole record once, on the first request, from the constants in
 * namespace version. The random methods draw from one generator under a lock, so concurrent
 * callers take turns on a single sequence, and Randomize restarts it from a fresh seed.
 */
#include "Engine/Core/VelmoraVersion.h"

#include "Engine/API/ISystemDateTime.h"
#include "Engine/Core/VelmoraVersionInfo.h"

using namespace velmora;

namespace {
VUString FromAscii(const char* text) { return UStrFromUtf8(text); }
}  // namespace

void CVelmoraVersion::Fill() {
  CAutoLock lock(m_mutex);
  if (m_filled) return;
  // Set before the work, but under the lock, so a second thread waits until the record is
  // complete. It also means nothing is retried: if the date does not parse or the date service is
  // missing, m_buildTime keeps its earlier value for good.
  m_filled = true;
  m_a = version::DecimalValue(version::kA);
  m_b = version::DecimalValue(version::kB);
  m_c = version::DecimalValue(version::kC);
  m_build = version::DecimalValue(version::kBuild);
  m_last = version::DecimalValue(version::kLastBuild);
  m_text = FromAscii(version::kVersionText);
  const std::string date = version::BuildDateText();
  m_buildDate = FromAscii(date.c_str());
  m_appName = FromAscii(version::kAppName);
  m_stage = FromAscii(version::kReleaseStage);
  SSystemDateTime record;
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> dates(VelmoraCreate);
  if (version::ParseBuildDate(date, &record) && dates.get())
    m_buildTime = dates->GetSystemTimeMilliseconds(&record);
}

// The numeric getters read without the lock, which holds because Fill writes these fields once and
// has finished before the read.
int CVelmoraVersion::GetA() { Fill(); return m_a; }
int CVelmoraVersion::GetB() { Fill(); return m_b; }
int CVelmoraVersion::GetC() { Fill(); return m_c; }
int CVelmoraVersion::GetBuild() { Fill(); return m_build; }
int CVelmoraVersion::GetLast() { Fill(); return m_last; }
int64_t CVelmoraVersion::GetBuildTime() { Fill(); return m_buildTime; }

VUString CVelmoraVersion::ToString() {
  Fill();
  // Taken after Fill has released it, so one thread does not lock the mutex twice; the string is
  // then copied under the lock.
  CAutoLock lock(m_mutex);
  return m_text;
}
VUString CVelmoraVersion::GetBuildStr() {
  Fill();
  CAutoLock lock(m_mutex);
  return m_buildDate;
}
VUString CVelmoraVersion::GetAppName() {
  Fill();
  CAutoLock lock(m_mutex);
  return m_appName;
}
VUString CVelmoraVersion::GetTestState() {
  Fill();
  CAutoLock lock(m_mutex);
  return m_stage;
}

// ---- CVelmoraRandom ----

void CVelmoraRandom::Randomize() {
  int64_t t = m_p->GetGlobalTime();
  // Values from 2^31 up are divided by 1000 before being cut to 32 bits, so 3000000000 becomes
  // 3000000. The additions below wrap modulo 2^32.
  if (t >= (int64_t{1} << 31)) t /= 1000;
  uint32_t seed = static_cast<uint32_t>(static_cast<uint64_t>(t));
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> dates(VelmoraCreate);
  if (dates.get()) seed += static_cast<uint32_t>(static_cast<uint64_t>(dates->GetSystemTimeMilliseconds(nullptr)));
  SMemoryManagerInfo info;
  m_p->GetMemoryManagerInfo(&info, false);
  seed += static_cast<uint32_t>(info.objects);
  seed += static_cast<uint32_t>(static_cast<uint64_t>(info.totalSize));
  seed += static_cast<uint32_t>(static_cast<uint64_t>(info.flowBytes));
  seed += static_cast<uint32_t>(static_cast<uint64_t>(info.flowCount));
  // Locked only now, so the service calls that gather the seed do not hold up threads drawing
  // numbers.
  CAutoLock lock(m_mutex);
  m_generator.Seed(seed);
}

int CVelmoraRandom::Rand() {
  CAutoLock lock(m_mutex);
  return m_generator.Rand();
}

int CVelmoraRandom::RandInt(int n) {
  CAutoLock lock(m_mutex);
  return m_generator.RandInt(n);
}

float CVelmoraRandom::RandFloat() {
  CAutoLock lock(m_mutex);
  return m_generator.RandFloat();
}

VUString CVelmoraRandom::RandString(int count, IUString* alphabet) {
  std::u16string text;
  {
    // The lock covers the draw alone; the engine string is made after it is released. A null
    // alphabet reaches the generator as an empty view.
    CAutoLock lock(m_mutex);
    text = m_generator.RandString(
        count, alphabet ? std::u16string_view(alphabet->m_pText, static_cast<size_t>(alphabet->m_iLength))
                        : std::u16string_view());
  }
  return CStringOperator::UFromBuffer(text.data(), static_cast<int>(text.size()));
}
