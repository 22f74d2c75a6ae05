/*
 * Turns a guide document into a list of TV days and packs the programmes of a day into one block
 * of memory. LoadFromXML collects the valid programmes, uses TVDayShift to number the TV day of
 * their start, and fills one day object at a time, compressing it before the next is begun. A day
 * collects items in a pending list until Compress moves them into the pool; the readers look at
 * the packed index alone, so items show up only after Compress. The finished days replace the
 * contents of the shared list in one step under the guide's lock.
 */
#include "Engine/Velmora2Mobile/Locations/VelmoraTVProgram.h"

#include <cstring>

#include "Engine/API/ISystemDateTime.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // Years are counted from March, so a leap day is the last day of its year. 1970-01-01 becomes
  // year 1969 with era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 gives 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The record's fields read as UTC, in whole seconds.
int64_t FieldsToSeconds(const SSystemDateTime& r) {
  return DaysFromCivil(r.year, r.month, r.day) * 86400 + int64_t(r.hour) * 3600 + int64_t(r.minute) * 60 +
         r.second;
}

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  // Division in C++ truncates toward zero, so an inexact quotient of mixed signs is one too high:
  // -1 / 1000 yields 0 and becomes -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

bool IsNamed(IVelmoraXMLTag* tag, const char16_t* name) {
  VUString n = tag->GetName();
  return n && UView(n.get()) == std::u16string_view(name);
}

}  // namespace

// ---- day ----

int64_t CVelmoraTVProgramDay::GetStart() {
  CAutoLock lock(m_mutex);
  return m_start;
}

int64_t CVelmoraTVProgramDay::GetDate() {
  CAutoLock lock(m_mutex);
  return m_date;
}

void CVelmoraTVProgramDay::SetDate(int64_t date, int64_t start) {
  CAutoLock lock(m_mutex);
  m_date = date;
  m_start = start;
}

int CVelmoraTVProgramDay::GetNumItems() {
  CAutoLock lock(m_mutex);
  return int(m_index.size());
}

// Copies one packed record out through whichever pointers are not null. The index is empty until
// Compress has run, so an earlier call gets kTVProgramBadIndex for any position.
int CVelmoraTVProgramDay::GetItem(int index, int64_t* start, int64_t* end, VUString* title) {
  CAutoLock lock(m_mutex);
  if (index < 0 || size_t(index) >= m_index.size()) return kTVProgramBadIndex;
  const uint8_t* record = m_index[size_t(index)];
  if (start) std::memcpy(start, record, 8);
  if (end) std::memcpy(end, record + 8, 8);
  if (title) {
    const char16_t* text = reinterpret_cast<const char16_t*>(record + 16);
    *title = CStringOperator::UFromBuffer(text, -1);
  }
  return kTVProgramOK;
}

int CVelmoraTVProgramDay::AddItem(int64_t start, int64_t end, IUString* title) {
  CAutoLock lock(m_mutex);
  // A packed day takes no more items: the index holds raw addresses into the pool, which must not
  // be resized again.
  if (m_packed) return kTVProgramFailed;
  CVelmoraTVProgramItem* item = VelmoraNew<CVelmoraTVProgramItem>();
  if (!item) return kTVProgramFailed;
  Var<CVelmoraTVProgramItem> held(item);
  item->SetData(start, end, title);
  m_pending.push_back(held);
  return kTVProgramOK;
}

int CVelmoraTVProgramDay::AddItem(CVelmoraTVProgramItem* item) {
  CAutoLock lock(m_mutex);
  if (m_packed || !item) return kTVProgramFailed;
  m_pending.emplace_back(item);
  return kTVProgramOK;
}

int CVelmoraTVProgramDay::Compress() {
  CAutoLock lock(m_mutex);
  // An empty day is left unpacked and can still be filled; a second call on a packed day also ends
  // here, because its pending list was cleared.
  if (m_pending.empty()) return kTVProgramOK;
  // A title is cut at its first 0 unit: that is where a reader of the record stops.
  std::vector<int64_t> units(m_pending.size());
  // The first pass measures, so that the pool is allocated once at its final size and the
  // addresses stored by the second pass stay valid. A title of 3 units takes 24 bytes, one of 4
  // units takes 32.
  int64_t total = 0;
  for (size_t i = 0; i < m_pending.size(); ++i) {
    std::u16string_view t = UView(m_pending[i]->GetName().get());
    const size_t zero = t.find(u'\0');
    units[i] = int64_t(zero == std::u16string_view::npos ? t.size() : zero);
    total += RecordSize(units[i]);
  }
  m_pool.assign(size_t(total / 8), 0);
  m_index.resize(m_pending.size());
  uint8_t* base = reinterpret_cast<uint8_t*>(m_pool.data());
  int64_t at = 0;
  for (size_t i = 0; i < m_pending.size(); ++i) {
    uint8_t* record = base + at;
    const int64_t start = m_pending[i]->GetStart();
    const int64_t end = m_pending[i]->GetEnd();
    std::memcpy(record, &start, 8);
    std::memcpy(record + 8, &end, 8);
    if (units[i] > 0) std::memcpy(record + 16, m_pending[i]->GetName().Text(), size_t(units[i]) * 2);
    // The pool is zero-filled, so the terminator and the padding are already 0.
    m_index[i] = record;
    at += RecordSize(units[i]);
  }
  m_pending.clear();
  m_pending.shrink_to_fit();
  m_packed = true;
  return kTVProgramOK;
}

