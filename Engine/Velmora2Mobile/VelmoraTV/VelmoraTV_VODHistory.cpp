// The video-on-demand navigation history over its bank of text records.
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTV_VODHistory.h"

#include <algorithm>
#include <climits>

#include "Engine/Core/VelmoraStringComparator.h"
#include "Engine/Velmora2Mobile/VelmoraTV/VelmoraTVTexts.h"

namespace {

typedef Var<IUStringComparator, CVIDTemplate<GID_IUStringComparator>> VUStringComparator;

constexpr char16_t kIndex[] = u"index";
// The entry that had the cursor last: the history's record has the name of the
// application property the browsing pages keep their cursor in.
constexpr const char16_t* kLocationID = velmora::tv::kBrowsedLocationID;
constexpr char16_t kPrefix[] = u"history:";

VUString StepKey(int64_t step) { return CStringOperator::FromI64(step); }

// A missing body and a body that is not text both give null, and Record, Position and LocationID
// rely on this to treat the two alike.
VUString TextOf(IVelmoraObject* body) {
  IVelmoraObject* s = body ? body->QueryInterfaceID(GID_IUString) : nullptr;
  return s ? VUString(VelmoraFromObject<IUString>(s)) : VUString();
}

// Two nulls are equal, but null and an empty string are not.
bool SameText(IUString* a, IUString* b) {
  if (!a || !b) return !a && !b;
  return UView(a) == UView(b);
}

}  // namespace

VUString CVelmoraTV_VODHistory::Key(IUString* locationID, IUString* homeBase) {
  VUString key = UStr(kPrefix);
  if (locationID) key = key + locationID;
  if (homeBase) key = key + UStr(u"/") + homeBase;
  return key;
}

// Lookups build a new key string each time, so the bank has to compare keys by their text. When no
// bank can be created the result is null and Open stores nothing.
VSmartBank CVelmoraTV_VODHistory::NewBank() {
  VSmartBank bank(VelmoraCreate);
  VUStringComparator comparator(VelmoraCreate);
  if (bank && comparator) bank->SetKeyComparator(comparator);
  return bank;
}

VSmartBank CVelmoraTV_VODHistory::Open(ISmartBank* settings, IUString* key) {
  if (!settings || !key) return VSmartBank();
  VVelmoraObject found = settings->FindBody(key);
  VSmartBank bank = VSmartBank::Query(found.Object());
  if (bank) return bank;
  bank = NewBank();
  if (bank) settings->AddRecord(key, bank.Object());
  return bank;
}

VUString CVelmoraTV_VODHistory::Record(int64_t step) {
  if (!m_bank) return VUString();
  VVelmoraObject body = m_bank->FindBody(StepKey(step).Object());
  return TextOf(body.Object());
}

void CVelmoraTV_VODHistory::Put(int64_t step, IUString* base) {
  if (m_bank) m_bank->AddRecord(StepKey(step).Object(), base);
}

// The loops in Set and Clear count up until this turns negative, so the first gap in the numbering
// ends them.
int CVelmoraTV_VODHistory::Delete(int64_t step) {
  return m_bank ? m_bank->DeleteRecord(StepKey(step).Object()) : -1;
}

void CVelmoraTV_VODHistory::SetIndex(int64_t position) {
  if (m_bank) m_bank->AddRecord(UStr(kIndex).Object(), StepKey(position).Object());
}

// Writes *position only on success, so a caller's preset 0 stays when the index is missing or
// unreadable.
bool CVelmoraTV_VODHistory::Position(int64_t* position) {
  if (!m_bank) return false;
  VUString text = TextOf(m_bank->FindBody(UStr(kIndex).Object()).Object());
  if (!text) return false;
  XRESULT status;
  const int value = CStringOperator::ToI32(text->m_pText, &status);
  if (status.m_iStatus < 0) return false;
  *position = value;
  return true;
}

void CVelmoraTV_VODHistory::Set(IUString* base, bool push) {
  if (!m_bank) return;
  int64_t i = 0;
  if (!Position(&i)) i = 0;
  if (push) {
    VUString current = Record(i);
    // Pushing a different base at position 2 of steps 0 to 4 moves i to 3, deletes 3 and 4, stops
    // at the missing 5, then writes index 3 and step 3. With an equal base i stays 2, and steps 2
    // to 4 are deleted before step 2 is written again.
    if (!current || !SameText(current, base)) ++i;
    for (int64_t k = i; Delete(k) >= 0; ++k) {
    }
  }
  SetIndex(i);
  Put(i, base);
}

bool CVelmoraTV_VODHistory::Step(int direction) {
  int64_t position = 0;
  if (!Position(&position)) return false;
  if (direction < 0) {
    if (position < 1) return false;
    SetIndex(position - 1);
    return true;
  }
  // Forward needs an existing step to land on, since the index alone does not tell where the
  // history ends.
  if (!HasRecord(position + 1)) return false;
  SetIndex(position + 1);
  return true;
}

VUString CVelmoraTV_VODHistory::GetStep(int offset) {
  int64_t position = 0;
  if (!Position(&position)) return VUString();
  return Record(position + offset);
}

void CVelmoraTV_VODHistory::Compress() {
  if (!m_bank) return;
  int64_t n = 0;
  while (HasRecord(n)) ++n;
  // With 33 steps, drop is 3: steps 0 to 2 go, 3 to 32 move down to 0 to 29, and the leftover 30
  // to 32 are deleted. Position 32 becomes 29, while position 1 becomes 0 because its step is
  // gone.
  const int64_t drop = std::max<int64_t>(n - kMaxSteps, 0);
  if (drop == 0) return;
  for (int64_t k = 0; k < drop; ++k) Delete(k);
  // Ascending order matters: each target lies drop places below its source, so no step is
  // overwritten before it has been copied.
  for (int64_t j = 0; j + drop < n; ++j) Put(j, Record(j + drop));
  for (int64_t k = n - drop; k < n; ++k) Delete(k);
  int64_t position = 0;
  if (!Position(&position)) position = 0;
  SetIndex(std::max<int64_t>(position - drop, 0));
}

void CVelmoraTV_VODHistory::Clear() {
  if (!m_bank) return;
  m_bank->AddRecord(UStr(kIndex).Object(), nullptr);
  for (int64_t k = 0; Delete(k) >= 0; ++k) {
  }
}

VUString CVelmoraTV_VODHistory::LocationID() {
  return m_bank ? TextOf(m_bank->FindBody(UStr(kLocationID).Object()).Object()) : VUString();
}

void CVelmoraTV_VODHistory::SetLocationID(IUString* id) {
  if (m_bank) m_bank->AddRecord(UStr(kLocationID).Object(), id);
}
