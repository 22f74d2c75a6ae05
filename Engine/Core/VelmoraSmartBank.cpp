/*
 * Two key-to-body maps built on other collections. The ordered bank holds a lock of its own around
 * each call and leaves storage, search and order to a sorted list. The simple bank pairs two
 * arrays by index, so a change to one needs the matching change to the other. Its modified flag
 * ties the record methods to the marks: a mark is a record count, usable only while records have
 * merely been appended.
 */
#include "Engine/Core/VelmoraSmartBank.h"

namespace velmora::coll {

// ---- ordered bank ----

CVelmoraSmartBank::CVelmoraSmartBank() : m_records(VelmoraCreate) {}

VVelmoraObject CVelmoraSmartBank::Clone(bool deep) {
  CAutoLock lock(m_mutex);
  VSmartSortedList records = VSmartSortedList::Query(m_records->Clone(deep).get());
  CVelmoraSmartBank* copy = VelmoraNew<CVelmoraSmartBank>(records.get());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartBank*>(copy)) : nullptr);
}

int CVelmoraSmartBank::AddRecord(PVelmoraObject key, PVelmoraObject body) {
  CAutoLock lock(m_mutex);
  // The old record goes first, so adding a key again replaces its body; the result is ignored
  // because the key may be new.
  m_records->Delete(key, nullptr);
  return m_records->AddRecord(key, body);
}

int CVelmoraSmartBank::DeleteRecord(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  return m_records->Delete(key, nullptr);
}

VVelmoraObject CVelmoraSmartBank::FindBody(PVelmoraObject key) {
  CAutoLock lock(m_mutex);
  return m_records->FindBody(key);
}

VVelmoraEnumerator CVelmoraSmartBank::EnumerateKeys(bool deep) {
  CAutoLock lock(m_mutex);
  return m_records->Enumerate(deep);
}

VVelmoraEnumerator CVelmoraSmartBank::EnumerateBodies(bool deep) {
  CAutoLock lock(m_mutex);
  return m_records->EnumerateBodies(deep);
}

int CVelmoraSmartBank::SetKeyComparator(IVelmoraComparator* comparator) {
  CAutoLock lock(m_mutex);
  m_records->SetOrder(comparator);
  return kCollOK;
}

int CVelmoraSmartBank::Count() {
  CAutoLock lock(m_mutex);
  return m_records->Count();
}

int CVelmoraSmartBank::Clean() {
  CAutoLock lock(m_mutex);
  return m_records->Clean();
}

// ---- simple bank ----

CVelmoraSmartSimpleBank::CVelmoraSmartSimpleBank()
    : m_comparator(CreateAs<VVelmoraComparator>(GID_IVelmoraPointerComparator)),
      m_keys(VelmoraCreate),
      m_bodies(VelmoraCreate) {}

VVelmoraObject CVelmoraSmartSimpleBank::Clone(bool deep) {
  VSmartArray keys = VSmartArray::Query(m_keys->Clone(deep).get());
  VSmartArray bodies = VSmartArray::Query(m_bodies->Clone(deep).get());
  // The flag is copied too, so the clone refuses marks exactly when the source did.
  CVelmoraSmartSimpleBank* copy =
      VelmoraNew<CVelmoraSmartSimpleBank>(m_comparator.get(), keys.get(), bodies.get(), m_modified.load());
  return VVelmoraObject(copy ? VelmoraToObject(static_cast<ISmartSimpleBank*>(copy)) : nullptr);
}

int CVelmoraSmartSimpleBank::AddRecord(PVelmoraObject key, PVelmoraObject body) {
  DeleteRecord(key);
  const int i = Find(key);
  // A match can remain after the deletion when a changed comparator finds several stored keys
  // equal; that record keeps its own key and takes the new body.
  if (i >= 0) {
    m_bodies->SetIndexed(i, body);
    m_modified = true;
  } else {
    m_keys->Add(key);
    m_bodies->Add(body);
  }
  return kCollOK;
}

int CVelmoraSmartSimpleBank::DeleteRecord(PVelmoraObject key) {
  const int i = Find(key);
  if (i < 0) return kCollFailed;
  m_bodies->DeleteIndexed(i);
  m_keys->DeleteIndexed(i);
  // Later records move down: with mark 3, deleting index 1 puts the record from index 3 at 2, so
  // cutting at 3 would keep it.
  m_modified = true;
  return kCollOK;
}

VVelmoraObject CVelmoraSmartSimpleBank::FindBody(PVelmoraObject key) {
  const int i = Find(key);
  return i >= 0 ? m_bodies->GetIndexed(i) : VVelmoraObject();
}

VVelmoraEnumerator CVelmoraSmartSimpleBank::EnumerateKeys(bool deep) { return m_keys->Enumerate(deep); }

VVelmoraEnumerator CVelmoraSmartSimpleBank::EnumerateBodies(bool deep) { return m_bodies->Enumerate(deep); }

int CVelmoraSmartSimpleBank::SetKeyComparator(IVelmoraComparator* comparator) {
  m_comparator = comparator;
  return kCollOK;
}

int CVelmoraSmartSimpleBank::CreateMark() { return m_modified ? kCollFailed : m_keys->Count(); }

int CVelmoraSmartSimpleBank::BackToMark(int mark) {
  const int n = m_keys->Count();
  if (m_modified || mark < 0 || mark > n) return kCollFailed;
  // With mark 3 and five records, the two from index 3 go. The flag stays clear, so earlier marks
  // still work.
  if (mark < n) {
    m_bodies->DeleteSegment(mark, n - mark);
    m_keys->DeleteSegment(mark, n - mark);
  }
  return kCollOK;
}

int CVelmoraSmartSimpleBank::Count() { return m_keys->Count(); }

int CVelmoraSmartSimpleBank::Clean() {
  m_keys->Clean();
  m_bodies->Clean();
  // An empty bank has no shifted records, so marks can be taken again.
  m_modified = false;
  return kCollOK;
}

}  // namespace velmora::coll
