/*
 * Turns the state of a catalog listing into one of three answers for a watcher: nothing to do,
 * read the listing again, or refresh one entry. The retry state is asked first, then the stored
 * catalog's age, and the entries come last. That order matters because CheckChange can lower an
 * entry's generation, which is pointless when the whole listing is about to be replaced.
 */
#include "Engine/Plugins/ContentLocationXML/ContentLocationXMLNotificator.h"

#include "Engine/API/ISystemDateTime.h"
#include "Engine/API/IVelmoraModuleSettingsManager.h"
#include "Engine/Plugins/ContentLocationXML/ContentLocationXML.h"

CContentLocationXMLNotificator::CContentLocationXMLNotificator(ISmartArray* list, IUString* key,
                                                               int64_t updateInterval, CCatalogRetry retry)
    : m_list(list), m_key(key), m_updateInterval(updateInterval), m_retry(retry) {}

VSmartArray CContentLocationXMLNotificator::CheckChanges() {
  if (!m_list) return VSmartArray(nullptr);
  Var<ISystemDateTime, CVIDTemplate<GID_ISystemDateTime>> clock(VelmoraCreate);
  const int64_t now = clock ? clock->GetSystemTimeMilliseconds(nullptr) : -1;
  if (m_retry.Failures() > 0) return m_retry.Due(now) ? VSmartArray(VelmoraCreate) : VSmartArray(nullptr);
  VVelmoraModuleSettingsManager store(VelmoraCreate);
  if (!store || !m_key || !store->CheckXMLSettings(m_key, m_updateInterval)) return VSmartArray(VelmoraCreate);
  VUString changed;
  const int n = m_list->Count();
  for (int i = 0; i < n; ++i) {
    VVelmoraObject o = m_list->GetIndexed(i);
    IVelmoraObject* l = o ? o->QueryInterfaceID(GID_IVelmoraContentLocation) : nullptr;
    // Every location in the list was made by an XML location.
    auto* entry = l ? dynamic_cast<CContentLocationXML*>(VelmoraFromObject<IVelmoraContentLocation>(l)) : nullptr;
    // A later hit overwrites the id, yet the loop runs to the end, since CheckChange also sends a
    // finished entry back to its thumbnail step.
    if (entry && entry->CheckChange(now)) changed = entry->GetLocationID();
  }
  if (!changed) return VSmartArray(nullptr);
  VSmartArray result(VelmoraCreate);
  if (result) result->Add(changed.Object());
  return result;
}
