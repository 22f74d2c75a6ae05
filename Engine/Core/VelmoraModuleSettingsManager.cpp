/*
 * Keeps settings records, each an XML element with an optional lifetime, in a map that mirrors the
 * "record" children of a storage element. SetSettingsStorage fills the map from a tree, the other
 * calls look up or change records by id, and SaveSettings writes the lifetimes back into the
 * elements. Expired records are removed when they are met in GetXMLSettings, on loading and on
 * saving; CheckXMLSettings only reports. Public methods hold m_mutex and some call one another, so
 * the lock must allow the same thread to enter again.
 */
#include "Engine/Core/VelmoraModuleSettingsManager.h"

#include <cstdint>

#include "Engine/API/ISystemDateTime.h"

namespace {

constexpr int kUnknown = -1;

// A null id yields the same key as an empty one, which is why callers also test id itself before
// they use what was found.
std::u16string Key(IUString* id) { return id ? std::u16string(id->m_pText, size_t(id->m_iLength)) : std::u16string(); }

bool IsNamed(IVelmoraXMLTag* tag, const char16_t* name) {
  VUString n = tag->GetName();
  return n && std::u16string(n->m_pText, size_t(n->m_iLength)) == name;
}

// time <= now and at most `seconds` (> 0) between them, for any time a settings file
// holds and any age a caller asks: the span is taken unsigned and compared in whole
// seconds, so nothing overflows.
bool WithinSeconds(long long time, long long now, long long seconds) {
  if (time > now) return false;
  const uint64_t ms = uint64_t(now) - uint64_t(time);
  // Part seconds round up: a span of 1500 ms counts as 2, so it passes a limit of 2 and fails a
  // limit of 1.
  return ms / 1000 + (ms % 1000 != 0) <= uint64_t(seconds);
}

}  // namespace

// Starts with a storage element of its own, so records can be created before SetSettingsStorage is
// called. The lambda captures the clock service and gives 0 when there is none.
CVelmoraModuleSettingsManager::CVelmoraModuleSettingsManager() : m_storage(VelmoraCreate) {
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  m_clock = [clock]() -> long long { return clock ? clock->GetSystemTimeMilliseconds(nullptr) : 0; };
}

long long CVelmoraModuleSettingsManager::Now() { return m_clock(); }

// A record with a positive timeout lives from its time to time + timeout; a time in the
// future counts as expired.
bool CVelmoraModuleSettingsManager::Alive(const Record& r, long long now) {
  if (r.timeout < 1) return true;
  return WithinSeconds(r.time, now, r.timeout);
}

int CVelmoraModuleSettingsManager::Delete(std::map<std::u16string, Record>::iterator it) {
  // The element is copied out first, because erasing the record destroys the one it holds. The
  // iterator is invalid afterwards.
  VVelmoraXMLTag element = it->second.element;
  m_records.erase(it);
  return m_storage ? m_storage->Delete(element.Object(), nullptr) : kUnknown;
}

bool CVelmoraModuleSettingsManager::CheckXMLSettings(IUString* id, long long maxAge) {
  CAutoLock lock(m_mutex);
  auto it = m_records.find(Key(id));
  if (!id || it == m_records.end()) return false;
  long long effective = maxAge;
  int own = it->second.timeout;
  // The stricter limit wins: an own timeout of 60 with maxAge 300 or 0 checks against 60. When
  // neither is positive, the record passes whatever its age.
  if (own > 0 && (own < effective || effective <= 0)) effective = own;
  if (effective <= 0) return true;
  long long now = Now();
  return WithinSeconds(it->second.time, now, effective);
}

VVelmoraXMLTag CVelmoraModuleSettingsManager::GetXMLSettings(IUString* id, bool create, bool* created) {
  CAutoLock lock(m_mutex);
  if (created) *created = false;
  if (!id) return nullptr;
  std::u16string key = Key(id);
  auto it = m_records.find(key);
  // An expired record is deleted here and then treated as absent, so create gives the caller a
  // fresh element instead of stale content.
  if (it != m_records.end() && it->second.timeout > 0 && !Alive(it->second, Now())) {
    Delete(it);
    it = m_records.end();
  }
  if (it != m_records.end()) return it->second.element;
  if (!create || !m_storage) return nullptr;
  VVelmoraXMLTag element(VelmoraCreate);
  if (!element) return nullptr;
  element->SetName(UStr(u"record"));
  element->SetParameter(u"id", id);
  m_storage->Add(element.Object());
  // With a timeout of -1 the new record does not expire until SetTimeout or LimitTimeout gives it
  // a positive one.
  m_records[key] = Record{element, -1, -1};
  if (created) *created = true;
  return element;
}