int64_t CVelmoraTVProgramDay::GetPoolSize() {
  CAutoLock lock(m_mutex);
  return int64_t(m_pool.size()) * 8;
}

int64_t CVelmoraTVProgramDay::GetRecordOffset(int index) {
  CAutoLock lock(m_mutex);
  if (index < 0 || size_t(index) >= m_index.size()) return -1;
  return m_index[size_t(index)] - reinterpret_cast<const uint8_t*>(m_pool.data());
}

// ---- guide ----

CVelmoraTVProgram::CVelmoraTVProgram() {}

int CVelmoraTVProgram::AddDay(IVelmoraMobileTVProgramDay* day) {
  CAutoLock lock(m_mutex);
  if (!m_days || !day) return kTVProgramFailed;
  return m_days->Add(VelmoraToObject(day)) < 0 ? kTVProgramFailed : kTVProgramOK;
}

VSmartTArray<VVelmoraMobileTVProgramDay> CVelmoraTVProgram::GetDays() {
  CAutoLock lock(m_mutex);
  return m_days;
}

int64_t CVelmoraTVProgram::TVDayShift() {
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  int64_t offset = 0;
  if (clock) {
    // The same instant is expressed as local fields and as UTC seconds, and the difference is the
    // zone offset. At UTC+3 that is 10800000, and the result is 10800000 - 18000000 = -7200000.
    const int64_t now = clock->GetSystemTimeMilliseconds(nullptr);
    SSystemDateTime record;
    if (now >= 0 && clock->SystemTimeMillisecondsToSTime(now, &record) == 0 && clock->ConvertTime(record, true) == 0)
      offset = (FieldsToSeconds(record) - FloorDiv(now, 1000)) * 1000;
  }
  return offset - kTVDayStartOffsetMs;
}

int CVelmoraTVProgram::LoadFromXML(IVelmoraXMLTag* root) {
  if (!root) return kTVProgramFailed;
  std::vector<Var<CVelmoraTVProgramItem>> items;
  VVelmoraTypedEnumerator<VVelmoraXMLTag> e = root->TEnumerateTags();
  while (e && e->Next()) {
    IVelmoraXMLTag* child = e->GetCurrent();
    if (!child || !IsNamed(child, u"tvprogram")) continue;
    VUString start = child->GetParameter(u"start");
    VUString finish = child->GetParameter(u"finish");
    VUString title = child->GetParameter(u"title");
    if (!start || !finish || !title) continue;
    const int64_t s = CStringOperator::ToI64(start.Text());
    const int64_t f = CStringOperator::ToI64(finish.Text());
    // A programme of zero length (finish equal to start) is kept; a start of 0 or less, or a
    // finish before the start, drops the entry without failing the load.
    if (s <= 0 || f < s) continue;
    CVelmoraTVProgramItem* item = VelmoraNew<CVelmoraTVProgramItem>();
    if (!item) break;
    items.emplace_back(item);
    item->SetData(s, f, title.get());
  }

  std::vector<VVelmoraMobileTVProgramDay> days;
  const int64_t shift = TVDayShift();
  int64_t lastDay = -1;
  Var<CVelmoraTVProgramDay> filling;
  for (const Var<CVelmoraTVProgramItem>& item : items) {
    const int64_t start = item->GetStart();
    // start > 0 and |shift| below a day: no overflow, and the day number is never negative
    // for a start after 1970-01-02.
    const int64_t dayNumber = (start + shift) / kTVDayLengthMs;
    // A day is closed only when the number rises, so an item that is out of order joins the day
    // being filled. With a shift of -7200000, a start of 93599999 belongs to day 0 and 93600000 to
    // day 1.
    if (dayNumber > lastDay) {
      lastDay = dayNumber;
      if (filling) {
        filling->Compress();
        days.emplace_back(filling.get());
        filling = nullptr;
      }
    }
    if (!filling) {
      CVelmoraTVProgramDay* day = VelmoraNew<CVelmoraTVProgramDay>();
      if (!day) break;
      filling = day;
      // The date is the first programme's start less five hours, not rounded to midnight.
      day->SetDate(start - kTVDayStartOffsetMs, start);
    }
    filling->AddItem(item.get());
  }
  if (filling) {
    filling->Compress();
    days.emplace_back(filling.get());
  }

  // The list itself is refilled: whoever holds it from GetDays sees the new days.
  CAutoLock lock(m_mutex);
  if (!m_days) return kTVProgramFailed;
  // A document without usable programmes also gets here and leaves the list empty, with
  // kTVProgramOK as the result.
  m_days->Clean();
  for (const VVelmoraMobileTVProgramDay& day : days) m_days->Add(day.Object());
  return kTVProgramOK;
}