int CVelmoraModuleSettingsManager::SetTimeout(IUString* id, int seconds) {
  CAutoLock lock(m_mutex);
  auto it = m_records.find(Key(id));
  if (!id || it == m_records.end()) return kUnknown;
  // Restarts the lifetime from now, unlike LimitTimeout, which keeps a start time already set.
  it->second.time = Now();
  it->second.timeout = seconds;
  return 0;
}

int CVelmoraModuleSettingsManager::LimitTimeout(IUString* id, int seconds) {
  CAutoLock lock(m_mutex);
  auto it = m_records.find(Key(id));
  if (!id || it == m_records.end()) return kUnknown;
  Record& r = it->second;
  if (r.time < 0) r.time = Now();
  // A positive limit can only shorten a lifetime: 60 limited to 30 becomes 30, and a later limit
  // of 90 leaves it at 30.
  r.timeout = r.timeout <= 0 ? seconds : (seconds < r.timeout ? seconds : r.timeout);
  return 0;
}

int CVelmoraModuleSettingsManager::DeleteXMLSettings(IUString* id) {
  CAutoLock lock(m_mutex);
  auto it = m_records.find(Key(id));
  if (!id || it == m_records.end()) return kUnknown;
  return Delete(it);
}

int CVelmoraModuleSettingsManager::SetSettingsStorage(IVelmoraXMLTag* storage) {
  CAutoLock lock(m_mutex);
  // The outgoing storage gets its lifetimes written while m_records still belongs to it; after the
  // switch they would be lost.
  if (m_storage) SaveSettings();
  m_storage = storage;
  if (!m_storage) m_storage = VVelmoraXMLTag(VelmoraCreate);
  m_records.clear();
  if (!m_storage) return 0;
  long long now = Now();
  // Expired elements are gathered and deleted after the walk, so the tree does not change under
  // its enumerator.
  std::vector<VVelmoraXMLTag> expired;
  auto e = m_storage->TEnumerateTags();
  while (e->Next()) {
    VVelmoraXMLTag child = e->TGetCurrent();
    if (!IsNamed(child.get(), u"record")) continue;
    VUString id = child->GetParameter(u"id");
    if (!id) continue;
    Record r{child, -1, -1};
    VUString time = child->GetParameter(u"time");
    VUString timeout = child->GetParameter(u"timeout");
    // Both attributes are needed for a lifetime; with either missing, the record is kept without
    // one.
    if (time && timeout) {
      r.time = CStringOperator::ToI64(time->m_pText);
      r.timeout = CStringOperator::ToI32(timeout->m_pText);
      if (r.timeout > 0 && !Alive(r, now)) {
        expired.push_back(child);
        continue;
      }
    }
    m_records[Key(id.get())] = r;
  }
  for (auto& child : expired) m_storage->Delete(child.Object(), nullptr);
  return 0;
}

VVelmoraXMLTag CVelmoraModuleSettingsManager::SaveSettings() {
  CAutoLock lock(m_mutex);
  if (!m_storage) return nullptr;
  m_storage->SetName(UStr(u"modulesettings"));
  long long now = Now();
  for (auto it = m_records.begin(); it != m_records.end();) {
    Record& r = it->second;
    if (r.timeout > 0) {
      r.element->SetParameterI64(u"time", r.time);
      r.element->SetParameterI32(u"timeout", r.timeout);
      if (!Alive(r, now)) {
        // The successor is taken before Delete erases the current entry and invalidates its
        // iterator.
        auto next = std::next(it);
        Delete(it);
        it = next;
        continue;
      }
    }
    ++it;
  }
  return m_storage;
}
